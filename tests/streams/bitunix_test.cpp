#include "venues/streams/bitunix.h"

#include "streams/bitunix_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

// The seconds in a ping text "{prefix}N}"; -1 when it has another shape.
std::int64_t ping_seconds(const std::optional<std::string>& ping, std::string_view prefix) {
  if (!ping || !ping->starts_with(prefix) || !ping->ends_with("}")) return -1;
  std::string_view digits = std::string_view(*ping).substr(prefix.size());
  digits.remove_suffix(1);
  std::int64_t n = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() ? n : -1;
}

TEST(BitunixStream, FuturesPlanSubscribesBookAndTrades) {
  const std::int64_t before = now_ms() / 1000;
  Result<StreamPlan> plan = plan_of("bitunix_usdt", "BTCUSDT");
  const std::int64_t after = now_ms() / 1000;
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->url, "wss://fapi.bitunix.com/public/");
  EXPECT_EQ(plan->messages, (std::vector<std::string>{
                                R"({"args":[{"ch":"depth_book15","symbol":"BTCUSDT"},{"ch":"trade","symbol":"BTCUSDT"}],"op":"subscribe"})"}));
  // One fixed number of seconds, taken when the plan was made.
  const std::int64_t seconds = ping_seconds(plan->ping_text, R"({"op":"ping","ping":)");
  EXPECT_GE(seconds, before) << plan->ping_text.value_or("no ping");
  EXPECT_LE(seconds, after);
  EXPECT_EQ(plan->ping_secs, 20u);

  // A quote in a symbol stays inside its JSON text.
  Result<StreamPlan> odd = plan_of("bitunix_usdt", R"(BT"C)");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->messages.at(0),
            R"({"args":[{"ch":"depth_book15","symbol":"BT\"C"},{"ch":"trade","symbol":"BT\"C"}],"op":"subscribe"})");
}

TEST(BitunixStream, SpotPlanNamesThePairLowerCaseWithItsTick) {
  mock::MockVenue m;
  script_bitunix(m);
  feedtest::point({{"https://openapi.bitunix.com", m.http_base()}});

  const std::int64_t before = now_ms() / 1000;
  Result<StreamPlan> plan = plan_of("bitunix_spot", "BTCUSDT");
  const std::int64_t after = now_ms() / 1000;
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->url, "wss://api.bitunix.com/ws-tide-batch/?from=trad");
  EXPECT_EQ(plan->messages,
            (std::vector<std::string>{R"({"channel":"spot_btcusdt_depth_0.01,spot_deals_btcusdt","event":"sub"})"}));
  const std::int64_t seconds = ping_seconds(plan->ping_text, R"({"event":"ping","ping":)");
  EXPECT_GE(seconds, before) << plan->ping_text.value_or("no ping");
  EXPECT_LE(seconds, after);
  EXPECT_EQ(plan->ping_secs, 10u);

  // The pair is looked up by its exact symbol.
  for (const char* symbol : {"btcusdt", "BTC", "BTC_USDT"}) {
    Result<StreamPlan> missing = plan_of("bitunix_spot", symbol);
    ASSERT_FALSE(missing.ok()) << symbol;
    EXPECT_EQ(missing.error(), "unknown pair");
  }

  // A failed pair list is the plan's error.
  m.on("GET", "/api/spot/v1/common/coin_pair/list",
       mock::Reply{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"});
  Result<StreamPlan> failed = plan_of("bitunix_spot", "BTCUSDT");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("<html>bad gateway"));
}

