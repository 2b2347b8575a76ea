// WEEX and CoinW: WEEX's snapshot-or-delta depth and its pong, CoinW's pair
// code look-up, its JSON-in-a-text spot pushes with their crossing clean-up,
// and a feed of each id against the mock.
#include "venues/streams/weex_coinw.h"

#include "streams/stream_test_support.h"
#include "streams/weex_coinw_mock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;
using testing::HasSubstr;

constexpr std::string_view kWeexSub = R"({"id":1,"method":"SUBSCRIBE","params":["BTCUSDT@depth200","BTCUSDT@trade"]})";
constexpr std::string_view kWeexPong = R"({"id":1,"method":"PONG"})";

TEST(WeexCoinwStream, PlansSubscribeByteExact) {
  const PlanCase cases[] = {
      {"weex_spot", "BTCUSDT", "wss://ws-spot.weex.com/v3/ws/public", {std::string(kWeexSub)}, std::nullopt, 0},
      {"weex_usdt", "BTCUSDT", "wss://ws-contract.weex.com/v3/ws/public",
       {std::string(kWeexSub),
        "__snapshot__https://api-contract.weex.com/capi/v3/market/depth?symbol=BTCUSDT&limit=200"},
       std::nullopt, 0},
      {"coinw_usdt", "BTC", "wss://ws.futurescw.com/perpum",
       {R"({"event":"sub","params":{"biz":"futures","pairCode":"BTC","type":"depth"}})",
        R"({"event":"sub","params":{"biz":"futures","pairCode":"BTC","type":"fills"}})"},
       R"({"event":"ping"})", 20},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

// The spot socket names the pair by returnTicker's id; a symbol the list
// lacks, or a list that is no JSON, fails the plan.
TEST(WeexCoinwStream, CoinwSpotPlanLooksUpThePairCode) {
  mock::MockVenue m;
  script_weex_coinw(m);
  LiveFeed points(m, kWeexCoinwBases);
  check_plan_case({"coinw_spot", "BTC_USDT", "wss://ws.futurescw.com",
                   {R"({"event":"sub","params":{"biz":"exchange","pairCode":"78","type":"depth"}})",
                    R"({"event":"sub","params":{"biz":"exchange","pairCode":"78","type":"fills"}})",
                    "__snapshot__https://api.coinw.com/api/v1/public?command=returnOrderBook&symbol=BTC_USDT&size=20"},
                   R"({"event":"ping"})", 20});
  EXPECT_EQ(m.requests().at(0).target, "/api/v1/public?command=returnTicker");

  Result<StreamPlan> unknown = plan_of("coinw_spot", "DOGE_USDT");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown pair");

  // A code sent as a text is used as it is; an id of another type is none.
  m.on("GET", "/api/v1/public",
       mock::Reply{.body = R"({"data":{"BTC_USDT":{"id":"78"},"ETH_USDT":{"id":-1},"X_Y":{"id":[1]}}})"});
  Result<StreamPlan> text_code = plan_of("coinw_spot", "BTC_USDT");
  ASSERT_TRUE(text_code.ok()) << text_code.error();
  EXPECT_THAT(text_code->messages.at(0), HasSubstr(R"("pairCode":"78")"));
  for (const char* symbol : {"ETH_USDT", "X_Y"}) {
    Result<StreamPlan> bad = plan_of("coinw_spot", symbol);
    ASSERT_FALSE(bad.ok()) << symbol;
    EXPECT_EQ(bad.error(), "unknown pair");
  }

  m.on("GET", "/api/v1/public",
       mock::Reply{.status = 502, .body = "<html>Bad Gateway</html>", .content_type = "text/html"});
  Result<StreamPlan> down = plan_of("coinw_spot", "BTC_USDT");
  ASSERT_FALSE(down.ok());
  EXPECT_THAT(down.error(), HasSubstr("<html>Bad Gateway"));
}

constexpr std::int64_t kT = kNow - 400;

TEST(WeexCoinwStream, ReadsBooksAndTradesOfEachId) {
  const ReadCase cases[] = {
      {"weex spot: a SNAPSHOT push rebuilds, CHANGED pushes are deltas, the ping gets its pong",
       "weex_spot",
       {{R"({"e":"depthSnapshot","E":1,"s":"BTCUSDT","l":200,"d":"SNAPSHOT","b":[["100","1"],["99.5","2"]],"a":[["101","1"]]})"},
        {R"({"e":"depth","E":2,"s":"BTCUSDT","l":200,"d":"CHANGED","b":[["99.5","0"],["99","3"]],"a":[["102","3"]]})"},
        {R"({"event":"ping","time":"1700000000000"})", false, std::string(kWeexPong)},
        {R"({"e":"trade","E":3,"s":"BTCUSDT","d":[{"T":1699999999600,"t":"1","p":"100.5","q":"0.2","m":false},{"T":"1699999999600","p":"100","q":"0.1","m":true},{"T":1699999999600,"p":"100.25","q":"0.3"}]})"}},
       {{100, 1}, {99, 3}},
       {{101, 1}, {102, 3}},
       {{kT, 100.5, 0.2, true}, {kT, 100, 0.1, false}, {kT, 100.25, 0.3, true}},
       400},
      {"weex spot: a later depth push marked SNAPSHOT replaces the whole book",
       "weex_spot",
       {{R"({"e":"depthSnapshot","d":"SNAPSHOT","b":[["100","1"]],"a":[["101","1"]]})"},
        {R"({"e":"depth","d":"SNAPSHOT","b":[["98","1"]]})"}},
       {{98, 1}},
       {},
       {},
       std::nullopt},
      {"weex futures: the REST book, then every depth push as a delta; its own snapshot push is not read",
       "weex_usdt",
       {{std::string(kWeexBook), true},
        {R"({"e":"depthSnapshot","d":"SNAPSHOT","b":[["50","1"]],"a":[["60","1"]]})"},
        {R"({"e":"depth","d":"SNAPSHOT","b":[["99.5","0"]],"a":[["102","3"]]})"},
        {R"({"event":"ping","time":"1700000000000"})", false, std::string(kWeexPong)},
        {R"({"e":"trade","s":"BTCUSDT","d":[{"T":1699999999600,"p":"100.5","q":"0.2","m":false}]})"}},
       {{100, 1}},
       {{101, 1}, {101.5, 2}, {102, 3}},
       {{kT, 100.5, 0.2, true}},
       400},
      {"coinw spot: REST book under data, pushes whose data is a JSON text",
       "coinw_spot",
       {{std::string(kCoinwBook), true},
        {R"({"biz":"exchange","pairCode":"78","data":{"result":true},"channel":"subscribe","type":"depth"})"},
        {R"({"biz":"exchange","pairCode":"78","data":"{\"asks\":[[\"102\",\"3\"]],\"bids\":[[\"99.5\",\"0\"],[\"99\",\"1\"]]}","type":"depth"})"},
        {R"({"biz":"exchange","pairCode":"78","data":"not json","type":"depth"})"}},
       {{100, 1}, {99, 1}},
       {{101, 1}, {101.5, 2}, {102, 3}},
       {},
       std::nullopt},
      {"coinw spot: a live level takes away the other side's levels it crosses",
       "coinw_spot",
       {{std::string(kCoinwBook), true},
        // The ask at 99.8 takes the bid at 100 with it; the bid at 101 then
        // takes the asks at 99.8 and 101, not the one at 101.5. A level
        // removed (quantity 0) takes nothing.
        {R"({"data":"{\"asks\":[[\"99.8\",\"1\"]],\"bids\":[]}","type":"depth"})"},
        {R"({"data":"{\"asks\":[[\"100.9\",\"0\"]],\"bids\":[[\"101\",\"4\"]]}","type":"depth"})"}},
       {{101, 4}, {99.5, 2}},
       {{101.5, 2}},
       {},
       std::nullopt},
      {"coinw spot: fills newest first on the wire, any of their time, price and side names",
       "coinw_spot",
       {{R"({"data":"[{\"price\":\"100.5\",\"amount\":\"0.2\",\"time\":1699999999600,\"type\":\"BUY\"},{\"p\":\"100\",\"quantity\":\"0.1\",\"createdDate\":\"1699999999500\",\"side\":\"sell\"},{\"price\":\"99\",\"size\":1,\"T\":1699999999400,\"direction\":\"0\"}]","type":"fills"})"},
        // One fill sent alone, without a time: it is stamped on arrival.
        {R"({"data":"{\"price\":\"101\",\"v\":\"2\",\"direction\":\"long\"}","type":"fills"})"},
        // No price: no print.
        {R"({"data":"[{\"amount\":\"1\",\"time\":1699999999000}]","type":"fills"})"}},
       {},
       {},
       {{kNow - 600, 99, 1, true}, {kNow - 500, 100, 0.1, false}, {kT, 100.5, 0.2, true}, {kNow, 101, 2, true}},
       0},
      {"coinw futures: depth replaces the book only when it has an asks list; fills go long or short",
       "coinw_usdt",
       {{R"({"biz":"futures","pairCode":"BTC","type":"depth","data":{"asks":[{"p":"101","m":"5"}],"bids":[{"p":"100","m":"4"},{"p":"99.5","m":"2"}]}})"},
        {R"({"biz":"futures","pairCode":"BTC","type":"depth","data":{"bids":[{"p":"1","m":"1"}]}})"},
        {R"({"biz":"futures","pairCode":"BTC","type":"fills","data":[{"createdDate":1699999999600,"price":"100.5","quantity":"7","direction":"long"},{"createdDate":1699999999600,"price":"100","quantity":"1","direction":"short"}]})"},
        {R"({"event":"pong"})"}},
       {{100, 4}, {99.5, 2}},
       {{101, 5}},
       {{kT, 100.5, 7, true}, {kT, 100, 1, false}},
       400},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(WeexCoinwStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("weex_spot",
              {{R"({"e":"depthSnapshot","d":"SNAPSHOT","b":[["100","1"]],"a":[["101","1"]]})"},
               {R"({"e":"depth","d":"CHANGED","b":[["99.5","0"]],"a":[["102","3"]]})"},
               {R"({"e":"trade","d":[{"T":1699999999600,"p":"100.5","q":"0.2","m":false}]})"},
               {R"({"event":"ping","time":"1700000000000"})"}});
  fuzz_frames("weex_usdt", {{std::string(kWeexBook), true}, {R"({"e":"depth","d":"CHANGED","b":[["99.5","0"]],"a":[["102","3"]]})"}});
  fuzz_frames("coinw_spot",
              {{std::string(kCoinwBook), true},
               {R"({"data":"{\"asks\":[[\"99.8\",\"1\"]],\"bids\":[[\"100\",\"1\"]]}","type":"depth"})"},
               {R"({"data":"[{\"price\":\"100.5\",\"amount\":\"0.2\",\"time\":1699999999600,\"type\":\"buy\"}]","type":"fills"})"}});
  fuzz_frames("coinw_usdt",
              {{R"({"type":"depth","data":{"asks":[{"p":"101","m":"5"}],"bids":[{"p":"100","m":"4"}]}})"},
               {R"({"type":"fills","data":[{"createdDate":1699999999600,"price":"100.5","quantity":"7","direction":"long"}]})"}});

  // The text inside a CoinW push is damaged the same ways: every cut of it.
  const std::string inner = R"({"asks":[["102","3"]],"bids":[["99.5","0"],["101","2"]]})";
  for (std::size_t cut = 0; cut <= inner.size(); ++cut) {
    OrderBook book;
    play_snapshot("coinw_spot", book, kCoinwBook);
    json::object push{{"type", "depth"}, {"data", inner.substr(0, cut)}};
    (void)apply_stream_message("coinw_spot", push, book, kNow);
    EXPECT_LE(book.bids.size() + book.asks.size(), 6u);
  }
}

TEST(WeexCoinwStream, LiveFeedsReachTheBookAndAnswerPings) {
  struct Live {
    const char* venue;
    const char* symbol;
    const char* path;
  };
  const Live ids[] = {{"weex_spot", "BTCUSDT", "/v3/ws/public"},
                      {"weex_usdt", "BTCUSDT", "/v3/ws/public"},
                      {"coinw_spot", "BTC_USDT", "/"},
                      {"coinw_usdt", "BTC", "/perpum"}};
  for (const Live& id : ids) {
    SCOPED_TRACE(id.venue);
    mock::MockVenue m;
    script_weex_coinw(m);
    LiveFeed feed(m, kWeexCoinwBases);
    feed.start(id.venue, id.symbol);
    const bool weex = std::string_view(id.venue).starts_with("weex");
    const bool delta = std::string_view(id.venue) != "coinw_usdt";
    EXPECT_TRUE(feed.book_eventually([&](const OrderBook& b) {
      return shows_probe_book(b) &&
             (!delta || (b.asks.count(price_key(102)) == 1 && b.bids.count(price_key(99.5)) == 0));
    }));
    Result<StreamPlan> plan = plan_of(id.venue, id.symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    expect_subscribed(m, id.path, *plan);
    if (weex) {
      EXPECT_TRUE(feedtest::eventually([&] {
        std::vector<std::string> got = m.received_ws(id.path);
        return std::find(got.begin(), got.end(), kWeexPong) != got.end();
      }));
    }
    EXPECT_TRUE(feed.lines.all().empty()) << feed.lines.all()[0];
  }
}

}  // namespace
