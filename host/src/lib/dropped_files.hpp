// Files dropped on the window from the file manager. The web view cannot hand them to the page as
// files, so the window takes the drop itself, keeps the paths of the last drop here, and tells the
// interface what was dropped; the interface reads only those files, by their place in that drop.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nibora {

class Router;

struct DroppedFile {
  std::string path;  // absolute
  std::string type;  // media type by name and content ("application/pdf"), empty when unknown
  bool directory = false;
};

class DroppedFiles {
 public:
  // Main thread: the files of a new drop replace those of the last one. Answers the payload of the
  // `files-dropped` event: {drop: number, files: [{name, type, directory}]}, in the drop's order.
  nlohmann::json replace(std::vector<DroppedFile> files);
  // Any thread: the path of a file of the given drop, if that drop is still the last one.
  std::optional<std::string> path_of(long long drop, long long index) const;

 private:
  mutable std::mutex mutex_;
  long long drop_ = 0;
  std::vector<DroppedFile> files_;
};

// Registers `read_dropped_file` {drop: int, index: int} -> the file's bytes.
void register_drop_commands(Router& router, DroppedFiles& dropped);

}  // namespace nibora
