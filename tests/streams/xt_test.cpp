#include "streams/stream_test_support.h"
#include "streams/xt_mock.h"

#include <gtest/gtest.h>

namespace {

using namespace streamtest;

TEST(XtStream, PlansSubscribeDepthAndTradesWithTextPing) {
  const PlanCase cases[] = {
      {"xt_spot", "btc_usdt", "wss://stream.xt.com/public",
       {R"({"id":"1","method":"subscribe","params":["depth@btc_usdt,50","trade@btc_usdt"]})"}, "ping", 20},
      {"xt_usdt", "btc_usdt", "wss://fstream.xt.com/ws/market",
       {R"({"id":"1","method":"subscribe","params":["depth@btc_usdt,50","trade@btc_usdt"]})"}, "ping", 20},
      // A symbol from a damaged layout stays inside its JSON text.
      {"xt_usdt", R"(a"b)", "wss://fstream.xt.com/ws/market",
       {R"({"id":"1","method":"subscribe","params":["depth@a\"b,50","trade@a\"b"]})"}, "ping", 20},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

TEST(XtStream, DepthReplacesBookAndTradesReadEachMarketsSide) {
  const char* depth =
      R"({"topic":"depth","event":"depth@btc_usdt,50","data":{"s":"btc_usdt","i":12345,"t":1699999999000,)"
      R"("a":[["101","2"],["102","1"]],"b":[["100","3"],["99.5","4"]]}})";
  const ReadCase cases[] = {
      {"a depth push is the whole book and carries no lag",
       "xt_spot",
       {depth,
        R"({"topic":"depth","event":"depth@btc_usdt,50","data":{"s":"btc_usdt","i":12346,"t":1699999999500,)"
        R"("a":[],"b":[["99","1"]]}})"},
       {{99, 1}},
       {},
       {},
       std::nullopt},
      {"spot: b is the buyer-is-maker flag; without a boolean it is a buy",
       "xt_spot",
       {depth,
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","i":1,"t":1699999999100,"p":"100.5","q":"0.2","b":false}})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","i":2,"t":1699999999200,"p":"100","q":"0.3","b":true}})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","i":3,"t":1699999999300,"p":"101","q":"0.4"}})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","i":4,"t":"1699999999400","p":101,"q":0.5,"b":"true"}})"},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {102, 1}},
       {{1699999999100, 100.5, 0.2, true},
        {1699999999200, 100, 0.3, false},
        {1699999999300, 101, 0.4, true},
        {1699999999400, 101, 0.5, true}},
       kNow - 1699999999400},
      {"futures: the quantity is a, only m BID is a buy",
       "xt_usdt",
       {depth,
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","p":"100.5","a":"9","m":"BID","t":1699999999100}})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","p":"100","a":"7","m":"ASK","t":1699999999200}})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","p":"100","a":"5","m":"bid","q":"1","t":1699999999300}})"},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {102, 1}},
       {{1699999999100, 100.5, 9, true}, {1699999999200, 100, 7, false}, {1699999999300, 100, 5, false}},
       kNow - 1699999999300},
      {"acknowledgements, other topics and a trade at no price change nothing",
       "xt_usdt",
       {depth, R"({"id":"1","code":0,"msg":"success"})",
        R"({"topic":"ticker","event":"ticker@btc_usdt","data":{"s":"btc_usdt","a":[["1","1"]]}})",
        R"({"topic":"depth","data":[["1","1"]]})",
        R"({"topic":"trade","event":"trade@btc_usdt","data":{"s":"btc_usdt","p":"0","a":"9","m":"BID","t":1699999999100}})"},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {102, 1}},
       {},
       kNow - 1699999999100},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(XtStream, DamagedFramesNeverCrash) {
  for (const char* venue : {"xt_spot", "xt_usdt"}) {
    SCOPED_TRACE(venue);
    fuzz_frames(venue,
                {{R"({"topic":"depth","event":"depth@btc_usdt,50","data":{"s":"btc_usdt","i":1,"t":1699999999000,)"
                  R"("a":[["101","2"],["102","1"]],"b":[["100","3"],["99.5","4"]]}})"},
                 {R"({"topic":"trade","data":{"s":"btc_usdt","t":1699999999100,"p":"100.5","q":"0.2","a":"3",)"
                  R"("b":false,"m":"BID"}})"},
                 {R"({"topic":"trade","data":{"t":1e300,"p":"1e300","q":"1e308","a":"-1e308","b":true}})"}});
  }
}

TEST(XtStream, LiveFeedsShowTheMockBookAndTrade) {
  for (const char* venue : {"xt_spot", "xt_usdt"}) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_xt(m);
    LiveFeed feed(m, kXtBases);
    feed.start_with_plan_second(venue, "btc_usdt", 10ms);  // the 20 s ping comes after 200 ms
    EXPECT_TRUE(feed.book_eventually(shows_probe_book));
    const std::string path = std::string_view(venue) == "xt_spot" ? "/public" : "/ws/market";
    ASSERT_TRUE(m.wait_for_received(path, 2, 2s));
    std::vector<std::string> sent = m.received_ws(path);
    EXPECT_EQ(sent[0], R"({"id":"1","method":"subscribe","params":["depth@btc_usdt,50","trade@btc_usdt"]})");
    EXPECT_EQ(sent[1], "ping");
    EXPECT_TRUE(feed.lines.all().empty());
  }
}

}  // namespace
