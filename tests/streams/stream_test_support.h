// What the venue stream tests share: playing frames through the reader of a
// venue id, reading a book back, damaging well-formed frames node by node,
// and starting a generic feed against the loopback mock venue.
#pragma once

#include "feed/feed.h"
#include "feed/order_book.h"
#include "feed/feed_test_support.h"
#include "net/runtime.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "venues/instrument_cases.h"
#include "venues/streams/stream_apply.h"
#include "venues/streams/stream_plan.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace streamtest {

using namespace std::chrono_literals;

// The arrival time the table tests use, so feed lags are exact.
inline constexpr std::int64_t kNow = 1'700'000'000'000;

inline json::value parse(std::string_view text) {
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  EXPECT_FALSE(ec) << "fixture does not parse: " << text;
  return v;
}

// One frame through apply_stream_message; the reply it gives.
inline std::optional<std::string> play(std::string_view venue, OrderBook& book, std::string_view frame,
                                       std::int64_t now = kNow) {
  json::value v = parse(frame);
  return apply_stream_message(venue, v, book, now);
}

// A REST snapshot body as the runner hands it over: {"__snapshot": body}.
inline std::optional<std::string> play_snapshot(std::string_view venue, OrderBook& book, std::string_view body,
                                                std::int64_t now = kNow) {
  json::object wrapped;
  wrapped[kSnapshotKey] = parse(body);
  json::value v(std::move(wrapped));
  return apply_stream_message(venue, v, book, now);
}

using Levels = std::vector<std::pair<double, double>>;

// Best first: bids from the highest price, asks from the lowest.
inline Levels bids_of(const OrderBook& book) {
  Levels out;
  for (auto it = book.bids.rbegin(); it != book.bids.rend(); ++it) out.emplace_back(key_price(it->first), it->second);
  return out;
}
inline Levels asks_of(const OrderBook& book) {
  Levels out;
  for (const auto& [k, q] : book.asks) out.emplace_back(key_price(k), q);
  return out;
}

struct Trade {
  std::int64_t ms;
  double price;
  double qty;
  bool is_buy;
  bool operator==(const Trade&) const = default;
};
inline std::vector<Trade> trades_of(const OrderBook& book) {
  std::vector<Trade> out;
  for (const TradePrint& t : book.trades) out.push_back({t.exchange_ms, t.price, t.qty, t.is_buy});
  return out;
}

inline std::ostream& operator<<(std::ostream& os, const Trade& t) {
  return os << "{" << t.ms << ", " << t.price << ", " << t.qty << ", " << (t.is_buy ? "buy" : "sell") << "}";
}

// Every frame, well-formed first: each frame is then replaced by every
// one-node damage of it (a value of another type, a missing member, a list
// cut short), played after the good frames before it on a fresh book. The
// reader must take every one without a crash and keep the book bounded.
// Frames may be REST snapshot bodies: mark them with `snapshot`.
struct FuzzFrame {
  std::string text;
  bool snapshot = false;
};

inline void play_any(std::string_view venue, OrderBook& book, const json::value& v, bool snapshot) {
  if (snapshot) {
    json::object wrapped;
    wrapped[kSnapshotKey] = v;
    json::value w(std::move(wrapped));
    (void)apply_stream_message(venue, w, book, kNow);
  } else {
    (void)apply_stream_message(venue, v, book, kNow);
  }
}

inline void fuzz_frames(std::string_view venue, const std::vector<FuzzFrame>& frames) {
  std::vector<json::value> parsed;
  for (const FuzzFrame& f : frames) parsed.push_back(parse(f.text));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + frames[i].text.substr(0, 120));
    std::size_t tried = 0;
    instrument_cases::for_each_mutation(parsed[i], [&](const json::value& damaged) {
      OrderBook book;
      for (std::size_t j = 0; j < i; ++j) play_any(venue, book, parsed[j], frames[j].snapshot);
      play_any(venue, book, damaged, frames[i].snapshot);
      // Twice: a reader that keeps state between messages sees it again.
      play_any(venue, book, damaged, frames[i].snapshot);
      ++tried;
      ASSERT_LE(book.bids.size() + book.asks.size(), 100000u);
      ASSERT_LE(book.trades.size(), TradeRing::kCapacity);
    });
    EXPECT_GT(tried, 0u);
  }
}

// A generic feed of `venue` against the mock: every listed real base goes
// to the mock's ws or http base, the feed's failure lines are collected and
// its pauses are short.
class LiveFeed {
 public:
  // `bases`: (real base, "ws" or "http"), e.g. {"wss://ws.okx.com", "ws"}.
  LiveFeed(mock::MockVenue& venue_mock, std::vector<std::pair<std::string, std::string>> bases) {
    std::vector<std::pair<std::string, std::string>> table;
    for (auto& [from, kind] : bases) table.emplace_back(from, kind == "ws" ? venue_mock.ws_base() : venue_mock.http_base());
    feedtest::point(table);
  }
  ~LiveFeed() { stop(); }

  void start(std::string_view venue, std::string_view symbol, FeedOptions options) {
    task_ = start_feed(runtime_.executor(), venue, symbol, "", book_, std::move(options));
  }
  void start(std::string_view venue, std::string_view symbol) { start(venue, symbol, lines.options(50ms)); }
  void stop() {
    task_.abort();
    feedtest::eventually([&] { return task_.finished(); });
  }
  const BookHandle& book() const { return book_; }
  bool book_eventually(const std::function<bool(const OrderBook&)>& pred, std::chrono::milliseconds limit = 5s) {
    return feedtest::book_eventually(book_, pred, limit);
  }

  feedtest::Lines lines;

 private:
  Runtime runtime_{2};
  BookHandle book_ = new_book();
  FeedTask task_;
};

// The plan of a venue id, awaited on a runtime of its own.
inline Result<StreamPlan> plan_of(std::string venue, std::string symbol) {
  Runtime runtime{1};
  std::promise<Result<StreamPlan>> done;
  auto body = [&]() -> net::awaitable<void> {
    Result<StreamPlan> plan = co_await prepare_venue_stream(venue, symbol);
    done.set_value(std::move(plan));
  };
  net::co_spawn(runtime.executor(), body, net::detached);
  return done.get_future().get();
}

}  // namespace streamtest
