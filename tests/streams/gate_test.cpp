#include "venues/streams/gate.h"

#include "shell/time.h"
#include "streams/gate_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace streamtest;

TEST(GateStream, PlansCarryOneTimeInEveryText) {
  StreamPlan usdt = gate_stream_plan("gate_usdt", "BTC_USDT", 1700000000);
  EXPECT_EQ(usdt.url, "wss://fx-ws.gateio.ws/v4/ws/usdt");
  EXPECT_EQ(usdt.messages,
            (std::vector<std::string>{
                R"({"channel":"futures.order_book","event":"subscribe","payload":["BTC_USDT","100","0"],"time":1700000000})",
                R"({"channel":"futures.trades","event":"subscribe","payload":["BTC_USDT"],"time":1700000000})"}));
  EXPECT_EQ(usdt.ping_text, R"({"channel":"futures.ping","time":1700000000})");
  EXPECT_EQ(usdt.ping_secs, 20u);

  StreamPlan spot = gate_stream_plan("gate_spot", "BTC_USDT", 1700000000);
  EXPECT_EQ(spot.url, "wss://api.gateio.ws/ws/v4/");
  EXPECT_EQ(spot.messages,
            (std::vector<std::string>{
                R"({"channel":"spot.order_book","event":"subscribe","payload":["BTC_USDT","100","100ms"],"time":1700000000})",
                R"({"channel":"spot.trades","event":"subscribe","payload":["BTC_USDT"],"time":1700000000})"}));
  EXPECT_EQ(spot.ping_text, R"({"channel":"spot.ping","time":1700000000})");
  EXPECT_EQ(spot.ping_secs, 20u);

  // The prepared plan takes the time once, in whole seconds.
  for (const char* venue : {"gate_usdt", "gate_spot"}) {
    SCOPED_TRACE(venue);
    const std::int64_t before = now_ms() / 1000;
    Result<StreamPlan> plan = plan_of(venue, "ETH_USDT");
    const std::int64_t after = now_ms() / 1000;
    ASSERT_TRUE(plan.ok()) << plan.error();
    const std::int64_t t = parse(plan->messages.at(0)).at("time").as_int64();
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    StreamPlan want = gate_stream_plan(venue, "ETH_USDT", t);
    EXPECT_EQ(plan->url, want.url);
    EXPECT_EQ(plan->messages, want.messages);
    EXPECT_EQ(plan->ping_text, want.ping_text);
    EXPECT_EQ(plan->ping_secs, want.ping_secs);
  }
}

constexpr const char* kFuturesAll =
    R"({"channel":"futures.order_book","event":"all","time":1700000000,"time_ms":1700000000123,"result":{"t":1700000000123,"contract":"BTC_USDT","id":93973511,"asks":[{"p":"101","s":2245},{"p":"101.5","s":10},{"p":"102","s":0}],"bids":[{"p":"100","s":1200},{"p":"99.5","s":7}]}})";

