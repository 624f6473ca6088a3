/*
 * Serves the get, set and delete commands for credentials on top of the SecretStore it is given.
 * Each handler takes the key from the request, checks the size limits, takes one shared mutex and
 * only then calls the store, with the application identifier as the service. Refusals and
 * SecretStoreError both come back as failed answers carrying a text. The store is captured by
 * reference, so it must outlive the registered handlers.
 */
#include "lib/secrets.hpp"

#include <mutex>
#include <string.h>

#include "lib/build_settings.hpp"
#include "lib/config.hpp"

namespace nibora {

namespace {

std::string too_long(std::string_view item, std::size_t limit) {
  return "Attribute '" + std::string(item) + "' is longer than platform limit of " + std::to_string(limit) + " chars";
}

// A short fixed note on who stored the entry, checked like the other attributes.
std::string comment_text() {
  return std::string(config::kProductName) + " " + std::string(build::version());
}

// Zeroes the bytes while the length is still known, because clear() alone would leave the old
// characters in the buffer. A plain memset could be optimised away here; explicit_bzero is not.
void wipe(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

std::string secret_label(std::string_view key) {
  return std::string(key) + "." + std::string(config::kAppId);
}

// Counts without converting, from the lead bytes alone: "aé" followed by one emoji is 1 + 2 + 4
// bytes and gives 1 + 1 + 2 = 4 units. The count is right only for well-formed UTF-8.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

// The first limit exceeded decides the text. Key, label and comment are measured in bytes, the
// value in bytes of UTF-16: 1280 ASCII letters make 2560 and pass, 1281 make 2562 and are refused.
// A null `value` skips that last check.
std::optional<std::string> check_secret_limits(std::string_view key, const std::string* value) {
  if (key.size() > kSecretKeyLimit) return too_long("user", kSecretKeyLimit);
  const std::string label = secret_label(key);
  if (label.empty()) return "Attribute target is invalid: cannot be empty";
  if (label.size() > kSecretLabelLimit) return too_long("target", kSecretLabelLimit);
  if (comment_text().size() > kSecretCommentLimit) return too_long("comment", kSecretCommentLimit);
  if (value && utf16_units(*value) * 2 > kSecretValueLimit) {
    return too_long("password encoded as UTF-16", kSecretValueLimit);
  }
  return std::nullopt;
}

std::string secret_unavailable_text(std::string_view cause) {
  return "Couldn't access platform secure storage: " + std::string(cause);
}

std::string secret_failure_text(std::string_view cause) {
  return "Platform secure storage failure: " + std::string(cause);
}

void register_secret_commands(Router& router, SecretStore& store) {
  // One call at a time, off the main thread: the store may take a while (a D-Bus round trip, an
  // unlock) and the window must not freeze meanwhile.
  auto one_at_a_time = std::make_shared<std::mutex>();
  const std::string service(config::kAppId);

  router.add_blocking("secret_get", {{"key", ArgType::Text}}, [&store, one_at_a_time, service](const Request& request) {
    const std::string key = request.args.at("key").get<std::string>();
    if (auto problem = check_secret_limits(key, nullptr)) return Response::failed(*problem);
    // Taken after the limits are checked, so a refused key does not wait for a slow store call.
    // The handlers share the mutex through a shared_ptr, which keeps it alive once the registering
    // function has returned.
    std::lock_guard lock(*one_at_a_time);
    try {
      std::optional<std::string> value = store.get(service, key);
      // A missing entry is an ordinary answer, null, and so differs from an empty text.
      if (!value) return Response::json(nullptr);
      // The answer has to be built first, since the wipe empties the string it is made from.
      Response answer = Response::json(*value);
      wipe(*value);
      return answer;
    } catch (const SecretStoreError& e) {
      return Response::failed(e.what());
    }
  });

  router.add_blocking("secret_set", {{"key", ArgType::Text}, {"value", ArgType::Text}},
                      [&store, one_at_a_time, service](const Request& request) {
                        const std::string key = request.args.at("key").get<std::string>();
                        // Not const, unlike the key, so that it can be wiped before each of this
                        // handler's three returns.
                        std::string value = request.args.at("value").get<std::string>();
                        if (auto problem = check_secret_limits(key, &value)) {
                          wipe(value);
                          return Response::failed(*problem);
                        }
                        std::lock_guard lock(*one_at_a_time);
                        try {
                          store.set(service, key, secret_label(key), value);
                          wipe(value);
                          return Response::json(nullptr);
                        } catch (const SecretStoreError& e) {
                          wipe(value);
                          return Response::failed(e.what());
                        }
                      });

  router.add_blocking("secret_delete", {{"key", ArgType::Text}},
                      [&store, one_at_a_time, service](const Request& request) {
                        const std::string key = request.args.at("key").get<std::string>();
                        if (auto problem = check_secret_limits(key, nullptr)) return Response::failed(*problem);
                        std::lock_guard lock(*one_at_a_time);
                        try {
                          store.remove(service, key);
                          return Response::json(nullptr);
                        } catch (const SecretStoreError& e) {
                          return Response::failed(e.what());
                        }
                      });
}

}  // namespace nibora
