// The host's diagnostic log: warnings and errors of the host and the interface, written to
// standard output and to a size-limited file, one line per record, times in UTC.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace nibora {

// Numbers as the interface sends them over the channel.
enum class Level { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

std::string_view level_word(Level level);

class Logger {
 public:
  static constexpr std::uintmax_t kMaxFileBytes = 40000;
  // A longer record is cut, so one record never fills the file or pushes all others out.
  static constexpr std::size_t kMaxRecordBytes = 4000;

  // Creates the folder if needed and opens the file for appending; a file already at the
  // limit is deleted and started afresh. Throws std::runtime_error with the cause on failure.
  Logger(const std::filesystem::path& folder, std::string_view file_name, bool echo_to_stdout = true);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static bool passes(Level level) { return level >= Level::Warn; }

  // Thread-safe; each line is formatted and written whole under one lock.
  void write(Level level, std::string_view target, std::string_view message);

  const std::filesystem::path& file_path() const { return path_; }

  // One line: control characters and line breaks of the target and message escaped, cut to
  // kMaxRecordBytes with its line feed.
  static std::string format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                                 std::string_view message);

 private:
  void reopen_empty();

  std::filesystem::path path_;
  bool echo_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
};

// The process-wide logger that host code writes to; records before start-up opened it are dropped.
void install_logger(Logger* logger);
void log(Level level, std::string_view message);  // target nibora_desktop_lib
void log_to(Level level, std::string_view target, std::string_view message);

}  // namespace nibora
