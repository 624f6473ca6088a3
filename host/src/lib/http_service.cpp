/*
 * Runs HTTP requests through one libcurl multi handle on a dedicated thread and passes each
 * answer's body to a reader on another thread. Starting, resuming and cancelling are posted as
 * functions to a queue, which the loop empties before it drives the transfers. curl's callbacks
 * feed an exchange, whose mutex guards the buffer, the phase and the callbacks shared with the
 * reader. Redirects are followed here with a fresh curl handle for each hop, and cookies live in a
 * share used by the handles. On shutdown the loop is joined before the remaining handles are
 * freed.
 */
#include "lib/http_service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <curl/curl.h>

#include "lib/build_settings.hpp"
#include "lib/config.hpp"
#include "lib/log.hpp"
#include "lib/text.hpp"

namespace nibora {

namespace {

constexpr std::string_view kTarget = "nibora_desktop_lib::http";
// 8 MiB, that is 8 * 1,048,576 = 8,388,608 bytes.
constexpr std::uintmax_t kMaxCookieFileBytes = 8u << 20;

// Commands for the service's thread, posted from any thread; it wakes the thread's poll.
class CommandQueue {
 public:
  explicit CommandQueue(CURLM* multi) : multi_(multi) {}

  // Returns false once the queue is closed, and the command is then dropped without running. The
  // wakeup happens under the mutex, so close() cannot return, and the multi handle cannot be
  // freed, while it is in use here.
  bool post(std::function<void()> command) {
    std::lock_guard lock(mutex_);
    if (!multi_) return false;
    commands_.push_back(std::move(command));
    curl_multi_wakeup(multi_);
    return true;
  }
  // Hands over the whole batch in one swap, so the commands run without the lock and may post
  // further ones, which wait for the next round.
  std::deque<std::function<void()>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(commands_, {});
  }
  // Must come before curl_multi_cleanup: from here on post() no longer touches the handle.
  void close() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
    commands_.clear();
  }

 private:
  std::mutex mutex_;
  CURLM* multi_;
  std::deque<std::function<void()>> commands_;
};

// Line breaks are cut only at the end, blanks and tabs at both ends.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

class Exchange;

}  // namespace

// Owns the curl handles and the loop's thread. Once the constructor has started the thread, the
// handles and active_ belong to it until stop() has joined it; other threads go through queue_.
class HttpService::Impl {
 public:
  explicit Impl(Options options);
  ~Impl();
  void stop();
  std::shared_ptr<HttpExchange> start(HttpRequest request, UrlParts url, OnHead on_head);
  CommandQueue& queue() { return *queue_; }
  std::shared_ptr<CommandQueue> queue_ptr() { return queue_; }

  // The service's thread only.
  void start_hop(const std::shared_ptr<Exchange>& ex);
  void remove(Exchange& ex);

 private:
  void run();
  void on_done(CURL* easy, CURLcode result);
  void follow(const std::shared_ptr<Exchange>& ex);
  void load_cookies();
  void save_cookies_if_changed();

  Options options_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  CURL* jar_ = nullptr;  // reads and writes the shared cookie jar
  // The jar's contents as last loaded or written, compared as text to tell whether the file needs
  // writing.
  std::string saved_cookies_;
  // Shared with the exchanges, which may outlive this object and still post to the closed queue.
  std::shared_ptr<CommandQueue> queue_;
  // Keeps an exchange alive while curl holds raw pointers to it.
  std::map<CURL*, std::shared_ptr<Exchange>> active_;
  bool stopping_ = false;  // the service's thread only
  std::mutex stop_mutex_;
  bool stop_requested_ = false;
  std::thread thread_;
};

