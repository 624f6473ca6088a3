#include "lib/private_files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>

namespace nibora {

namespace {
// Before adopt_private_umask the process's own umask is the user's; it is read without changing
// it for longer than the two calls take, which happens only before any other thread exists.
std::atomic<int> g_user_umask{-1};

mode_t current_umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}
}  // namespace

void adopt_private_umask() {
  const mode_t previous = ::umask(077);
  if (g_user_umask.load() < 0) g_user_umask.store(static_cast<int>(previous));
}

mode_t user_file_mode() {
  const int mask = g_user_umask.load();
  return static_cast<mode_t>(0666 & ~(mask < 0 ? current_umask() : static_cast<mode_t>(mask)));
}

int ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ec.value() != 0 ? ec.value() : EIO;
  return ::chmod(folder.c_str(), 0700) != 0 ? errno : 0;
}

}  // namespace nibora
