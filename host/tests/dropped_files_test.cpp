/*
 * Sends `read_dropped_file` requests through a real router and checks what comes back for files
 * handed over by a drop. `replace` takes the dropped paths and gives back a JSON payload with a
 * drop number; `read` then asks for one file by that number and its position in the list. While it
 * waits, `read` also plays the main thread, running the jobs the router has queued. Each `replace`
 * raises the number and ends access to the earlier drop.
 */
#include "lib/dropped_files.hpp"

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/commands.hpp"
#include "lib/worker_pool.hpp"

namespace nibora {
namespace {

namespace fs = std::filesystem;

// `read_dropped_file` through the router, the main thread simulated by a queue the test drains.
class DroppedFilesTest : public ::testing::Test {
 protected:
  DroppedFilesTest()
      : dir_(fs::temp_directory_path() / ("nibora-drop-test-" + std::to_string(::getpid()))),
        router_(
            [this](std::function<void()> fn) {
              std::lock_guard lock(mutex_);
              queue_.push_back(std::move(fn));
            },
            pool_) {
    fs::create_directories(dir_ / "folder.pdf");
    std::ofstream(dir_ / "scan", std::ios::binary) << "%PDF-1.7 bytes";
    std::ofstream(dir_ / "notes.txt", std::ios::binary) << "text";
    register_drop_commands(router_, dropped_);
  }
  ~DroppedFilesTest() override { fs::remove_all(dir_); }

  Response read(long long drop, long long index) {
    Request request;
    request.command = "read_dropped_file";
    request.content_type = "application/json";
    request.body = nlohmann::json{{"drop", drop}, {"index", index}}.dump();
    std::optional<Response> answer;
    router_.dispatch(std::move(request), [&answer](Response r) { answer = std::move(r); });
    // Gives up after 500 rounds of 5 ms, about 2.5 s, so that a lost answer fails the test instead
    // of hanging it.
    for (int i = 0; i < 500 && !answer; ++i) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(mutex_);
        // Taking the whole queue out lets the jobs run without the lock; a job that queued another
        // would otherwise lock the same mutex twice.
        jobs.swap(queue_);
      }
      for (auto& job : jobs) job();
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return answer.value_or(Response::error(0, "no answer"));
  }

  fs::path dir_;
  // Declared before the pool and the router, so the mutex and the queue are destroyed after them.
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  WorkerPool pool_{2};
  Router router_;
  DroppedFiles dropped_;
};

TEST_F(DroppedFilesTest, ADropIsListedByNameAndItsFilesReadByTheirPlace) {
  const auto payload = dropped_.replace({{(dir_ / "notes.txt").string(), "text/plain", false},
                                         {(dir_ / "scan").string(), "application/pdf", false},
                                         {(dir_ / "folder.pdf").string(), "", true}});
  EXPECT_EQ(payload["drop"], 1);
  EXPECT_EQ(payload["files"], nlohmann::json::parse(R"([
    {"name": "notes.txt", "type": "text/plain", "directory": false},
    {"name": "scan", "type": "application/pdf", "directory": false},
    {"name": "folder.pdf", "type": "", "directory": true}])"));

  const auto scan = read(1, 1);
  EXPECT_EQ(scan.status, 200);
  EXPECT_EQ(scan.content_type, "application/octet-stream");
  EXPECT_EQ(scan.body, "%PDF-1.7 bytes");
  // A folder is no file to read, whatever its name says.
  EXPECT_EQ(read(1, 2).status, 500);
}

TEST_F(DroppedFilesTest, OnlyTheLastDropsFilesCanBeRead) {
  dropped_.replace({{(dir_ / "scan").string(), "application/pdf", false}});
  EXPECT_EQ(dropped_.replace({{(dir_ / "notes.txt").string(), "text/plain", false}})["drop"], 2);
  // Drop 1 has been replaced, drop 2 holds index 0 alone, and drop 3 has not happened.
  for (const auto& [drop, index] : std::vector<std::pair<long long, long long>>{{1, 0}, {2, 1}, {2, -1}, {3, 0}}) {
    const auto answer = read(drop, index);
    EXPECT_EQ(answer.status, 500) << drop << "/" << index;
    EXPECT_EQ(answer.body, "That file is no longer offered by a drop");
  }
  EXPECT_EQ(read(2, 0).body, "text");
}

}  // namespace
}  // namespace nibora
