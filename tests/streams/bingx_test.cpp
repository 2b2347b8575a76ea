// BingX: whole-book depth pushes, trades as a list or one at a time with the
// buyer-is-maker flag, and a feed of each id against the mock's gzip frames.
#include "venues/streams/bingx.h"

#include "streams/bingx_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace streamtest;

TEST(BingxStream, PlansSubscribeByteExact) {
  const PlanCase cases[] = {
      {"bingx_swap", "BTC-USDT", "wss://open-api-swap.bingx.com/swap-market",
       {R"({"dataType":"BTC-USDT@depth100@500ms","id":"d","reqType":"sub"})",
        R"({"dataType":"BTC-USDT@trade","id":"t","reqType":"sub"})"},
       std::nullopt, 0},
      {"bingx_spot", "BTC-USDT", "wss://open-api-ws.bingx.com/market",
       {R"({"dataType":"BTC-USDT@depth100","id":"d","reqType":"sub"})",
        R"({"dataType":"BTC-USDT@trade","id":"t","reqType":"sub"})"},
       std::nullopt, 0},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

const std::string kSwapDepth =
    R"({"code":0,"dataType":"BTC-USDT@depth100@500ms","data":{"bids":[["100","1.5"],["99.5","2"]],"asks":[["101","1"],["101.5","3"]]}})";

constexpr std::int64_t kT = kNow - 150;

TEST(BingxStream, ReadsBooksAndTrades) {
  const ReadCase cases[] = {
      {"swap: each depth push replaces the book, trades come as a list",
       "bingx_swap",
       {{kSwapDepth},
        {R"({"code":0,"dataType":"BTC-USDT@depth100@500ms","data":{"bids":[["100","1"]],"asks":[]}})"},
        {R"({"code":0,"dataType":"BTC-USDT@trade","data":[{"q":"0.2","p":"100.5","T":1699999999850,"m":false,"s":"BTC-USDT"},{"q":"1","p":"100","T":"1699999999850","m":true},{"q":2,"p":100.25,"T":1699999999850},{"q":"3","p":"100.75","T":1699999999900,"m":"true"}]})"}},
       {{100, 1}},
       {},
       {{kT, 100.5, 0.2, true}, {kT, 100, 1, false}, {kT, 100.25, 2, true}, {kNow - 100, 100.75, 3, true}},
       100},
      {"spot: one trade per message; replies and other types change nothing",
       "bingx_spot",
       {{R"({"code":0,"dataType":"BTC-USDT@depth100","data":{"bids":[["100","1.5"]],"asks":[["101","1"]]},"timestamp":1700000000000})"},
        {R"({"code":0,"dataType":"BTC-USDT@trade","data":{"e":"trade","E":1,"s":"BTC-USDT","t":"7","p":"100.5","q":"0.2","T":1699999999850,"m":true}})"},
        {R"({"code":0,"id":"d","msg":"","dataType":"","data":null})"},
        {R"({"code":0,"dataType":"BTC-USDT@kline_1min","data":{"bids":[],"asks":[]}})"}},
       {{100, 1.5}},
       {{101, 1}},
       {{kT, 100.5, 0.2, false}},
       150},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(BingxStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("bingx_swap",
              {{kSwapDepth},
               {R"({"dataType":"BTC-USDT@trade","data":[{"q":"0.2","p":"100.5","T":1699999999850,"m":false}]})"}});
  fuzz_frames("bingx_spot",
              {{R"({"dataType":"BTC-USDT@depth100","data":{"bids":[["100","1.5"]],"asks":[["101","1"]]}})"},
               {R"({"dataType":"BTC-USDT@trade","data":{"p":"100.5","q":"0.2","T":1699999999850,"m":true}})"}});
}

TEST(BingxStream, LiveFeedsInflateFramesAndAnswerPing) {
  const std::pair<const char*, const char*> ids[] = {{"bingx_swap", "/swap-market"}, {"bingx_spot", "/market"}};
  for (const auto& [venue, path] : ids) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_bingx(m);
    LiveFeed feed(m, kBingxBases);
    feed.start(venue, "BTC-USDT");
    EXPECT_TRUE(feed.book_eventually(shows_probe_book));
    Result<StreamPlan> plan = plan_of(venue, "BTC-USDT");
    ASSERT_TRUE(plan.ok()) << plan.error();
    expect_subscribed(m, path, *plan);
    ASSERT_TRUE(m.wait_for_received(path, 3, 2s));
    EXPECT_EQ(m.received_ws(path).at(2), "Pong");
    EXPECT_TRUE(feed.lines.all().empty()) << feed.lines.all()[0];
  }
}

}  // namespace
