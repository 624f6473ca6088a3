/*
 * Opens and saves document files for a peer that works on descriptors instead of bytes. A read is
 * one call, while a save takes two: begin_write parks a replacement in pending_ under a token, and
 * commit_write takes it out, checks it and puts it in place. The mutex guards pending_ and
 * next_token_ and is not held during file work.
 */
#include "lib/file_channel.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>

#include "lib/file_commands.hpp"
#include "lib/log.hpp"
#include "lib/text.hpp"

namespace nibora {

std::variant<FileChannel::OpenedPdf, FileChannel::Refusal> FileChannel::open_pdf(const std::string& args_json) const {
  // Router::check also fills request.args, which the code below reads, so it has to come first.
  Request request;
  request.command = "read_pdf";
  request.content_type = "application/json";
  request.body = args_json;
  if (auto problem = router_.check(request)) return Refusal{400, *problem};
  std::optional<std::string> bookmark;
  if (auto it = request.args.find("bookmark"); it != request.args.end() && it->is_string()) {
    bookmark = it->get<std::string>();
  }
  bool too_large = false;
  // Unqualified, open_pdf would name this member function instead of the free one.
  auto opened = nibora::open_pdf(request.args.at("path").get<std::string>(), bookmark, &too_large);
  if (opened.index() == 1) return Refusal{too_large ? 413 : 500, std::get<1>(opened).text};
  auto& file = std::get<0>(opened);
  log(Level::Info, "read a PDF (" + std::to_string(file.size) + " bytes)");
  return OpenedPdf{std::move(file.fd), file.size, kMaxReadBytes};
}

std::variant<FileChannel::BegunWrite, FileChannel::Refusal> FileChannel::begin_write(
    const std::optional<std::string>& x_path) {
  auto target = save_target(x_path);
  if (target.index() == 1) return Refusal{500, std::get<1>(target).text};
  {
    std::lock_guard lock(mutex_);
    if (pending_.size() >= kMaxPendingWrites) return Refusal{500, "Too many files are being saved at once"};
  }
  auto begun = FileReplacement::begin(std::get<0>(target));
  if (begun.index() == 1) return Refusal{500, std::get<1>(begun).text};
  auto replacement = std::make_unique<FileReplacement>(std::get<0>(std::move(begun)));
  // The duplicate refers to the same open file, so commit_write's fstat sees the writer's bytes,
  // yet either descriptor can be closed without ending the other.
  Fd copy(::fcntl(replacement->descriptor(), F_DUPFD_CLOEXEC, 0));
  if (copy.get() < 0) return Refusal{500, os_error_text(errno)};
  std::lock_guard lock(mutex_);
  const std::uint64_t token = next_token_++;
  pending_.emplace(token, std::move(replacement));
  return BegunWrite{token, std::move(copy)};
}

std::optional<FileChannel::Refusal> FileChannel::commit_write(std::uint64_t token, int write_error,
                                                              std::uint64_t written, std::string* sha256) {
  std::unique_ptr<FileReplacement> replacement;
  {
    // Taking the entry out under the lock makes a token good for one commit, even a failed one.
    std::lock_guard lock(mutex_);
    auto it = pending_.find(token);
    if (it == pending_.end()) return Refusal{500, "No such save is in progress"};
    replacement = std::move(it->second);
    pending_.erase(it);
  }
  // Dropping the replacement removes its temporary file.
  if (write_error != 0) return Refusal{500, os_error_text(write_error)};
  struct stat st {};
  if (::fstat(replacement->descriptor(), &st) != 0) return Refusal{500, os_error_text(errno)};
  // With 100 bytes reported but 90 in the file, the save ends here.
  if (static_cast<std::uint64_t>(st.st_size) != written) {
    return Refusal{500, "The file was not written whole, so it was not saved"};
  }
  std::string digest;
  if (auto problem = replacement->commit_hashing(written, digest)) return Refusal{500, problem->text};
  if (sha256) *sha256 = std::move(digest);
  log(Level::Info, "saved a file");
  return std::nullopt;
}

void FileChannel::discard_pending() {
  // Declared before the lock and so destroyed after it is released: tearing down the replacements
  // does not hold up other callers.
  std::map<std::uint64_t, std::unique_ptr<FileReplacement>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(pending_);
}

std::size_t FileChannel::pending_writes() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace nibora
