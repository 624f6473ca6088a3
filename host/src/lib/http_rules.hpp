// The rules of the host's HTTP service that need no network: which addresses may be requested,
// how a redirect changes the request, which answers carry no body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nibora {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct UrlParts {
  std::string url;     // normalised, as it is requested
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 addresses in brackets
  long port = 0;       // the default port when none is written
};

// Nullopt for anything that is not an absolute http or https address.
std::optional<UrlParts> parse_http_url(std::string_view url);

// Any https address; plain http only to localhost and 127.0.0.1, on any port. The host is compared
// after parsing, so "http://localhost:1@example.com/" (a user name) is another host.
bool is_allowed_url(const UrlParts& url);

// Resolves a Location value against the address that answered with it.
std::optional<UrlParts> resolve_location(std::string_view base, std::string_view location);

bool is_redirect_status(int status);  // 301, 302, 303, 307, 308

// No body for these answers, whatever the server sends.
bool is_null_body_status(int status);  // 101, 103, 204, 205, 304

// The request that follows a redirect: 303 (and 301/302 after a POST) turn into a GET without a
// body; 307 and 308 repeat the method and the body.
struct RedirectedMethod {
  std::string method;
  bool keeps_body = true;
};
RedirectedMethod redirected_method(int status, std::string_view method);

bool same_origin(const UrlParts& a, const UrlParts& b);

// The request headers for the next hop: without a body the body's own headers go; to another origin
// the Authorization header goes, so a token never travels to a server it was not meant for.
HeaderList headers_after_redirect(const HeaderList& headers, bool keeps_body, bool same_origin);

// A method name the service sends: a token, upper-cased when it is one of the standard ones;
// nullopt for an invalid or forbidden one (CONNECT, TRACE, TRACK).
std::optional<std::string> normalize_method(std::string_view method);

bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);  // no CR, LF or NUL

// The standard reason phrase of a status, for answers that carry none (HTTP/2); "" when unknown.
std::string_view standard_reason(int status);

}  // namespace nibora
