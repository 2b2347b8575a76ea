// What the venue stream tests share: playing frames through the reader of a
// venue id, reading a book back, table cases of readers and plans, damaging
// well-formed frames node by node, and starting a generic feed against the
// loopback mock venue.
#pragma once

#include "feed/feed.h"
#include "book/order_book.h"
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
#include <span>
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

// One message: a WebSocket frame, or a REST snapshot body, and the reply it
// must give (none unless said). A text alone is a frame that gets no reply.
struct Step {
  Step(const char* text) : text(text) {}
  Step(std::string text, bool snapshot = false, std::optional<std::string> reply = std::nullopt)
      : text(std::move(text)), snapshot(snapshot), reply(std::move(reply)) {}

  std::string text;
  bool snapshot = false;
  std::optional<std::string> reply;
};

// Messages played in order on a fresh book, then the book, tape and lag
// they must leave.
struct ReadCase {
  const char* name;
  const char* venue;
  std::vector<Step> steps;
  Levels bids;
  Levels asks;
  std::vector<Trade> trades;
  std::optional<std::int64_t> lag;
};

inline void check_read_case(const ReadCase& c) {
  SCOPED_TRACE(std::string(c.venue) + ": " + c.name);
  OrderBook book;
  for (const Step& s : c.steps) {
    std::optional<std::string> reply = s.snapshot ? play_snapshot(c.venue, book, s.text) : play(c.venue, book, s.text);
    EXPECT_EQ(reply, s.reply) << s.text;
  }
  EXPECT_EQ(bids_of(book), c.bids);
  EXPECT_EQ(asks_of(book), c.asks);
  EXPECT_EQ(trades_of(book), c.trades);
  EXPECT_EQ(book.feed_lag_ms, c.lag);
  EXPECT_EQ(book.mark_price, std::nullopt);
}

// One frame of a story told on one book, and the sides it must leave.
struct BookStep {
  const char* name;
  std::string frame;
  Levels bids, asks;
};

// The steps in order on `book`: none gets a reply, and after each the sides
// are as it says.
inline void play_book_steps(std::string_view venue, OrderBook& book, std::span<const BookStep> steps) {
  for (const BookStep& s : steps) {
    SCOPED_TRACE(std::string(venue) + ": " + s.name);
    EXPECT_EQ(play(venue, book, s.frame), std::nullopt);
    EXPECT_EQ(bids_of(book), s.bids);
    EXPECT_EQ(asks_of(book), s.asks);
  }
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
  // With a plan second this short, a venue's ping period of N seconds comes
  // after N of them.
  void start_with_plan_second(std::string_view venue, std::string_view symbol, std::chrono::milliseconds plan_second) {
    FeedOptions options = lines.options(50ms);
    options.plan_second = plan_second;
    start(venue, symbol, std::move(options));
  }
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

// The exact plan of a venue id; the ping period counts only with a ping.
struct PlanCase {
  const char* venue;
  const char* symbol;
  const char* url;
  std::vector<std::string> messages;
  std::optional<std::string> ping;
  std::uint32_t ping_secs;
};

inline void check_plan_case(const PlanCase& c) {
  SCOPED_TRACE(std::string(c.venue) + " " + c.symbol);
  Result<StreamPlan> plan = plan_of(c.venue, c.symbol);
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->url, c.url);
  EXPECT_EQ(plan->messages, c.messages);
  EXPECT_EQ(plan->ping_text, c.ping);
  if (c.ping) {
    EXPECT_EQ(plan->ping_secs, c.ping_secs);
  }
}

// The plan's subscriptions, without its snapshot items: what the venue must
// receive first.
inline std::vector<std::string> subscriptions_of(const StreamPlan& plan) {
  std::vector<std::string> out;
  for (const std::string& item : plan.messages)
    if (!item.starts_with(kSnapshotPrefix)) out.push_back(item);
  return out;
}

// The first frames the mock received on `path` are exactly the subscriptions.
inline void expect_subscribed(const mock::MockVenue& m, const std::string& path, const StreamPlan& plan) {
  std::vector<std::string> want = subscriptions_of(plan);
  // The mock may push its script before it has recorded what the client sent.
  m.wait_for_received(path, want.size(), std::chrono::seconds(2));
  std::vector<std::string> sent = m.received_ws(path);
  ASSERT_GE(sent.size(), want.size()) << path;
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
}

// Best bid 100, best ask 101 and a taker buy at 100.5 as the newest trade:
// what every family's mock script leaves in a live book.
inline bool shows_probe_book(const OrderBook& b) {
  return b.connected && !b.bids.empty() && !b.asks.empty() && b.bids.rbegin()->first == price_key(100) &&
         b.asks.begin()->first == price_key(101) && !b.trades.empty() && b.trades.back().price == 100.5 &&
         b.trades.back().is_buy;
}

}  // namespace streamtest
