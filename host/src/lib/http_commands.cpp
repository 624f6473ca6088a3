#include "lib/http_commands.hpp"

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

// Requests by the page's id, so that http_abort reaches one before its head has arrived.
class InFlight {
 public:
  void add(const std::string& id, const std::shared_ptr<HttpExchange>& exchange) {
    std::lock_guard lock(mutex_);
    std::erase_if(exchanges_, [](const auto& entry) { return entry.second.expired(); });
    exchanges_[id] = exchange;
  }
  std::shared_ptr<HttpExchange> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = exchanges_.find(id);
    return it == exchanges_.end() ? nullptr : it->second.lock();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<HttpExchange>> exchanges_;
};

}  // namespace

std::string describe_head(const HttpHead& head) {
  nlohmann::json headers = nlohmann::json::array();
  for (const auto& [name, value] : head.headers) headers.push_back({name, latin1_to_utf8(value)});
  const nlohmann::json meta{{"status", head.status},
                            {"status_text", latin1_to_utf8(head.status_text)},
                            {"url", latin1_to_utf8(head.url)},
                            {"redirected", head.redirected},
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
    auto on_head = [post_main, reply, slot](std::optional<HttpHead> head, std::string error) {
      post_main([reply, slot, head = std::move(head), error = std::move(error)] {
        std::shared_ptr<HttpExchange> exchange = std::exchange(*slot, nullptr);
        if (!head || !exchange) {
          reply(Response::failed(head ? std::string(kRequestCancelled) : error));
          return;
        }
        Response answer;
        answer.content_type = "application/octet-stream";
        answer.headers.emplace_back("x-response", describe_head(*head));
        answer.stream = std::move(exchange);
        reply(std::move(answer));
      });
    };
    std::shared_ptr<HttpExchange> exchange = service.start(std::move(call.request), std::move(on_head));
    if (!exchange) return;  // refused; the answer is on its way
    *slot = exchange;       // the main thread: before the head's answer can run
    in_flight->add(call.id, exchange);
  });

  router.add_main("http_abort", {{"id", ArgType::Text}}, [in_flight](const Request& request, const Reply& reply) {
    if (auto exchange = in_flight->find(request.args.at("id").get<std::string>())) exchange->cancel();
    reply(Response::json(nullptr));
  });
}

}  // namespace nibora
