// What a feed sends on its WebSocket after the subscriptions: replies and
// pings, one send at a time. Texts queue in an outbox that one coroutine
// drains; everything runs on the feed's strand, so nothing here needs a
// lock. The drain and the ping loop are coroutines of the feed's control, so
// the feed has not finished while one of them runs. The first failure (a send's, or one the connection's own helpers
// report) is kept and cancels the stream: the pending read ends, and the
// read loop reports failure() in place of the cancelled read's error.
#pragma once

#include "book/feed_control.h"
#include "net/ws.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net = boost::asio;

// How much may wait and how long one send may take. A peer that stops
// reading while it keeps sending (a flood of pings) would otherwise grow
// the outbox without end; past either limit the queue fails, which drops
// the connection, and the stream's supervisor reconnects.
struct SendLimits {
  std::size_t max_frames = 4096;
  std::size_t max_bytes = std::size_t(4) << 20;
  std::chrono::milliseconds write_deadline{15000};
};

class SendQueue : public std::enable_shared_from_this<SendQueue> {
 public:
  SendQueue(std::shared_ptr<FeedControl> control, std::shared_ptr<WsStream> stream, SendLimits limits = {});

  // Queues `text` behind what is waiting; a drain starts unless one runs.
  // Past the limits the queue fails ("send queue full: …") instead; after a
  // failure or the end nothing more is queued.
  void post(std::string text);
  // Posts `text` every `period`, the first a whole period from now, until end().
  void start_pings(std::string text, std::chrono::milliseconds period);
  // Posts `make()` at once and then on a fixed schedule of one per `period`,
  // until end(). The text is made at each tick (a ping that carries the
  // time). Ticks are due at start + k × period: when the strand was too busy
  // for some, they are made up at once, so the count keeps to the clock.
  void start_ticks(std::function<std::string()> make, std::chrono::milliseconds period);
  // Keeps the first failure and cancels the stream.
  void fail(std::string why);
  const std::optional<std::string>& failure() const { return failure_; }
  // The connection is over: nothing more is sent, the pings stop.
  void end();
  bool ended() const { return done_; }

 private:
  static net::awaitable<void> drain(std::shared_ptr<SendQueue> self);
  // Fails the queue when one send outlasts the write deadline.
  static net::awaitable<void> write_watch(std::shared_ptr<SendQueue> self);
  static net::awaitable<void> ping_loop(std::shared_ptr<SendQueue> self, std::string text,
                                        std::chrono::milliseconds period);
  static net::awaitable<void> tick_loop(std::shared_ptr<SendQueue> self, std::function<std::string()> make,
                                        std::chrono::milliseconds period);

  std::shared_ptr<FeedControl> control_;
  std::shared_ptr<WsStream> stream_;
  net::steady_timer ping_timer_;
  net::steady_timer tick_timer_;
  net::steady_timer write_timer_;
  SendLimits limits_;
  std::deque<std::string> outbox_;
  std::size_t queued_bytes_ = 0;
  std::chrono::steady_clock::time_point write_due_{};
  bool sending_ = false;
  bool watching_ = false;
  bool done_ = false;
  std::optional<std::string> failure_;
};
