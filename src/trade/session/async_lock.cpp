#include "trade/session/async_lock.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

// Not a coroutine itself: the awaitable comes straight from async_initiate,
// so no temporary of a co_await expression is involved.
net::awaitable<void> AsyncLock::acquire() {
  return net::async_initiate<const net::use_awaitable_t<>, void()>(
      [this](auto handler) {
        using Handler = decltype(handler);
        // Completions are posted, never run inside the initiation.
        auto resume = [](Handler& h) {
          auto executor = net::get_associated_executor(h);
          net::post(executor, std::move(h));
        };
        std::unique_lock lock(mutex_);
        if (!held_) {
          held_ = true;
          lock.unlock();
          resume(handler);
          return;
        }
        // std::function wants a copyable target: the handler is shared.
        auto shared = std::make_shared<Handler>(std::move(handler));
        waiters_.emplace_back([shared, resume] { resume(*shared); });
      },
      net::use_awaitable);
}

void AsyncLock::release() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock passes straight to the first waiter: it stays held.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}
