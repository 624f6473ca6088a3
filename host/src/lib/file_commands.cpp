#include "lib/file_commands.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "lib/log.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

constexpr std::array<std::string_view, 6> kSavableExtensions{"pdf", "png", "jpg", "jpeg", "zip", "txt"};

// Bookmarks are kept only by a build for a sandboxed platform; resolving one fails here and the
// failure is dropped, so the file is read from its path.
std::optional<std::string> resolve_bookmark(const std::string&) {
  return std::nullopt;  // "bookmarks are only kept in the Mac App Store build"
}

bool visible_ascii(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

}  // namespace

Outcome<ReadableFile> open_pdf(const std::string& path, const std::optional<std::string>& bookmark, bool* too_large) {
  if (too_large) *too_large = false;
  if (auto problem = path_problem(path)) return *problem;
  const auto ext = extension_of(path);
  if (!ext || ascii_lower(*ext) != "pdf") return Failure{"Only PDF files can be opened"};
  if (bookmark) (void)resolve_bookmark(*bookmark);
  return open_regular_file(path, kMaxReadBytes, too_large);
}

Outcome<std::string> read_pdf(const std::string& path, const std::optional<std::string>& bookmark, bool* too_large) {
  auto opened = open_pdf(path, bookmark, too_large);
  if (opened.index() == 1) return std::get<1>(std::move(opened));
  auto bytes = read_whole(std::get<0>(opened), kMaxReadBytes, too_large);
  if (bytes.index() == 0) log(Level::Info, "read a PDF (" + std::to_string(std::get<0>(bytes).size()) + " bytes)");
  return bytes;
}

namespace {

// A path header: visible ASCII, percent-decoded when it holds a percent sign, valid UTF-8, no NUL.
Outcome<std::string> header_path(const std::optional<std::string>& header) {
  if (!header || !visible_ascii(*header)) return Failure{"No path"};
  std::string path = *header;
  if (path.find('%') != std::string::npos) {
    path = percent_decode(path);
    if (auto problem = utf8_error(path)) return Failure{*problem};
  }
  // "%00" decodes to a NUL, which would cut the name the system sees short of the checked extension.
  if (auto problem = path_problem(path)) return *problem;
  return path;
}

// The target path of a save, with an extension that may be saved.
Outcome<std::string> savable_path(const std::optional<std::string>& header) {
  auto path = header_path(header);
  if (path.index() == 1) return path;
  // The allowed extensions are ASCII and no non-ASCII letter lower-cases to one of their
  // letters, so ASCII lower-casing decides exactly as full Unicode lower-casing would.
  const std::string ext = ascii_lower(extension_of(std::get<0>(path)).value_or(""));
  bool allowed = false;
  for (auto candidate : kSavableExtensions) allowed = allowed || ext == candidate;
  if (!allowed) return Failure{"This kind of file can't be saved"};
  return path;
}

bool lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Outcome<std::string> save_target(const std::optional<std::string>& x_path) {
  return savable_path(x_path);
}

Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json, bool allow_unnamed) {
  if (!body || body_is_json) return Failure{"Expected the file's bytes"};
  auto target = savable_path(x_path);
  if (target.index() == 1) return std::get<1>(std::move(target));
  const std::string& path = std::get<0>(target);

  auto begun = FileReplacement::begin(path, allow_unnamed);
  if (begun.index() == 1) return std::get<1>(std::move(begun));
  FileReplacement& replacement = std::get<0>(begun);
  if (auto problem = replacement.write(*body)) return *problem;
  if (auto problem = replacement.commit()) return *problem;
  log(Level::Info, "saved a file");
  return std::monostate{};
}

