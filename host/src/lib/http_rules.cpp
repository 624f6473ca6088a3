/*
 * Turns address text into comparable parts with libcurl's URL parser and decides from plain values
 * how a request and its redirects may look. parse_http_url and resolve_location both end in
 * parts_of, whose lower-cased scheme and host and filled-in port let is_allowed_url and
 * same_origin compare with simple equality. For a redirect, keeps_body from redirected_method and
 * the result of same_origin are the inputs of headers_after_redirect. The functions share no
 * state, and bad input gives nullopt or false instead of an exception.
 */
#include "lib/http_rules.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <curl/curl.h>

#include "lib/text.hpp"

namespace nibora {

namespace {

struct UrlHandleFree {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

// Copies one component out of the handle. libcurl allocates the text it returns, so it is released
// with curl_free once copied; a component the URL lacks comes back as nullopt.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

std::optional<UrlParts> parts_of(CURLU* h) {
  UrlParts parts;
  auto scheme = part(h, CURLUPART_SCHEME);
  auto host = part(h, CURLUPART_HOST);
  auto port = part(h, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto url = part(h, CURLUPART_URL);
  if (!scheme || !host || !port || !url || host->empty()) return std::nullopt;
  parts.scheme = ascii_lower(*scheme);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = ascii_lower(*host);
  parts.port = std::strtol(port->c_str(), nullptr, 10);
  parts.url = std::move(*url);
  return parts;
}

// Taking the bytes as unsigned keeps UTF-8 bytes (0x80 and up) from counting as negative and so as
// control characters. NUL is caught too, so the later c_str() calls can't cut an address short.
bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<UrlParts> parse_http_url(std::string_view url) {
  if (url.empty() || has_control_or_space(url)) return std::nullopt;
  UrlHandle h(curl_url());
  if (!h) return std::nullopt;
  const std::string text(url);
  // With no flags libcurl doesn't guess a missing scheme, so "example.com/a" is refused.
  if (curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return parts_of(h.get());
}

bool is_allowed_url(const UrlParts& url) {
  if (url.scheme == "https") return true;
  return url.scheme == "http" && (url.host == "localhost" || url.host == "127.0.0.1");
}

std::optional<UrlParts> resolve_location(std::string_view base, std::string_view location) {
  if (location.empty() || has_control_or_space(location)) return std::nullopt;
  UrlHandle h(curl_url());
  if (!h) return std::nullopt;
  const std::string base_text(base), location_text(location);
  if (curl_url_set(h.get(), CURLUPART_URL, base_text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // A relative reference is resolved against the URL already in the handle.
  if (curl_url_set(h.get(), CURLUPART_URL, location_text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return parts_of(h.get());
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_null_body_status(int status) {
  return status == 101 || status == 103 || status == 204 || status == 205 || status == 304;
}

// The comparison is case-sensitive, so it relies on the upper-case form normalize_method gives. A
// HEAD answered with 303 stays HEAD, and a PUT answered with 301 stays PUT with its body.
RedirectedMethod redirected_method(int status, std::string_view method) {
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    return {"GET", false};
  }
  return {std::string(method), true};
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

HeaderList headers_after_redirect(const HeaderList& headers, bool keeps_body, bool same_origin) {
  static constexpr std::array<std::string_view, 4> kBodyHeaders{"content-type", "content-encoding", "content-language",
                                                                "content-location"};
  HeaderList next;
  for (const auto& [name, value] : headers) {
    // Lower-cased for comparison only; kept headers go on with their original spelling, order and
    // duplicates.
    const std::string lower = ascii_lower(name);
    if (!same_origin && lower == "authorization") continue;
    if (!keeps_body && std::find(kBodyHeaders.begin(), kBodyHeaders.end(), lower) != kBodyHeaders.end()) continue;
    next.emplace_back(name, value);
  }
  return next;
}

namespace {
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61). Bytes from 0x80
  // up keep their top bit and fall outside the range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return is_token_char(c); });
}

// A CR or LF would end the header line early and let the rest pass as another header. An empty
// value is accepted.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::optional<std::string> normalize_method(std::string_view method) {
  // A method has the same token syntax as a header name, so empty text is refused here as well.
  if (!is_header_name(method)) return std::nullopt;
  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Tested on the upper-case copy, so "connect" is refused like "CONNECT".
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") return std::nullopt;
  for (std::string_view standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}) {
    if (upper == standard) return upper;
  }
  // So "get" becomes "GET", but "patch" stays "patch".
  return std::string(method);  // other methods are case-sensitive
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view standard_reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace nibora
