#include "venues/streams/upbit_bithumb.h"

#include "shell/time.h"
#include "streams/stream_test_support.h"
#include "streams/upbit_bithumb_mock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace streamtest;

TEST(UpbitBithumbStream, Plans) {
  EXPECT_EQ(upbit_subscribe_text("KRW-BTC", 1700000000123),
            R"([{"ticket":"t1700000000123"},{"codes":["KRW-BTC"],"type":"orderbook"},{"codes":["KRW-BTC"],"type":"trade"}])");

  const std::int64_t before = now_ms();
  Result<StreamPlan> upbit = plan_of("upbit_krw", "KRW-ETH");
  const std::int64_t after = now_ms();
  ASSERT_TRUE(upbit.ok()) << upbit.error();
  EXPECT_EQ(upbit->url, "wss://api.upbit.com/websocket/v1");
  ASSERT_EQ(upbit->messages.size(), 1u);
  const std::string ticket(parse(upbit->messages[0]).at(0).at("ticket").as_string());
  ASSERT_EQ(ticket.substr(0, 1), "t");
  const std::int64_t at = std::stoll(ticket.substr(1));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_EQ(upbit->messages[0], upbit_subscribe_text("KRW-ETH", at));
  EXPECT_EQ(upbit->ping_text, "PING");
  EXPECT_EQ(upbit->ping_secs, 60u);

  Result<StreamPlan> bithumb = plan_of("bithumb_krw", "BTC_KRW");
  ASSERT_TRUE(bithumb.ok()) << bithumb.error();
  EXPECT_EQ(bithumb->url, "wss://pubwss.bithumb.com/pub/ws");
  EXPECT_EQ(bithumb->messages, (std::vector<std::string>{
                                   R"({"symbols":["BTC_KRW"],"type":"orderbookdepth"})",
                                   R"({"symbols":["BTC_KRW"],"type":"transaction"})",
                                   "__snapshot__https://api.bithumb.com/public/orderbook/BTC_KRW?count=30",
                               }));
  EXPECT_EQ(bithumb->ping_text, std::nullopt);

  // The symbol is one path segment of the snapshot URL, whatever it holds.
  Result<StreamPlan> odd = plan_of("bithumb_krw", "A/B?x#\"");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->messages.at(0), R"({"symbols":["A/B?x#\""],"type":"orderbookdepth"})");
  EXPECT_EQ(odd->messages.at(2), "__snapshot__https://api.bithumb.com/public/orderbook/A%2FB%3Fx%23%22?count=30");
}

constexpr const char* kUpbitBook =
    R"({"type":"orderbook","code":"KRW-BTC","timestamp":1699999999900,"total_ask_size":3.5,"total_bid_size":4.5,"orderbook_units":[{"ask_price":101.0,"bid_price":100.0,"ask_size":1.5,"bid_size":2.5},{"ask_price":102.0,"bid_price":99.0,"ask_size":2.0,"bid_size":0},{"ask_price":103.0,"bid_price":98.0,"ask_size":"0.25","bid_size":"4"}],"stream_type":"SNAPSHOT","level":0})";
constexpr const char* kBithumbSnapshot =
    R"({"status":"0000","data":{"timestamp":"1699999999000","order_currency":"BTC","payment_currency":"KRW","bids":[{"quantity":"2.5","price":"100"},{"quantity":"1","price":"99.5"}],"asks":[{"quantity":"1.5","price":"101"},{"quantity":"4","price":"102"}]}})";

