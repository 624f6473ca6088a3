// Small text helpers shared by the commands and asset serving.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nibora {

// Each "%" followed by two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view text);

// RFC 3986 unreserved characters (letters, digits, "-._~") stay; every other byte becomes %XX.
std::string percent_encode(std::string_view text);

// Nullopt when `bytes` is valid UTF-8, otherwise the decoder's error text
// (for example "invalid utf-8 sequence of 1 bytes from index 3").
std::optional<std::string> utf8_error(std::string_view bytes);

std::string ascii_lower(std::string_view text);

// The operating system's text for an errno value, as the host's I/O layer reports it:
// the system message followed by the error number, e.g. "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace nibora
