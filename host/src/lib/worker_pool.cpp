#include "lib/worker_pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace nibora {

WorkerPool::WorkerPool(unsigned threads) : WorkerPool(threads, Growth{}) {}

WorkerPool::WorkerPool(unsigned threads, Growth growth)
    : min_threads_(std::max(threads, 1u)), growth_{std::max(growth.max_threads, std::max(threads, 1u)), growth.idle} {
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < min_threads_; ++i) start_thread();
}

WorkerPool::~WorkerPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A thread never leaves the map while stopping, so every one is joined here.
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& [id, thread] : threads) thread.join();
  join_finished();
}

void WorkerPool::start_thread() {
  std::thread thread([this] { loop(); });
  const auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void WorkerPool::submit(std::function<void()> job) {
  join_finished();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Every thread is busy (perhaps held by a read that never returns): one more takes the job.
    if (idle_ < jobs_.size() && threads_.size() < growth_.max_threads) {
      try {
        start_thread();
      } catch (const std::system_error&) {
        // No thread to be had now: the job waits for one of the others.
      }
    }
  }
  wake_.notify_one();
}

unsigned WorkerPool::thread_count() {
  join_finished();
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

void WorkerPool::join_finished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& thread : finished) thread.join();
}

void WorkerPool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, growth_.idle, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woken && threads_.size() > min_threads_) {
      // An extra thread with nothing to do ends; the next caller joins it.
      auto self = threads_.find(std::this_thread::get_id());
      finished_.push_back(std::move(self->second));
      threads_.erase(self);
      return;
    }
    if (jobs_.empty()) {
      if (stopping_) return;
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // the job's captures go before the thread waits again
    lock.lock();
  }
}

}  // namespace nibora
