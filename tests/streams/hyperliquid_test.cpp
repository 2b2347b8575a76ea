#include "venues/streams/hyperliquid.h"

#include "streams/hyperliquid_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

std::vector<std::string> hl_subscriptions(std::string_view quoted_coin) {
  std::string c(quoted_coin);
  return {R"({"method":"subscribe","subscription":{"coin":)" + c + R"(,"type":"l2Book"}})",
          R"({"method":"subscribe","subscription":{"coin":)" + c + R"(,"type":"trades"}})"};
}

TEST(HyperliquidStream, PerpetualPlanSubscribesTheCoin) {
  Result<StreamPlan> plan = plan_of("hyperliquid", "BTC");
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->url, "wss://api.hyperliquid.xyz/ws");
  EXPECT_EQ(plan->messages, hl_subscriptions(R"("BTC")"));
  EXPECT_EQ(plan->ping_text, R"({"method":"ping"})");
  EXPECT_EQ(plan->ping_secs, 50u);

  // A quote in a coin stays inside its JSON text.
  Result<StreamPlan> odd = plan_of("hyperliquid", R"(B"TC)");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->messages, hl_subscriptions(R"("B\"TC")"));
}

TEST(HyperliquidStream, SpotPlanSubscribesThePairId) {
  mock::MockVenue m;
  script_hyperliquid(m);
  feedtest::point({{"https://api.hyperliquid.xyz", m.http_base()}});

  const std::pair<const char*, const char*> found[] = {{"HYPE/USDC", R"("@107")"}, {"PURR/USDC", R"("PURR/USDC")"}};
  for (const auto& [symbol, coin] : found) {
    SCOPED_TRACE(symbol);
    Result<StreamPlan> plan = plan_of("hl_spot", symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->url, "wss://api.hyperliquid.xyz/ws");
    EXPECT_EQ(plan->messages, hl_subscriptions(coin));
    EXPECT_EQ(plan->ping_text, R"({"method":"ping"})");
    EXPECT_EQ(plan->ping_secs, 50u);
  }
  ASSERT_TRUE(m.wait_for_requests(2, 1s));
  EXPECT_EQ(m.requests().at(0).body, R"({"type":"spotMetaAndAssetCtxs"})");

  // Only the terminal symbol of a pair finds it: not the bare coin, not the id.
  for (const char* symbol : {"BTC", "HYPE", "@107", "hype/usdc"}) {
    Result<StreamPlan> missing = plan_of("hl_spot", symbol);
    ASSERT_FALSE(missing.ok()) << symbol;
    EXPECT_EQ(missing.error(), "unknown pair");
  }

  m.on("POST", "/info", mock::Reply{.status = 500, .body = "<html>oops</html>", .content_type = "text/html"});
  Result<StreamPlan> failed = plan_of("hl_spot", "HYPE/USDC");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("<html>oops"));
}

constexpr const char* kBook =
    R"({"channel":"l2Book","data":{"coin":"BTC","time":1699999999000,"levels":[)"
    R"([{"px":"100","sz":"1.5","n":3},{"px":"99","sz":"2","n":1}],[{"px":"101","sz":"1","n":2},{"px":"102","sz":"4","n":1}]]}})";

