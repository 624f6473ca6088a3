#include "lib/safe_files.hpp"

#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <memory>
#include <unistd.h>
#include <vector>

#include <linux/fs.h>

#include "lib/file_writes.hpp"
#include "lib/log.hpp"
#include "lib/private_files.hpp"
#include "lib/text.hpp"

namespace nibora {

std::optional<Failure> path_problem(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return Failure{std::string(kNulInPathText)};
  return std::nullopt;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string too_large_text(std::uint64_t limit) {
  return "This file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB, the most that can be opened";
}

Outcome<ReadableFile> open_regular_file(const std::string& path, std::uint64_t limit, bool* too_large) {
  if (too_large) *too_large = false;
  if (auto problem = path_problem(path)) return *problem;
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return Failure{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Failure{os_error_text(EISDIR)};
  // Devices, FIFOs and sockets have no end (or no size) to read to.
  if (!S_ISREG(st.st_mode)) return Failure{"Not a regular file"};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) {
    if (too_large) *too_large = true;
    return Failure{too_large_text(limit)};
  }
  // Reads of a regular file do not block on O_NONBLOCK either way; clearing it keeps them plain.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return ReadableFile{std::move(fd), size};
}

Outcome<std::string> read_whole(ReadableFile& file, std::uint64_t limit, bool* too_large) {
  if (too_large) *too_large = false;
  std::string bytes;
  // The size is a hint: a file that changes while read is read to its end, up to the limit.
  bytes.resize(static_cast<std::size_t>(file.size));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got > limit) {
        if (too_large) *too_large = true;
        return Failure{too_large_text(limit)};
      }
      bytes.resize(got + std::min<std::size_t>(1u << 20, static_cast<std::size_t>(limit - got) + 1));
    }
    const ssize_t n = ::read(file.fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{os_error_text(errno)};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit) {
    if (too_large) *too_large = true;
    return Failure{too_large_text(limit)};
  }
  bytes.resize(got);
  return bytes;
}

namespace {

constexpr std::string_view kPartSuffixText = ".nibora-part";

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "<target>.<12 random letters>.nibora-part", beside the target.
std::string random_temp_name(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[12];
  std::size_t filled = 0;
  while (filled < sizeof random) {
    const ssize_t n = ::getrandom(random + filled, sizeof random - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  std::string name = target + ".";
  for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
  return name + std::string(kPartSuffixText);
}

// An existing file that nobody may write to is refused rather than silently replaced; so is one
// the process may not write (access() alone is not enough: it says yes to root for any file).
std::optional<Failure> refuse_read_only(const std::string& target, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return Failure{std::string(kReadOnlyText)};
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS)) {
    return Failure{std::string(kReadOnlyText)};
  }
  return std::nullopt;
}

}  // namespace

