// FeedControl: what the coroutines of one feed share. They all run on one
// strand, so the feed's own state needs no lock; stop() may come from any
// thread and ends every coroutine of the feed at its next await.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "book/order_book.h"
#include "net/ws.h"
#include "shell/result.h"

namespace net = boost::asio;

// The feeds' timings and where their failure lines go. The defaults are the
// program's; tests shorten the pauses and collect the lines.
struct FeedOptions {
  std::chrono::milliseconds reconnect_pause{2000};  // after every failed attempt
  std::chrono::milliseconds ping_interval{20000};   // Bybit's keep-alive
  // The generic venues: how long one second of their timings lasts (a plan's
  // ping period, the bitget_spot book poll), and the silence after which an
  // OKX or bitget_spot connection is dead (their own rule: data messages
  // only). Tests shorten both.
  std::chrono::milliseconds plan_second{1000};
  std::chrono::milliseconds idle_deadline{35000};
  // Every other connection of every feed: nothing at all received for this
  // long ends the attempt ("WebSocket stopped responding: no data for 30 s"),
  // the book goes offline and the feed connects again. A WebSocket ping goes
  // out at half of it, so a quiet venue that answers stays. Tests shorten it.
  std::chrono::milliseconds read_deadline{kWsReadDeadline};
  // Receives each failure line without its line end. Empty: the standard
  // error stream. Called on a runtime thread.
  std::function<void(std::string_view)> error_line{};
};

class FeedControl : public std::enable_shared_from_this<FeedControl> {
 public:
  static std::shared_ptr<FeedControl> make(net::any_io_executor ex, FeedOptions options);

  const FeedOptions& options() const { return options_; }
  // The strand every coroutine of the feed runs on.
  const net::any_io_executor& executor() const { return strand_; }

  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  // Any thread. Cancels the open streams and the pauses of the feed; every
  // coroutine checks the flag after each await and ends there. A REST
  // request in flight runs to its end (or its time-out) first.
  void stop();
  // True once every coroutine spawned here has ended: the tasks and the
  // helpers of their connections (pings, send queues, idle watches).
  bool finished() const { return running_.load(std::memory_order_acquire) == 0; }
  // How many of them run now.
  int running() const { return running_.load(std::memory_order_acquire); }

  // Runs `body` on the strand as a coroutine of this feed, counted by
  // finished(). Every coroutine a feed starts goes through here; none is
  // detached.
  void spawn(net::awaitable<void> body);

  // The book's lock for one write of this feed; it does not own the lock
  // (test it) once the feed is stopped. So no write begins after stop(),
  // and one under way when stop() returns has ended once the caller of
  // stop() has taken the book's lock: from then on the book is not written.
  std::unique_lock<std::mutex> lock_book(SharedBook& book) const;

  // One failure line: to options().error_line, else stderr in one write.
  void report(std::string_view line) const;

  // Waits `d` on the strand; false when the feed was stopped meanwhile.
  net::awaitable<bool> pause(std::chrono::milliseconds d);

  // Registers an open stream so that stop() can cancel its pending read.
  // Strand only; the returned guard unregisters it.
  class StreamHold {
   public:
    StreamHold(std::shared_ptr<FeedControl> control, std::shared_ptr<WsStream> stream);
    ~StreamHold();
    StreamHold(const StreamHold&) = delete;
    StreamHold& operator=(const StreamHold&) = delete;

   private:
    std::shared_ptr<FeedControl> control_;
    std::shared_ptr<WsStream> stream_;
  };

 private:
  FeedControl(net::any_io_executor strand, FeedOptions options);
  void stop_on_strand();

  net::any_io_executor strand_;
  FeedOptions options_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> running_{0};
  // Strand only.
  std::vector<std::shared_ptr<WsStream>> streams_;
  std::vector<net::steady_timer*> timers_;
};

// The attempt loop every feed runs: `attempt` connects and reads until
// something ends the connection and returns why; then "{prefix}: {why}" goes
// to the error lines, `on_failure` runs (the feed marks its book
// disconnected) and the feed pauses before the next attempt. No back-off, no
// limit. Returns only when the feed is stopped.
net::awaitable<void> run_attempts(std::shared_ptr<FeedControl> control, std::string prefix,
                                  std::function<net::awaitable<std::string>()> attempt,
                                  std::function<void()> on_failure);

// Opens the feed's WebSocket `url` for `venue_id` (through the venue's proxy)
// with the feed's read deadline.
net::awaitable<Result<std::shared_ptr<WsStream>>> open_feed_stream(const FeedControl& control,
                                                                   std::string_view venue_id, std::string url);

// Reads frames until the connection ends and returns why: a text frame goes
// to `on_text`, whose error ends it; a Close frame is "closed by server", the
// transport's end "stream ended", a read error its own text; binary frames
// are skipped. A frame read when the feed was stopped meanwhile is not
// applied: the read ends with "stopped".
net::awaitable<std::string> read_until_failure(const FeedControl& control, WsStream& stream,
                                               const std::function<Result<>(std::string_view)>& on_text);
