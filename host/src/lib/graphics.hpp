// Which way the window draws on this machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nibora {

// True when drawing can only be done in software: no GPU render node (`renderD*` among the entries of
// /dev/dri the user may open) is there to use, or the user asked for software GL
// (`LIBGL_ALWAYS_SOFTWARE`, as Mesa reads it).
// Software GL then composes every frame on the CPU at a far higher cost than drawing without GL.
bool drawing_is_software_only(const std::vector<std::string>& dri_entries,
                              const std::optional<std::string>& libgl_always_software);

}  // namespace nibora
