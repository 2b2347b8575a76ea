// The asynchronous lock: holders never overlap, waiters are served in the
// order they came, and the last release leaves it free.
#include "net/runtime.h"
#include "trade/session/async_lock.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

struct Log {
  std::mutex mu;
  std::vector<int> events;  // +n on entry, -n on exit
  void add(int e) {
    std::lock_guard g(mu);
    events.push_back(e);
  }
};

net::awaitable<void> hold(AsyncLock& lock, Log& log, int id, std::chrono::milliseconds pause) {
  net::awaitable<void> taking = lock.acquire();
  co_await std::move(taking);
  AsyncLock::Guard held(lock);
  log.add(id);
  net::steady_timer timer(co_await net::this_coro::executor, pause);
  auto waiting = timer.async_wait(net::as_tuple(net::use_awaitable));
  co_await std::move(waiting);
  log.add(-id);
}

TEST(AsyncLock, HoldersNeverOverlapAndWaitersKeepTheirOrder) {
  Runtime rt(4);
  AsyncLock lock;
  Log log;
  std::vector<std::future<void>> done;
  for (int id = 1; id <= 4; ++id) {
    done.push_back(net::co_spawn(rt.executor(), hold(lock, log, id, std::chrono::milliseconds(20)), net::use_future));
    // Each task reaches the lock before the next starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::future<void>& f : done) f.get();
  EXPECT_EQ(log.events, (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));

  // Released at the end: it can be taken again at once.
  net::co_spawn(rt.executor(), hold(lock, log, 5, std::chrono::milliseconds(0)), net::use_future).get();
  EXPECT_EQ(log.events.back(), -5);
}

}  // namespace
