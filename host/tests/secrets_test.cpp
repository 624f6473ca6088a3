// The secret commands against the real Secret Service: run inside a private session bus with an
// unlocked GNOME Keyring (keyring/run-in-keyring.sh), or, for the Unreachable suite, with no bus at all.
#include "lib/secrets.hpp"

#include <future>

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "lib/commands.hpp"
#include "lib/worker_pool.hpp"
#include "platform/linux/secret_schema.hpp"

namespace nibora {
namespace {

// Runs the commands through a real router and the platform's own store. Entries live in the Secret
// Service, not in the fixture, so they outlast a test and each test deletes what it sets.
class SecretCommands : public ::testing::Test {
 protected:
  // Work meant for the main thread runs at once on whichever thread posts it, so there is no queue
  // to drain.
  SecretCommands() : router_([](std::function<void()> fn) { fn(); }, pool_) {
    store_ = create_platform_secret_store();
    register_secret_commands(router_, *store_);
  }

  // Blocks until the reply fulfils the promise. There is no time limit: a command that does not
  // reply would hang the test.
  Response call(const std::string& name, const nlohmann::json& args) {
    Request request;
    request.command = name;
    request.content_type = "application/json";
    request.body = args.dump();
    std::promise<Response> answer;
    router_.dispatch(std::move(request), [&answer](Response r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }
  // Expects status 200 and returns the parsed body. On failure it returns a text starting with
  // "failed: " instead, so the caller's comparison fails too and an error text is not parsed as
  // JSON.
  nlohmann::json ok(const std::string& name, const nlohmann::json& args) {
    const Response r = call(name, args);
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    return r.status == 200 ? nlohmann::json::parse(r.body) : nlohmann::json("failed: " + r.body);
  }

  WorkerPool pool_{2};
  Router router_;
  std::unique_ptr<SecretStore> store_;
};

std::string hebrew_units(std::size_t units) {
  std::string text;
  for (std::size_t i = 0; i < units; ++i) text += "א";  // one UTF-16 unit, two bytes of UTF-8
  return text;
}

TEST_F(SecretCommands, RoundTripReplaceAndDeleteTwice) {
  const std::string key = "session-token";
  // A missing key reads as null with status 200, not as an error.
  EXPECT_EQ(ok("secret_get", {{"key", key}}), nullptr);
  // Hebrew, an emoji and quotes check that the value survives both the JSON body and the store
  // unchanged.
  const std::string value = "טוקן-🔑-token \"quoted\"";
  EXPECT_EQ(ok("secret_set", {{"key", key}, {"value", value}}), nullptr);
  EXPECT_EQ(ok("secret_get", {{"key", key}}), value);
  EXPECT_EQ(ok("secret_set", {{"key", key}, {"value", "second"}}), nullptr);
  EXPECT_EQ(ok("secret_get", {{"key", key}}), "second");
  // The entry is the key's own: another key does not see it.
  EXPECT_EQ(ok("secret_get", {{"key", "other-key"}}), nullptr);
  EXPECT_EQ(ok("secret_delete", {{"key", key}}), nullptr);
  // Deleting an entry that is already gone succeeds as well.
  EXPECT_EQ(ok("secret_delete", {{"key", key}}), nullptr);
  EXPECT_EQ(ok("secret_get", {{"key", key}}), nullptr);
}

TEST_F(SecretCommands, StoredUnderTheApplicationWithTheKeyAsAccount) {
  ASSERT_EQ(ok("secret_set", {{"key", "session-token"}, {"value", "v"}}), nullptr);
  // What another program sees in the Secret Service: the label and the attributes.
  GError* error = nullptr;
  // The attributes are name and value pairs ended by a null pointer. SECRET_SEARCH_ALL returns
  // every match instead of the first, so the count below also shows that there is no duplicate.
  GList* items = secret_password_search_sync(secret_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                             "ai.nibora.desktop", "account", "session-token", nullptr);
  // The message is read only when the check fails, which is when error is not null.
  ASSERT_EQ(error, nullptr) << error->message;
  ASSERT_EQ(g_list_length(items), 1u);
  auto* item = SECRET_RETRIEVABLE(items->data);
  gchar* label = secret_retrievable_get_label(item);
  EXPECT_STREQ(label, "session-token.ai.nibora.desktop");
  g_free(label);
  // The search hands over the list and a reference to each item, so both are released here; the
  // label was a separate copy.
  g_list_free_full(items, g_object_unref);
  // The round-trip test uses the same key and expects it to be missing at first, so the entry must
  // not stay behind.
  EXPECT_EQ(ok("secret_delete", {{"key", "session-token"}}), nullptr);
}

TEST_F(SecretCommands, Limits) {
  const std::string key = "limit-test";
  // The limit counts UTF-16 bytes: 1280 units of two bytes are exactly 2560 and still pass.
  EXPECT_EQ(ok("secret_set", {{"key", key}, {"value", hebrew_units(1280)}}), nullptr);
  EXPECT_EQ(ok("secret_get", {{"key", key}}), hebrew_units(1280));
  const std::string too_long = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  // Both values have 1281 units, or 2562 bytes, the second because 1279 + 2 = 1281. Counting
  // characters would give 1280 for it and miss the excess.
  for (const std::string& value : {hebrew_units(1281), hebrew_units(1279) + "🔑"}) {  // an emoji is two units
    const Response r = call("secret_set", {{"key", key}, {"value", value}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, too_long);
  }
  EXPECT_EQ(ok("secret_get", {{"key", key}}), hebrew_units(1280));  // the failed calls changed nothing
  EXPECT_EQ(ok("secret_delete", {{"key", key}}), nullptr);

  // One character over the limit of 513. At 513 the key is accepted and is simply not found, as
  // the last check shows.
  const std::string long_key(514, 'k');
  for (const char* command : {"secret_get", "secret_delete"}) {
    EXPECT_EQ(call(command, {{"key", long_key}}).body, "Attribute 'user' is longer than platform limit of 513 chars");
  }
  EXPECT_EQ(ok("secret_get", {{"key", std::string(513, 'k')}}), nullptr);
}

using SecretCommandsUnreachable = SecretCommands;

// The alias gives the same fixture a suite name of its own, so a test filter can run this case
// apart from those that need the service.
TEST_F(SecretCommandsUnreachable, EveryCallSaysTheStoreCannotBeReached) {
  for (const auto& [command, args] : {std::pair<std::string, nlohmann::json>{"secret_get", {{"key", "k"}}},
                                      {"secret_set", {{"key", "k"}, {"value", "v"}}},
                                      {"secret_delete", {{"key", "k"}}}}) {
    const Response r = call(command, args);
    EXPECT_EQ(r.status, 500) << command;
    // Only the beginning is compared, because the rest of the text comes from the failure itself.
    EXPECT_EQ(r.body.rfind("Couldn't access platform secure storage: ", 0), 0u) << command << ": " << r.body;
  }
}

}  // namespace
}  // namespace nibora
