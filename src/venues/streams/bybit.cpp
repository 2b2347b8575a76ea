#include "venues/streams/bybit.h"

#include "book/feed_control.h"
#include "book/stream_fields.h"
#include "net/ws.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

std::string_view bybit_stream_url(std::string_view venue_id) {
  if (venue_id == "bybit_spot") return "wss://stream.bybit.com/v5/public/spot";
  if (venue_id == "bybit_linear") return "wss://stream.bybit.com/v5/public/linear";
  return {};
}

std::string bybit_subscribe_text(std::string_view symbol) {
  // Each topic as a JSON text, so a quote in a symbol cannot break the frame.
  auto topic = [&](std::string_view prefix) {
    std::string t(prefix);
    t += symbol;
    return json::serialize(json::string_view(t));
  };
  return R"({"args":[)" + topic("orderbook.200.") + "," + topic("publicTrade.") + "," + topic("tickers.") +
         R"(],"op":"subscribe"})";
}

Result<> BybitReader::apply_book(OrderBook& book) {
  const DepthFrame& f = frames_.frame();
  if (f.snapshot_type || f.update_id == 1u) {
    // A missing side is an empty side.
    apply_snapshot(book.bids, f.bids);
    apply_snapshot(book.asks, f.asks);
  } else {
    // A delta without a side leaves that side alone.
    apply_delta(book.bids, f.bids);
    apply_delta(book.asks, f.asks);
  }
  // A crossed book goes offline under the same lock: the screen never sees
  // it crossed and online.
  if (std::optional<std::string> bad = guard_book(book)) return Error{*bad};
  return {};
}

void BybitReader::apply_trades(OrderBook& book, std::int64_t now) {
  const DepthFrame& f = frames_.frame();
  if (f.ts) book.feed_lag_ms = now - *f.ts;
  for (const DepthFrame::Trade& t : f.trades) {
    // A trade at no price would put a zero on the tape and in the last price.
    if (!t.at || !(t.price > 0)) continue;
    push_trade(book, *t.at, t.price, t.qty, t.buy);
  }
}

Result<> BybitReader::apply(OrderBook& book, std::int64_t now) {
  const DepthFrame& f = frames_.frame();
  switch (f.topic) {
    case DepthFrame::Topic::orderbook: return apply_book(book);
    case DepthFrame::Topic::public_trade: apply_trades(book, now); break;
    case DepthFrame::Topic::tickers:
      if (f.mark_price) book.mark_price = *f.mark_price;
      break;
    case DepthFrame::Topic::other: break;  // the subscription answer, the pong
  }
  return {};
}

Result<> BybitReader::apply_frame(std::string_view frame, OrderBook& book, std::int64_t now) {
  if (Result<> r = read(frame); !r) return r;
  return apply(book, now);
}

namespace {

// The keep-alive of one connection. It sends while the attempt reads; a
// failed send cancels the stream so that the read ends, and the attempt
// reports the send's error.
struct Pinger {
  explicit Pinger(const net::any_io_executor& ex) : timer(ex) {}
  net::steady_timer timer;
  bool done = false;
  std::optional<std::string> failure;
};

net::awaitable<void> ping_loop(std::shared_ptr<Pinger> pinger, std::shared_ptr<WsStream> stream,
                               std::chrono::milliseconds interval) {
  for (;;) {
    // Ended before this coroutine first ran: the timer's cancel came before
    // any wait and would miss it.
    if (pinger->done) co_return;
    pinger->timer.expires_after(interval);
    auto [ec] = co_await pinger->timer.async_wait(net::as_tuple(net::use_awaitable));
    if (ec || pinger->done) co_return;
    std::string ping(kBybitPing);
    Result<> sent = co_await stream->send_text(std::move(ping));
    if (pinger->done) co_return;
    if (!sent) {
      pinger->failure = sent.error();
      stream->cancel();
      co_return;
    }
  }
}

void set_connected(const FeedControl& control, SharedBook& shared, bool on) {
  std::unique_lock lock = control.lock_book(shared);
  if (lock) shared.book.connected = on;
}

net::awaitable<std::string> bybit_attempt(std::shared_ptr<FeedControl> control, const std::string& symbol,
                                          std::string_view venue_id, std::string_view url, const BookHandle& book) {
  std::string stream_url(url);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, venue_id, std::move(stream_url));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  std::string subscribe = bybit_subscribe_text(symbol);
  Result<> subscribed = co_await stream->send_text(std::move(subscribe));
  if (!subscribed) co_return subscribed.error();
  set_connected(*control, *book, true);

  auto pinger = std::make_shared<Pinger>(control->executor());
  control->spawn(ping_loop(pinger, stream, control->options().ping_interval));
  // However the attempt ends, the pinger ends with it (and finished() waits
  // for it).
  struct StopPinger {
    Pinger& p;
    ~StopPinger() {
      p.done = true;
      p.timer.cancel();
    }
  } stop_pinger{*pinger};

  BybitReader reader;
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view frame) -> Result<> {
    const std::int64_t arrived = now_ms();
    if (Result<> r = reader.read(frame); !r) return r;
    std::unique_lock lock = control->lock_book(*book);
    if (!lock) return Error{"stopped"};
    return reader.apply(book->book, arrived);
  };
  std::string why = co_await read_until_failure(*control, *stream, on_text);
  co_return pinger->failure ? *pinger->failure : why;
}

}  // namespace

net::awaitable<void> run_bybit_public_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                             std::string_view venue_id, std::string_view url, BookHandle book) {
  // Named, never temporaries inside the co_await: g++ 12 destroys such
  // temporaries twice.
  std::string prefix = "bybit feed " + symbol;
  std::function<net::awaitable<std::string>()> attempt = [&] {
    return bybit_attempt(control, symbol, venue_id, url, book);
  };
  std::function<void()> on_failure = [&] { set_connected(*control, *book, false); };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
