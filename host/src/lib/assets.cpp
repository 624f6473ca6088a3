/*
 * Answers requests for the interface's files from a sorted table of Brotli-compressed entries held
 * in one blob. serve() turns the request path into a table key, tries it and its fallbacks through
 * find(), then unpacks the entry and takes the MIME type from the path found, not the one
 * requested. Nothing is cached, so each request decompresses its entry again.
 */
#include "lib/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

std::string decompress(const unsigned char* data, std::size_t compressed_size, std::size_t size) {
  std::string out(size, '\0');
  std::size_t out_size = size;
  const auto result = BrotliDecoderDecompress(compressed_size, data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // The buffer has exactly the recorded size, so output that would be longer fails to decode and
  // shorter output is caught by the second test.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != size) {
    throw std::runtime_error("corrupt embedded asset");
  }
  return out;
}

}  // namespace

std::string content_security_policy() {
  return "default-src 'self' ipc: http://ipc.localhost; "
         "connect-src 'self' ipc: http://ipc.localhost; "
         "font-src 'self' data:; "
         "img-src 'self' data: blob:; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "worker-src 'self' blob:";
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"},  {"svg", "image/svg+xml"},
      {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
      {"txt", "text/plain"},        {"icc", "application/vnd.iccprofile"},
  }};
  // "A.PNG" matches "png"; a path without an extension gives "", which matches no entry and falls
  // through to the binary default.
  const std::string ext = ascii_lower(extension_of(path).value_or(""));
  for (const auto& [known, mime] : kTypes) {
    if (ext == known) return std::string(mime);
  }
  return "application/octet-stream";
}

const EmbeddedAssetEntry* AssetServer::find(std::string_view path) const {
  const auto* begin = assets_.entries;
  const auto* end = assets_.entries + assets_.count;
  // The generator writes the table sorted by path.
  const auto* it =
      std::lower_bound(begin, end, path, [](const EmbeddedAssetEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound stops at the first entry not below the path, which may be a different file or the
  // end.
  return it != end && it->path == path ? it : nullptr;
}

std::optional<ServedAsset> AssetServer::serve(std::string_view request_path) const {
  std::string path = percent_decode(request_path);
  // "/" becomes empty here and is restored by the next line.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  const EmbeddedAssetEntry* entry = path == "/" ? nullptr : find(path);
  if (!entry && path != "/") entry = find(path + ".html");
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html"; the root uses an
  // empty prefix to avoid "//index.html".
  if (!entry) entry = find((path == "/" ? "" : path) + "/index.html");
  if (!entry) entry = find("/index.html");
  if (!entry) return std::nullopt;

  ServedAsset served;
  served.path = entry->path;
  served.mime = mime_type_for(served.path);
  served.body = decompress(assets_.blob + entry->offset, entry->compressed_size, entry->size);
  // Compared before the charset is appended, since the match is exact.
  if (served.mime == "text/html") {
    served.mime += ";charset=utf-8";
    served.csp = content_security_policy();
  }
  return served;
}

}  // namespace nibora
