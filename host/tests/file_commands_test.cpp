#include "lib/file_commands.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lib/text.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nibora-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The header value as the interface sends it: the whole path percent-encoded.
  std::string percent_encoded_path(const std::string& encoded_name) const {
    std::string out;
    for (char c : dir_.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out + "%2F" + encoded_name;
  }
  static std::string error_of(const Outcome<std::monostate>& r) {
    return r.index() == 1 ? std::get<1>(r).text : std::string("(ok)");
  }

  fs::path dir_;
};

TEST_F(FileCommands, ReadPdfReadsAnyCaseOfTheExtensionAndIgnoresBookmarks) {
  const std::string bytes = std::string("%PDF-1.7\n\0\xff binary", 19);
  put(path("A.PDF"), bytes);
  for (const auto& bookmark : {std::optional<std::string>{}, std::optional<std::string>{"opaque-bookmark"}}) {
    auto result = read_pdf(path("A.PDF"), bookmark);
    ASSERT_EQ(result.index(), 0u);
    EXPECT_EQ(std::get<0>(result), bytes);
  }
}

TEST_F(FileCommands, ReadPdfRefusesOtherExtensionsWithoutTouchingTheDisk) {
  // The folder does not exist: an attempt to open would give a different error.
  for (const char* p : {"/nonexistent-nibora/a.pdf.bak", "/nonexistent-nibora/.pdf", "/nonexistent-nibora/pdf"}) {
    auto result = read_pdf(p, std::nullopt);
    ASSERT_EQ(result.index(), 1u) << p;
    EXPECT_EQ(std::get<1>(result).text, "Only PDF files can be opened") << p;
  }
}

TEST_F(FileCommands, ReadPdfReportsTheSystemsErrorText) {
  auto missing = read_pdf(path("missing.pdf"), std::nullopt);
  ASSERT_EQ(missing.index(), 1u);
  EXPECT_EQ(std::get<1>(missing).text, "No such file or directory (os error 2)");
  fs::create_directory(path("folder.pdf"));
  auto folder = read_pdf(path("folder.pdf"), std::nullopt);
  ASSERT_EQ(folder.index(), 1u);
  EXPECT_EQ(std::get<1>(folder).text, "Is a directory (os error 21)");
}

TEST_F(FileCommands, WriteFileReplacesTheTargetThroughItsTemporaryFile) {
  put(path("Photo.JPEG"), "old");
  // A stale temporary file from an earlier failed save is truncated and used again.
  put(path("Photo.jpeg.nibora-part"), "stale stale stale");
  const std::string body("\x89PNG\0data", 9);
  EXPECT_EQ(error_of(write_file(percent_encoded_path("Photo.JPEG"), body, false)), "(ok)");
  EXPECT_EQ(slurp(path("Photo.JPEG")), body);
  EXPECT_EQ(listing(), std::vector<std::string>{"Photo.JPEG"});
}

TEST_F(FileCommands, WriteFileDecodesAPercentEncodedUtf8Path) {
  const std::string encoded = percent_encoded_path("d%C3%A9j%C3%A0.pdf");
  EXPECT_EQ(error_of(write_file(encoded, std::string("%PDF"), false)), "(ok)");
  EXPECT_EQ(slurp(path("déjà.pdf")), "%PDF");
  // An empty body is still a file's bytes.
  EXPECT_EQ(error_of(write_file(path("empty.txt"), std::string(), false)), "(ok)");
  EXPECT_TRUE(fs::exists(path("empty.txt")));
}

TEST_F(FileCommands, WriteFileFailuresCreateNoFile) {
  const std::string ok = path("out.pdf");
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> body;
    bool json;
    std::string error;
  };
  const Case cases[] = {
      {ok, std::string("{\"a\":1}"), true, "Expected the file's bytes"},
      {ok, std::nullopt, false, "Expected the file's bytes"},
      {std::nullopt, std::string("x"), false, "No path"},
      {ok + "\n", std::string("x"), false, "No path"},
      {path("d\xC3\xA9.pdf"), std::string("x"), false, "No path"},
      {path("bad%FF.pdf"), std::string("x"), false,
       "invalid utf-8 sequence of 1 bytes from index " + std::to_string(path("bad").size())},
      {path("tool.exe"), std::string("x"), false, "This kind of file can't be saved"},
      {path("noextension"), std::string("x"), false, "This kind of file can't be saved"},
      {path(".pdf"), std::string("x"), false, "This kind of file can't be saved"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(write_file(c.header, c.body, c.json)), c.error) << c.header.value_or("(none)");
  }
  EXPECT_TRUE(listing().empty());
}

TEST_F(FileCommands, WriteFileRemovesItsTemporaryFileWhenTheRenameFails) {
  // An existing folder as the target makes the rename fail even for root.
  fs::create_directory(path("taken.pdf"));
  EXPECT_EQ(error_of(write_file(path("taken.pdf"), std::string("%PDF"), false)), "Is a directory (os error 21)");
  EXPECT_EQ(listing(), std::vector<std::string>{"taken.pdf"});
  EXPECT_TRUE(fs::is_directory(path("taken.pdf")));
}

TEST_F(FileCommands, WriteFileReportsACreateFailure) {
  EXPECT_EQ(error_of(write_file(path("no-such-folder/a.pdf"), std::string("%PDF"), false)),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace nibora
