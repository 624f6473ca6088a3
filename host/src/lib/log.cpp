#include "lib/log.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

#include "lib/config.hpp"
#include "lib/private_files.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {
std::atomic<Logger*> g_logger{nullptr};

// Private to the user, and never written through a link planted at its name.
std::FILE* open_append_private(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0600);
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) ::close(fd);
  return f;
}

std::FILE* open_append(const std::filesystem::path& path) {
  std::FILE* f = open_append_private(path);
  if (!f) {
    throw std::runtime_error("cannot open the log file " + path.string() + ": " + os_error_text(errno));
  }
  return f;
}

// Appends `text` with every line break and control character written as an escape, so that one
// record is always one line and a message cannot forge another record.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    // C1 controls (U+0080 to U+009F, NEL among them) and the line and paragraph separators
    // U+2028 and U+2029, which some viewers also break lines at.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u00";
        out += kHex[next >> 4];
        out += kHex[next & 15];
        ++i;
        continue;
      }
    }
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) {
        out += last == 0xA8 ? "\\u2028" : "\\u2029";
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
}

// Cuts `line` (without its line feed) to at most `limit` bytes, never inside a UTF-8 sequence,
// and says so at its end.
void cut_to(std::string& line, std::size_t limit) {
  if (line.size() <= limit) return;
  constexpr std::string_view kCut = " [cut]";
  std::size_t keep = limit - kCut.size();
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
  line.resize(keep);
  line += kCut;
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
  if (const int error = ensure_private_folder(folder)) {
    throw std::runtime_error("cannot create the log folder " + folder.string() + ": " + os_error_text(error));
  }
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
  file_ = open_append_private(path_);  // may stay null; later writes are then skipped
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
  append_escaped(line, target);
  line += "][";
  line += level_word(level);
  line += "] ";
  append_escaped(line, message);
  cut_to(line, kMaxRecordBytes - 1);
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
