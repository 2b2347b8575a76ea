// Crypto.com market stream: the subscription with its nonce, heartbeat
// answers, book snapshots and deltas, trades, and a live feed on the mock.
#include "venues/streams/cdc.h"

#include "streams/cdc_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;

constexpr const char* kIds[] = {"cdc_perp", "cdc_spot"};

std::string push(std::string_view channel, std::string_view data) {
  return R"({"id":-1,"method":"subscribe","code":0,"result":{"instrument_name":"BTC_USDT","subscription":"x","channel":")" +
         std::string(channel) + R"(","depth":50,"data":)" + std::string(data) + "}}";
}

TEST(CdcStream, PlanSubscribesBookAndTradesWithANonce) {
  struct Case {
    const char* symbol;
    const char* channels;  // as written in the subscription
  };
  const Case cases[] = {
      {"BTC_USDT", R"(["book.BTC_USDT.50","trade.BTC_USDT"])"},
      {"BTCUSD-PERP", R"(["book.BTCUSD-PERP.50","trade.BTCUSD-PERP"])"},
      // A symbol is data, never JSON of its own.
      {R"(A"B)", R"(["book.A\"B.50","trade.A\"B"])"},
  };
  for (const char* venue : kIds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(venue) + " " + c.symbol);
      const std::int64_t before = now_ms();
      Result<StreamPlan> plan = plan_of(venue, c.symbol);
      const std::int64_t after = now_ms();
      ASSERT_TRUE(plan.ok()) << plan.error();
      EXPECT_EQ(plan->url, "wss://stream.crypto.com/exchange/v1/market");
      EXPECT_FALSE(plan->ping_text) << "the venue's heartbeats are answered instead";
      ASSERT_EQ(plan->messages.size(), 1u);
      const std::string& sub = plan->messages[0];
      const std::string head = R"({"id":1,"method":"subscribe","nonce":)";
      ASSERT_TRUE(sub.starts_with(head)) << sub;
      const std::size_t comma = sub.find(',', head.size());
      const std::int64_t nonce = std::stoll(sub.substr(head.size(), comma - head.size()));
      EXPECT_GE(nonce, before);
      EXPECT_LE(nonce, after);
      EXPECT_EQ(sub.substr(comma), std::string(R"(,"params":{"channels":)") + c.channels + "}}");
    }
  }
}

TEST(CdcStream, HeartbeatsAreAnsweredWithTheirOwnId) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"id":42,"method":"public/heartbeat"})", R"({"id":42,"method":"public/respond-heartbeat"})"},
      {R"({"id":1587523073344,"method":"public/heartbeat","code":0})",
       R"({"id":1587523073344,"method":"public/respond-heartbeat"})"},
      {R"({"method":"public/heartbeat"})", R"({"id":null,"method":"public/respond-heartbeat"})"},
      {R"({"id":"h-7","method":"public/heartbeat"})", R"({"id":"h-7","method":"public/respond-heartbeat"})"},
  };
  for (const char* venue : kIds) {
    for (const auto& [frame, reply] : cases) {
      SCOPED_TRACE(frame);
      OrderBook book;
      EXPECT_EQ(play(venue, book, frame), std::optional<std::string>(reply));
    }
    OrderBook book;
    EXPECT_EQ(play(venue, book, R"({"id":42,"method":"public/heartbeatx"})"), std::nullopt);
    EXPECT_EQ(play(venue, book, R"({"id":1,"method":"subscribe","code":0})"), std::nullopt);
  }
}

