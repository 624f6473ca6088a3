/*
 * Tests the text rules that paths rely on: finding the extension, percent encoding and decoding,
 * and the UTF-8 check. Each rule is a function from text to a result, so the tests are mostly
 * tables of input and expected output.
 */
#include "lib/text.hpp"

#include <gtest/gtest.h>

#include "lib/paths.hpp"

namespace nibora {
namespace {

TEST(ExtensionRule, LastComponentAfterItsLastDot) {
  struct Case {
    const char* path;
    std::optional<std::string_view> extension;
  };
  // No extension and an empty one differ: "name." gives an empty text, while a name whose only dot
  // comes first, such as .pdf, gives none. Dots in folder names do not count.
  const Case cases[] = {
      {"/home/u/Docs/Report.PDF", "PDF"},
      {"/home/u/Docs/.pdf", std::nullopt},
      {"/home/u/Docs/..", std::nullopt},
      {"/home/u/Docs/archive.tar.zip", "zip"},
      {"/home/u/Docs/README", std::nullopt},
      {"/home/u/my.folder/README", std::nullopt},
      {"a.pdf.bak", "bak"},
      {"name.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
}

TEST(PercentDecoding, DecodesEscapesAndKeepsLoneSigns) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A percent sign needs two hex digits of either case after it; otherwise it stays as it is and
  // nothing is reported.
  const Case cases[] = {
      {"%2Fhome%2Fu%2Fd%C3%A9j%C3%A0.pdf", "/home/u/déjà.pdf"},
      {"100%.pdf", "100%.pdf"},
      {"a%zzb", "a%zzb"},
      {"50%2", "50%2"},
      {"%41%4a%4A", "AJJ"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentEncoding, KeepsUnreservedAndRoundTripsEveryByte) {
  EXPECT_EQ(percent_encode("/home/u/d\xC3\xA9j\xC3\xA0 A-Z_a.z~0%.pdf"),
            "%2Fhome%2Fu%2Fd%C3%A9j%C3%A0%20A-Z_a.z~0%25.pdf");
  std::string every;
  // Zero and the bytes above 127 are included, so the round trip also holds for text that is not
  // valid UTF-8.
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  EXPECT_EQ(percent_decode(percent_encode(every)), every);
}

TEST(Utf8, ValidTextPassesAndInvalidBytesGetTheDecodersText) {
  EXPECT_EQ(utf8_error("/home/u/déjà.pdf"), std::nullopt);
  EXPECT_EQ(utf8_error("\xF0\x9F\x98\x80"), std::nullopt);
  // The index counts bytes and points to the start of the bad sequence. A wrong byte in the middle
  // is invalid; text that ends too early, like E2 82 without its third byte, is incomplete.
  EXPECT_EQ(utf8_error("ab\xFF.pdf"), "invalid utf-8 sequence of 1 bytes from index 2");
  EXPECT_EQ(utf8_error("a\xC3(b"), "invalid utf-8 sequence of 1 bytes from index 1");
  EXPECT_EQ(utf8_error("a\xE2\x82"), "incomplete utf-8 byte sequence from index 1");
  EXPECT_EQ(utf8_error("\xED\xA0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");  // a surrogate
}

}  // namespace
}  // namespace nibora
