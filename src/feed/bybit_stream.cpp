#include "feed/bybit_stream.h"

#include "feed/feed_control.h"
#include "feed/stream_fields.h"
#include "net/ws.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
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

Result<> BybitReader::apply_book(const json::value& message, const json::value* data, OrderBook& book) {
  const json::value* bids = data ? json_member(*data, "b") : nullptr;
  const json::value* asks = data ? json_member(*data, "a") : nullptr;
  const bool snapshot = json_text_view(json_member(message, "type")) == "snapshot" ||
                        json_unsigned(data ? json_member(*data, "u") : nullptr) == 1u;
  if (snapshot) {
    // A missing side is an empty side.
    levels_.clear();
    if (bids) levels_from_json(*bids, levels_);
    apply_snapshot(book.bids, levels_);
    levels_.clear();
    if (asks) levels_from_json(*asks, levels_);
    apply_snapshot(book.asks, levels_);
  } else {
    // A delta without a side leaves that side alone.
    if (bids) {
      levels_from_json(*bids, levels_);
      apply_delta(book.bids, levels_);
    }
    if (asks) {
      levels_from_json(*asks, levels_);
      apply_delta(book.asks, levels_);
    }
  }
  if (book_crossed(book)) {
    // Offline under the same lock: the screen never sees it crossed and online.
    book.connected = false;
    return Error{"book crossed, resync"};
  }
  return {};
}

void BybitReader::apply_trades(const json::value& message, const json::value* data, OrderBook& book,
                               std::int64_t now) {
  if (std::optional<std::int64_t> sent = json_time_ms(json_member(message, "ts"))) book.feed_lag_ms = now - *sent;
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows) return;
  for (const json::value& row : *rows) {
    std::optional<std::int64_t> at = json_time_ms(json_member(row, "T"));
    double price = json_decimal_text(json_member(row, "p")).value_or(0);
    double qty = json_decimal_text(json_member(row, "v")).value_or(0);
    // A trade at no price would put a zero on the tape and in the last price.
    if (!at || !(price > 0)) continue;
    push_trade(book, *at, price, qty, json_text_view(json_member(row, "S")) == "Buy");
  }
}

Result<> BybitReader::apply_message(const json::value& message, OrderBook& book, std::int64_t now) {
  std::string_view topic = json_text_view(json_member(message, "topic"));
  const json::value* data = json_member(message, "data");
  if (topic.starts_with("orderbook.")) return apply_book(message, data, book);
  if (topic.starts_with("publicTrade.")) {
    apply_trades(message, data, book, now);
  } else if (topic.starts_with("tickers.")) {
    if (std::optional<double> mark = json_decimal_text(data ? json_member(*data, "markPrice") : nullptr)) {
      book.mark_price = *mark;
    }
  }
  // Anything else: the subscription answer, the pong.
  return {};
}

Result<> BybitReader::apply_frame(std::string_view frame, OrderBook& book, std::int64_t now) {
  Result<const json::value*> parsed = parser_.parse(frame);
  if (!parsed) return Error{parsed.error()};
  return apply_message(**parsed, book, now);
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

void set_connected(SharedBook& shared, bool on) {
  std::lock_guard lock(shared.mutex);
  shared.book.connected = on;
}

net::awaitable<std::string> bybit_attempt(std::shared_ptr<FeedControl> control, const std::string& symbol,
                                          std::string_view venue_id, std::string_view url, const BookHandle& book) {
  std::string stream_url(url);
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(venue_id, std::move(stream_url));
  if (!opened) co_return opened.error();
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);

  std::string subscribe = bybit_subscribe_text(symbol);
  Result<> subscribed = co_await stream->send_text(std::move(subscribe));
  if (!subscribed) co_return subscribed.error();
  set_connected(*book, true);

  auto pinger = std::make_shared<Pinger>(control->executor());
  net::co_spawn(control->executor(), ping_loop(pinger, stream, control->options().ping_interval), net::detached);
  // However the attempt ends, the pinger ends with it.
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
    Result<const json::value*> parsed = reader.parse(frame);
    if (!parsed) return Error{parsed.error()};
    std::lock_guard lock(book->mutex);
    return reader.apply_message(**parsed, book->book, arrived);
  };
  std::string why = co_await read_until_failure(*stream, on_text);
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
  std::function<void()> on_failure = [&] { set_connected(*book, false); };
  co_await run_attempts(control, std::move(prefix), std::move(attempt), std::move(on_failure));
}