namespace {

// One request across all its redirects. The public fields belong to the service's thread and take
// no lock; the private fields from the mutex down are shared with the reader.
class Exchange final : public HttpExchange, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<CommandQueue> queue, HttpRequest request, UrlParts url, HttpService::OnHead on_head,
           std::size_t limit)
      : request(std::move(request)),
        url(std::move(url)),
        queue_(std::move(queue)),
        limit_(limit),
        on_head_(std::move(on_head)) {}

  ~Exchange() override {
    if (header_list) curl_slist_free_all(header_list);
  }

  // ---- the reader's side, any thread ----
  Chunk read(char* into, std::size_t capacity, std::function<void()> wake) override {
    bool resume = false;
    Chunk chunk;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return {State::Failed, 0, std::string(kRequestCancelled)};
      // Buffered bytes go out before the phase is looked at, so a reader gets what arrived before
      // an end or a failure and only then learns of it.
      if (!chunks_.empty()) {
        std::size_t copied = 0;
        // One call may empty several pieces and part of another. With pieces of 5 and 10 bytes and
        // a capacity of 8, it copies 5, drops that piece, copies 3 more and leaves offset_ at 3.
        while (copied < capacity && !chunks_.empty()) {
          const std::string& front = chunks_.front();
          const std::size_t n = std::min(capacity - copied, front.size() - offset_);
          std::memcpy(into + copied, front.data() + offset_, n);
          copied += n;
          offset_ += n;
          if (offset_ == front.size()) {
            chunks_.pop_front();
            offset_ = 0;
          }
        }
        buffered_ -= copied;
        // Resuming waits until the buffer is down to half the limit, so the transfer doesn't stop
        // and start at each read: with 4 MiB it pauses at 4 MiB or more and resumes at 2 MiB or
        // less. resume_asked_ keeps further reads from posting again before the loop has acted.
        if (paused_ && !resume_asked_ && buffered_ <= limit_ / 2) resume = resume_asked_ = true;
        chunk = {State::Data, copied, {}};
      } else if (phase_ == Phase::Running) {
        // Only one waiter is kept: a later read that also has to wait replaces it. It is called
        // once, by the next body piece, the end, a failure or a cancel.
        wake_ = std::move(wake);
        chunk = {State::Wait, 0, {}};
      } else if (phase_ == Phase::Ended) {
        chunk = {State::End, 0, {}};
      } else {
        chunk = {State::Failed, 0, error_};
      }
    }
    if (resume) {
      // The weak pointer keeps a queued resume from prolonging the exchange's life.
      queue_->post([self = weak_from_this()] {
        if (auto ex = self.lock()) ex->resume();
      });
    }
    return chunk;
  }

  void cancel() override {
    HttpService::OnHead head_callback;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      // A request that has ended or failed stays as it is, so its buffered bytes remain readable.
      if (cancelled_ || phase_ != Phase::Running) return;
      cancelled_ = true;
      phase_ = Phase::Failed;
      error_ = kRequestCancelled;
      // Both callbacks are taken out under the lock and called after it, because they may call
      // read(), which takes the same mutex. Taking them out also keeps them from being called a
      // second time.
      head_callback = std::move(on_head_);
      on_head_ = nullptr;
      wake = std::exchange(wake_, nullptr);
      chunks_.clear();
      buffered_ = 0;
    }
    // The connection is dropped on the service's thread.
    queue_->post([self = shared_from_this()] { self->drop(); });
    if (head_callback) head_callback(std::nullopt, std::string(kRequestCancelled));
    if (wake) wake();
  }

  std::size_t peak_buffered() const override {
    std::lock_guard lock(mutex_);
    return peak_;
  }
  bool paused() const override {
    std::lock_guard lock(mutex_);
    return paused_;
  }
  bool finished() const override {
    std::lock_guard lock(mutex_);
    return phase_ != Phase::Running && chunks_.empty();
  }
  std::optional<std::string> failure() const override {
    std::lock_guard lock(mutex_);
    // A failure stays hidden while bytes received before it are still to be read; a cancel has
    // already cleared them.
    if (phase_ == Phase::Failed && (cancelled_ || chunks_.empty())) return error_;
    return std::nullopt;
  }

  // ---- the service's thread ----
  void attach(HttpService::Impl* service) { service_ = service; }

  bool is_cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // Called at the end of the headers, at the first body bytes or when the transfer finishes,
  // whichever comes first. After a cancel on_head_ is empty and nothing is called.
  void publish_head() {
    head_sent = true;
    HttpService::OnHead callback;
    {
      std::lock_guard lock(mutex_);
      callback = std::move(on_head_);
      on_head_ = nullptr;
    }
    if (!callback) return;
    HttpHead head;
    head.status = status;
    // HTTP/2 answers carry no reason phrase, so the standard text fills in.
    head.status_text = reason.empty() ? std::string(standard_reason(status)) : reason;
    head.url = url.url;
    head.redirected = redirects > 0;
    head.headers = headers;
    callback(std::move(head), {});
  }

  // The first outcome wins: nothing changes once the request has ended, failed or been cancelled.
  // If the head is already out, on_head_ is empty and the reader learns of the failure from
  // read().
  void fail(const std::string& text) {
    HttpService::OnHead callback;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (phase_ != Phase::Running) return;
      phase_ = Phase::Failed;
      error_ = text;
      callback = std::move(on_head_);
      on_head_ = nullptr;
      wake = std::exchange(wake_, nullptr);
    }
    if (callback) callback(std::nullopt, text);
    if (wake) wake();
  }

  void end() {
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (phase_ != Phase::Running) return;
      phase_ = Phase::Ended;
      wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
  }

  std::size_t on_body(const char* data, std::size_t size) {
    if (!head_sent && !following) publish_head();
    // Claiming the full size lets the transfer run on while the bytes are dropped; a short count
    // would make curl abort it.
    if (discard_body || following) return size;
    std::function<void()> wake;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return 0;
      // Tested before the piece is added, so the buffer can pass the limit by less than one piece:
      // with a limit of 100 and 90 held, a piece of 30 is still accepted and 120 are held.
      if (buffered_ >= limit_) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again after the resume
      }
      chunks_.emplace_back(data, size);
      buffered_ += size;
      peak_ = std::max(peak_, buffered_);
      wake = std::exchange(wake_, nullptr);
    }
    if (wake) wake();
    return size;
  }

  std::size_t on_header(const char* data, std::size_t size) {
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      // A new answer (an interim one, or the next hop): its own status and headers.
      const auto space = line.find(' ');
      // For "HTTP/1.1 404 Not Found" the first space is at 8, the three characters from 9 give
      // 404, and the text after the space at 12 is the reason. A line without a space gives status
      // 0.
      status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      const auto reason_at = space == std::string_view::npos ? std::string_view::npos : line.find(' ', space + 1);
      reason = reason_at == std::string_view::npos ? std::string() : trim(line.substr(reason_at + 1));
      headers.clear();
      return size;
    }
    if (head_sent || following) return size;  // trailers, or the rest of a redirect
    if (line.empty()) {
      if (status < 200 && status != 101) return size;  // 100 Continue, 103 Early Hints: the answer follows
      // A redirect status without a Location is handed to the caller as an ordinary answer. With
      // one, the head is not published; on_done() sees the flag and starts the next hop.
      if (is_redirect_status(status) && location()) {
        following = true;
        return size;
      }
      if (is_null_body_status(status) || request.method == "HEAD") discard_body = true;
      publish_head();
      return size;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().second += " " + trim(line);  // a folded line continues the previous value
      return size;
    }
    const auto colon = line.find(':');
    // A line with no colon, or with an invalid name, is skipped without failing the answer.
    if (colon == std::string_view::npos) return size;
    std::string name(line.substr(0, colon));
    if (is_header_name(name)) headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
    return size;
  }

  std::optional<std::string> location() const {
    std::optional<std::string> found;
    for (const auto& [name, value] : headers) {
      // No early exit: with several Location headers the last one counts.
      if (ascii_lower(name) == "location") found = value;
    }
    return found;
  }

  // Clears what the previous hop left; a following flag still set would swallow the final answer.
  void reset_answer() {
    status = 0;
    reason.clear();
    headers.clear();
    head_sent = following = discard_body = false;
  }

  void resume() {
    {
      std::lock_guard lock(mutex_);
      // Cleared before curl is called and with the lock released again, since on_body() takes the
      // same mutex and may set paused_ anew.
      paused_ = resume_asked_ = false;
    }
    // May call on_body at once with the bytes held back.
    if (easy) curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  void drop() {
    // No handle means that the transfer is over or was not started, so there is nothing to remove.
    if (service_ && easy) service_->remove(*this);
  }

  // Loop-thread state of the current hop.
  CURL* easy = nullptr;
  // curl does not copy this list, so it must outlive the transfer; it is freed when the next hop
  // starts or with the exchange.
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  HttpRequest request;
  UrlParts url;
  int redirects = 0;
  int status = 0;
  std::string reason;
  HeaderList headers;
  bool head_sent = false;
  bool following = false;
  bool discard_body = false;

 private:
  enum class Phase { Running, Ended, Failed };

  std::shared_ptr<CommandQueue> queue_;
  // Not owned; used only by drop(), on the service's thread.
  HttpService::Impl* service_ = nullptr;
  const std::size_t limit_;

  mutable std::mutex mutex_;
  HttpService::OnHead on_head_;
  std::deque<std::string> chunks_;
  // Bytes of the front piece that were already read.
  std::size_t offset_ = 0;
  // Unread bytes over all pieces, with the part counted by offset_ already taken off.
  std::size_t buffered_ = 0;
  std::size_t peak_ = 0;
  Phase phase_ = Phase::Running;
  std::string error_;
  bool cancelled_ = false;
  bool paused_ = false;
  bool resume_asked_ = false;
  std::function<void()> wake_;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  return static_cast<Exchange*>(user)->on_body(data, size * count);
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
  return static_cast<Exchange*>(user)->on_header(data, size * count);
}

