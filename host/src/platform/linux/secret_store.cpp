// The secret store on libsecret (the Secret Service: GNOME Keyring, KWallet and others).
#include <string.h>

#include "lib/secrets.hpp"
#include "platform/linux/secret_schema.hpp"

namespace nibora {

const SecretSchema* secret_schema() {
  static const SecretSchema kSchema = {"ai.nibora.desktop.Credential",
                                       SECRET_SCHEMA_DONT_MATCH_NAME,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

namespace {

// No session bus, no Secret Service on it, or a collection that stays locked: the store cannot be
// reached. Anything else is a failure of the store.
[[noreturn]] void throw_for(GError* error) {
  std::string cause = error && error->message ? error->message : "unknown error";
  bool unavailable = false;
  if (error) {
    if (error->domain == G_DBUS_ERROR) g_dbus_error_strip_remote_error(error), cause = error->message;
    unavailable = error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR ||
                  (error->domain == SECRET_ERROR &&
                   (error->code == SECRET_ERROR_IS_LOCKED || error->code == SECRET_ERROR_NO_SUCH_OBJECT));
    g_error_free(error);
  }
  throw SecretStoreError(unavailable ? secret_unavailable_text(cause) : secret_failure_text(cause));
}

class LibsecretStore final : public SecretStore {
 public:
  std::optional<std::string> get(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(secret_schema(), nullptr, &error, "service",
                                                            service.c_str(), "account", account.c_str(), nullptr);
    if (error) throw_for(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> text;
    if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) text.emplace(bytes, length);
    secret_value_unref(value);  // the value lives in memory that is wiped when released
    if (!text) throw SecretStoreError(std::string(kSecretNotUtf8));
    return text;
  }

  void set(const std::string& service, const std::string& account, const std::string& label,
           const std::string& value) override {
    GError* error = nullptr;
    // The exact bytes, so a value with a NUL character is kept whole.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    secret_password_store_binary_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr,
                                      &error, "service", service.c_str(), "account", account.c_str(), nullptr);
    secret_value_unref(secret);
    if (error) throw_for(error);
  }

  void remove(const std::string& service, const std::string& account) override {
    GError* error = nullptr;
    // FALSE without an error: there was nothing to delete.
    secret_password_clear_sync(secret_schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) throw_for(error);
  }
};

}  // namespace

std::unique_ptr<SecretStore> create_platform_secret_store() {
  return std::make_unique<LibsecretStore>();
}

}  // namespace nibora
