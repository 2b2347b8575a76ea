// OrangeX stream: the JSON-RPC subscription and ping, raw book rows with
// their actions, trades, and a live feed on the mock.
#include "venues/streams/orangex.h"

#include "streams/orangex_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;

std::string book_push(std::string_view type, std::string_view bids, std::string_view asks) {
  return R"({"jsonrpc":"2.0","method":"subscription","params":{"channel":"book.BTC-USDT-PERPETUAL.raw","data":{"timestamp":1700000000000,"change_id":7,"instrument_name":"BTC-USDT-PERPETUAL","type":")" +
         std::string(type) + R"(","bids":)" + std::string(bids) + R"(,"asks":)" + std::string(asks) + "}}}";
}
std::string trades_push(std::string_view list) {
  return R"({"jsonrpc":"2.0","method":"subscription","params":{"channel":"trades.BTC-USDT-PERPETUAL.raw","data":)" +
         std::string(list) + "}}";
}

TEST(OrangexStream, PlanSubscribesRawBookAndTradesAndPings) {
  Result<StreamPlan> plan = plan_of("orangex_usdt", "BTC-USDT-PERPETUAL");
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan->url, "wss://api.orangex.com/ws/api/v1");
  EXPECT_THAT(plan->messages,
              testing::ElementsAre(
                  R"({"id":1,"jsonrpc":"2.0","method":"/public/subscribe","params":{"channels":["book.BTC-USDT-PERPETUAL.raw","trades.BTC-USDT-PERPETUAL.raw"]}})"));
  EXPECT_EQ(plan->ping_text, R"({"id":9,"jsonrpc":"2.0","method":"/public/ping","params":{}})");
  EXPECT_EQ(plan->ping_secs, 25u);
}

TEST(OrangexStream, AppliesRawBookActionsAndTrades) {
  const BookStep steps[] = {
      {"snapshot", book_push("snapshot", R"([["new","65000","1.5"],["new","64999.5","2"]])", R"([["new","65001","1"],["new",65002,3]])"),
       {{65000, 1.5}, {64999.5, 2}},
       {{65001, 1}, {65002, 3}}},
      {"\"delete\" removes whatever quantity it carries, \"new\" and \"change\" set",
       book_push("change", R"([["delete","65000","1.2"],["new","65000.5","1.2"]])", R"([["change","65001","4"]])"),
       {{65000.5, 1.2}, {64999.5, 2}},
       {{65001, 4}, {65002, 3}}},
      {"a delete without its quantity", book_push("change", R"([["delete","64999.5"]])", "[]"), {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"rows that are not [action, price, quantity] are skipped",
       book_push("change", R"([["new","64000"],["65000","1"],"x",["new","0","1"]])", R"([["new","abc","1"]])"),
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"the subscription result changes nothing",
       R"({"id":1,"jsonrpc":"2.0","result":["book.BTC-USDT-PERPETUAL.raw","trades.BTC-USDT-PERPETUAL.raw"]})",
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"a channel shorter than five characters", R"({"params":{"channel":"book","data":{"type":"snapshot","bids":[],"asks":[]}}})",
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"a channel that is no text", R"({"params":{"channel":["book.x"],"data":{"type":"snapshot","bids":[],"asks":[]}}})",
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"other channels", R"({"params":{"channel":"ticker.BTC-USDT-PERPETUAL.raw","data":{"type":"snapshot","bids":[]}}})",
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"trades",
       trades_push(R"([{"timestamp":1699999999000,"price":"65000.5","amount":"0.1","direction":"buy","trade_id":"1"},{"timestamp":"1699999999400","price":65001,"amount":0.2,"direction":"sell","trade_id":"2"}])"),
       {{65000.5, 1.2}},
       {{65001, 4}, {65002, 3}}},
      {"snapshot replaces", book_push("snapshot", R"([["new","64000","1"]])", "[]"), {{64000, 1}}, {}},
  };
  OrderBook book;
  play_book_steps("orangex_usdt", book, steps);
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1699999999000, 65000.5, 0.1, true}, {1699999999400, 65001, 0.2, false}}));
  EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999400);
}

TEST(OrangexStream, DamagedFrames) {
  fuzz_frames("orangex_usdt", {{book_push("snapshot", R"([["new","100","1"]])", R"([["new","101","1"]])")},
                               {book_push("change", R"([["delete","100","1"],["new","100.5","2"]])", R"([["change","101","3"]])")},
                               {trades_push(R"([{"timestamp":1700000000000,"price":"100.5","amount":"0.25","direction":"buy"}])")}});
  OrderBook book;
  (void)play("orangex_usdt", book, trades_push(R"([{"timestamp":1e300,"price":"1","amount":"1","direction":"buy"},{"timestamp":1,"price":"1e400","amount":"1","direction":"buy"}])"));
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{std::numeric_limits<std::int64_t>::max(), 1, 1, true}}));
}

TEST(OrangexStream, LiveFeedShowsTheBook) {
  mock::MockVenue m;
  script_orangex(m);
  LiveFeed feed(m, kOrangexBases);
  feed.start("orangex_usdt", "BTC-USDT-PERPETUAL");
  EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
  Result<StreamPlan> plan = plan_of("orangex_usdt", "BTC-USDT-PERPETUAL");
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(m.received_ws("/ws/api/v1"), plan->messages);
}

}  // namespace
