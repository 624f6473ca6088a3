#include "lib/dropped_files.hpp"

#include <filesystem>

#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/safe_files.hpp"
#include "lib/text.hpp"

namespace nibora {

nlohmann::json DroppedFiles::replace(std::vector<DroppedFile> files) {
  nlohmann::json listed = nlohmann::json::array();
  for (const auto& f : files) {
    listed.push_back(
        {{"name", std::filesystem::path(f.path).filename().string()}, {"type", f.type}, {"directory", f.directory}});
  }
  std::lock_guard lock(mutex_);
  files_ = std::move(files);
  return {{"drop", ++drop_}, {"files", std::move(listed)}};
}

std::optional<std::string> DroppedFiles::path_of(long long drop, long long index) const {
  std::lock_guard lock(mutex_);
  if (drop != drop_ || index < 0 || index >= static_cast<long long>(files_.size())) return std::nullopt;
  return files_[static_cast<std::size_t>(index)].path;
}

void register_drop_commands(Router& router, DroppedFiles& dropped) {
  router.add_blocking(
      "read_dropped_file", {{"drop", ArgType::Integer}, {"index", ArgType::Integer}},
      [&dropped](const Request& request) {
        const auto path =
            dropped.path_of(request.args.at("drop").get<long long>(), request.args.at("index").get<long long>());
        // Only what the user dropped last can be read this way.
        if (!path) return Response::failed("That file is no longer offered by a drop");
        // The interface has judged the file by name and type; the read keeps the rules of read_pdf:
        // a regular file only, never blocking, at most the size the interface can hold.
        bool too_large = false;
        auto opened = open_regular_file(*path, kMaxReadBytes, &too_large);
        if (opened.index() == 1) return Response::error(too_large ? 413 : 500, std::get<1>(std::move(opened)).text);
        auto result = read_whole(std::get<0>(opened), kMaxReadBytes, &too_large);
        if (result.index() == 1) return Response::error(too_large ? 413 : 500, std::get<1>(std::move(result)).text);
        log(Level::Info, "read a dropped file (" + std::to_string(std::get<0>(result).size()) + " bytes)");
        return Response::bytes(std::get<0>(std::move(result)));
      });
}

}  // namespace nibora
