/*
 * Tests the log from one formatted line up to the file on disk. The format checks call
 * Logger::format_line with a fixed time; the others build a Logger over a per-test folder and read
 * the file back to judge size limits, permissions and restarts. The last test installs its logger
 * globally, because log_ui_entry is given no logger and has to use the installed one.
 */
#include "lib/log.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/services.hpp"
#include "lib/text.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

class LogRules : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nibora-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is removed but not created, so a test that makes no folders itself relies on
    // Logger to create the whole path.
    fs::remove_all(dir_);
  }
  void TearDown() override {
    // An installed logger is a local of the test body and is already destroyed here, so the global
    // pointer to it must be cleared before other code logs.
    install_logger(nullptr);
    fs::remove_all(dir_);
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string file() const {
    std::ifstream in(dir_ / "logs" / "Nibora.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(LogRules, LineFormatIsUtcWithTargetAndLevelWord) {
  const auto when = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1} + std::chrono::hours{9} +
                    std::chrono::minutes{15} + std::chrono::seconds{2};
  EXPECT_EQ(Logger::format_line(when, "webview::L", Level::Warn, "menu: E"),
            "[2025-03-01][09:15:02][webview::L][WARN] menu: E\n");
}

TEST_F(LogRules, LineBreaksAndControlCharactersOfEveryFieldAreEscaped) {
  const auto when = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};
  struct Case {
    std::string target;
    std::string message;
    std::string written;
  };
  // The length 20 is given because that text holds a zero byte, where a plain C string would end.
  // The separator case is split into several literals so that the letter after a hex escape, such
  // as the b after \x85, is not read as one more hex digit.
  const Case cases[] = {
      {"webview", "a\n[2025-03-01][00:00:00][nibora_desktop_lib][ERROR] forged",
       "[webview][WARN] a\\n[2025-03-01][00:00:00][nibora_desktop_lib][ERROR] forged"},
      {"webview::f@x.ts\n[x", "m\r\n", "[webview::f@x.ts\\n[x][WARN] m\\r\\n"},
      {"t", std::string("tab\tnul\0esc\x1b[31mdel\x7f", 20), "[t][WARN] tab\\tnul\\x00esc\\x1b[31mdel\\x7f"},
      // NEL and the Unicode line and paragraph separators; other text, Hebrew included, stays.
      {"t",
       "a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d שלום",
       "[t][WARN] a\\u0085b\\u2028c\\u2029d שלום"},
  };
  for (const auto& c : cases) {
    const std::string line = Logger::format_line(when, c.target, Level::Warn, c.message);
    EXPECT_EQ(line, "[2025-03-01][00:00:00]" + c.written + "\n") << c.message;
    // The one line break is the record's own end, so text inside a field cannot start a second
    // record.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  }
}

TEST_F(LogRules, AHugeRecordIsCutAndTheFileStaysUnderItsLimit) {
  Logger logger(dir_ / "logs", "Nibora.log", false);
  logger.write(Level::Warn, "t", "first");
  // Multi-byte letters: the cut never splits one.
  std::string huge;
  while (huge.size() < 5 * 1024 * 1024) huge += "אב";
  logger.write(Level::Error, "tt", huge);
  const std::string text = file();
  EXPECT_LE(text.size(), Logger::kMaxFileBytes);
  EXPECT_NE(text.find("[t][WARN] first\n"), std::string::npos);  // the earlier record stays
  const auto second = text.find("[tt][ERROR] ");
  ASSERT_NE(second, std::string::npos);
  // The date and time in front of the target take 12 + 10 = 22 bytes, so stepping back by 22 gives
  // the start of the record.
  const std::string line = text.substr(second - 22);
  // The header is 22 + 12 = 34 bytes and the tail " [cut]\n" is 7, so an even limit leaves an odd
  // number of bytes for two-byte letters and one stays unused. A one-letter target would shift
  // this by one.
  EXPECT_EQ(line.size(), Logger::kMaxRecordBytes - 1);  // the cut lands before a two-byte letter
  EXPECT_TRUE(line.ends_with(" [cut]\n"));
  EXPECT_EQ(utf8_error(line), std::nullopt);
}

TEST_F(LogRules, TheLogFolderAndFileArePrivateWhateverTheUmask) {
  const mode_t saved = ::umask(022);
  fs::create_directories(dir_ / "logs");
  // The folder already exists with wider rights, so creating it privately is not enough: Logger
  // has to tighten what it finds.
  fs::permissions(dir_ / "logs", static_cast<fs::perms>(0755));
  {
    Logger logger(dir_ / "logs", "Nibora.log", false);
    logger.write(Level::Warn, "t", "m");
  }
  ::umask(saved);
  EXPECT_EQ(static_cast<int>(fs::status(dir_ / "logs").permissions()), 0700);
  EXPECT_EQ(static_cast<int>(fs::status(dir_ / "logs" / "Nibora.log").permissions()), 0600);
}

TEST_F(LogRules, StartingWithAFullFileEmptiesIt) {
  fs::create_directories(dir_ / "logs");
  std::ofstream(dir_ / "logs" / "Nibora.log") << std::string(50000, 'x');
  Logger logger(dir_ / "logs", "Nibora.log", false);
  // Nothing has been written yet, so the constructor itself did the emptying.
  EXPECT_EQ(fs::file_size(logger.file_path()), 0u);
}

TEST_F(LogRules, ALineThatWouldPassTheLimitStartsANewFile) {
  fs::create_directories(dir_ / "logs");
  // Only the length is used, so this moment need not match that of the real write: 22 bytes of
  // date and time plus 12 for "[t][WARN] m\n" make 34.
  const std::string line = Logger::format_line(std::chrono::system_clock::now(), "t", Level::Warn, "m");
  // The file sits 10 bytes short of the limit; the next line is longer than that.
  const std::size_t padding = Logger::kMaxFileBytes - 10;
  std::ofstream(dir_ / "logs" / "Nibora.log") << std::string(padding, 'x');
  Logger logger(dir_ / "logs", "Nibora.log", false);
  ASSERT_GT(line.size(), 10u);
  logger.write(Level::Warn, "t", "m");
  EXPECT_EQ(file().size(), line.size());
  EXPECT_TRUE(file().ends_with("[t][WARN] m\n"));
}

TEST_F(LogRules, InterfaceEntriesPassTheWarningFilterWithTheirLocation) {
  Logger logger(dir_ / "logs", "Nibora.log", false);
  install_logger(&logger);
  using nlohmann::json;
  // An empty result means the entry was accepted, even when the filter then drops it. Levels run 2
  // debug, 3 info, 4 warning, 5 error.
  EXPECT_EQ(log_ui_entry(json{{"level", 3}, {"message", "opened a file"}, {"location", "open@x.ts:1:2"}}),
            std::nullopt);
  EXPECT_EQ(log_ui_entry(json{{"level", 2}, {"message", "debug"}}), std::nullopt);
  EXPECT_EQ(file(), "");  // info and debug never reach the file

  EXPECT_EQ(log_ui_entry(json{{"level", 4}, {"message", "open pdf: broken"}, {"location", "L"}}), std::nullopt);
  EXPECT_EQ(log_ui_entry(json{{"level", 5}, {"message", "uncaught: x"}}), std::nullopt);
  const std::string text = file();
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  // A location is joined to the target as webview::L; the entry without one is written as plain
  // webview.
  EXPECT_TRUE(text.substr(0, first_end).ends_with("[webview::L][WARN] open pdf: broken"));
  EXPECT_TRUE(text.ends_with("[webview][ERROR] uncaught: x\n"));

  EXPECT_NE(log_ui_entry(json{{"level", 9}, {"message", "x"}}), std::nullopt);
}

}  // namespace
}  // namespace nibora
