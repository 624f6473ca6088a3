// The host's HTTP service: requests of the interface, carried out with libcurl on the service's own
// thread. Answers stream: the head arrives first, the body follows in pieces as the server sends it,
// and a reader that falls behind pauses the transfer instead of making the host hold the body.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/body_stream.hpp"
#include "lib/http_rules.hpp"

namespace nibora {

inline constexpr std::string_view kRequestCancelled = "Request cancelled";

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;  // nullopt: no body at all
};

struct HttpHead {
  int status = 0;
  std::string status_text;
  std::string url;  // the final address, after redirects
  bool redirected = false;
  HeaderList headers;  // as received, in order
};

// One request in flight: its body is a BodyStream; cancel() aborts the request or the body.
class HttpExchange : public BodyStream {
 public:
  // The most body bytes held for the reader at any time, and whether the transfer now waits for it.
  virtual std::size_t peak_buffered() const = 0;
  virtual bool paused() const = 0;
  // The body has been read to its end or failed: nothing more will come.
  virtual bool finished() const = 0;
  // The failure's text once nothing readable is left before it.
  virtual std::optional<std::string> failure() const = 0;
};

class HttpService {
 public:
  struct Options {
    std::filesystem::path cookie_file;  // empty: cookies live only as long as the service
    std::string extra_ca_file;          // one more trusted certificate authority (tests only)
    long connect_timeout_ms = 30000;
    std::size_t buffer_limit = 4u << 20;  // body bytes held for a slow reader before the transfer pauses
    int max_redirects = 20;
  };
  // Called exactly once: with the final answer's head, or with an error text.
  using OnHead = std::function<void(std::optional<HttpHead> head, std::string error)>;

  explicit HttpService(Options options);
  ~HttpService();  // cancels what still runs
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Checks the request (address, method, headers) and starts it. A refused request calls `on_head`
  // with the reason before returning, and nothing is connected; otherwise `on_head` is called from the
  // service's thread.
  std::shared_ptr<HttpExchange> start(HttpRequest request, OnHead on_head);

  static std::string refused_address_text(std::string_view url);

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace nibora
