#include "lib/log.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lib/services.hpp"

namespace fs = std::filesystem;

namespace nibora {
namespace {

class LogRules : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nibora-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override {
    install_logger(nullptr);
    fs::remove_all(dir_);
  }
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

TEST_F(LogRules, StartingWithAFullFileEmptiesIt) {
  fs::create_directories(dir_ / "logs");
  std::ofstream(dir_ / "logs" / "Nibora.log") << std::string(50000, 'x');
  Logger logger(dir_ / "logs", "Nibora.log", false);
  EXPECT_EQ(fs::file_size(logger.file_path()), 0u);
}

TEST_F(LogRules, ALineThatWouldPassTheLimitStartsANewFile) {
  fs::create_directories(dir_ / "logs");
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
  EXPECT_EQ(log_ui_entry(json{{"level", 3}, {"message", "opened a file"}, {"location", "open@x.ts:1:2"}}),
            std::nullopt);
  EXPECT_EQ(log_ui_entry(json{{"level", 2}, {"message", "debug"}}), std::nullopt);
  EXPECT_EQ(file(), "");  // info and debug never reach the file

  EXPECT_EQ(log_ui_entry(json{{"level", 4}, {"message", "open pdf: broken"}, {"location", "L"}}), std::nullopt);
  EXPECT_EQ(log_ui_entry(json{{"level", 5}, {"message", "uncaught: x"}}), std::nullopt);
  const std::string text = file();
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_TRUE(text.substr(0, first_end).ends_with("[webview::L][WARN] open pdf: broken"));
  EXPECT_TRUE(text.ends_with("[webview][ERROR] uncaught: x\n"));

  EXPECT_NE(log_ui_entry(json{{"level", 9}, {"message", "x"}}), std::nullopt);
}

}  // namespace
}  // namespace nibora
