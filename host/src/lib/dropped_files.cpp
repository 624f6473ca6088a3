#include "lib/dropped_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <variant>

#include "lib/commands.hpp"
#include "lib/log.hpp"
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

namespace {

// The whole file, whatever its name: the interface has already judged it by name and type.
std::variant<std::string, std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::variant<std::string, std::string>(std::in_place_index<1>, os_error_text(errno));
  std::string bytes;
  std::string error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = os_error_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = os_error_text(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  } else {
    // The size is a hint: a file that grows or shrinks while read is read to its end.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    for (;;) {
      if (got == bytes.size()) bytes.resize(bytes.size() + (1u << 20));
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = os_error_text(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!error.empty()) return std::variant<std::string, std::string>(std::in_place_index<1>, error);
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(bytes));
}

}  // namespace

void register_drop_commands(Router& router, DroppedFiles& dropped) {
  router.add_blocking(
      "read_dropped_file", {{"drop", ArgType::Integer}, {"index", ArgType::Integer}},
      [&dropped](const Request& request) {
        const auto path =
            dropped.path_of(request.args.at("drop").get<long long>(), request.args.at("index").get<long long>());
        // Only what the user dropped last can be read this way.
        if (!path) return Response::failed("That file is no longer offered by a drop");
        auto result = read_whole_file(*path);
        if (result.index() == 1) return Response::failed(std::get<1>(result));
        log(Level::Info, "read a dropped file (" + std::to_string(std::get<0>(result).size()) + " bytes)");
        return Response::bytes(std::get<0>(std::move(result)));
      });
}

}  // namespace nibora
