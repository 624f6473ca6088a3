#include "platform/linux/drawing.hpp"

#include <filesystem>
#include <glib.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "lib/graphics.hpp"

namespace nibora::linux_platform {

bool choose_drawing_for_this_machine() {
  // Only nodes this user may open count: without access (not in the render group, a sandbox), Mesa
  // falls back to software just the same.
  std::vector<std::string> dri_entries;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (access(entry.path().c_str(), R_OK | W_OK) == 0) dri_entries.push_back(entry.path().filename().string());
  }
  std::optional<std::string> libgl_always_software;
  if (const char* value = g_getenv("LIBGL_ALWAYS_SOFTWARE")) libgl_always_software = value;
  const bool software_only = drawing_is_software_only(dri_entries, libgl_always_software);
  if (software_only) g_setenv("GSK_RENDERER", "cairo", FALSE);
  return software_only;
}

}  // namespace nibora::linux_platform
