// The host's half of the file channel (see file_channel_rules.hpp): the same checks and safety
// rules as read_pdf and write_file, with the opened files handed over as descriptors instead of
// their bytes. Toolkit-free; the window shell carries the calls and descriptors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "lib/commands.hpp"
#include "lib/safe_files.hpp"

namespace nibora {

class FileChannel {
 public:
  // A failure as the command channel would answer it.
  struct Refusal {
    int status = 500;
    std::string text;
  };
  struct OpenedPdf {
    Fd fd;                   // read-only, at its start
    std::uint64_t size = 0;  // at opening: the reader takes exactly these bytes (at most `limit`)
    std::uint64_t limit = 0;
  };
  struct BegunWrite {
    std::uint64_t token = 0;
    Fd fd;  // a duplicate of the temporary file's descriptor, for the writer
  };

  // The most saves that may wait for their bytes at once.
  static constexpr std::size_t kMaxPendingWrites = 16;

  explicit FileChannel(const Router& router) : router_(router) {}

  // Blocking; any thread. `args_json` is read_pdf's JSON arguments.
  std::variant<OpenedPdf, Refusal> open_pdf(const std::string& args_json) const;
  // Blocking; any thread. `x_path` is the value the x-path header of write_file would carry.
  std::variant<BegunWrite, Refusal> begin_write(const std::optional<std::string>& x_path);
  // Blocking; any thread. The writer wrote `written` bytes, or failed with `write_error` (an errno);
  // the temporary file becomes the target only when it holds exactly what was written. `sha256`, when
  // given, gets the SHA-256 of the saved file (empty when it could not be taken).
  std::optional<Refusal> commit_write(std::uint64_t token, int write_error, std::uint64_t written,
                                      std::string* sha256 = nullptr);
  // The writer's process went away: every save waiting for its bytes is dropped.
  void discard_pending();
  std::size_t pending_writes() const;

 private:
  const Router& router_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::unique_ptr<FileReplacement>> pending_;
  std::uint64_t next_token_ = 1;
};

}  // namespace nibora