const ReadCase kCases[] = {
    {"futures: every depth push replaces the whole book",
     "bitunix_usdt",
     {{R"({"ch":"depth_book15","symbol":"BTCUSDT","ts":1732178884994,"data":{"b":[["100","1.5"],["99.5","2"]],"a":[["101","1"],["101.5","3"]]}})"},
      {R"({"ch":"depth_book15","symbol":"BTCUSDT","ts":1732178885994,"data":{"b":[["100.5","1"],["100","0.5"]],"a":[["101","2"]]}})"}},
     {{100.5, 1}, {100, 0.5}},
     {{101, 2}},
     {},
     std::nullopt},
    {"futures: a depth push without asks empties them",
     "bitunix_usdt",
     {{R"({"ch":"depth_book15","symbol":"BTCUSDT","data":{"b":[["100","1"]],"a":[["101","1"]]}})"},
      {R"({"ch":"depth_book15","symbol":"BTCUSDT","data":{"b":[["99","2"]]}})"}},
     {{99, 2}},
     {},
     {},
     std::nullopt},
    {"futures: trades at the arrival time, a buy only when \"s\" is exactly buy, no lag",
     "bitunix_usdt",
     {{R"({"ch":"trade","symbol":"BTCUSDT","ts":1732178884994,"data":[{"t":"2024-11-21T08:48:04.994Z","p":"100.5","v":"0.25","s":"buy"},)"
      R"({"t":"2024-11-21T08:48:04.995Z","p":"100.4","v":"1","s":"sell"},{"p":100.3,"v":2,"s":"Buy"},{"p":"100.2"}]})"}},
     {},
     {},
     {{kNow, 100.5, 0.25, true}, {kNow, 100.4, 1, false}, {kNow, 100.3, 2, false}, {kNow, 100.2, 0, false}},
     std::nullopt},
    {"futures: a trade without a price is dropped",
     "bitunix_usdt",
     {{R"({"ch":"trade","data":[{"p":"x","v":"1","s":"buy"},{"v":"1"},{"p":"-1","v":"1"},{"p":"100","v":"1","s":"sell"}]})"}},
     {},
     {},
     {{kNow, 100, 1, false}},
     std::nullopt},
    {"futures: answers and other channels change nothing",
     "bitunix_usdt",
     {{R"({"ch":"depth_book15","data":{"b":[["100","1"]],"a":[["101","1"]]}})"},
      {R"({"op":"ping","pong":1732519687,"ping":1732519690})"},
      {R"({"op":"subscribe","code":0,"msg":"success"})"},
      {R"({"ch":"ticker","data":{"b":[["1","1"]],"a":[["2","2"]]}})"},
      {R"({"ch":"depth_books","data":{"b":[["1","1"]]}})"},
      {R"({"ch":"trade","data":{"p":"100","v":"1"}})"}},
     {{100, 1}},
     {{101, 1}},
     {},
     std::nullopt},
    {"spot: one item with depth and deals replaces the book, then pushes the deals oldest first",
     "bitunix_spot",
     {{R"({"market_items":[{"symbol":"btcusdt","depth":{"asks":[["101","1"],["102","2"]],"bids":[["100","2"],["99","4"]]},)"
      R"("deals":{"data":[{"ts":1699999999900,"price":"100.5","vol":"0.1","side":"buy"},{"ts":1699999999800,"price":"100.25","vol":"0.3","side":"sell"}]}}]})"}},
     {{100, 2}, {99, 4}},
     {{101, 1}, {102, 2}},
     {{1699999999800, 100.25, 0.3, false}, {1699999999900, 100.5, 0.1, true}},
     100},
    {"spot: deal times in seconds or as texts read as ms; a later depth replaces the book",
     "bitunix_spot",
     {{R"({"market_items":[{"depth":{"asks":[["101","1"]],"bids":[["100","2"]]}}]})"},
      {R"({"market_items":[{"deals":{"data":[{"ts":"1699999998000","price":100.5,"vol":1,"side":"BUY"},{"ts":1699999997,"price":"100","vol":"2","side":"buy"}]}},)"
      R"({"depth":{"asks":[["103","1"]],"bids":[]}}]})"}},
     {},
     {{103, 1}},
     {{1699999997000, 100, 2, true}, {1699999998000, 100.5, 1, false}},
     2000},
    {"spot: messages without market items, and items of other shapes, change nothing",
     "bitunix_spot",
     {{R"({"market_items":[{"depth":{"asks":[["101","1"]],"bids":[["100","2"]]}}]})"},
      {R"({"event":"sub","code":0,"channel":"spot_btcusdt_depth_0.01,spot_deals_btcusdt"})"},
      {R"({"event":"ping","pong":1732519687})"},
      {R"({"market_items":{"depth":{"asks":[],"bids":[]}}})"},
      {R"({"market_items":[{"depth":[["1","1"]]},{"deals":{"data":{"price":"1","vol":"1"}}},{"deals":[{"price":"1"}]},7]})"}},
     {{100, 2}},
     {{101, 1}},
     {},
     std::nullopt},
};

TEST(BitunixStream, BooksAndTradesFromWhatTheVenueSends) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(BitunixStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("bitunix_usdt",
              {{R"({"ch":"depth_book15","symbol":"BTCUSDT","ts":1732178884994,"data":{"b":[["100","1.5"],["99.5","2"]],"a":[["101","1"]]}})"},
               {R"({"ch":"trade","symbol":"BTCUSDT","ts":1732178884994,"data":[{"t":"2024-11-21T08:48:04.994Z","p":"100.5","v":"0.25","s":"buy"}]})"}});
  fuzz_frames("bitunix_spot",
              {{R"({"market_items":[{"symbol":"btcusdt","depth":{"asks":[["101","1"]],"bids":[["100","2"]]},)"
                R"("deals":{"data":[{"ts":1699999999900,"price":"100.5","vol":"0.1","side":"buy"},{"ts":1699999999800,"price":"100.25","vol":"0.3","side":"sell"}]}}]})"}});

  // Numbers at the edges of the range: saturated keys and times, no crash.
  OrderBook book;
  play("bitunix_spot", book,
       R"({"market_items":[{"depth":{"asks":[["1e300","1e308"]],"bids":[["-1e300","1"]]},)"
       R"("deals":{"data":[{"ts":1e300,"price":"1e300","vol":"1e308","side":"buy"},{"ts":"99999999999999999999999","price":1,"vol":1}]}}]})");
  EXPECT_EQ(book.asks.begin()->first, std::numeric_limits<std::int64_t>::max());
  ASSERT_EQ(book.trades.size(), 2u);
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(BitunixStream, LiveFeedsAgainstTheMock) {
  mock::MockVenue m;
  script_bitunix(m);
  {
    LiveFeed feed(m, kBitunixBases);
    feed.start("bitunix_usdt", "BTCUSDT");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
    EXPECT_EQ(m.received_ws("/public/"),
              (std::vector<std::string>{
                  R"({"args":[{"ch":"depth_book15","symbol":"BTCUSDT"},{"ch":"trade","symbol":"BTCUSDT"}],"op":"subscribe"})"}));
  }
  {
    LiveFeed feed(m, kBitunixBases);
    feed.start("bitunix_spot", "BTCUSDT");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
    EXPECT_EQ(m.received_ws("/ws-tide-batch/"),
              (std::vector<std::string>{R"({"channel":"spot_btcusdt_depth_0.01,spot_deals_btcusdt","event":"sub"})"}));
  }
}

}  // namespace