const ReadCase kCases[] = {
    {"every book message replaces the whole book and sets no lag",
     "hyperliquid",
     {{kBook},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1699999999500,"levels":[[{"px":"100.5","sz":"2","n":1}],[{"px":101,"sz":0.5,"n":1}]]}})"}},
     {{100.5, 2}},
     {{101, 0.5}},
     {},
     std::nullopt},
    {"levels holding one side replace the bids and empty the asks",
     "hyperliquid",
     {{kBook},
      {R"({"channel":"l2Book","data":{"coin":"BTC","levels":[[{"px":"98","sz":"1","n":1}]]}})"}},
     {{98, 1}},
     {},
     {},
     std::nullopt},
    {"missing levels empty both sides",
     "hyperliquid",
     {{kBook},
      {R"({"channel":"l2Book","data":{"coin":"BTC","time":1699999999000}})"}},
     {},
     {},
     {},
     std::nullopt},
    {"trades: \"B\" buys, \"A\" and \"b\" sell; the lag comes from the last one",
     "hyperliquid",
     {{R"({"channel":"trades","data":[{"coin":"BTC","side":"B","px":"100.5","sz":"0.1","time":1699999999000,"hash":"0x1","tid":1},)"
      R"({"coin":"BTC","side":"A","px":"100.25","sz":"2","time":1699999999100,"tid":2},{"coin":"BTC","side":"b","px":100,"sz":3,"time":"1699999999250","tid":3}]})"}},
     {},
     {},
     {{1699999999000, 100.5, 0.1, true}, {1699999999100, 100.25, 2, false}, {1699999999250, 100, 3, false}},
     750},
    {"a trade without a price is dropped, its time still counts for the lag",
     "hyperliquid",
     {{R"({"channel":"trades","data":[{"side":"B","px":"100","sz":"1","time":1699999999000},{"side":"B","sz":"1","time":1699999999900}]})"}},
     {},
     {},
     {{1699999999000, 100, 1, true}},
     100},
    {"answers and channels of other names change nothing",
     "hyperliquid",
     {{kBook},
      {R"({"channel":"pong"})"},
      {R"({"channel":"subscriptionResponse","data":{"method":"subscribe","subscription":{"type":"l2Book","coin":"BTC"}}})"},
      {R"({"channel":"l2book","data":{"levels":[[],[]]}})"},
      {R"({"channel":"candle","data":{"levels":[[],[]]}})"},
      {R"({"channel":"l2Books","data":{"levels":[[],[]]}})"},
      {R"({"channel":["l2Book"],"data":{"levels":[[],[]]}})"},
      {R"({"channel":"trades","data":{"px":"1","sz":"1","time":1}})"}},
     {{100, 1.5}, {99, 2}},
     {{101, 1}, {102, 4}},
     {},
     std::nullopt},
    {"spot reads exactly as the perpetuals",
     "hl_spot",
     {{kBook},
      {R"({"channel":"trades","data":[{"coin":"@107","side":"A","px":"100.5","sz":"0.1","time":1699999999000,"tid":9}]})"}},
     {{100, 1.5}, {99, 2}},
     {{101, 1}, {102, 4}},
     {{1699999999000, 100.5, 0.1, false}},
     1000},
};

TEST(HyperliquidStream, BooksAndTradesFromWhatTheVenueSends) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(HyperliquidStream, DamagedFramesNeverBreakTheBook) {
  for (const char* venue : {"hyperliquid", "hl_spot"}) {
    SCOPED_TRACE(venue);
    fuzz_frames(venue, {{kBook},
                        {R"({"channel":"trades","data":[{"coin":"BTC","side":"B","px":"100.5","sz":"0.1","time":1699999999000,"tid":1}]})"}});
  }
  // Times at the edges of the range saturate.
  OrderBook book;
  play("hyperliquid", book,
       R"({"channel":"trades","data":[{"side":"B","px":"1e300","sz":"1e308","time":1e300},{"side":"A","px":1,"sz":1,"time":18446744073709551615}]})");
  ASSERT_EQ(book.trades.size(), 2u);
  EXPECT_EQ(book.trades.front().exchange_ms, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(HyperliquidStream, LiveFeedsAgainstTheMock) {
  mock::MockVenue m;
  script_hyperliquid(m);
  {
    LiveFeed feed(m, kHyperliquidBases);
    feed.start("hyperliquid", "BTC");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
    EXPECT_EQ(m.received_ws("/ws"), hl_subscriptions(R"("BTC")"));
  }
  {
    LiveFeed feed(m, kHyperliquidBases);
    feed.start("hl_spot", "HYPE/USDC");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
    std::vector<std::string> want = hl_subscriptions(R"("BTC")");
    for (std::string& s : hl_subscriptions(R"("@107")")) want.push_back(std::move(s));
    EXPECT_EQ(m.received_ws("/ws"), want);
  }
  // A pair the venue does not list: the feed reports it and tries again.
  {
    LiveFeed feed(m, kHyperliquidBases);
    feed.start("hl_spot", "BTC");
    ASSERT_TRUE(feed.lines.wait_for(2, 2s));
    EXPECT_EQ(feed.lines.all().at(0), "hl_spot feed BTC: unknown pair");
  }
}

}  // namespace
