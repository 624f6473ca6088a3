// The document file commands: read_pdf, write_file and bookmark_file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/commands.hpp"
#include "lib/safe_files.hpp"

namespace nibora {

// Checks `path` as read_pdf does and opens the file for reading (regular files of at most the
// read limit only). `too_large` (optional) is set when the file was refused for its size.
Outcome<ReadableFile> open_pdf(const std::string& path, const std::optional<std::string>& bookmark,
                               bool* too_large = nullptr);

// `too_large` (optional) is set when the file was refused for its size.
Outcome<std::string> read_pdf(const std::string& path, const std::optional<std::string>& bookmark,
                              bool* too_large = nullptr);

// The target a save names: `x_path` is the raw header value (nullopt when absent), checked and
// decoded as write_file does, with the kind of file checked against what may be saved.
Outcome<std::string> save_target(const std::optional<std::string>& x_path);

// `x_path` is the raw header value (nullopt when absent); `body` is nullopt when the call carried
// none, and `body_is_json` marks a JSON body. Writes atomically through a temporary file.
// `allow_unnamed` false forces a named temporary file (tests of file systems without unnamed ones).
Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json, bool allow_unnamed = true);

void register_file_commands(Router& router);

}  // namespace nibora
