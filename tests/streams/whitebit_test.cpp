// WhiteBIT stream: the subscriptions and ping, full and partial depth
// updates, trades timed in seconds, and a live feed on the mock.
#include "venues/streams/whitebit.h"

#include "streams/stream_test_support.h"
#include "streams/whitebit_mock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;

constexpr const char* kIds[] = {"whitebit_usdt", "whitebit_spot"};

std::string depth(std::string_view full, std::string_view levels) {
  return R"({"id":null,"method":"depth_update","params":[)" + std::string(full) + "," + std::string(levels) +
         R"(,"BTC_USDT"]})";
}
std::string trades(std::string_view list) {
  return R"({"id":null,"method":"trades_update","params":["BTC_USDT",)" + std::string(list) + "]}";
}

TEST(WhitebitStream, PlanSubscribesDepthAndTradesAndPings) {
  for (const char* venue : kIds) {
    SCOPED_TRACE(venue);
    Result<StreamPlan> plan = plan_of(venue, "BTC_PERP");
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->url, "wss://api.whitebit.com/ws");
    EXPECT_THAT(plan->messages, testing::ElementsAre(R"({"id":1,"method":"depth_subscribe","params":["BTC_PERP",100,"0",true]})",
                                                     R"({"id":2,"method":"trades_subscribe","params":["BTC_PERP"]})"));
    EXPECT_EQ(plan->ping_text, R"({"id":0,"method":"ping","params":[]})");
    EXPECT_EQ(plan->ping_secs, 30u);
  }
}

TEST(WhitebitStream, AppliesFullAndPartialDepthAndTrades) {
  const BookStep steps[] = {
      {"true: the full book",
       depth("true", R"({"timestamp":1700000000.1,"update_id":1,"asks":[["101","2"],["102","1"]],"bids":[["100","1.5"],["99.5","3"]]})"),
       {{100, 1.5}, {99.5, 3}},
       {{101, 2}, {102, 1}}},
      {"false: only the listed levels",
       depth("false", R"({"timestamp":1700000000.2,"update_id":2,"asks":[["102","0"]],"bids":[["100.25","0.5"],["99.5","0"]]})"),
       {{100.25, 0.5}, {100, 1.5}},
       {{101, 2}}},
      {"not a boolean is a delta", depth(R"("true")", R"({"bids":[["100","4"]]})"), {{100.25, 0.5}, {100, 4}}, {{101, 2}}},
      {"one parameter applies nothing", R"({"id":null,"method":"depth_update","params":[true]})",
       {{100.25, 0.5}, {100, 4}},
       {{101, 2}}},
      {"subscription result and pong change nothing", R"({"id":0,"result":"pong","error":null})",
       {{100.25, 0.5}, {100, 4}},
       {{101, 2}}},
      {"trades", trades(R"([{"id":1,"time":1699999999.5,"price":"100.5","amount":"0.25","type":"buy"},{"id":2,"time":"1699999999.51693","price":100.25,"amount":1,"type":"sell"}])"),
       {{100.25, 0.5}, {100, 4}},
       {{101, 2}}},
      {"true again replaces the book", depth("true", R"({"asks":[["100.5","1"]],"bids":[]})"), {}, {{100.5, 1}}},
  };
  for (const char* venue : kIds) {
    OrderBook book;
    play_book_steps(venue, book, steps);
    // Seconds with a fraction: half a second is 500 ms; below a ms is dropped.
    EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1699999999500, 100.5, 0.25, true}, {1699999999516, 100.25, 1, false}}));
    EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999516);
  }
}

TEST(WhitebitStream, DamagedFrames) {
  fuzz_frames("whitebit_spot",
              {{depth("true", R"({"asks":[["101","2"]],"bids":[["100","1.5"]]})")},
               {depth("false", R"({"asks":[["101","0"]],"bids":[["100.5","1"]]})")},
               {trades(R"([{"time":1700000000.5,"price":"100.5","amount":"0.25","type":"buy"}])")}});
  // A time far past the range saturates instead of wrapping.
  OrderBook book;
  (void)play("whitebit_usdt", book, trades(R"([{"time":1e300,"price":"1","amount":"1","type":"buy"},{"time":-1e300,"price":"1","amount":"1","type":"buy"}])"));
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{std::numeric_limits<std::int64_t>::max(), 1, 1, true},
                                                 {std::numeric_limits<std::int64_t>::min(), 1, 1, true}}));
}

TEST(WhitebitStream, LiveFeedShowsTheBook) {
  for (const auto& [venue, symbol] : {std::pair{"whitebit_usdt", "BTC_PERP"}, std::pair{"whitebit_spot", "BTC_USDT"}}) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_whitebit(m);
    LiveFeed feed(m, kWhitebitBases);
    feed.start(venue, symbol);
    EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
    Result<StreamPlan> plan = plan_of(venue, symbol);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(m.received_ws("/ws"), plan->messages);
  }
}

}  // namespace
