/*
 * Checks the parsing of print jobs and of numbers that arrive as text. parse_print_request returns
 * a variant, so the tests look at its index first: 0 holds the parsed request, 1 a refusal.
 */
#include "lib/print_commands.hpp"

#include <gtest/gtest.h>

namespace nibora {
namespace {

using nlohmann::json;

TEST(PrintCommands, AcceptsPagesOfTheirOwnSizes) {
  const auto parsed = parse_print_request(
      json{{"job", 3},
           {"title", "contract.pdf"},
           {"pages", {{{"width", 595.28}, {"height", 841.89}}, {{"width", 792}, {"height", 612}}}}});
  ASSERT_EQ(parsed.index(), 0u);
  const auto& request = std::get<0>(parsed);
  EXPECT_EQ(request.job, 3);
  EXPECT_EQ(request.title, "contract.pdf");
  ASSERT_EQ(request.pages.size(), 2u);
  // Sizes are in points, 72 to the inch: the first page is A4 upright, the second US Letter on its
  // side, and both keep their own size.
  EXPECT_DOUBLE_EQ(request.pages[0].width, 595.28);
  EXPECT_DOUBLE_EQ(request.pages[1].height, 612);
}

TEST(PrintCommands, RefusesHostileJobs) {
  // This page is valid, so the case that uses it fails for its job number alone. The upper limit
  // is 200 × 72 = 14400 points, which 14401 just passes.
  const json page = {{"width", 100}, {"height", 100}};
  const std::vector<std::pair<const char*, json>> cases = {
      {"no pages", json{{"job", 1}, {"title", "t"}, {"pages", json::array()}}},
      {"job zero", json{{"job", 0}, {"title", "t"}, {"pages", {page}}}},
      {"a page without a height", json{{"job", 1}, {"title", "t"}, {"pages", {{{"width", 100}}}}}},
      {"a size given as text", json{{"job", 1}, {"title", "t"}, {"pages", {{{"width", "100"}, {"height", 100}}}}}},
      {"a page below one point", json{{"job", 1}, {"title", "t"}, {"pages", {{{"width", 0.5}, {"height", 100}}}}}},
      {"a page beyond 200 inches", json{{"job", 1}, {"title", "t"}, {"pages", {{{"width", 14401}, {"height", 100}}}}}},
      {"a page that is not an object", json{{"job", 1}, {"title", "t"}, {"pages", {42}}}},
  };
  for (const auto& [what, args] : cases) EXPECT_EQ(parse_print_request(args).index(), 1u) << what;
}

TEST(PrintCommands, ReadsHeaderNumbersStrictly) {
  EXPECT_EQ(parse_positive("12"), 12);
  // The whole text must be a number above zero; 99999999999 has nothing but digits, yet lies
  // beyond the 32-bit range.
  for (const char* bad : {"", "0", "-3", "12a", " 12", "99999999999"}) EXPECT_FALSE(parse_positive(bad)) << bad;
}

}  // namespace
}  // namespace nibora
