// MEXC and Ourbit: the contract stream's full books and deals, the spot
// streams' REST book with deltas on top (MEXC's from protobuf pushes), and a
// feed of each id against the mock.
#include "venues/streams/mexc_ourbit.h"

#include "streams/mexc_ourbit_mock.h"
#include "streams/stream_test_support.h"
#include "venues/streams/protobuf_push.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;
using testing::ElementsAre;

TEST(MexcOurbitStream, PlansSubscribeByteExact) {
  const PlanCase cases[] = {
      {"mexc_usdt", "BTC_USDT", "wss://contract.mexc.com/edge",
       {R"({"method":"sub.depth.full","param":{"limit":20,"symbol":"BTC_USDT"}})",
        R"({"method":"sub.deal","param":{"symbol":"BTC_USDT"}})"},
       R"({"method":"ping"})", 15},
      {"ourbit_usdt", "BTC_USDT", "wss://futures.ourbit.com/edge",
       {R"({"method":"sub.depth.full","param":{"limit":20,"symbol":"BTC_USDT"}})",
        R"({"method":"sub.deal","param":{"symbol":"BTC_USDT"}})"},
       R"({"method":"ping"})", 15},
      {"mexc_spot", "BTCUSDT", "wss://wbs-api.mexc.com/ws",
       {R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.depth.v3.api.pb@100ms@BTCUSDT","spot@public.aggre.deals.v3.api.pb@100ms@BTCUSDT"]})",
        "__snapshot__https://api.mexc.com/api/v3/depth?symbol=BTCUSDT&limit=1000"},
       R"({"method":"PING"})", 20},
      {"ourbit_spot", "BTCUSDT", "wss://wbs.ourbit.com/ws",
       {R"({"method":"SUBSCRIPTION","params":["spot@public.increase.depth.v3.api@BTCUSDT","spot@public.deals.v3.api@BTCUSDT"]})",
        "__snapshot__https://api.ourbit.com/api/v3/depth?symbol=BTCUSDT&limit=1000"},
       R"({"method":"PING"})", 20},
      // A symbol that would break out of its JSON text or its query.
      {"mexc_spot", R"(BT"C&x)", "wss://wbs-api.mexc.com/ws",
       {R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.depth.v3.api.pb@100ms@BT\"C&x","spot@public.aggre.deals.v3.api.pb@100ms@BT\"C&x"]})",
        "__snapshot__https://api.mexc.com/api/v3/depth?symbol=BT%22C%26x&limit=1000"},
       R"({"method":"PING"})", 20},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

constexpr std::int64_t kT = kNow - 250;  // trades sent 250 ms before they arrive

const std::string kFullBook =
    R"({"channel":"push.depth.full","data":{"asks":[[101,5,1],[101.5,3,2]],"bids":[[100,4,1],[99.5,2,1]],"version":11},"symbol":"BTC_USDT","ts":1700000000000})";