std::string curl_failure_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += std::string(": ") + trim(detail);
  return text;
}

// Writes a neighbouring file and renames it over the target, so a reader finds the old or the new
// contents and a failed write leaves the old file in place.
bool write_private_file(const std::filesystem::path& path, const std::string& data, std::string& error) {
  const std::string temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = os_error_text(errno);
    return false;
  }
  // The mode given to open() applies only to a newly created file, so a leftover temporary file
  // gets its mode here.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    // write() may take only part of the data; the loop goes on from `done`, and an interrupted
    // call is simply repeated.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that a crash does not leave the final name on data that had not
  // reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // Read before close() and unlink(), which may overwrite errno.
  if (!ok) error = os_error_text(errno);
  ::close(fd);
  if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = os_error_text(errno);
    ok = false;
  }
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

HttpService::Impl::Impl(Options options) : options_(std::move(options)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  share_ = curl_share_init();
  jar_ = curl_easy_init();
  if (!multi_ || !share_ || !jar_) throw std::runtime_error("cannot start the HTTP service");
  // Every handle lives on the service's thread, so the share needs no locks.
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_easy_setopt(jar_, CURLOPT_SHARE, share_);
  curl_easy_setopt(jar_, CURLOPT_COOKIEFILE, "");
  queue_ = std::make_shared<CommandQueue>(multi_);
  // Loaded before the thread exists, since the jar belongs to that thread from then on.
  load_cookies();
  thread_ = std::thread([this] { run(); });
}

