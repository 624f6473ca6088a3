// A pool of threads for blocking work (file reads and writes, request bodies).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace nibora {

class WorkerPool {
 public:
  // A job waits only while `max_threads` are busy: a read held in the kernel (a dead network
  // mount) keeps one thread, never the later commands. Threads past `threads` end after `idle`
  // without work. The destructor waits for the running jobs.
  struct Growth {
    unsigned max_threads = 32;
    std::chrono::milliseconds idle{30000};
  };

  explicit WorkerPool(unsigned threads);
  WorkerPool(unsigned threads, Growth growth);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

  // Threads alive now; for tests.
  unsigned thread_count();

 private:
  void start_thread();  // with mutex_ held
  void loop();
  void join_finished();

  const unsigned min_threads_;
  const Growth growth_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  unsigned idle_ = 0;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> finished_;  // ended extra threads, joined by the next caller
};

}  // namespace nibora