Outcome<WrittenFile> write_file_update(const std::optional<std::string>& x_path, const BaseHeaders& base,
                                       const std::optional<std::string>& body, bool body_is_json, bool* base_changed,
                                       bool allow_unnamed) {
  if (base_changed) *base_changed = false;
  if (!body || body_is_json) return Failure{"Expected the file's bytes"};
  auto target = savable_path(x_path);
  if (target.index() == 1) return std::get<1>(std::move(target));
  auto base_path = header_path(base.path);
  if (base_path.index() == 1) return std::get<1>(std::move(base_path));
  const auto base_ext = extension_of(std::get<0>(base_path));
  if (!base_ext || ascii_lower(*base_ext) != "pdf") return Failure{"Only PDF files can be opened"};
  std::uint64_t base_size = 0;
  const std::string size_text = base.size.value_or("");
  const auto parsed = std::from_chars(size_text.data(), size_text.data() + size_text.size(), base_size);
  if (size_text.empty() || parsed.ec != std::errc() || parsed.ptr != size_text.data() + size_text.size() ||
      !base.sha256 || base.sha256->size() != 64 || !lower_hex(*base.sha256)) {
    return Failure{std::string(kNoBaseText)};
  }
  auto changed = [&] {
    if (base_changed) *base_changed = true;
    return Failure{std::string(kBaseChangedText)};
  };

  // The original is read by the rules of read_pdf; a different size means it changed.
  auto original = open_regular_file(std::get<0>(base_path), base_size);
  if (original.index() == 1 || std::get<0>(original).size != base_size) return changed();

  auto begun = FileReplacement::begin(std::get<0>(target), allow_unnamed);
  if (begun.index() == 1) return std::get<1>(std::move(begun));
  FileReplacement& replacement = std::get<0>(begun);
  bool short_source = false;
  if (auto problem = replacement.copy_from(std::get<0>(original).fd.get(), base_size, &short_source)) {
    if (short_source) return changed();
    return *problem;
  }
  // What was copied must be exactly what the interface built the update on, however the file
  // was touched in between: the digest is taken of the copy itself, and goes on over the update
  // to give the digest of the whole copy.
  Sha256 sha;
  if (auto problem = replacement.hash_start(base_size, sha)) return *problem;
  const auto base_digest = sha.hex();
  if (!base_digest) return Failure{"SHA-256 is not available"};
  if (*base_digest != *base.sha256) return changed();
  if (auto problem = replacement.write(*body)) return *problem;
  sha.update(*body);
  const auto digest = sha.hex();
  if (!digest) return Failure{"SHA-256 is not available"};
  if (auto problem = replacement.commit()) return *problem;
  log(Level::Info, "saved a file");
  return WrittenFile{base_size + body->size(), *digest};
}

namespace {
Response written_answer(const WrittenFile& written) {
  return Response::json({{"size", written.size}, {"sha256", written.sha256}});
}
}  // namespace

void register_file_commands(Router& router) {
  router.add_blocking("read_pdf", {{"path", ArgType::Text}, {"bookmark", ArgType::Text, false, true}},
                      [](const Request& request) {
                        std::optional<std::string> bookmark;
                        if (auto it = request.args.find("bookmark"); it != request.args.end() && it->is_string()) {
                          bookmark = it->get<std::string>();
                        }
                        bool too_large = false;
                        auto result = read_pdf(request.args.at("path").get<std::string>(), bookmark, &too_large);
                        if (result.index() == 1) {
                          // Its own status lets the interface tell a file too large to open from one
                          // that cannot be read.
                          return Response::error(too_large ? 413 : 500, std::get<1>(std::move(result)).text);
                        }
                        return Response::bytes(std::move(std::get<0>(result)));
                      });

  router.add_raw_blocking("write_file", [](const Request& request) {
    std::optional<std::string> x_path;
    if (auto it = request.headers.find("x-path"); it != request.headers.end()) x_path = it->second;
    const bool is_json = request.content_type.rfind("application/json", 0) == 0;
    auto result = write_file(x_path, request.body, is_json);
    if (result.index() == 1) return Response::failed(std::get<1>(result).text);
    return Response::json(nullptr);
  });

  router.add_raw_blocking("write_file_update", [](const Request& request) {
    auto header = [&request](const char* name) -> std::optional<std::string> {
      if (auto it = request.headers.find(name); it != request.headers.end()) return it->second;
      return std::nullopt;
    };
    const bool is_json = request.content_type.rfind("application/json", 0) == 0;
    bool base_changed = false;
    auto result =
        write_file_update(header("x-path"), {header("x-base-path"), header("x-base-size"), header("x-base-sha256")},
                          request.body, is_json, &base_changed);
    if (result.index() == 1) {
      // Its own status tells the interface to send the whole file instead.
      return Response::error(base_changed ? 409 : 500, std::get<1>(result).text);
    }
    return written_answer(std::get<0>(result));
  });

  // No bookmark is made or kept in this build; the answer is always null.
  router.add_blocking("bookmark_file", {{"path", ArgType::Text}}, [](const Request& request) {
    if (auto problem = path_problem(request.args.at("path").get_ref<const std::string&>())) {
      return Response::failed(problem->text);
    }
    return Response::json(nullptr);
  });
}

}  // namespace nibora
