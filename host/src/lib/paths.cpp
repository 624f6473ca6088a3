/*
 * Takes the extension from the last path component alone: "a.b/c" has none, "x.tar.gz" gives "gz"
 * and "x." gives an empty one.
 */
#include "lib/paths.hpp"

namespace nibora {

// The result points into the caller's text and must not outlive it.
std::optional<std::string_view> extension_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace nibora
