// Table cases of the venue readers and plans: frames (or REST snapshot
// bodies) played in order on a fresh book, then the book, tape and lag
// they must leave; and the exact plan of a venue id.
#pragma once

#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace streamtest {

// One message: a WebSocket frame, or a REST snapshot body, and the reply it
// must give (none unless said).
struct Step {
  std::string text;
  bool snapshot = false;
  std::optional<std::string> reply{};
};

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
