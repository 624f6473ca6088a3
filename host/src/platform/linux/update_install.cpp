// Installs a verified update on Linux: the package is a .tar.gz holding the executable `nibora`; it
// is written beside the running executable, flushed to disk and renamed over it in one step. The
// running process keeps its (now unlinked) file until it restarts, so a failure leaves a working app.
#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "lib/text.hpp"
#include "lib/update_service.hpp"

namespace nibora {

namespace {

constexpr std::string_view kExecutableName = "nibora";
// 512 shifted left by 20 is 536,870,912 bytes, or 512 MiB; a larger program is refused before
// memory is reserved for it.
constexpr std::size_t kExecutableLimit = 512u << 20;

std::string running_executable() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) throw std::runtime_error("cannot find the program's own file: " + os_error_text(errno));
  // readlink writes no terminating NUL and returns the length, so the buffer is cut to what was
  // written.
  path.resize(static_cast<std::size_t>(length));
  // Linux adds this suffix to the link once the running file has been unlinked or replaced, as
  // after an update without a restart. "/opt/nibora (deleted)" must become "/opt/nibora" again to
  // name the file to replace.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// The executable inside the package: one regular file named `nibora`, at the top or in one folder.
std::string extract_executable(const std::string& package) {
  struct archive* reader = archive_read_new();
  archive_read_support_filter_gzip(reader);
  archive_read_support_format_tar(reader);
  // Never returns normally. The message is already a string of its own when the reader is freed,
  // which matters because archive_error_string points into the reader.
  auto fail = [&](const std::string& text) -> std::string {
    archive_read_free(reader);
    throw std::runtime_error(text);
  };
  if (archive_read_open_memory(reader, package.data(), package.size()) != ARCHIVE_OK) {
    fail(std::string("the update package cannot be read: ") + archive_error_string(reader));
  }
  std::optional<std::string> found;
  struct archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  // Any status other than OK ends the loop, a warning included; only a regular end of the archive
  // passes the check after it.
  while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK) {
    const std::filesystem::path name(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
    // Counts path components: "nibora" has 1, while "app/nibora" and "./nibora" have 2 and are
    // accepted; "./app/nibora" has 3 and is skipped.
    const auto depth = std::distance(name.begin(), name.end());
    if (name.filename() != kExecutableName || depth > 2 || archive_entry_filetype(entry) != AE_IFREG) {
      archive_read_data_skip(reader);
      continue;
    }
    if (found) fail("the update package holds more than one program");
    const auto size = archive_entry_size(entry);
    // The size comes from the entry's header, so it is checked before it decides how much memory
    // to allocate.
    if (size <= 0 || static_cast<std::size_t>(size) > kExecutableLimit)
      fail("the update package's program has an invalid size");
    std::string data(static_cast<std::size_t>(size), '\0');
    const auto read = archive_read_data(reader, data.data(), data.size());
    // Fewer bytes than the header promised, or a negative error result, both count as damage.
    if (read != size) fail("the update package is damaged");
    found = std::move(data);
  }
  if (status != ARCHIVE_EOF) fail(std::string("the update package is damaged: ") + archive_error_string(reader));
  archive_read_free(reader);
  if (!found) throw std::runtime_error("the update package holds no program named nibora");
  // An ELF file starts with these four bytes. The literal is split because E is a hexadecimal
  // digit and would otherwise be read as part of the \x7f escape.
  if (found->size() < 4 || found->compare(0, 4,
                                          "\x7f"
                                          "ELF") != 0) {
    throw std::runtime_error("the update package's program is not a Linux executable");
  }
  return *found;
}

// write may take only part of the data, so the loop continues from the bytes already written and
// repeats a call that a signal interrupted.
void write_all(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write the new version: " + os_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
}

class LinuxUpdateInstaller final : public UpdateInstaller {
 public:
  void install(const std::string& package) override {
    // The package is unpacked and checked in memory first, so a bad one fails before anything is
    // written to disk.
    const std::string program = extract_executable(package);
    const std::string target = running_executable();
    const std::string folder = std::filesystem::path(target).parent_path().string();
    // Renaming over a file needs write access to its folder, not to the file, so the folder is
    // what is tested.
    if (::access(folder.c_str(), W_OK) != 0) {
      throw std::runtime_error("cannot install the update: the folder " + folder +
                               " is not writable; install the new version with the rights of its owner");
    }
    // The temporary file sits in the target's folder because a rename replaces in one step only
    // within one file system. mkstemp fills in the X characters in place.
    std::string temp = folder + "/.nibora-update-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error("cannot install the update in " + folder + ": " + os_error_text(errno));
    try {
      write_all(fd, program);
      // mkstemp creates the file readable and writable by its owner only, so the execute rights
      // are added here. The flush comes before the rename so that the program's name does not come
      // to stand for data not yet on disk.
      if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
        throw std::runtime_error("cannot write the new version: " + os_error_text(errno));
      }
      const int closed = ::close(fd);
      // Cleared before the result is checked, so that the handler below does not close the
      // descriptor a second time.
      fd = -1;
      if (closed != 0) throw std::runtime_error("cannot write the new version: " + os_error_text(errno));
    } catch (...) {
      if (fd >= 0) ::close(fd);
      ::unlink(temp.c_str());
      throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      // Saved first, because unlink may overwrite errno.
      const int error = errno;
      ::unlink(temp.c_str());
      throw std::runtime_error("cannot replace " + target + ": " + os_error_text(error));
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
};

}  // namespace

std::unique_ptr<UpdateInstaller> create_platform_update_installer() {
  return std::make_unique<LinuxUpdateInstaller>();
}

}  // namespace nibora
