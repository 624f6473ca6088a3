// The extension rule shared by the file commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nibora {

// The part of the last path component after its last dot, provided that dot is not the
// component's first character. A component of "..", or one without a dot, has no extension.
std::optional<std::string_view> extension_of(std::string_view path);

// The temporary file of an atomic save: the target with its extension replaced by
// `lower_extension` followed by ".nibora-part" (Photo.JPEG -> Photo.jpeg.nibora-part).
std::string temporary_path_for(std::string_view target, std::string_view lower_extension);

inline constexpr std::string_view kPartSuffix = ".nibora-part";

}  // namespace nibora
