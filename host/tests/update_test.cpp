/*
 * Tests the steps of an update: filling in the feed address, reading the feed and comparing
 * versions, then verifying the signature of the downloaded package. The rules for address,
 * version, date and feed work on plain text, and read_feed builds on the others by returning an
 * offer, no offer, or an exception with an exact message. For signatures, the installed minisign
 * tool makes keys and signatures once for the suite, and the checks run on those files and on
 * altered copies.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/minisign.hpp"
#include "lib/update_rules.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

TEST(UpdateRules, FeedTemplate) {
  // The plus sign and the space in the version are there to show that inserted values are
  // percent-encoded: + becomes %2B and the space %20.
  const FeedVariables vars{"linux", "x86_64", "0.1.15+b 1", "tar.gz"};
  struct Case {
    const char* in;
    const char* out;
  };
  // Placeholders are also found when their braces are percent-encoded, in either letter case. An
  // unknown name or an unclosed placeholder stays in the address unchanged.
  const Case cases[] = {
      {"https://u.example/{{target}}-{{arch}}/latest.json", "https://u.example/linux-x86_64/latest.json"},
      {"https://u.example/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d", "https://u.example/linux/x86_64"},
      {"https://u.example/f?v={{current_version}}&b={{bundle_type}}", "https://u.example/f?v=0.1.15%2Bb%201&b=tar.gz"},
      {"https://u.example/{{unknown}}/{{target}", "https://u.example/{{unknown}}/{{target}"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_feed_template(c.in, vars), c.out) << c.in;
}

TEST(UpdateRules, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numeric parts compare as numbers, so beta.2 comes before beta.11 and 0.1.9 before 0.1.15. A
  // pre-release comes before its release, a number before a word, and a shorter list before a
  // longer one that starts the same way. Build data after + has no effect.
  const Case cases[] = {
      {"0.2.0", "0.1.15", 1},
      {"0.1.15", "0.1.15", 0},
      {"0.1.9", "0.1.15", -1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"10.0.0", "9.0.0", 1},
  };
  for (const auto& c : cases) {
    const auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_versions(*a, *b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; the results are exactly -1, 0 and 1.
    EXPECT_EQ(compare_versions(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Three numbers are required, without leading zeros or a v in front, and a - or + must be
  // followed by something.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.x", "1.2.3+"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(UpdateRules, Rfc3339) {
  // Accepted variants are a lower-case t or a space between date and time, fractions of a second,
  // second 60 for a leap second, and 29 February in a leap year.
  for (const char* good : {"2026-12-15T09:20:00Z", "2026-12-15t09:20:00.123456+02:00", "2024-02-29 23:59:60-05:30"}) {
    EXPECT_EQ(rfc3339_error(good), std::nullopt) << good;
  }
  struct Case {
    const char* in;
    const char* error;
  };
  // Each input has one fault, and the message names the part where reading stopped. 29 February
  // fails here because 2025 is not a leap year, and +0200 fails for its missing colon.
  const Case cases[] = {
      {"2026-12-15", "premature end of input"},
      {"2026-13-01T00:00:00Z", "the month component is out of range"},
      {"2025-02-29T00:00:00Z", "the day component is out of range"},
      {"2026-12-15T24:00:00Z", "the hour component is out of range"},
      {"2026-12-15T09:20:00", "premature end of input"},
      {"2026-12-15T09:20:00+0200", "a offset separator was expected"},
      {"2026/12/15T09:20:00Z", "a date separator was expected"},
      {"2026-12-15T09:20:00Zx", "unexpected trailing characters"},
      {"yesterday", "the year component could not be parsed"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_error(c.in), c.error) << c.in;
}

TEST(UpdateRules, FeedDocument) {
  // The order of the keys matters: read_feed takes the first one present in the feed, so the more
  // specific key stands in front.
  const auto keys = platform_keys("linux", "x86_64", "tar.gz");
  ASSERT_EQ(keys, (std::vector<std::string>{"linux-x86_64-tar.gz", "linux-x86_64"}));
  // Without a bundle type there is no second key, and no name with a trailing dash.
  EXPECT_EQ(platform_keys("linux", "x86_64", ""), std::vector<std::string>{"linux-x86_64"});

  const std::string both = R"({"version":"0.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","platforms":{
      "linux-x86_64":{"url":"https://u.example/generic.tar.gz","signature":"g"},
      "linux-x86_64-tar.gz":{"url":"https://u.example/tgz.tar.gz","signature":"t"}}})";
  const auto offer = read_feed(both, "0.1.15", keys);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->url, "https://u.example/tgz.tar.gz");  // the bundle kind's own entry comes first
  EXPECT_EQ(offer->notes, "Fixes");
  EXPECT_EQ(read_feed(both, "0.1.15", {"linux-x86_64"})->url, "https://u.example/generic.tar.gz");
  // A feed without a platforms object may carry url and signature at the top level.
  EXPECT_EQ(read_feed(R"({"version":"0.2.0","url":"https://u.example/top","signature":"s"})", "0.1.15", keys)->url,
            "https://u.example/top");

  // Nothing newer: no offer, whatever else the document holds.
  EXPECT_EQ(read_feed(both, "0.2.0", keys), std::nullopt);
  // An older version in the feed is no offer either, so a feed cannot cause a downgrade.
  EXPECT_EQ(read_feed(both, "0.3.0", keys), std::nullopt);

  struct Case {
    const char* body;
    const char* error;
  };
  // The current version is 0.1.15, so the feeds with version 0.2.0 count as newer and reach the
  // checks of date, platform, url and signature. An entry found under a platform key must itself
  // have both url and signature.
  const Case cases[] = {
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u.example/a"}}})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"0.2.0","signature":"s"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.2.0","pub_date":"2026-02-30T00:00:00Z","url":"https://a/b","signature":"s"})",
       "invalid value for `pub_date`: the day component is out of range"},
      {R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://a/b","signature":"s"}}})",
       R"(none of the platforms ["linux-x86_64-tar.gz","linux-x86_64"] was found on the response `platforms` object)"},
      {R"({"platforms":{}})", "the `version` field was not set on the updater response"},
      {R"({"version":"two","url":"https://a/b","signature":"s"})",
       "invalid value for `version`: two is not a semantic version"},
      {"[1]", "the update response is not a JSON object"},
  };
  for (const auto& c : cases) {
    try {
      read_feed(c.body, "0.1.15", keys);
      // ADD_FAILURE records the failure without throwing, so the catch below does not swallow it.
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.body;
    }
  }
}

// Keys and signatures made by the minisign tool itself, in a temporary folder.
class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite, because making keys and signatures starts outside processes. The
  // files are shared, so tests alter copies in memory and leave the files as they are.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("nibora-minisign-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    write("package", "the package's bytes\n");
    const std::string d = dir_.string();
    for (const char* name : {"good", "other"}) {
      // -W makes a key without a password, so the tool does not stop to ask for one, and -f lets
      // it overwrite existing files.
      run("minisign -G -W -f -p " + d + "/" + name + ".pub -s " + d + "/" + name + ".key");
    }
    // -t sets a known trusted comment, which the test later edits. The next call uses -l for the
    // older format that signs the file itself instead of its hash, and the last one signs the same
    // package with the other key.
    run("minisign -S -s " + d + "/good.key -m " + d + "/package -x " + d + "/prehashed.minisig -t 'nibora 0.2.0'");
    run("minisign -S -l -s " + d + "/good.key -m " + d + "/package -x " + d + "/legacy.minisig");
    run("minisign -S -s " + d + "/other.key -m " + d + "/package -x " + d + "/other.minisig");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static void run(const std::string& command) {
    // The assertion leaves run() alone, not the setup that called it, so the later commands still
    // run after a failure. The tool's own output is discarded; the message shows the command.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
  }
  static void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  static std::string read(const std::string& name) {
    std::ostringstream out;
    // A file that is missing or empty gives an empty string.
    out << std::ifstream(dir_ / name).rdbuf();
    return out.str();
  }
  static std::string base64(const std::string& text) {
    // The length from libsodium includes the closing zero byte, which the resize below takes off
    // again.
    std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
  }
  // Static because the suite setup fills it before a test object exists; inline lets it be defined
  // inside the class.
  static inline fs::path dir_;
};

TEST_F(Minisign, Verification) {
  // The build setting is the key file as one Base64 text (152 characters for minisign's own comment).
  const auto key = parse_minisign_key(base64(read("good.pub")));
  ASSERT_TRUE(key);
  EXPECT_EQ(base64(read("good.pub")).size(), 152u);
  // The plain text of the key file is accepted as well as its Base64 form.
  ASSERT_TRUE(parse_minisign_key(read("good.pub")));
  const std::string package = read("package");
  std::string edited_comment = read("prehashed.minisig");
  // The new text has the same 12 characters, so nothing but the comment's content changes. If the
  // old text were missing, find would return npos and replace would throw.
  edited_comment.replace(edited_comment.find("nibora 0.2.0"), 12, "nibora 9.9.9");

  struct Case {
    const char* what;
    std::string signature;
    std::string data;
    std::optional<std::string> error;
  };
  // No error means the signature is good. A changed package, another key and an edited comment
  // have separate messages: with the edited comment the package still matches, but the second
  // signature, which covers the comment, does not. The legacy rows show that both formats are
  // accepted and that both notice a changed package, even if only one letter differs.
  const Case cases[] = {
      {"prehashed", base64(read("prehashed.minisig")), package, std::nullopt},
      {"prehashed, as a file", read("prehashed.minisig"), package, std::nullopt},
      {"legacy", base64(read("legacy.minisig")), package, std::nullopt},
      {"tampered", base64(read("prehashed.minisig")), package + "x",
       "the signature does not match the downloaded file"},
      {"tampered legacy", base64(read("legacy.minisig")), "The package's bytes\n",
       "the signature does not match the downloaded file"},
      {"truncated", base64(read("prehashed.minisig")), package.substr(0, 10),
       "the signature does not match the downloaded file"},
      {"another key", base64(read("other.minisig")), package,
       "the signature was made with another key than the update key"},
      {"edited trusted comment", base64(edited_comment), package, "the signature's trusted comment does not verify"},
      {"not a signature", "bm90IGEgc2lnbmF0dXJl", package, "the signature is not a minisign signature"},
      {"empty", "", package, "the signature is not a minisign signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(minisign_verify(*key, c.signature, c.data), c.error) << c.what;

  // The second text has a comment line but no key line after it, so a correct beginning is not
  // enough.
  for (const char* bad : {"", "untrusted comment: x\n", "RWQ", "bm90IGEga2V5"})
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
}

}  // namespace
}  // namespace nibora
