#include "lib/graphics.hpp"

#include <algorithm>

#include "lib/text.hpp"

namespace nibora {

bool drawing_is_software_only(const std::vector<std::string>& dri_entries,
                              const std::optional<std::string>& libgl_always_software) {
  if (libgl_always_software) {
    // Mesa's reading of a boolean variable; any other value leaves its default (off).
    const std::string value = ascii_lower(*libgl_always_software);
    if (value == "1" || value == "y" || value == "yes" || value == "t" || value == "true") return true;
  }
  return std::none_of(dri_entries.begin(), dri_entries.end(),
                      [](const std::string& name) { return name.starts_with("renderD"); });
}

}  // namespace nibora
