// The extension rule shared by the file commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nibora {

// The part of the last path component after its last dot, provided that dot is not the
// component's first character. A component of "..", or one without a dot, has no extension.
std::optional<std::string_view> extension_of(std::string_view path);

}  // namespace nibora
