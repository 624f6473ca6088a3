#include "lib/file_commands.hpp"

#include <array>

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

Outcome<std::string> save_target(const std::optional<std::string>& x_path) {
  if (!x_path || !visible_ascii(*x_path)) return Failure{"No path"};

  std::string path = *x_path;
  if (path.find('%') != std::string::npos) {
    path = percent_decode(path);
    if (auto problem = utf8_error(path)) return Failure{*problem};
  }
  // "%00" decodes to a NUL, which would cut the name the system sees short of the checked extension.
  if (auto problem = path_problem(path)) return *problem;
  // The allowed extensions are ASCII and no non-ASCII letter lower-cases to one of their
  // letters, so ASCII lower-casing decides exactly as full Unicode lower-casing would.
  const std::string ext = ascii_lower(extension_of(path).value_or(""));
  bool allowed = false;
  for (auto candidate : kSavableExtensions) allowed = allowed || ext == candidate;
  if (!allowed) return Failure{"This kind of file can't be saved"};
  return path;
}

Outcome<std::monostate> write_file(const std::optional<std::string>& x_path, const std::optional<std::string>& body,
                                   bool body_is_json, bool allow_unnamed) {
  if (!body || body_is_json) return Failure{"Expected the file's bytes"};
  auto target = save_target(x_path);
  if (target.index() == 1) return std::get<1>(std::move(target));
  auto begun = FileReplacement::begin(std::get<0>(target), allow_unnamed);
  if (begun.index() == 1) return std::get<1>(std::move(begun));
  FileReplacement& replacement = std::get<0>(begun);
  if (auto problem = replacement.write(*body)) return *problem;
  if (auto problem = replacement.commit()) return *problem;
  log(Level::Info, "saved a file");
  return std::monostate{};
}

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

  // No bookmark is made or kept in this build; the answer is always null.
  router.add_blocking("bookmark_file", {{"path", ArgType::Text}}, [](const Request& request) {
    if (auto problem = path_problem(request.args.at("path").get_ref<const std::string&>())) {
      return Response::failed(problem->text);
    }
    return Response::json(nullptr);
  });
}

}  // namespace nibora
