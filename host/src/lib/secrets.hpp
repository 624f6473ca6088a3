// The secret store commands: one credential per key in the system's secret store, under the
// application's identifier. Values never reach the log.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lib/commands.hpp"

namespace nibora {

// A failure of the store, its text as the interface shows it.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One entry: service = the application identifier, account = the key, shown under `label`.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Nullopt when no entry exists; throws SecretStoreError.
  virtual std::optional<std::string> get(const std::string& service, const std::string& account) = 0;
  virtual void set(const std::string& service, const std::string& account, const std::string& label,
                   const std::string& value) = 0;
  // A missing entry is no failure.
  virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The store of this platform (host/src/platform/<os>).
std::unique_ptr<SecretStore> create_platform_secret_store();

inline constexpr std::size_t kSecretKeyLimit = 513;      // bytes of UTF-8
inline constexpr std::size_t kSecretLabelLimit = 32767;  // bytes of UTF-8
inline constexpr std::size_t kSecretCommentLimit = 256;  // bytes of UTF-8
inline constexpr std::size_t kSecretValueLimit = 2560;   // bytes as UTF-16, that is 1280 code units

// The entry's label: the key, a dot and the application identifier.
std::string secret_label(std::string_view key);

std::size_t utf16_units(std::string_view utf8);

// The limits checked before every call; the error text, or nullopt. `value` only for a set.
std::optional<std::string> check_secret_limits(std::string_view key, const std::string* value);

// Texts of the store's failures.
std::string secret_unavailable_text(std::string_view cause);  // the store cannot be reached
std::string secret_failure_text(std::string_view cause);      // any other failure
inline constexpr std::string_view kSecretNotUtf8 = "Data is not UTF-8 encoded";

void register_secret_commands(Router& router, SecretStore& store);

}  // namespace nibora
