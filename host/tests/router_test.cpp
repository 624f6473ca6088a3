#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "lib/file_commands.hpp"
#include "lib/worker_pool.hpp"

namespace nibora {
namespace {

// The main thread is simulated by a queue the test drains.
class RouterTest : public ::testing::Test {
 protected:
  RouterTest()
      : router_(
            [this](std::function<void()> fn) {
              std::lock_guard lock(mutex_);
              main_queue_.push_back(std::move(fn));
            },
            pool_) {
    register_file_commands(router_);
    router_.add_main("echo", {{"text", ArgType::Text}, {"count", ArgType::Integer, false, true}},
                     [](const Request& r, Reply reply) { reply(Response::json(r.args)); });
  }

  Response call(const std::string& name, std::optional<std::string> body) {
    Request request;
    request.command = name;
    request.content_type = "application/json";
    request.body = std::move(body);
    std::optional<Response> answer;
    router_.dispatch(std::move(request), [&answer](Response r) { answer = std::move(r); });
    for (int i = 0; i < 500 && !answer; ++i) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        jobs.swap(main_queue_);
      }
      for (auto& job : jobs) job();
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return answer.value_or(Response::error(0, "no answer"));
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> main_queue_;
  WorkerPool pool_{2};
  Router router_;
};

TEST_F(RouterTest, AnUnknownCommandIsRefusedAndTheRouterKeepsWorking) {
  auto unknown = call("take_pending_files", "{}");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "unknown command `take_pending_files`");
  EXPECT_EQ(call("echo", R"({"text":"hi"})").body, R"({"text":"hi"})");
}

TEST_F(RouterTest, InvalidArgumentsNameTheCommandAndTheKey) {
  struct Case {
    const char* command;
    const char* body;
    const char* key;
  };
  const Case cases[] = {
      {"read_pdf", "{}", "`path`"},
      {"read_pdf", R"({"path":42})", "`path`"},
      {"read_pdf", R"({"path":"/x.pdf","bookmark":7})", "`bookmark`"},
      {"echo", R"({"text":null})", "`text`"},
      {"echo", R"({"text":"a","count":"3"})", "`count`"},
      {"bookmark_file", R"([1,2])", "must be a JSON object"},
      {"bookmark_file", "not json", "must be a JSON object"},
  };
  for (const auto& c : cases) {
    const auto r = call(c.command, c.body);
    EXPECT_EQ(r.status, 400) << c.command << " " << c.body;
    EXPECT_NE(r.body.find(std::string("`") + c.command + "`"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.key), std::string::npos) << r.body;
  }
  // Optional keys may be null or left out.
  EXPECT_EQ(call("echo", R"({"text":"a","count":null})").status, 200);
  EXPECT_EQ(call("bookmark_file", R"({"path":"/any/where.pdf"})").body, "null");
}

TEST_F(RouterTest, CommandFailuresAnswer500WithTheOneText) {
  auto r = call("read_pdf", R"({"path":"/nonexistent-nibora/a.pdf.bak","bookmark":null})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Only PDF files can be opened");
  EXPECT_EQ(r.content_type.rfind("text/plain", 0), 0u);
}

TEST(Origin, OnlyTheAppsOwnOriginMayCall) {
  EXPECT_TRUE(is_allowed_origin("nibora://localhost", false));
  for (const char* other :
       {"", "null", "nibora://localhost.evil", "http://localhost", "https://nibora.ai", "http://127.0.0.1:1420"}) {
    EXPECT_FALSE(is_allowed_origin(other, false)) << other;
  }
  EXPECT_TRUE(is_allowed_origin("http://127.0.0.1:1420", true));
}

}  // namespace
}  // namespace nibora
