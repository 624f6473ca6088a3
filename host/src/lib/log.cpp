#include "lib/log.hpp"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "lib/config.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {
std::atomic<Logger*> g_logger{nullptr};

std::FILE* open_append(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) {
    throw std::runtime_error("cannot open the log file " + path.string() + ": " + os_error_text(errno));
  }
  return f;
}
}  // namespace

std::string_view level_word(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

Logger::Logger(const std::filesystem::path& folder, std::string_view file_name, bool echo_to_stdout)
    : path_(folder / std::string(file_name)), echo_(echo_to_stdout) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create the log folder " + folder.string() + ": " + ec.message());
  file_ = open_append(path_);
  std::error_code size_ec;
  size_ = std::filesystem::file_size(path_, size_ec);
  if (size_ec) size_ = 0;
  if (size_ >= kMaxFileBytes) reopen_empty();
}

Logger::~Logger() {
  if (g_logger.load() == this) g_logger.store(nullptr);
  if (file_) std::fclose(file_);
}

void Logger::reopen_empty() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
  file_ = std::fopen(path_.c_str(), "ae");  // may stay null; later writes are then skipped
  size_ = 0;
}

std::string Logger::format_line(std::chrono::system_clock::time_point when, std::string_view target, Level level,
                                std::string_view message) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  std::string line = stamp;
  line += '[';
  line += target;
  line += "][";
  line += level_word(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

void Logger::write(Level level, std::string_view target, std::string_view message) {
  if (!passes(level)) return;
  const std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
  std::lock_guard lock(mutex_);
  if (size_ + line.size() > kMaxFileBytes) reopen_empty();
  if (file_) {
    // A failed write is ignored: the application goes on.
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) size_ += line.size();
    std::fflush(file_);
  }
  if (echo_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

void install_logger(Logger* logger) {
  g_logger.store(logger);
}

void log_to(Level level, std::string_view target, std::string_view message) {
  if (!Logger::passes(level)) return;
  if (Logger* logger = g_logger.load()) logger->write(level, target, message);
}

void log(Level level, std::string_view message) {
  log_to(level, config::kLogTarget, message);
}

}  // namespace nibora
