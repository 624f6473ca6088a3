// The interface's files, Brotli-compressed inside the executable and served to the web view.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nibora {

struct EmbeddedAssetEntry {
  const char* path;  // absolute in the app's origin, e.g. "/index.html"
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

struct EmbeddedAssets {
  const unsigned char* blob;
  const EmbeddedAssetEntry* entries;
  std::size_t count;
};

// The table generated at build time from ui/dist.
EmbeddedAssets embedded_assets();

struct ServedAsset {
  std::string path;  // the asset actually answered
  std::string mime;
  std::string body;
  std::string csp;  // set for HTML pages only
};

// The Content-Security-Policy header value of every HTML page.
std::string content_security_policy();

std::string mime_type_for(std::string_view path);

class AssetServer {
 public:
  explicit AssetServer(EmbeddedAssets assets) : assets_(assets) {}

  const EmbeddedAssetEntry* find(std::string_view path) const;

  // Percent-decodes the request path, drops a trailing slash, then tries the path, the path +
  // ".html", the path + "/index.html" and finally "/index.html", so unknown routes load the app.
  // Nullopt only when not even index.html is embedded. Throws on corrupt data.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  std::size_t size() const { return assets_.count; }

 private:
  EmbeddedAssets assets_;
};

}  // namespace nibora
