// The HTTP service on the command channel: http_fetch answers with the head and the first window of
// the body, http_read with each next window, http_abort cancels a request by the id the page gave it.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/http_service.hpp"

namespace nibora {

void register_http_commands(Router& router, HttpService& service, Router::PostMain post_main);

// The most body bytes one answer of http_fetch or http_read carries.
inline constexpr std::size_t kBodyWindowBytes = 2u << 20;

// The x-response header: ASCII JSON; header bytes the server sent are read as Latin-1, as web pages see them.
std::string describe_head(const HttpHead& head, std::size_t window);

// Reads the x-request header; throws std::invalid_argument naming the bad part.
struct FetchCall {
  std::string id;
  HttpRequest request;
};
FetchCall parse_fetch_call(const std::string& encoded_meta, std::optional<std::string> body);

}  // namespace nibora
