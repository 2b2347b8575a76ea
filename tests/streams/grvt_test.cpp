#include "streams/grvt_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace streamtest;

const std::vector<std::string> kSubscriptions = {
    R"({"id":1,"jsonrpc":"2.0","method":"subscribe","params":{"selectors":["BTC_USDT_Perp@500-50"],"stream":"v1.book.s"}})",
    R"({"id":2,"jsonrpc":"2.0","method":"subscribe","params":{"selectors":["BTC_USDT_Perp@500"],"stream":"v1.trade"}})",
};

TEST(GrvtStream, PlanSubscribesBookAndTradesAndNeverPings) {
  Result<StreamPlan> plan = plan_of("grvt_perp", "BTC_USDT_Perp");
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan.value().url, "wss://market-data.grvt.io/ws/full");
  EXPECT_EQ(plan.value().messages, kSubscriptions);
  EXPECT_EQ(plan.value().ping_text, std::nullopt);
}

TEST(GrvtStream, BookSnapshotsAndTrades) {
  const char* book_frame =
      R"({"stream":"v1.book.s","selector":"BTC_USDT_Perp@500-50","sequence_number":"5","prev_sequence_number":"4",)"
      R"("feed":{"event_time":"1699999999000000000","instrument":"BTC_USDT_Perp",)"
      R"("bids":[{"price":"100.0","size":"1.5","num_orders":3},{"price":"99.5","size":"2","num_orders":1}],)"
      R"("asks":[{"price":"101.0","size":"0.5","num_orders":1},{"price":"102","size":"3","num_orders":2}]}})";
  auto trade = [](const std::string& fields) {
    return R"({"stream":"v1.trade","selector":"BTC_USDT_Perp@500","sequence_number":"9","feed":{"instrument":"BTC_USDT_Perp",)" +
           fields + R"(,"mark_price":"100.4","trade_id":"1-1","venue":"ORDERBOOK"}})";
  };
  const ReadCase cases[] = {
      {"a book message is the whole book and sets no lag",
       "grvt_perp",
       {book_frame},
       {{100, 1.5}, {99.5, 2}},
       {{101, 0.5}, {102, 3}},
       {},
       {}},
      {"the next replaces it; a feed without asks empties them",
       "grvt_perp",
       {book_frame,
        R"({"stream":"v1.book.s","selector":"BTC_USDT_Perp@500-50","sequence_number":"6",)"
        R"("feed":{"event_time":"1699999999500000000","bids":[{"price":"98","size":"4","num_orders":1}]}})"},
       {{98, 4}},
       {},
       {},
       {}},
      {"nanosecond times, as texts or numbers, to whole ms; only is_taker_buyer true buys",
       "grvt_perp",
       // Through a double the first two would come out as ...124 and ...121 ms.
       {trade(R"("event_time":"1699999999123999999","is_taker_buyer":true,"size":"0.25","price":"100.5")"),
        trade(R"("event_time":"1699999999122000000","is_taker_buyer":false,"size":"1","price":"101")"),
        trade(R"("event_time":1699999999124000000,"is_taker_buyer":"true","size":2,"price":100)"),
        trade(R"("event_time":"1.6999999992e18","size":"3","price":"100")")},
       {},
       {},
       {{1699999999123, 100.5, 0.25, true},
        {1699999999122, 101, 1, false},
        {1699999999124, 100, 2, false},
        {1699999999200, 100, 3, false}},
       kNow - 1699999999200},
      {"answers and other streams change nothing; prints without price or time are skipped",
       "grvt_perp",
       {book_frame, trade(R"("event_time":"1699999999000000000","is_taker_buyer":true,"size":"1","price":"x")"),
        trade(R"("is_taker_buyer":true,"size":"1","price":"100")"),
        R"({"jsonrpc":"2.0","result":{"stream":"v1.trade","subs":["BTC_USDT_Perp@500"],"unsubs":[]},"id":2})",
        R"({"stream":"v1.mini.s","feed":{"bids":[],"asks":[]}})", R"({"stream":7,"feed":{"bids":[]}})",
        R"({"stream":"v1.trade"})"},
       {{100, 1.5}, {99.5, 2}},
       {{101, 0.5}, {102, 3}},
       {},
       kNow - 1699999999000},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(GrvtStream, DamagedFramesNeverCrash) {
  fuzz_frames("grvt_perp",
              {{R"({"stream":"v1.book.s","selector":"BTC_USDT_Perp@500-50","feed":{"event_time":"1699999999000000000",)"
                R"("bids":[{"price":"100","size":"1","num_orders":1}],"asks":[{"price":"101","size":"2","num_orders":1}]}})"},
               {R"({"stream":"v1.trade","feed":{"event_time":"1699999999123000000","is_taker_buyer":true,)"
                R"("size":"0.5","price":"100.5"}})"},
               {R"({"stream":"v1.trade","feed":{"event_time":"99999999999999999999999","size":"1e308","price":"1e300"}})"},
               {R"({"stream":"v1.trade","feed":{"event_time":-1e300,"size":"-1","price":1e300}})"}});
}

TEST(GrvtStream, LiveFeedShowsTheMockBook) {
  mock::MockVenue m;
  script_grvt(m);
  LiveFeed feed(m, kGrvtBases);
  feed.start("grvt_perp", "BTC_USDT_Perp");
  EXPECT_TRUE(feed.book_eventually(shows_probe_book));
  ASSERT_TRUE(m.wait_for_received("/ws/full", 2, 2s));
  EXPECT_EQ(m.received_ws("/ws/full"), kSubscriptions);
  EXPECT_TRUE(feed.lines.all().empty());
}

}  // namespace