// Steps marked `snapshot` are REST bodies, handed over as the runner does.
const ReadCase kCases[] = {
    {"upbit: every order book push replaces both sides; an empty half is no level",
     "upbit_krw",
     {{R"({"type":"orderbook","code":"KRW-BTC","timestamp":1,"orderbook_units":[{"ask_price":90,"bid_price":80,"ask_size":1,"bid_size":1}]})"},
      {kUpbitBook},
      {R"({"status":"UP"})"},
      {R"({"error":{"name":"INVALID_AUTH","message":"..."}})"}},
     {{100, 2.5}, {98, 4}},
     {{101, 1.5}, {102, 2}, {103, 0.25}},
     {},
     100},
    {"upbit trades: BID is a taker buy, trade time from trade_timestamp",
     "upbit_krw",
     {{kUpbitBook},
      {R"({"type":"trade","code":"KRW-BTC","timestamp":1699999999950,"trade_date":"2023-11-14","trade_time":"22:13:19","trade_timestamp":1699999999940,"trade_price":100.5,"trade_volume":0.01,"ask_bid":"BID","prev_closing_price":99.0,"change":"RISE","change_price":1.5,"sequential_id":1699999999940000,"stream_type":"REALTIME"})"},
      {R"({"type":"trade","code":"KRW-BTC","timestamp":1699999999990,"trade_timestamp":1699999999980,"trade_price":"100","trade_volume":"0.5","ask_bid":"ASK","stream_type":"REALTIME"})"}},
     {{100, 2.5}, {98, 4}},
     {{101, 1.5}, {102, 2}, {103, 0.25}},
     {{1699999999940, 100.5, 0.01, true}, {1699999999980, 100, 0.5, false}},
     10},
    {"bithumb: the REST snapshot, then changed levels; 0 removes",
     "bithumb_krw",
     {{kBithumbSnapshot, true},
      {R"({"status":"0000","resmsg":"Filter Registered Successfully"})"},
      {R"({"type":"orderbookdepth","content":{"list":[{"symbol":"BTC_KRW","orderType":"bid","price":"99.5","quantity":"0","total":"0"},{"symbol":"BTC_KRW","orderType":"ask","price":"102","quantity":"3.5","total":"2"},{"symbol":"BTC_KRW","orderType":"bid","price":"100.25","quantity":"0.5","total":"1"},{"symbol":"BTC_KRW","orderType":"buy","price":"100.5","quantity":"9","total":"1"}],"datetime":"1699999999800000"}})"}},
     {{100.25, 0.5}, {100, 2.5}},
     {{101, 1.5}, {102, 3.5}},
     {},
     200},
    {"bithumb: an error body is no snapshot; a later snapshot replaces the book",
     "bithumb_krw",
     {{kBithumbSnapshot, true},
      {R"({"status":"5500","message":"Invalid Parameter"})", true},
      {R"({"status":"0000","data":{"timestamp":1699999999600,"bids":[{"quantity":"1","price":"90"}],"asks":[]}})", true}},
     {{90, 1}},
     {},
     {},
     400},
    {"bithumb trades: Korean local time, buySellGb 2 is a taker buy",
     "bithumb_krw",
     {{R"({"type":"transaction","content":{"list":[{"symbol":"BTC_KRW","buySellGb":"2","contPrice":"100.5","contQty":"0.01","contAmt":"1.005","contDtm":"2023-11-15 07:13:19.250000","updn":"up"},{"symbol":"BTC_KRW","buySellGb":"1","contPrice":"100","contQty":"0.2","contAmt":"20","contDtm":"2023-11-15 07:13:19.750123","updn":"dn"}]}})"}},
     {},
     {},
     {{1699999999250, 100.5, 0.01, true}, {1699999999750, 100, 0.2, false}},
     250},
    {"bithumb: a trade without a readable date takes the arrival time",
     "bithumb_krw",
     {{R"({"type":"transaction","content":{"list":[{"symbol":"BTC_KRW","buySellGb":2,"contPrice":"100.5","contQty":"1","contDtm":"yesterday"},{"symbol":"BTC_KRW","buySellGb":"1","contPrice":"100","contQty":"2","contDtm":"-inf"},{"symbol":"BTC_KRW","buySellGb":"1","contPrice":"99","contQty":"3"}]}})"}},
     {},
     {},
     {{kNow, 100.5, 1, true}, {kNow, 100, 2, false}, {kNow, 99, 3, false}},
     std::nullopt},
};

