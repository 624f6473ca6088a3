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

// What an update save wrote: its size and SHA-256 (64 lower-case hexadecimal digits), so that the
// interface can later append to that file without reading it again.
struct WrittenFile {
  std::uint64_t size = 0;
  std::string sha256;
};

// `x_path` is the raw header value (nullopt when absent); `body` is nullopt when the call carried
// none, and `body_is_json` marks a JSON body. Writes atomically through a temporary file.
// `allow_unnamed` false forces a named temporary file (tests of file systems without unnamed ones).
Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json, bool allow_unnamed = true);

inline constexpr std::string_view kBaseChangedText = "The original file has changed since it was opened";
inline constexpr std::string_view kNoBaseText = "No original file";

// The headers naming the file a save begins with: x-base-path (as x-path), x-base-size (decimal)
// and x-base-sha256 (64 lower-case hexadecimal digits).
struct BaseHeaders {
  std::optional<std::string> path;
  std::optional<std::string> size;
  std::optional<std::string> sha256;
};

// Writes the file at the base path followed by `body` to `x_path`, atomically and by the rules of
// write_file: the base is copied (shared on disk where the file system can) and must still be the
// bytes the interface knew, by size and SHA-256, or nothing is written, `base_changed` is set and
// the command fails with kBaseChangedText. The target may be the base itself.
Outcome<WrittenFile> write_file_update(const std::optional<std::string>& x_path, const BaseHeaders& base,
                                       const std::optional<std::string>& body, bool body_is_json,
                                       bool* base_changed = nullptr, bool allow_unnamed = true);

void register_file_commands(Router& router);

}  // namespace nibora