TEST(CdcStream, AppliesSnapshotsDeltasAndTrades) {
  const BookStep steps[] = {
      {"snapshot, order counts ignored",
       push("book", R"([{"bids":[["100","1.5","2"],["99.5","3","1"]],"asks":[["101","2","1"],["102","1","4"]],"t":1700000000000,"u":7}])"),
       {{100, 1.5}, {99.5, 3}},
       {{101, 2}, {102, 1}}},
      {"delta: \"0\" removes, numbers and texts set",
       push("book.update",
            R"([{"update":{"bids":[["99.5","0","0"],[100.25,0.5,1]],"asks":[["101","2.5","2"]]},"t":1700000000001,"u":8,"pu":7}])"),
       {{100.25, 0.5}, {100, 1.5}},
       {{101, 2.5}, {102, 1}}},
      {"delta without asks keeps them", push("book.update", R"([{"update":{"bids":[["100","0.0"]]}}])"),
       {{100.25, 0.5}},
       {{101, 2.5}, {102, 1}}},
      {"update outside \"update\" is not read", push("book.update", R"([{"bids":[["90","1"]]}])"),
       {{100.25, 0.5}},
       {{101, 2.5}, {102, 1}}},
      {"other channels change nothing", push("ticker", R"([{"b":"1","k":"2","bs":"1","ks":"1"}])"),
       {{100.25, 0.5}},
       {{101, 2.5}, {102, 1}}},
      {"a channel that is no text", R"({"result":{"channel":5,"data":[{"bids":[]}]}})", {{100.25, 0.5}},
       {{101, 2.5}, {102, 1}}},
      {"empty data applies nothing", push("book", "[]"), {{100.25, 0.5}}, {{101, 2.5}, {102, 1}}},
      {"trades", push("trade", R"([{"d":"1","t":1699999999000,"p":"100.5","q":"0.25","s":"BUY","i":"BTC_USDT"},{"d":"2","t":"1699999999400","p":100.25,"q":"1","s":"SELL","i":"BTC_USDT"}])"),
       {{100.25, 0.5}},
       {{101, 2.5}, {102, 1}}},
      {"next snapshot replaces both sides", push("book", R"([{"bids":[["99","1"]],"asks":[["100","4"]]}])"),
       {{99, 1}},
       {{100, 4}}},
  };
  for (const char* venue : kIds) {
    OrderBook book;
    play_book_steps(venue, book, steps);
    EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1699999999000, 100.5, 0.25, true}, {1699999999400, 100.25, 1, false}}));
    EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999400) << "the lag of the last trade";
    EXPECT_FALSE(book.mark_price);
  }
}

TEST(CdcStream, DamagedFrames) {
  fuzz_frames("cdc_perp",
              {{push("book", R"([{"bids":[["100","1.5","2"]],"asks":[["101","2","1"]],"t":1700000000000}])")},
               {push("book.update", R"([{"update":{"bids":[["100","0","0"]],"asks":[["101.5","1","1"]]}}])")},
               {push("trade", R"([{"t":1700000000000,"p":"100.5","q":"0.25","s":"BUY"}])")},
               {R"({"id":42,"method":"public/heartbeat"})"}});
  // A trade whose price is no number is no print at all; one with a huge time
  // saturates.
  OrderBook book;
  (void)play("cdc_spot", book, push("trade", R"([{"t":1e300,"p":"abc","q":"1","s":"BUY"},{"t":1e300,"p":"1","q":"1","s":"BUY"}])"));
  ASSERT_EQ(book.trades.size(), 1u);
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(CdcStream, LiveFeedShowsTheBookAndAnswersHeartbeats) {
  for (const auto& [venue, symbol] : {std::pair{"cdc_perp", "BTCUSD-PERP"}, std::pair{"cdc_spot", "BTC_USDT"}}) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_cdc(m);
    LiveFeed feed(m, kCdcBases);
    feed.start(venue, symbol);
    EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
    ASSERT_TRUE(m.wait_for_received("/exchange/v1/market", 2, 5s));
    const std::vector<std::string> got = m.received_ws("/exchange/v1/market");
    EXPECT_THAT(got[0], testing::MatchesRegex(R"(\{"id":1,"method":"subscribe","nonce":[0-9]+,"params":\{"channels":\["book\.)" +
                                              std::string(symbol) + R"(\.50","trade\.)" + std::string(symbol) +
                                              R"("\]\}\})"));
    EXPECT_EQ(got[1], R"({"id":1700000000200,"method":"public/respond-heartbeat"})");
  }
}

}  // namespace
