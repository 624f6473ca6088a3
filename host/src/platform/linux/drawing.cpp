#include "platform/linux/drawing.hpp"

#include <filesystem>
#include <glib.h>
#include <optional>
#include <string>
#include <vector>

#include "lib/graphics.hpp"

namespace nibora::linux_platform {

bool choose_drawing_for_this_machine() {
  std::vector<std::string> dri_entries;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    dri_entries.push_back(entry.path().filename().string());
  }
  std::optional<std::string> libgl_always_software;
  if (const char* value = g_getenv("LIBGL_ALWAYS_SOFTWARE")) libgl_always_software = value;
  const bool software_only = drawing_is_software_only(dri_entries, libgl_always_software);
  if (software_only) g_setenv("GSK_RENDERER", "cairo", FALSE);
  return software_only;
}

}  // namespace nibora::linux_platform