// Gate is never answered: no step has a reply.
const ReadCase kCases[] = {
    {"futures \"all\" replaces the book; an empty level is dropped",
     "gate_usdt",
     {R"({"channel":"futures.order_book","event":"all","result":{"contract":"BTC_USDT","asks":[{"p":"90","s":1}],"bids":[{"p":"80","s":1}]}})",
      kFuturesAll},
     {{100, 1200}, {99.5, 7}},
     {{101, 2245}, {101.5, 10}},
     {},
     std::nullopt},
    {"futures change lists: signed sizes by side, 0 removes, a price may change sides",
     "gate_usdt",
     {kFuturesAll,
      R"({"channel":"futures.order_book","event":"update","time":1700000001,"time_ms":1700000001123,"result":[{"p":"99.5","s":0,"contract":"BTC_USDT","id":93973512},{"p":"101.5","s":-30,"contract":"BTC_USDT","id":93973513},{"p":"100.25","s":5,"contract":"BTC_USDT","id":93973514}]})",
      R"({"channel":"futures.order_book","event":"update","result":[{"p":"101","s":40,"contract":"BTC_USDT","id":93973515}]})"},
     {{101, 40}, {100.25, 5}, {100, 1200}},
     {{101.5, 30}},
     {},
     std::nullopt},
    {"futures subscription answers and pongs change nothing",
     "gate_usdt",
     {kFuturesAll,
      R"({"time":1700000000,"time_ms":1700000000001,"channel":"futures.order_book","event":"subscribe","error":null,"result":{"status":"success"}})",
      R"({"time":1700000003,"channel":"futures.pong","event":"","result":null})",
      R"({"time":1700000003,"channel":"futures.trades","event":"subscribe","error":null,"result":{"status":"success"}})"},
     {{100, 1200}, {99.5, 7}},
     {{101, 2245}, {101.5, 10}},
     {},
     std::nullopt},
    {"futures trades: the sign of the size is the side",
     "gate_usdt",
     {R"({"channel":"futures.trades","event":"update","time":1699999999,"result":[{"size":-3,"id":27753479,"create_time":1699999999,"create_time_ms":1699999999100,"price":"100.5","contract":"BTC_USDT"},{"size":0,"id":27753480,"create_time_ms":1699999999200,"price":"100.25","contract":"BTC_USDT"}]})",
      R"({"channel":"futures.trades","event":"update","result":{"size":"2","id":27753481,"create_time_ms":"1699999999700","price":100.75,"contract":"BTC_USDT"}})"},
     {},
     {},
     {{1699999999100, 100.5, 3, false}, {1699999999200, 100.25, 0, false}, {1699999999700, 100.75, 2, true}},
     300},
    {"spot \"update\" replaces the whole book",
     "gate_spot",
     {R"({"time":1700000000,"channel":"spot.order_book","event":"update","result":{"t":1700000000199,"lastUpdateId":48791820,"s":"BTC_USDT","bids":[["90","1"]],"asks":[["95","1"],["96","2"]]}})",
      R"({"time":1700000000,"time_ms":1700000000200,"channel":"spot.order_book","event":"update","result":{"t":1700000000199,"lastUpdateId":48791821,"s":"BTC_USDT","bids":[["100","0.5"],["99.5","1.25"]],"asks":[["101","0.75"]]}})"},
     {{100, 0.5}, {99.5, 1.25}},
     {{101, 0.75}},
     {},
     std::nullopt},
    {"spot trades: amount and side; one trade sent as an object",
     "gate_spot",
     {R"({"time":1700000002,"channel":"spot.trades","event":"update","result":{"id":309143071,"create_time":1699999999,"create_time_ms":"1699999999250.4578","side":"sell","currency_pair":"BTC_USDT","amount":"16.47","price":"0.4705"}})",
      R"({"time":1700000002,"channel":"spot.trades","event":"update","result":[{"id":309143072,"create_time_ms":1699999999900,"side":"buy","amount":"0.25","price":"100.5"},{"id":309143073,"create_time_ms":1699999999950,"side":"BUY","amount":0.5,"price":"0"}]})",
      R"({"time":1700000003,"channel":"spot.pong","event":"","result":null})"},
     {},
     {},
     {{1699999999250, 0.4705, 16.47, false}, {1699999999900, 100.5, 0.25, true}},
     50},
    {"spot: a side that is not a list is empty after a book push",
     "gate_spot",
     {R"({"channel":"spot.order_book","event":"update","result":{"bids":[["100","1"]],"asks":[["101","1"]]}})",
      R"({"channel":"spot.order_book","event":"update","result":{"bids":{"100":"1"},"asks":[["101.5","2"]]}})"},
     {},
     {{101.5, 2}},
     {},
     std::nullopt},
};

TEST(GateStream, AppliesBooksAndTrades) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(GateStream, DamagedFramesNeverCrash) {
  fuzz_frames("gate_usdt",
              {{kFuturesAll},
               {R"({"channel":"futures.order_book","event":"update","result":[{"p":"99.5","s":0,"contract":"BTC_USDT","id":93973512},{"p":"101.5","s":-30,"contract":"BTC_USDT","id":1}]})"},
               {R"({"channel":"futures.trades","event":"update","result":[{"size":-3,"id":27753479,"create_time_ms":1699999999100,"price":"100.5","contract":"BTC_USDT"}]})"}});
  fuzz_frames("gate_spot",
              {{R"({"channel":"spot.order_book","event":"update","result":{"t":1700000000199,"s":"BTC_USDT","bids":[["100","0.5"]],"asks":[["101","0.75"]]}})"},
               {R"({"channel":"spot.trades","event":"update","result":{"id":309143071,"create_time_ms":"1699999999250.4578","side":"sell","amount":"16.47","price":"0.4705"}})"}});

  // Wrong types and huge numbers.
  OrderBook book;
  play("gate_usdt", book, R"({"channel":"futures.order_book","event":"update","result":[{"p":"nan","s":1},{"p":"1e300","s":-1e308},{"p":"5","s":"nan"},7,null]})");
  play("gate_usdt", book, R"({"channel":"futures.trades","event":"update","result":[{"size":1e308,"create_time_ms":1e300,"price":"inf"},"x",null]})");
  play("gate_spot", book, R"({"channel":5,"event":"update","result":{"bids":[["1","1"]]}})");
  play("gate_spot", book, R"({"channel":"spot.trades","event":"update","result":null})");
  EXPECT_TRUE(book.bids.empty());
  EXPECT_EQ(asks_of(book).size(), 1u) << "a saturated price is still one level";
  EXPECT_TRUE(book.trades.empty());
}

TEST(GateStream, LiveFeedsAgainstTheMock) {
  mock::MockVenue m;
  script_gate(m);
  for (const char* venue : {"gate_usdt", "gate_spot"}) {
    SCOPED_TRACE(venue);
    const std::string path = std::string(venue) == "gate_usdt" ? "/v4/ws/usdt" : "/ws/v4/";
    LiveFeed feed(m, kGateBases);
    feed.start(venue, "BTC_USDT");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
    ASSERT_TRUE(m.wait_for_received(path, 2, 2s));
    std::vector<std::string> got = m.received_ws(path);
    ASSERT_EQ(got.size(), 2u);
    const std::int64_t t = parse(got[0]).at("time").as_int64();
    EXPECT_EQ(got, gate_stream_plan(venue, "BTC_USDT", t).messages);
  }
}

}  // namespace
