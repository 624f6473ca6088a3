#include "lib/http_commands.hpp"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include "lib/text.hpp"

namespace nibora {

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Requests by the page's id, from the start until their body has been handed over whole, its failure
// reported, or it was cancelled. A body the page stopped asking for (a reader dropped without
// cancelling) is let go after a long pause.
class InFlight {
 public:
  static constexpr std::chrono::minutes kIdleLimit{10};

  void add(const std::string& id, std::shared_ptr<HttpExchange> exchange) {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(exchanges_, [now](const auto& entry) {
      const Entry& e = entry.second;
      if (now - e.last_used < kIdleLimit) return false;
      e.exchange->cancel();
      return true;
    });
    exchanges_[id] = Entry{std::move(exchange), now};
  }
  std::shared_ptr<HttpExchange> use(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = exchanges_.find(id);
    if (it == exchanges_.end()) return nullptr;
    it->second.last_used = std::chrono::steady_clock::now();
    return it->second.exchange;
  }
  void forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    exchanges_.erase(id);
  }

 private:
  struct Entry {
    std::shared_ptr<HttpExchange> exchange;
    std::chrono::steady_clock::time_point last_used;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> exchanges_;
};

// One window of a body: at most `size` bytes, then the answer ends and the page asks for the next.
// WebKit reads an answer's stream as fast as it can, whatever the page does with it; windows keep
// what it can take ahead of the page to one window, so a slow page holds back the transfer.
class BodyWindow final : public BodyStream {
 public:
  BodyWindow(std::shared_ptr<HttpExchange> exchange, std::size_t size, std::function<void()> on_end)
      : exchange_(std::move(exchange)), left_(size), on_end_(std::move(on_end)) {}

  Chunk read(char* into, std::size_t capacity, std::function<void()> wake) override {
    if (left_ == 0) return {State::End, 0, {}};
    Chunk chunk = exchange_->read(into, std::min(capacity, left_), std::move(wake));
    if (chunk.state == State::Data) left_ -= chunk.size;
    if (chunk.state == State::End || chunk.state == State::Failed) ended_ = true;
    // The whole body is out: the page asks for nothing more. (A failure waits for the page to ask why.)
    if (chunk.state == State::End && on_end_) std::exchange(on_end_, nullptr)();
    return chunk;
  }

  // The page gave up in the middle of a window: the whole request stops. A window read to its end
  // (or the body's) is closed without touching the request.
  void cancel() override {
    if (left_ > 0 && !ended_) exchange_->cancel();
  }

 private:
  std::shared_ptr<HttpExchange> exchange_;
  std::size_t left_;
  std::function<void()> on_end_;
  bool ended_ = false;
};

Response window_answer(const std::shared_ptr<HttpExchange>& exchange, std::function<void()> on_end) {
  Response answer;
  answer.content_type = "application/octet-stream";
  answer.stream = std::make_shared<BodyWindow>(exchange, kBodyWindowBytes, std::move(on_end));
  return answer;
}

}  // namespace

std::string describe_head(const HttpHead& head, std::size_t window) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : head.headers) headers.push_back({name, latin1_to_utf8(value)});
  const nlohmann::json meta{{"status", head.status},
                            {"status_text", latin1_to_utf8(head.status_text)},
                            {"url", latin1_to_utf8(head.url)},
                            {"redirected", head.redirected},
                            {"window", window},
                            {"headers", std::move(headers)}};
  return meta.dump(-1, ' ', true);
}

FetchCall parse_fetch_call(const std::string& encoded_meta, std::optional<std::string> body) {
  const nlohmann::json meta = nlohmann::json::parse(percent_decode(encoded_meta), nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) throw std::invalid_argument("x-request must be a JSON object");
  auto text = [&meta](const char* key) {
    const auto it = meta.find(key);
    if (it == meta.end() || !it->is_string()) throw std::invalid_argument(std::string("`") + key + "` must be a text");
    return it->get<std::string>();
  };
  FetchCall call;
  call.id = text("id");
  call.request.method = text("method");
  call.request.url = text("url");
  const auto headers = meta.find("headers");
  if (headers != meta.end() && !headers->is_null()) {
    if (!headers->is_array()) throw std::invalid_argument("`headers` must be a list of pairs");
    for (const auto& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        throw std::invalid_argument("`headers` must be a list of pairs");
      }
      call.request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  const auto has_body = meta.find("has_body");
  if (has_body != meta.end() && has_body->is_boolean() && has_body->get<bool>()) {
    call.request.body = body ? std::move(*body) : std::string();
  }
  return call;
}

void register_http_commands(Router& router, HttpService& service, Router::PostMain post_main) {
  auto in_flight = std::make_shared<InFlight>();

  router.add_raw_main("http_fetch", [&service, post_main, in_flight](const Request& request, const Reply& reply) {
    FetchCall call;
    try {
      const auto meta = request.headers.find("x-request");
      if (meta == request.headers.end()) throw std::invalid_argument("the x-request header is missing");
      call = parse_fetch_call(meta->second, request.body);
    } catch (const std::exception& e) {
      reply(Response::error(400, std::string("invalid args for command `http_fetch`: ") + e.what()));
      return;
    }
    // The head comes from the service's thread (or at once for a refused request); the page gets it
    // on the main thread, with the body to stream. Until then the slot keeps the exchange alive, so a
    // short answer that ends before the main thread picks up its head is still there.
    auto slot = std::make_shared<std::shared_ptr<HttpExchange>>();
    auto on_head = [post_main, reply, slot, in_flight, id = call.id](std::optional<HttpHead> head, std::string error) {
      post_main([reply, slot, in_flight, id, head = std::move(head), error = std::move(error)] {
        std::shared_ptr<HttpExchange> exchange = std::exchange(*slot, nullptr);
        if (!head || !exchange) {
          in_flight->forget(id);
          reply(Response::failed(head ? std::string(kRequestCancelled) : error));
          return;
        }
        Response answer = window_answer(exchange, [in_flight, id] { in_flight->forget(id); });
        answer.headers.emplace_back("x-response", describe_head(*head, kBodyWindowBytes));
        reply(std::move(answer));
      });
    };
    std::shared_ptr<HttpExchange> exchange = service.start(std::move(call.request), std::move(on_head));
    if (!exchange) return;  // refused; the answer is on its way
    *slot = exchange;       // the main thread: before the head's answer can run
    in_flight->add(call.id, exchange);
  });

  router.add_main("http_read", {{"id", ArgType::Text}}, [in_flight](const Request& request, const Reply& reply) {
    const std::string id = request.args.at("id").get<std::string>();
    const std::shared_ptr<HttpExchange> exchange = in_flight->use(id);
    if (!exchange) {
      reply(Response::failed(std::string(kRequestCancelled)));
      return;
    }
    if (auto failure = exchange->failure()) {
      in_flight->forget(id);
      reply(Response::failed(*failure));
      return;
    }
    reply(window_answer(exchange, [in_flight, id] { in_flight->forget(id); }));
  });

  router.add_main("http_abort", {{"id", ArgType::Text}}, [in_flight](const Request& request, const Reply& reply) {
    const std::string id = request.args.at("id").get<std::string>();
    if (auto exchange = in_flight->use(id)) exchange->cancel();
    in_flight->forget(id);
    reply(Response::json(nullptr));
  });
}

}  // namespace nibora