HttpService::Impl::~Impl() {
  stop();
}

// Must be called from a thread other than the service's, which it joins. Only the first call does
// the work; a later one returns at once, so the destructors may call it again.
void HttpService::Impl::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    if (stop_requested_) return;
    stop_requested_ = true;
  }
  // Set on the service's thread, where the loop reads it, so the flag needs no lock; the post also
  // wakes a sleeping poll.
  queue_->post([this] { stopping_ = true; });
  if (thread_.joinable()) thread_.join();
  queue_->close();
  // With the thread joined, its map and handles may be used from here. Failing each exchange wakes
  // a reader that would otherwise wait on.
  for (auto& [easy, ex] : active_) {
    curl_multi_remove_handle(multi_, easy);
    curl_easy_cleanup(easy);
    ex->easy = nullptr;
    ex->fail("The app is closing");
  }
  active_.clear();
  save_cookies_if_changed();
  // The jar is still needed for the save above and must go before the share, which curl refuses to
  // free while a handle uses it.
  curl_easy_cleanup(jar_);
  curl_multi_cleanup(multi_);
  curl_share_cleanup(share_);
}

std::shared_ptr<HttpExchange> HttpService::Impl::start(HttpRequest request, UrlParts url, OnHead on_head) {
  auto ex =
      std::make_shared<Exchange>(queue_, std::move(request), std::move(url), std::move(on_head), options_.buffer_limit);
  ex->attach(this);
  // The captured copy keeps the exchange alive until the hop starts, even if the caller drops its
  // own. On a closed queue the failure is reported on the caller's thread.
  if (!queue_->post([this, ex] { start_hop(ex); })) ex->fail("The app is closing");
  return ex;
}

