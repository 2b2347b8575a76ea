/*
 * Sleeps in short slices on the caller's executor and looks at the stop flag between them, so no
 * timer has to be cancelled from outside.
 */
#include "services/loop_stop.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace {

// How often a waiting loop looks at its flag.
constexpr std::chrono::milliseconds kSlice{50};

}  // namespace

net::awaitable<bool> wait_unless_stopped(LoopStopPtr stop, std::chrono::milliseconds period) {
  net::steady_timer timer(co_await net::this_coro::executor);
  const auto end = std::chrono::steady_clock::now() + period;
  for (;;) {
    // The flag is tested before the deadline, so a raised flag gives false even for a zero period.
    if (loop_stopped(stop)) co_return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) co_return true;
    // The last slice is shortened to fit: 120 ms is waited as about 50, 50 and 20.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    (void)ec;
  }
}
