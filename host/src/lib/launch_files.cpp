/*
 * Picks the PDF files out of a start's command line, queues them under a mutex and hands them to
 * the window when it asks. Accepting filters first, then appends, then announces; the registered
 * command later empties the queue and replies with the paths as JSON.
 */
#include "lib/launch_files.hpp"

#include <string_view>
#include <system_error>

#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

// Replaces every invalid UTF-8 sequence with U+FFFD, one replacement per bad byte run.
std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  bool replacing = false;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    const auto c = static_cast<unsigned char>(rest[0]);
    // The lead byte gives the expected length: 0xC3 means 2 bytes, 0xE2 means 3, and a stray
    // continuation byte such as 0x80 gives 0, which is invalid.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len != 0 && len <= rest.size() && !utf8_error(rest.substr(0, len))) {
      out.append(rest.substr(0, len));
      i += len;
      replacing = false;
    } else {
      if (!replacing) out.append("\xEF\xBF\xBD");
      replacing = true;
      // Moves on by a single byte, so a valid character after a broken lead is kept: 0xE2 followed
      // by "A" becomes U+FFFD and "A".
      ++i;
    }
  }
  return out;
}

bool has_pdf_extension(std::string_view path) {
  const auto extension = extension_of(path);
  return extension && ascii_lower(*extension) == "pdf";
}

// Drops `.` steps and doubled slashes but keeps `..` as given: through a linked folder, `link/..`
// is not the folder that holds the link, so only the file system may resolve it.
std::filesystem::path without_dot_steps(const std::filesystem::path& path) {
  std::filesystem::path out;
  for (const auto& step : path) {
    // "/a/./b.pdf" becomes "/a/b.pdf"; the empty step is what a trailing slash yields.
    if (step != "." && !step.empty()) out /= step;
  }
  return out;
}

}  // namespace

void PendingFiles::append(const std::vector<std::string>& paths) {
  const std::lock_guard lock(mutex_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingFiles::take() {
  std::vector<std::string> taken;
  const std::lock_guard lock(mutex_);
  taken.swap(paths_);
  return taken;
}

std::vector<std::string> launch_pdf_paths(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> kept;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || !has_pdf_extension(arg)) continue;
    std::filesystem::path path(arg);
    if (path.is_relative()) path = cwd / path;
    // With an error code the check does not throw: a path that cannot be examined is skipped like
    // a missing one.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;  // follows links
    kept.push_back(valid_utf8(without_dot_steps(path).string()));
  }
  return kept;
}

std::size_t accept_launch_arguments(PendingFiles& pending, const std::vector<std::string>& args,
                                    const std::filesystem::path& cwd, const std::function<void()>& announce) {
  const std::vector<std::string> paths = launch_pdf_paths(args, cwd);
  if (paths.empty()) return 0;
  log(Level::Info, "queued " + std::to_string(paths.size()) + " file(s) from the OS");
  // Queued before the announcement, so a window that asks at once already finds the paths.
  pending.append(paths);
  if (announce) announce();
  return paths.size();
}

// The handler keeps a reference to `pending`, which must therefore outlive its registration in the
// router.
void register_launch_commands(Router& router, PendingFiles& pending) {
  // Answered on the main thread, where handed-over launch arguments also arrive.
  router.add_main("take_pending_files", {}, [&pending](const Request&, const Reply& reply) {
    const std::vector<std::string> paths = pending.take();
    if (!paths.empty()) log(Level::Info, "handed " + std::to_string(paths.size()) + " file(s) to the window");
    reply(Response::json(paths));
  });
}

}  // namespace nibora