void HttpService::Impl::start_hop(const std::shared_ptr<Exchange>& ex) {
  // cancel() has already told the caller, so there is nothing left to report.
  if (ex->is_cancelled()) return;
  CURL* easy = curl_easy_init();
  if (!easy) {
    ex->fail("cannot start the request");
    return;
  }
  const HttpRequest& rq = ex->request;
  curl_easy_setopt(easy, CURLOPT_URL, ex->url.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals, which are unsuitable for timeouts in a program with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");      // the cookie engine, fed from the shared jar
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options_.connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // The extra authority comes beside the system's (the default folder of certificates stays).
  if (!options_.extra_ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options_.extra_ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  static const std::string user_agent = std::string(config::kProductName) + "/" + std::string(build::version());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, ex->error_buffer);
  ex->error_buffer[0] = '\0';
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, ex.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, ex.get());

  bool has_content_type = false;
  if (ex->header_list) curl_slist_free_all(ex->header_list);
  ex->header_list = nullptr;
  for (const auto& [name, value] : rq.headers) {
    if (ascii_lower(name) == "content-type") has_content_type = true;
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    ex->header_list = curl_slist_append(ex->header_list, line.c_str());
  }
  ex->header_list = curl_slist_append(ex->header_list, "Expect:");  // no 100-continue round trip

  const std::string& method = rq.method;
  if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // Merely renaming a GET to HEAD would leave curl waiting for a body that does not come.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    if (rq.body || method == "POST" || method == "PUT" || method == "PATCH") {
      // The body stays in the exchange until the transfer is over.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body ? rq.body->size() : 0));
      // The size is set explicitly, so a body with zero bytes inside is sent whole. curl keeps
      // this pointer rather than a copy; follow() may reset the body because the old handle is
      // gone by then.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, rq.body ? rq.body->data() : "");
      // curl would otherwise label the body as a form.
      if (!has_content_type) ex->header_list = curl_slist_append(ex->header_list, "Content-Type:");
    }
    // POSTFIELDS makes the request a POST and this renames it, for example to PUT. A DELETE
    // without a body is curl's default GET under another name.
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, ex->header_list);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, ex.get());

  ex->easy = easy;
  ex->reset_answer();
  // Registered first, so that the exchange is owned by the map while curl holds its address;
  // undone below if adding fails.
  active_[easy] = ex;
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    active_.erase(easy);
    ex->easy = nullptr;
    curl_easy_cleanup(easy);
    ex->fail("cannot start the request");
  }
}

// Detaches and frees one hop's handle, on completion or cancel. A caller that goes on using the
// exchange needs its own shared pointer.
void HttpService::Impl::remove(Exchange& ex) {
  CURL* easy = ex.easy;
  if (!easy) return;
  curl_multi_remove_handle(multi_, easy);
  curl_easy_cleanup(easy);
  ex.easy = nullptr;
  active_.erase(easy);  // may release the exchange: nothing of it is used after this
}

