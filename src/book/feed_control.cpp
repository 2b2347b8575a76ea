#include "book/feed_control.h"

#include "net/ws.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

std::shared_ptr<FeedControl> FeedControl::make(net::any_io_executor ex, FeedOptions options) {
  return std::shared_ptr<FeedControl>(new FeedControl(net::make_strand(ex), std::move(options)));
}

FeedControl::FeedControl(net::any_io_executor strand, FeedOptions options)
    : strand_(std::move(strand)), options_(std::move(options)) {}

void FeedControl::stop() {
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  net::post(strand_, [self = shared_from_this()] { self->stop_on_strand(); });
}

void FeedControl::stop_on_strand() {
  for (const std::shared_ptr<WsStream>& s : streams_) s->cancel();
  for (net::steady_timer* t : timers_) t->cancel();
}

void FeedControl::spawn(net::awaitable<void> body) {
  running_.fetch_add(1, std::memory_order_acq_rel);
  // Failures travel as values, so nothing should escape a feed coroutine;
  // if something does (out of memory), the feed ends with one line.
  net::co_spawn(strand_, std::move(body), [self = shared_from_this()](std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        self->report(std::string("feed task ended: ") + x.what());
      } catch (...) {
        self->report("feed task ended: unknown exception");
      }
    }
    self->running_.fetch_sub(1, std::memory_order_acq_rel);
  });
}

std::unique_lock<std::mutex> FeedControl::lock_book(SharedBook& book) const {
  std::unique_lock lock(book.mutex);
  // Read under the lock: a stop() that returned before this lock was taken
  // is seen here.
  if (stopped()) lock.unlock();
  return lock;
}

void FeedControl::report(std::string_view line) const {
  if (options_.error_line) {
    options_.error_line(line);
    return;
  }
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

net::awaitable<bool> FeedControl::pause(std::chrono::milliseconds d) {
  if (stopped()) co_return false;
  net::steady_timer timer(strand_, d);
  // Unregistered however the wait ends, an exception included.
  struct Registered {
    std::vector<net::steady_timer*>& timers;
    net::steady_timer* timer;
    ~Registered() { timers.erase(std::find(timers.begin(), timers.end(), timer)); }
  };
  timers_.push_back(&timer);
  Registered registered{timers_, &timer};
  co_await timer.async_wait(net::as_tuple(net::use_awaitable));
  co_return !stopped();
}

FeedControl::StreamHold::StreamHold(std::shared_ptr<FeedControl> control, std::shared_ptr<WsStream> stream)
    : control_(std::move(control)), stream_(std::move(stream)) {
  control_->streams_.push_back(stream_);
  // A stop that came before the stream opened finds it here.
  if (control_->stopped()) stream_->cancel();
}

FeedControl::StreamHold::~StreamHold() {
  auto& streams = control_->streams_;
  streams.erase(std::find(streams.begin(), streams.end(), stream_));
  stream_->cancel();
}

net::awaitable<void> run_attempts(std::shared_ptr<FeedControl> control, std::string prefix,
                                  std::function<net::awaitable<std::string>()> attempt,
                                  std::function<void()> on_failure) {
  for (;;) {
    if (control->stopped()) co_return;
    std::string why = co_await attempt();
    // A stopped feed's cancelled read is no failure to report.
    if (control->stopped()) co_return;
    control->report(prefix + ": " + why);
    on_failure();
    // Awaits stand in statements of their own: g++ 12 mishandles some inside
    // conditions.
    bool more = co_await control->pause(control->options().reconnect_pause);
    if (!more) co_return;
  }
}

namespace {

// The transport's texts for a connection that ended without a Close frame.
bool is_stream_end(std::string_view text) {
  return text == "End of file" || text == "stream truncated";
}

}  // namespace

net::awaitable<Result<std::shared_ptr<WsStream>>> open_feed_stream(const FeedControl& control,
                                                                   std::string_view venue_id, std::string url) {
  WsRequest request;
  request.url = std::move(url);
  request.read_deadline = control.options().read_deadline;
  // Named arguments: g++ 12 destroys temporaries inside a co_await twice.
  std::string venue(venue_id);
  co_return co_await ws_connect(std::move(venue), std::move(request));
}

net::awaitable<std::string> read_until_failure(const FeedControl& control, WsStream& stream,
                                               const std::function<Result<>(std::string_view)>& on_text) {
  for (;;) {
    Result<WsMessage> m = co_await stream.read();
    // The read may have ended just before a stop (or by it).
    if (control.stopped()) co_return std::string("stopped");
    if (!m) co_return is_stream_end(m.error()) ? std::string("stream ended") : m.error();
    switch (m->kind) {
      case WsKind::close:
        co_return std::string("closed by server");
      case WsKind::binary:
        break;
      case WsKind::text:
        if (Result<> applied = on_text(m->data); !applied) co_return applied.error();
        break;
    }
  }
}
