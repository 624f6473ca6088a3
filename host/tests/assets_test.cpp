/*
 * Checks the asset server against the interface build embedded in the program. Each test builds
 * its own server, requests paths from it and examines the served body, path, media type or content
 * policy. Two of the tests also read files from the source tree through NIBORA_UI_DIST, so that
 * directory must be present when they run and match what was embedded.
 */
#include "lib/assets.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/config.hpp"

namespace nibora {
namespace {

// Reads in binary mode so the comparison is byte for byte. A file that cannot be opened gives an
// empty string.
std::string read_dist(const std::string& path) {
  std::ifstream in(std::string(NIBORA_UI_DIST) + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Assets, RoutesWithoutAFileAnswerTheIndexPage) {
  AssetServer server(embedded_assets());
  // Covers the root, an empty path, an application route with and without a trailing slash, and
  // the page's own name; all must lead to the same page.
  for (const char* route : {"/", "", "/documents/42", "/documents/42/", "/index.html"}) {
    auto served = server.serve(route);
    ASSERT_TRUE(served) << route;
    EXPECT_EQ(served->path, "/index.html") << route;
    EXPECT_NE(served->body.find("<div id=\"root\">"), std::string::npos) << route;
    EXPECT_EQ(served->mime, "text/html;charset=utf-8");
  }
}

TEST(Assets, FilesDecompressByteExact) {
  AssetServer server(embedded_assets());
  // The library's resource files do not change between interface builds, unlike hashed bundles.

  auto cmap = server.serve("/pdfjs/cmaps/Adobe-Korea1-UCS2.bcmap");
  ASSERT_TRUE(cmap);
  EXPECT_EQ(cmap->path, "/pdfjs/cmaps/Adobe-Korea1-UCS2.bcmap");
  // The embedded copy is compared with the file on disk, so a fault in packing or unpacking shows
  // up here.
  EXPECT_EQ(cmap->body, read_dist("/pdfjs/cmaps/Adobe-Korea1-UCS2.bcmap"));
  EXPECT_TRUE(cmap->csp.empty());
  // A percent-encoded request path names the same file.
  auto encoded = server.serve("/pdfjs/cmaps/Adobe%2DKorea1-UCS2.bcmap");
  // %2D is the hyphen, so the decoded path equals the one requested above.
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->path, cmap->path);
}

TEST(Assets, TheIndexPagePaintsTheWindowColourBeforeAnyScript) {
  AssetServer server(embedded_assets());
  auto index = server.serve("/");
  ASSERT_TRUE(index);
  const std::string& html = index->body;
  const std::string colour(config::kMainWindow.background);
  // In the head's own style, ahead of the scripts and style sheets that take a while to arrive.
  const auto style = html.find("<style>");
  ASSERT_NE(style, std::string::npos);
  // A failed find gives npos, the largest value, so min picks whichever spelling is present. If
  // neither is, npos remains and the comparison with the closing tag fails.
  const auto painted = std::min(html.find("background:" + colour, style), html.find("background: " + colour, style));
  EXPECT_LT(painted, html.find("</style>", style));
  EXPECT_LT(style, html.find("<script"));
  EXPECT_LT(style, html.find("</head>"));
  // The same colour as the interface's page background, so that nothing changes when the page paints.
  std::ifstream theme(std::string(NIBORA_UI_DIST) + "/../core/theme.css");
  const std::string css{std::istreambuf_iterator<char>(theme), std::istreambuf_iterator<char>()};
  // An unreadable theme file leaves the text empty and fails here, so the check cannot pass by
  // accident.
  EXPECT_NE(css.find("--ink-0: " + colour + ";"), std::string::npos);
}

TEST(Assets, HtmlPagesCarryThePolicy) {
  AssetServer server(embedded_assets());
  auto index = server.serve("/");
  ASSERT_TRUE(index);
  // The whole policy is compared as one string, so a change in the order of its directives fails
  // as well.
  EXPECT_EQ(index->csp,
            "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' ipc: http://ipc.localhost; "
            "font-src 'self' data:; img-src 'self' data: blob:; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; worker-src 'self' blob:");
}

TEST(Assets, MediaTypeFollowsTheExtension) {
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript");
  // The upper-case extension shows that matching ignores case.
  EXPECT_EQ(mime_type_for("/assets/index-abc.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("/assets/heebo.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/pdfjs/wasm/openjpeg.wasm"), "application/wasm");
  EXPECT_EQ(mime_type_for("/favicon.svg"), "image/svg+xml");
  // Character map files have no more specific type here and are served as plain bytes.
  EXPECT_EQ(mime_type_for("/pdfjs/cmaps/X.bcmap"), "application/octet-stream");
}

}  // namespace
}  // namespace nibora