// Each round runs the posted commands, moves the transfers, handles the finished ones and then
// sleeps until a socket, a post or the 1000 ms timeout wakes it.
void HttpService::Impl::run() {
  while (!stopping_) {
    for (auto& command : queue_->take()) command();
    if (stopping_) break;
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Copied out first: on_done() removes the handle, after which the message is no longer
      // valid.
      CURL* easy = message->easy_handle;
      const CURLcode result = message->data.result;
      on_done(easy, result);
    }
    // A command posted since take() does not wait for the timeout: curl remembers the wakeup and
    // this poll returns at once.
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpService::Impl::on_done(CURL* easy, CURLcode result) {
  const auto it = active_.find(easy);
  if (it == active_.end()) return;
  std::shared_ptr<Exchange> ex = it->second;
  const std::string detail = ex->error_buffer;
  // The old handle goes before follow() makes the next one, so an exchange has at most one at a
  // time.
  remove(*ex);
  // Done after every hop, so cookies set by a redirect are kept even if the next hop fails.
  save_cookies_if_changed();
  if (ex->is_cancelled()) return;
  if (result != CURLE_OK) {
    ex->fail(curl_failure_text(result, detail.c_str()));
    return;
  }
  if (ex->following) {
    follow(ex);
    return;
  }
  if (!ex->head_sent) ex->publish_head();
  ex->end();
}

void HttpService::Impl::follow(const std::shared_ptr<Exchange>& ex) {
  const std::optional<UrlParts> target = resolve_location(ex->url.url, ex->location().value_or(""));
  if (!target) {
    ex->fail("The server redirected to an invalid address");
    return;
  }
  // An https server must not be able to send the request (and its token) to plain http elsewhere.
  if (!is_allowed_url(*target)) {
    ex->fail("Redirect refused: " + HttpService::refused_address_text(target->url));
    return;
  }
  // With the default of 20, the 20th redirect is still followed and the 21st fails.
  if (++ex->redirects > options_.max_redirects) {
    ex->fail("Too many redirects");
    return;
  }
  // The status is read before start_hop() resets it, and the origins are compared before ex->url
  // is replaced.
  const RedirectedMethod next = redirected_method(ex->status, ex->request.method);
  ex->request.headers = headers_after_redirect(ex->request.headers, next.keeps_body, same_origin(ex->url, *target));
  ex->request.method = next.method;
  if (!next.keeps_body) ex->request.body.reset();
  ex->url = *target;
  start_hop(ex);
}

void HttpService::Impl::load_cookies() {
  if (options_.cookie_file.empty()) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(options_.cookie_file, ec);
  if (ec) return;  // no file yet
  if (size > kMaxCookieFileBytes) {
    log_to(Level::Warn, kTarget, "cookies: the cookie file is too large and was not read");
    return;
  }
  std::ifstream in(options_.cookie_file, std::ios::binary);
  std::string line;
  std::string loaded;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines starting with # are comments in this format, except that #HttpOnly_ marks a real
    // cookie.
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
    // A zero byte would cut the line short at c_str().
    if (line.find('\0') != std::string::npos) continue;
    curl_easy_setopt(jar_, CURLOPT_COOKIELIST, line.c_str());
  }
  // What is now in the jar counts as saved.
  struct curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(jar_, CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    // Takes curl's own rendering of the jar, not the file's text, because later saves compare with
    // that rendering.
    for (auto* c = cookies; c; c = c->next) saved_cookies_ += std::string(c->data) + "\n";
    curl_slist_free_all(cookies);
  }
}

void HttpService::Impl::save_cookies_if_changed() {
  if (options_.cookie_file.empty()) return;
  struct curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(jar_, CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return;
  std::string lines;
  for (auto* c = cookies; c; c = c->next) lines += std::string(c->data) + "\n";
  curl_slist_free_all(cookies);
  if (lines == saved_cookies_) return;
  std::string error;
  if (!write_private_file(options_.cookie_file, "# Netscape HTTP Cookie File\n" + lines, error)) {
    log_to(Level::Warn, kTarget, "cookies: cannot save the cookie file: " + error);
    return;
  }
  // Updated only after a successful write, so a failed one is tried again at the next call.
  saved_cookies_ = std::move(lines);
}

HttpService::HttpService(Options options) : impl_(std::make_shared<Impl>(std::move(options))) {}

HttpService::~HttpService() {
  impl_->stop();
}

std::string HttpService::refused_address_text(std::string_view url) {
  return "This address is not allowed: " + std::string(url) + " (only https, or http to localhost and 127.0.0.1)";
}

std::shared_ptr<HttpExchange> HttpService::start(HttpRequest request, OnHead on_head) {
  auto refuse = [&on_head](const std::string& text) -> std::shared_ptr<HttpExchange> {
    on_head(std::nullopt, text);
    // The null result means that there is no exchange to read or cancel.
    return nullptr;
  };
  const std::optional<UrlParts> url = parse_http_url(request.url);
  if (!url || !is_allowed_url(*url)) return refuse(refused_address_text(request.url));
  const std::optional<std::string> method = normalize_method(request.method);
  if (!method) return refuse("This request method is not allowed: " + request.method);
  request.method = *method;
  // Compared after normalising, so this check and start_hop() see the same spelling.
  if (request.body && (request.method == "GET" || request.method == "HEAD")) {
    return refuse("A " + request.method + " request cannot have a body");
  }
  for (const auto& [name, value] : request.headers) {
    if (!is_header_name(name) || !is_header_value(value)) return refuse("Invalid request header: " + name);
  }
  return impl_->start(std::move(request), *url, std::move(on_head));
}

}  // namespace nibora
