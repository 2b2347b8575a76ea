// The services' loops end when their stop flag is raised, never by co_spawn
// cancellation (emitting it crashed g++ 12). A wait between passes looks at
// the flag every few dozen milliseconds, so a stop takes effect within one
// slice, or after the request in flight.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>

namespace net = boost::asio;

class LoopStop {
 public:
  void stop() { stopped_.store(true, std::memory_order_release); }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stopped_{false};
};

// Shared by the loops and whoever stops them; a loop given none runs for the
// life of the process.
using LoopStopPtr = std::shared_ptr<const LoopStop>;

// Waits `period` on the calling coroutine's executor; false when the flag
// rose before it passed (or was already up).
net::awaitable<bool> wait_unless_stopped(LoopStopPtr stop, std::chrono::milliseconds period);

inline bool loop_stopped(const LoopStopPtr& stop) { return stop && stop->stopped(); }
