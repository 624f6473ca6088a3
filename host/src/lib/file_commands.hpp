// The document file commands: read_pdf, write_file and bookmark_file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/commands.hpp"

namespace nibora {

// A command's one error text.
struct Failure {
  std::string text;
};

// Either the result or the failure.
template <typename T>
using Outcome = std::variant<T, Failure>;

Outcome<std::string> read_pdf(const std::string& path, const std::optional<std::string>& bookmark);

// `x_path` is the raw header value (nullopt when absent); `body` is nullopt when the call carried
// none, and `body_is_json` marks a JSON body. Writes atomically through a temporary file.
Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json);

void register_file_commands(Router& router);

}  // namespace nibora
