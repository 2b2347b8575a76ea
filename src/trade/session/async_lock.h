// A lock for a run of requests that must not interleave with another task's
// run: Lighter's nonce read and the transaction that spends the nonce. The
// holder awaits between taking and releasing it, so a waiting task suspends
// instead of blocking its thread.
//
// Threads: take and release from any runtime thread. Waiters are resumed in
// the order they came, each on its own executor. The lock must outlive every
// task that waits on it (the session that owns it does).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace net = boost::asio;

class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Releases the lock when it goes; moving hands the release over.
  class Guard {
   public:
    explicit Guard(AsyncLock& lock) : lock_(&lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->release();
    }

   private:
    AsyncLock* lock_;
  };

  // Completes once the caller holds the lock; then make a Guard of it.
  net::awaitable<void> acquire();

 private:
  void release();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::function<void()>> waiters_;  // each resumes one waiting task
};
