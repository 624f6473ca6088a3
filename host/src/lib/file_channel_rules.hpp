// The file channel: document bytes between the host and the page without WebKit's loader.
//
// A web-process extension (src/extension) gives the app's own page, and only its main frame,
//   window.__NIBORA_FILES__ = {
//     readPdf(argsJson: string) -> Promise<{bytes: ArrayBuffer, sha256: Promise<string | null>}>
//               the same arguments and answers as read_pdf; `sha256` settles after the bytes with the
//               SHA-256 (hexadecimal) of the file as read, or null when it cannot vouch that the file
//               stayed the same meanwhile
//     writeFile(xPath: string, bytes: ArrayBuffer | typed array) -> Promise<{size: number, sha256?: string}>
//               as write_file, with xPath the value the x-path header would carry; the digest is the
//               host's, of the file as it was flushed
//   }
// A failure rejects with {status, message}: the status and text the command channel would answer.
// The extension asks the host through WebKit user messages; the host checks and opens the files
// by the file commands' rules and passes their descriptors, so the bytes never cross a socket:
//   read_pdf      (s args JSON)            -> ok (t size, t limit) + [the opened file]  | failed (u status, s text)
//   write_begin   (s x-path value)         -> ok (t token) + [the unnamed temporary file] | failed
//   write_commit  (t token, i errno, t n)  -> ok (s sha256, or empty)  (the host flushes and renames)  | failed
// A commit with a non-zero errno, or fewer bytes than the temporary file holds, discards the file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <time.h>

namespace nibora::file_channel {

inline constexpr std::string_view kReadPdf = "nibora.read_pdf";
inline constexpr std::string_view kWriteBegin = "nibora.write_begin";
inline constexpr std::string_view kWriteCommit = "nibora.write_commit";
inline constexpr std::string_view kOk = "ok";
inline constexpr std::string_view kFailed = "failed";

// The name of the extension's library, in the folder the host hands WebKit.
inline constexpr std::string_view kLibraryName = "libnibora-file-channel.so";

// Whether a frame showing `uri` may have the channel: the main frame of `origin`, one of the
// interface's origins (config::interface_origins, which the host passes the extension), never a
// subframe, another origin, or a look-alike such as "<origin>.evil" or "<origin>@evil".
inline bool frame_may_use(std::string_view uri, bool main_frame, std::string_view origin) {
  if (!main_frame || origin.empty()) return false;
  if (uri.size() <= origin.size() || uri.substr(0, origin.size()) != origin) return false;
  return uri[origin.size()] == '/';
}

// A file that was cut short or grew while the page read it: the page never gets a mix of two versions.
inline constexpr std::string_view kChangedWhileReadText = "The file changed while it was read; open it again";

// Whether a digest taken of a file after the page read it describes what the page got: the file as
// the page's read began (`before`) and as the digest was finished (`after`) has the same identity,
// size and times, and those times lie far enough before the read (`started`, wall clock) that a
// change within the file system's time step could not have left them as they were (the rule version
// control tools use for "racily clean" files). The step allowed for is 3 s, above FAT's 2 s.
inline bool digest_vouched(const struct stat& before, const struct stat& after, const timespec& started) {
  const auto same_time = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  const bool unchanged = before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
                         before.st_size == after.st_size && same_time(before.st_mtim, after.st_mtim) &&
                         same_time(before.st_ctim, after.st_ctim);
  constexpr time_t kTimeStepSeconds = 3;
  const time_t latest = before.st_mtim.tv_sec > before.st_ctim.tv_sec ? before.st_mtim.tv_sec : before.st_ctim.tv_sec;
  return unchanged && latest + kTimeStepSeconds <= started.tv_sec;
}

// The texts the extension answers itself, worded as the host's (os_error_text, too_large_text).
inline std::string os_error_text(int error_number) {
  char buf[256];
  const char* message = strerror_r(error_number, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}
inline std::string too_large_text(std::uint64_t limit) {
  return "This file is larger than " + std::to_string(limit / (1024 * 1024)) + " MB, the most that can be opened";
}

}  // namespace nibora::file_channel