TEST(UpbitBithumbStream, AppliesBooksAndTrades) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(UpbitBithumbStream, DamagedFramesNeverCrash) {
  fuzz_frames("upbit_krw",
              {{kUpbitBook},
               {R"({"type":"trade","code":"KRW-BTC","timestamp":1699999999950,"trade_timestamp":1699999999940,"trade_price":100.5,"trade_volume":0.01,"ask_bid":"BID"})"}});
  fuzz_frames("bithumb_krw",
              {{kBithumbSnapshot, true},
               {R"({"type":"orderbookdepth","content":{"list":[{"symbol":"BTC_KRW","orderType":"bid","price":"99.5","quantity":"0","total":"0"},{"symbol":"BTC_KRW","orderType":"ask","price":"102","quantity":"3.5"}],"datetime":"1699999999800000"}})"},
               {R"({"type":"transaction","content":{"list":[{"symbol":"BTC_KRW","buySellGb":"2","contPrice":"100.5","contQty":"0.01","contDtm":"2023-11-15 07:13:19.250000"}]}})"}});

  // Wrong types and huge numbers.
  OrderBook book;
  play("upbit_krw", book, R"({"type":"orderbook","orderbook_units":[{"ask_price":"nan","bid_price":1e300,"ask_size":1,"bid_size":1e308},5,null]})");
  play("upbit_krw", book, R"({"type":"trade","trade_price":"inf","trade_volume":1,"trade_timestamp":-1e300})");
  play("bithumb_krw", book, R"({"type":"orderbookdepth","content":{"list":{"orderType":"ask","price":"1","quantity":"1"}}})");
  play("bithumb_krw", book, R"({"type":"transaction","content":"list"})");
  play_snapshot("bithumb_krw", book, R"([1,2,3])");
  EXPECT_EQ(book.bids.size(), 1u) << "a saturated price is still one level";
  EXPECT_TRUE(book.asks.empty());
  EXPECT_TRUE(book.trades.empty());
}

TEST(UpbitBithumbStream, LiveFeedsAgainstTheMock) {
  mock::MockVenue m;
  script_upbit_bithumb(m);
  {
    LiveFeed feed(m, kUpbitBithumbBases);
    feed.start("upbit_krw", "KRW-BTC");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
    std::vector<std::string> got = m.received_ws("/websocket/v1");
    ASSERT_EQ(got.size(), 1u);
    const std::string ticket(parse(got[0]).at(0).at("ticket").as_string());
    EXPECT_EQ(got[0], upbit_subscribe_text("KRW-BTC", std::stoll(ticket.substr(1))));
  }
  {
    LiveFeed feed(m, kUpbitBithumbBases);
    feed.start("bithumb_krw", "BTC_KRW");
    EXPECT_TRUE(feed.book_eventually([](const OrderBook& b) {
      // The snapshot's 99.5 bid was removed by the push after it; 102 changed.
      return shows_probe_book(b) && b.bids.size() == 1 && b.asks.size() == 2 && b.asks.rbegin()->second == 3.5;
    })) << testing::PrintToString(feed.lines.all());
    ASSERT_TRUE(m.wait_for_received("/pub/ws", 2, 2s));
    EXPECT_EQ(m.received_ws("/pub/ws"), (std::vector<std::string>{R"({"symbols":["BTC_KRW"],"type":"orderbookdepth"})",
                                                                   R"({"symbols":["BTC_KRW"],"type":"transaction"})"}));
    bool fetched = false;
    for (const mock::Request& r : m.requests())
      fetched = fetched || (r.method == "GET" && r.path == "/public/orderbook/BTC_KRW" && r.query == "count=30");
    EXPECT_TRUE(fetched);
  }
}

}  // namespace
