// Launch files: PDF paths given on the command line of this start or of a later start that
// handed over to this instance, kept until the interface takes them.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nibora {

class Router;

// The host's one piece of launch state, shared between threads.
class PendingFiles {
 public:
  void append(const std::vector<std::string>& paths);
  // Takes the whole list at once, leaving it empty.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// The launch arguments worth queueing: the program path (first argument) dropped, then every
// argument with a `pdf` extension in any letter case that names an existing regular file (links
// followed), in command-line order. A relative argument is resolved against `cwd`, the working
// directory of the start that received it, and queued as an absolute path.
std::vector<std::string> launch_pdf_paths(const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The accepting step: queues the kept paths and then calls `announce` (which raises the
// `open-files-pending` event and brings the window forward). Nothing kept: nothing happens.
// Returns the number of paths queued.
std::size_t accept_launch_arguments(PendingFiles& pending, const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd, const std::function<void()>& announce);

// Registers `take_pending_files` {} -> [path, ...].
void register_launch_commands(Router& router, PendingFiles& pending);

}  // namespace nibora
