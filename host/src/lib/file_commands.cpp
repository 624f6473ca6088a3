#include "lib/file_commands.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "lib/log.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

constexpr std::array<std::string_view, 6> kSavableExtensions{"pdf", "png", "jpg", "jpeg", "zip", "txt"};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Bookmarks are kept only by a build for a sandboxed platform; resolving one fails here and the
// failure is dropped, so the file is read from its path.
std::optional<std::string> resolve_bookmark(const std::string&) {
  return std::nullopt;  // "bookmarks are only kept in the Mac App Store build"
}

bool visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

std::optional<std::string> write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

Outcome<std::string> read_pdf(const std::string& path, const std::optional<std::string>& bookmark) {
  const auto ext = extension_of(path);
  if (!ext || ascii_lower(*ext) != "pdf") return Failure{"Only PDF files can be opened"};
  if (bookmark) (void)resolve_bookmark(*bookmark);

  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failure{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Failure{os_error_text(EISDIR)};

  std::string bytes;
  // The size is a hint: a file that grows or shrinks while read is read to its end.
  bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() + (1u << 20));
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{os_error_text(errno)};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  log(Level::Info, "read a PDF (" + std::to_string(got) + " bytes)");
  return bytes;
}

Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json) {
  if (!body || body_is_json) return Failure{"Expected the file's bytes"};
  if (!x_path || !visible_ascii(*x_path)) return Failure{"No path"};

  std::string path = *x_path;
  if (path.find('%') != std::string::npos) {
    path = percent_decode(path);
    if (auto problem = utf8_error(path)) return Failure{*problem};
  }
  // The allowed extensions are ASCII and no non-ASCII letter lower-cases to one of their
  // letters, so ASCII lower-casing decides exactly as full Unicode lower-casing would.
  const std::string ext = ascii_lower(extension_of(path).value_or(""));
  bool allowed = false;
  for (auto candidate : kSavableExtensions) allowed = allowed || ext == candidate;
  if (!allowed) return Failure{"This kind of file can't be saved"};

  const std::string part = temporary_path_for(path, ext);
  {
    Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return Failure{os_error_text(errno)};
    if (auto problem = write_all(fd.get(), *body)) return Failure{*problem};
    // The bytes reach the disk before the rename makes them the target's.
    if (::fsync(fd.get()) != 0) return Failure{os_error_text(errno)};
    if (::close(fd.release()) != 0) return Failure{os_error_text(errno)};
  }
  if (::rename(part.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(part.c_str());
    return Failure{os_error_text(error)};
  }
  log(Level::Info, "saved a file");
  return std::monostate{};
}

void register_file_commands(Router& router) {
  router.add_blocking("read_pdf", {{"path", ArgType::Text}, {"bookmark", ArgType::Text, false, true}},
                      [](const Request& request) {
                        std::optional<std::string> bookmark;
                        if (auto it = request.args.find("bookmark"); it != request.args.end() && it->is_string()) {
                          bookmark = it->get<std::string>();
                        }
                        auto result = read_pdf(request.args.at("path").get<std::string>(), bookmark);
                        if (result.index() == 1) return Response::failed(std::get<1>(std::move(result)).text);
                        return Response::bytes(std::move(std::get<0>(result)));
                      });

  router.add_raw_blocking("write_file", [](const Request& request) {
    std::optional<std::string> x_path;
    if (auto it = request.headers.find("x-path"); it != request.headers.end()) x_path = it->second;
    const bool is_json = request.content_type.rfind("application/json", 0) == 0;
    auto result = write_file(x_path, request.body, is_json);
    if (result.index() == 1) return Response::failed(std::get<1>(result).text);
    return Response::json(nullptr);
  });

  // No bookmark is made or kept in this build; the answer is always null.
  router.add_blocking("bookmark_file", {{"path", ArgType::Text}},
                      [](const Request&) { return Response::json(nullptr); });
}

}  // namespace nibora