Outcome<FileReplacement> FileReplacement::begin(const std::string& target, bool allow_unnamed) {
  if (auto problem = path_problem(target)) return *problem;
  FileReplacement r;
  r.target_ = target;
  r.folder_ = folder_of(target);
  r.mode_ = user_file_mode();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Failure{os_error_text(EISDIR)};
    if (S_ISREG(st.st_mode)) {
      if (auto refused = refuse_read_only(target, st)) return *refused;
      r.mode_ = st.st_mode & 0777;  // the replacement keeps the file's permissions
    }
  }
  if (allow_unnamed) {
    // An unnamed file leaves nothing behind if the process dies before the commit.
    r.fd_ = Fd(::open(r.folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (r.fd_.get() >= 0) return r;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = random_temp_name(target);
    r.fd_ = Fd(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (r.fd_.get() >= 0) {
      r.temp_path_ = std::move(candidate);
      return r;
    }
    if (errno != EEXIST) return Failure{os_error_text(errno)};
  }
  return Failure{os_error_text(EEXIST)};
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(std::move(other.fd_)),
      mode_(other.mode_),
      done_(other.done_) {
  other.done_ = true;
  other.temp_path_.clear();
}

FileReplacement::~FileReplacement() {
  discard();
}

void FileReplacement::discard() {
  if (done_) return;
  done_ = true;
  fd_ = Fd();
  if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
  temp_path_.clear();
}

std::optional<Failure> FileReplacement::write(std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + written, std::min(bytes.size() - written, kWritePieceBytes));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      discard();
      return Failure{os_error_text(error)};
    }
    written += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<Failure> FileReplacement::copy_from(int source, std::uint64_t size, bool* short_source) {
  if (short_source) *short_source = false;
  auto fail = [this](int error) {
    discard();
    return Failure{os_error_text(error)};
  };
  const off_t start = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (start < 0) return fail(errno);
  // A reflink shares the blocks: no bytes move (btrfs, XFS). Only at the start of an empty file.
  if (start == 0 && size > 0) {
    file_clone_range range{};
    range.src_fd = source;
    range.src_offset = 0;
    range.src_length = size;
    range.dest_offset = 0;
    if (::ioctl(fd_.get(), FICLONERANGE, &range) == 0 && ::lseek(fd_.get(), static_cast<off_t>(size), SEEK_SET) >= 0) {
      return std::nullopt;
    }
  }
  off_t in = 0;
  std::uint64_t done = 0;
  bool in_kernel = true;
  std::vector<char> buffer;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1ull << 30));
    ssize_t n = -1;
    if (in_kernel) {
      n = ::copy_file_range(source, &in, fd_.get(), nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
        in_kernel = false;  // across file systems or not offered: copy through memory
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(1u << 20);
      n = ::pread(source, buffer.data(), std::min(want, buffer.size()), in);
      if (n > 0) {
        if (auto problem = write(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return problem;
        in += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) {
      if (short_source) *short_source = true;
      discard();
      return Failure{"The source file is shorter than expected"};
    }
    done += static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::optional<Failure> FileReplacement::hash_start(std::uint64_t size, Sha256& sha) {
  const int error = hash_file_start(fd_.get(), size, sha);
  if (error < 0) return Failure{"The file is shorter than expected"};
  if (error > 0) return Failure{os_error_text(error)};
  return std::nullopt;
}

std::optional<Failure> FileReplacement::commit_hashing(std::uint64_t size, std::string& sha256) {
  sha256.clear();
  // The flush mostly waits for the disk: the digest is taken meanwhile, from a descriptor of its own.
  Fd reader(done_ ? -1 : ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  std::future<std::string> digest;
  if (reader.get() >= 0) {
    digest = std::async(std::launch::async, [fd = reader.get(), size] {
      Sha256 sha;
      return hash_file_start(fd, size, sha) != 0 ? std::string() : sha.hex().value_or("");
    });
  }
  return commit([&] {
    if (digest.valid()) sha256 = digest.get();
  });
}

std::optional<Failure> FileReplacement::commit(const std::function<void()>& before_rename) {
  auto fail = [this](int error) {
    discard();
    return Failure{os_error_text(error)};
  };
  if (done_) return Failure{"The file was already written"};
  if (::fchmod(fd_.get(), mode_) != 0) return fail(errno);
  // The bytes reach the disk before the rename makes them the target's.
  if (::fsync(fd_.get()) != 0) return fail(errno);
  if (temp_path_.empty()) {
    // Give the unnamed file a unique name beside the target, then rename that over the target.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100 && temp_path_.empty(); ++attempt) {
      std::string candidate = random_temp_name(target_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_path_ = std::move(candidate);
      } else if (errno != EEXIST) {
        return fail(errno);
      }
    }
    if (temp_path_.empty()) return fail(EEXIST);
  }
  const int close_result = ::close(fd_.release());
  if (close_result != 0) return fail(errno);
  if (before_rename) before_rename();
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) return fail(errno);
  temp_path_.clear();
  done_ = true;
  // The rename itself reaches the disk with the folder.
  Fd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL) {
    log(Level::Warn, "save: the folder could not be flushed: " + os_error_text(errno));
  }
  return std::nullopt;
}

}  // namespace nibora
