// Opening a file for reading and replacing a file, safely against hostile paths and crashes.
// The file commands call these; any other transport that carries file bytes can call them too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/sha256.hpp"

namespace nibora {

// A command's one error text.
struct Failure {
  std::string text;
};

// Either the result or the failure.
template <typename T>
using Outcome = std::variant<T, Failure>;

inline constexpr std::string_view kNulInPathText = "Invalid path: it holds a NUL character";

// The failure for a path the system could not name as given (a NUL would cut it short, so the
// call would reach another file than the one checked); nothing when the path is usable.
std::optional<Failure> path_problem(std::string_view path);

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The largest document the interface can hold: the bytes are kept once for saving, once by the
// PDF library's worker, and briefly once more in transit.
inline constexpr std::uint64_t kMaxReadBytes = 256ull * 1024 * 1024;

// "This file is larger than 256 MB, the most that can be opened"
std::string too_large_text(std::uint64_t limit);

struct ReadableFile {
  Fd fd;
  std::uint64_t size = 0;
};

// Opens `path` for reading without ever blocking (a FIFO or a device never holds the caller),
// and accepts only a regular file of at most `limit` bytes. `too_large` is set when that was the
// reason for the failure.
Outcome<ReadableFile> open_regular_file(const std::string& path, std::uint64_t limit, bool* too_large = nullptr);

// Reads the whole file opened above; a file that grows past `limit` while read fails.
Outcome<std::string> read_whole(ReadableFile& file, std::uint64_t limit, bool* too_large = nullptr);

inline constexpr std::string_view kReadOnlyText = "The file is read-only, so it was not replaced";

// One replacement of a file in progress: an unnamed (or uniquely named, 0600, never followed
// through a link) temporary file in the target's folder that becomes the target on commit.
// Destroying an uncommitted one removes its temporary file.
class FileReplacement {
 public:
  // Checks the target (an existing read-only file is refused) and creates the temporary file.
  // `allow_unnamed` false forces a named temporary file (for file systems without unnamed ones).
  static Outcome<FileReplacement> begin(const std::string& target, bool allow_unnamed = true);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  // The mode the file gets on commit, instead of the existing target's or the user's default (for
  // the app's own private files).
  void set_mode(mode_t mode) { mode_ = mode; }

  // Appends bytes to the temporary file.
  std::optional<Failure> write(std::string_view bytes);

  // Appends the first `size` bytes of the open file `source`, shared on disk where the file system
  // can (a reflink), else copied inside the kernel. Sets `short_source` when the source held fewer.
  std::optional<Failure> copy_from(int source, std::uint64_t size, bool* short_source);

  // Feeds the temporary file's first `size` bytes, as they are on the disk, to `sha`.
  std::optional<Failure> hash_start(std::uint64_t size, Sha256& sha);

  // Gives the temporary file its final mode, flushes it to the disk, puts it in the target's place
  // in one step and flushes the folder. On failure nothing of the temporary file remains.
  // `before_rename` runs once the file is flushed, just before it takes the target's place.
  std::optional<Failure> commit(const std::function<void()>& before_rename = {});

  // As commit(), and sets `sha256` to the SHA-256 of the file's first `size` bytes (empty when it
  // could not be taken). The digest is taken while the file is flushed, and finished before the
  // file is in the target's place, so that nothing another program writes there can be in it.
  std::optional<Failure> commit_hashing(std::uint64_t size, std::string& sha256);

  // The temporary file's descriptor (open for writing), for a writer in another process; -1 once
  // committed or discarded.
  int descriptor() const { return fd_.get(); }

  // The named temporary file's path (empty while it has no name); for tests.
  const std::string& temporary_path() const { return temp_path_; }

 private:
  FileReplacement() = default;
  void discard();

  std::string target_;
  std::string folder_;
  std::string temp_path_;  // empty for an unnamed temporary file until it is linked in
  Fd fd_;
  mode_t mode_ = 0600;
  bool done_ = false;
};

}  // namespace nibora
