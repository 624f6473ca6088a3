/*
 * Tests how commands travel from a request through the router to a reply, and how the worker pool
 * behind it grows and shrinks. The fixture gives the router a queue in place of the main thread;
 * call() dispatches a request and then plays the main thread, running queued jobs until the reply
 * arrives. Without that draining, work posted to the main thread would not run, so a test that
 * dispatches directly has to drain the queue itself. The pool and the origin check are also tested
 * on their own, without a router.
 */
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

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
    // The two flags after the count type go with the tests below, where count may be left out or
    // null, while a null text is refused.
    router_.add_main("echo", {{"text", ArgType::Text}, {"count", ArgType::Integer, false, true}},
                     [](const Request& r, Reply reply) { reply(Response::json(r.args)); });
  }

  // Sends one request and waits for its reply, for up to 500 rounds with a 5 ms pause, so at least
  // 2.5 seconds. If none comes, the result has status 0, which no test expects.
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
        // The queue is swapped out under the lock and its jobs run after the lock is gone. A job
        // may post again, and the posting function takes the same mutex, which cannot be locked
        // twice by one thread.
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
  // Declared before router_, which is built with a reference to it; members are built in this
  // order and destroyed in reverse, so the pool outlives the router.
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
  // In the bookmark_file rows the last column holds the expected error text instead of a key,
  // because there the body as a whole is wrong.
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
  // The file does not exist either, but the answer speaks of the extension, so that is the failure
  // reported.
  auto r = call("read_pdf", R"({"path":"/nonexistent-nibora/a.pdf.bak","bookmark":null})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "Only PDF files can be opened");
  // rfind with start 0 looks at the beginning alone, so a charset after the type is allowed.
  EXPECT_EQ(r.content_type.rfind("text/plain", 0), 0u);
}

TEST_F(RouterTest, CommandsHeldInTheKernelDoNotHoldUpLaterFileCommands) {
  // A read of a dead network mount never returns; this stand-in blocks until the test ends.
  std::promise<void> release;
  // A shared future lets all three held commands wait for the same single release.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> held{0};
  router_.add_blocking("read_held", {}, [released, &held](const Request&) {
    ++held;
    released.wait();
    return Response::json(nullptr);
  });
  const auto folder = std::filesystem::temp_directory_path() / ("nibora-held-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto pdf = folder / "a.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4 held test";

  // More held calls than the pool starts with.
  std::vector<std::optional<Response>> held_answers(3);
  for (auto& answer : held_answers) {
    Request request;
    request.command = "read_held";
    router_.dispatch(std::move(request), [&answer](Response r) { answer = std::move(r); });
  }
  // With two starting threads and three held commands, this read can be answered only if the pool
  // adds a thread.
  const auto read = call("read_pdf", nlohmann::json{{"path", pdf.string()}}.dump());
  EXPECT_EQ(read.status, 200) << read.body;
  EXPECT_EQ(read.body, "%PDF-1.4 held test");
  for (int i = 0; i < 6000 && held.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held.load(), 3);  // all still held while the read was answered

  release.set_value();
  // The replies may come through the main queue, so it is drained here until all three have
  // arrived, for about 30 seconds at most.
  for (int i = 0; i < 6000 && !(held_answers[0] && held_answers[1] && held_answers[2]); ++i) {
    std::deque<std::function<void()>> jobs;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(main_queue_);
    }
    for (auto& job : jobs) job();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& answer : held_answers) EXPECT_TRUE(answer && answer->status == 200);
  std::filesystem::remove_all(folder);
}

TEST(WorkerPool, GrowsWhileEveryThreadIsHeldUpToItsBoundAndShrinksWhenIdle) {
  // One thread to start with, at most three, and extra threads leave after 20 ms without work.
  WorkerPool pool(1, {3, std::chrono::milliseconds(20)});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  std::promise<void> all_four_ran;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.submit([&, released] {
      ++started;
      released.wait();
      // The atomic increment gives the value 4 to exactly one job, so the promise is set once; a
      // second set_value would throw.
      if (++done == 4) all_four_ran.set_value();
    });
  }
  const auto wait_for = [](auto condition) {
    for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  // Three run at once; the fourth waits for a free thread rather than passing the bound.
  EXPECT_TRUE(wait_for([&] { return started.load() == 3; }));
  EXPECT_EQ(pool.thread_count(), 3u);
  EXPECT_EQ(started.load(), 3);
  release.set_value();
  EXPECT_EQ(all_four_ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The count returns to the starting size of one, not to zero.
  EXPECT_TRUE(wait_for([&] { return pool.thread_count() == 1; }));
}

TEST(Origin, OnlyTheAppsOwnOriginMayCall) {
  EXPECT_TRUE(is_allowed_origin("nibora://localhost", false));
  // The localhost.evil entry starts with the allowed origin, so a comparison of the beginning
  // alone would let it in. The local HTTP address at the end is refused here and accepted below,
  // where the second argument is true.
  for (const char* other :
       {"", "null", "nibora://localhost.evil", "http://localhost", "https://nibora.ai", "http://127.0.0.1:1420"}) {
    EXPECT_FALSE(is_allowed_origin(other, false)) << other;
  }
  EXPECT_TRUE(is_allowed_origin("http://127.0.0.1:1420", true));
}

}  // namespace
}  // namespace nibora