TEST(MexcOurbitStream, ReadsBooksAndTradesOfEachId) {
  const ReadCase cases[] = {
      {"contract: each full book replaces the last, deals as a list or one object",
       "mexc_usdt",
       {{kFullBook},
        {R"({"channel":"push.depth.full","data":{"asks":[[101,6,1]],"bids":[[100,1,1],["99","2",1]],"version":12},"symbol":"BTC_USDT"})"},
        {R"({"channel":"push.deal","data":[{"M":1,"O":1,"T":1,"p":100.5,"t":1699999999750,"v":7},{"T":2,"p":"100","t":1699999999750,"v":"3"}],"symbol":"BTC_USDT","ts":1})"},
        {R"({"channel":"push.deal","data":{"M":2,"O":3,"T":2,"p":101,"t":1699999999750,"v":1},"symbol":"BTC_USDT"})"}},
       {{100, 1}, {99, 2}},
       {{101, 6}},
       {{kT, 100.5, 7, true}, {kT, 100, 3, false}, {kT, 101, 1, false}},
       250},
      {"contract: a depth push without an asks list is no book; pongs and replies change nothing",
       "ourbit_usdt",
       {{kFullBook},
        {R"({"channel":"push.depth.full","data":{"bids":[[1,1,1]]},"symbol":"BTC_USDT"})"},
        {R"({"channel":"push.depth.full","data":{"asks":"none","bids":[[1,1,1]]}})"},
        {R"({"channel":"pong","data":1700000000000})"},
        {R"({"channel":"rs.sub.depth.full","data":"success","ts":1700000000000})"}},
       {{100, 4}, {99.5, 2}},
       {{101, 5}, {101.5, 3}},
       {},
       std::nullopt},
      {"mexc spot: the REST book under the runner's key, then protobuf deltas and deals",
       "mexc_spot",
       {{std::string(kMexcOurbitSpotBook), true},
        {R"({"depth":{"asks":[["102","3"],["101.5","0"]],"bids":[["99.5","0"],["99","4"]]}})"},
        {R"({"deals":[{"p":"100.5","v":"0.2","S":1,"t":1699999999750},{"p":"100","v":"0.1","S":2,"t":1699999999750}]})"}},
       {{100, 1}, {99, 4}},
       {{101, 1}, {102, 3}},
       {{kT, 100.5, 0.2, true}, {kT, 100, 0.1, false}},
       250},
      {"mexc spot: a second snapshot replaces everything; one with no asks empties them",
       "mexc_spot",
       {{std::string(kMexcOurbitSpotBook), true},
        {R"({"depth":{"asks":[["103","1"]],"bids":[]}})"},
        {R"({"bids":[["98","1"]]})", true}},
       {{98, 1}},
       {},
       {},
       std::nullopt},
      {"ourbit spot: JSON channels, levels as objects, deltas on the REST book",
       "ourbit_spot",
       {{std::string(kMexcOurbitSpotBook), true},
        {R"({"c":"spot@public.increase.depth.v3.api@BTCUSDT","d":{"asks":[{"p":"102","v":"3"}],"bids":[{"p":"99.5","v":"0"}],"e":"spot@public.increase.depth.v3.api","r":"8"},"s":"BTCUSDT","t":1700000000000})"},
        {R"({"c":"spot@public.deals.v3.api@BTCUSDT","d":{"deals":[{"S":2,"p":"100.5","t":1699999999750,"v":"0.2"}],"e":"spot@public.deals.v3.api"},"s":"BTCUSDT","t":1700000000000})"},
        // Replies and other channels are not book data.
        {R"({"id":0,"code":0,"msg":"spot@public.increase.depth.v3.api@BTCUSDT"})"},
        {R"({"c":"spot@public.bookTicker.v3.api@BTCUSDT","d":{"A":"1","B":"1","a":"50","b":"40"},"s":"BTCUSDT"})"}},
       {{100, 1}},
       {{101, 1}, {101.5, 2}, {102, 3}},
       {{kT, 100.5, 0.2, false}},
       250},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(MexcOurbitStream, ProtobufPushesReachTheBookAsDecoded) {
  OrderBook book;
  play_snapshot("mexc_spot", book, kMexcOurbitSpotBook);
  const std::string depth = pb_push("spot@public.aggre.depth.v3.api.pb@100ms@BTCUSDT", 313,
                                    pb_bytes(1, pb_level("100.5", "2")) + pb_bytes(2, pb_level("100", "0")));
  const std::string deals =
      pb_push("spot@public.aggre.deals.v3.api.pb@100ms@BTCUSDT", 314, pb_deal("100.5", "1", 2, 1699999999000));
  for (const std::string& frame : {depth, deals}) {
    std::optional<json::value> decoded = decode_protobuf_message(frame);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(apply_stream_message("mexc_spot", *decoded, book, kNow), std::nullopt);
  }
  EXPECT_EQ(bids_of(book), (Levels{{99.5, 2}}));
  EXPECT_EQ(asks_of(book), (Levels{{100.5, 2}, {101, 1}, {101.5, 2}}));
  EXPECT_THAT(trades_of(book), ElementsAre(Trade{1699999999000, 100.5, 1, false}));
  EXPECT_EQ(book.feed_lag_ms, 1000);
}

TEST(MexcOurbitStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("mexc_usdt",
              {{kFullBook},
               {R"({"channel":"push.deal","data":[{"M":1,"O":1,"T":1,"p":100.5,"t":1699999999750,"v":7}]})"},
               {R"({"channel":"push.deal","data":{"T":2,"p":"101","t":"1699999999750","v":"1"}})"}});
  fuzz_frames("ourbit_usdt", {{kFullBook}});
  fuzz_frames("mexc_spot",
              {{std::string(kMexcOurbitSpotBook), true},
               {R"({"depth":{"asks":[["102","3"]],"bids":[["99.5","0"]]}})"},
               {R"({"deals":[{"p":"100.5","v":"0.2","S":1,"t":1699999999750}]})"}});
  fuzz_frames("ourbit_spot",
              {{std::string(kMexcOurbitSpotBook), true},
               {R"({"c":"spot@public.increase.depth.v3.api@BTCUSDT","d":{"asks":[{"p":"102","v":"3"}],"bids":[["99.5","0"]]},"t":1})"},
               {R"({"c":"spot@public.deals.v3.api@BTCUSDT","d":{"deals":[{"S":1,"p":"100.5","t":1699999999750,"v":"0.2"}]}})"}});

  // Extreme numbers: saturated times, no print at a price of nothing.
  OrderBook book;
  play("mexc_usdt", book, R"({"channel":"push.deal","data":[{"T":1,"p":1e400,"t":1e300,"v":1},{"T":1,"p":0,"t":-1e300,"v":1},{"T":1,"p":"x","t":5,"v":1}]})");
  EXPECT_TRUE(book.trades.empty());
  EXPECT_EQ(book.feed_lag_ms, kNow - 5);
  play("mexc_usdt", book, R"({"channel":"push.deal","data":{"T":1,"p":2,"t":1e300,"v":1}})");
  ASSERT_EQ(book.trades.size(), 1u);
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(MexcOurbitStream, LiveFeedsReachTheBookAndSubscribe) {
  const std::pair<const char*, const char*> ids[] = {
      {"mexc_usdt", "BTC_USDT"}, {"ourbit_usdt", "BTC_USDT"}, {"mexc_spot", "BTCUSDT"}, {"ourbit_spot", "BTCUSDT"}};
  for (const auto& [venue, symbol] : ids) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_mexc_ourbit(m);
    LiveFeed feed(m, kMexcOurbitBases);
    feed.start(venue, symbol);
    const bool spot = std::string_view(venue).ends_with("_spot");
    EXPECT_TRUE(feed.book_eventually([&](const OrderBook& b) {
      return shows_probe_book(b) && (!spot || b.asks.count(price_key(102)) == 1);
    }));
    Result<StreamPlan> plan = plan_of(venue, symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    expect_subscribed(m, spot ? "/ws" : "/edge", *plan);
    EXPECT_TRUE(feed.lines.all().empty()) << feed.lines.all()[0];
  }
}

}  // namespace
