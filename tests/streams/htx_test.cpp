// HTX: the ping answered with its own value, whole-book depth pictures, the
// trade details, and a feed of each id against the mock's gzip frames.
#include "venues/streams/htx.h"

#include "streams/htx_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace streamtest;

TEST(HtxStream, PlansSubscribeByteExact) {
  const PlanCase cases[] = {
      {"htx_spot", "btcusdt", "wss://api.huobi.pro/ws",
       {R"({"id":"d","sub":"market.btcusdt.depth.step0"})", R"({"id":"t","sub":"market.btcusdt.trade.detail"})"},
       std::nullopt, 0},
      {"htx_linear", "BTC-USDT", "wss://api.hbdm.com/linear-swap-ws",
       {R"({"id":"d","sub":"market.BTC-USDT.depth.step0"})", R"({"id":"t","sub":"market.BTC-USDT.trade.detail"})"},
       std::nullopt, 0},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

const std::string kDepth =
    R"({"ch":"market.btcusdt.depth.step0","ts":1700000000000,"tick":{"bids":[[100,1.5],[99.5,2]],"asks":[[101,1],[101.5,3]],"version":1,"ts":1700000000000}})";

constexpr std::int64_t kT = kNow - 300;

TEST(HtxStream, ReadsBooksTradesAndPings) {
  const ReadCase cases[] = {
      {"each depth picture replaces the book; an empty side empties it",
       "htx_spot",
       {{kDepth},
        {R"({"ch":"market.btcusdt.depth.step0","tick":{"bids":[],"asks":[["101","2"],[102,1]]}})"}},
       {},
       {{101, 2}, {102, 1}},
       {},
       std::nullopt},
      {"trade details: direction buy or not, times as numbers or texts, a lag per element",
       "htx_linear",
       {{kDepth},
        {R"({"ch":"market.BTC-USDT.trade.detail","ts":1,"tick":{"id":1,"ts":1,"data":[{"ts":1699999999700,"amount":0.2,"price":100.5,"direction":"buy"},{"ts":"1699999999700","amount":"1","price":"100","direction":"sell"},{"ts":1699999999800,"amount":3,"price":100.25}]}})"},
        // Not a list: nothing.
        {R"({"ch":"market.BTC-USDT.trade.detail","tick":{"data":{"ts":1,"amount":1,"price":1}}})"}},
       {{100, 1.5}, {99.5, 2}},
       {{101, 1}, {101.5, 3}},
       {{kT, 100.5, 0.2, true}, {kT, 100, 1, false}, {kNow - 200, 100.25, 3, false}},
       200},
      {"pings are answered with their value as sent and touch nothing else",
       "htx_spot",
       {{kDepth},
        {R"({"ping":1700000000000})", false, R"({"pong":1700000000000})"},
        {R"({"ping":"abc"})", false, R"({"pong":"abc"})"},
        {R"({"ping":18446744073709551615})", false, R"({"pong":18446744073709551615})"},
        {R"({"ping":1.5})", false, R"({"pong":1.5})"},
        // The ping test comes first, whatever else the message holds.
        {R"({"ping":7,"ch":"market.btcusdt.depth.step0","tick":{"bids":[],"asks":[]}})", false, R"({"pong":7})"},
        // Replies to the subscriptions and other channels.
        {R"({"id":"d","status":"ok","subbed":"market.btcusdt.depth.step0","ts":1700000000000})"},
        {R"({"ch":"market.btcusdt.kline.1min","tick":{"bids":[],"asks":[]}})"}},
       {{100, 1.5}, {99.5, 2}},
       {{101, 1}, {101.5, 3}},
       {},
       std::nullopt},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(HtxStream, DamagedFramesNeverBreakTheBook) {
  const std::vector<FuzzFrame> frames = {
      {kDepth},
      {R"({"ch":"market.btcusdt.trade.detail","tick":{"data":[{"ts":1699999999700,"amount":0.2,"price":100.5,"direction":"buy"}]}})"},
      {R"({"ping":1700000000000})"}};
  fuzz_frames("htx_spot", frames);
  fuzz_frames("htx_linear", frames);
}

TEST(HtxStream, LiveFeedsInflateFramesAndAnswerThePing) {
  const std::pair<const char*, const char*> ids[] = {{"htx_spot", "btcusdt"}, {"htx_linear", "BTC-USDT"}};
  for (const auto& [venue, symbol] : ids) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_htx(m);
    LiveFeed feed(m, kHtxBases);
    feed.start(venue, symbol);
    EXPECT_TRUE(feed.book_eventually(shows_probe_book));
    const std::string path = std::string_view(venue) == "htx_spot" ? "/ws" : "/linear-swap-ws";
    Result<StreamPlan> plan = plan_of(venue, symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    expect_subscribed(m, path, *plan);
    ASSERT_TRUE(m.wait_for_received(path, 3, 2s));
    EXPECT_EQ(m.received_ws(path).at(2), R"({"pong":1700000000000})");
    EXPECT_TRUE(feed.lines.all().empty()) << feed.lines.all()[0];
  }
}

}  // namespace
