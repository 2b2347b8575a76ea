// Phemex streams: the plans (the spot one loads the symbol scales first),
// scaled spot books and trades, plain perpetual ones, and live feeds on the
// mock.
#include "venues/streams/phemex.h"

#include "streams/phemex_mock.h"
#include "streams/stream_test_support.h"
#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace streamtest;
using testing::ElementsAre;

// The symbol table lives for the whole process: every test names symbols of
// its own, so no order of tests changes the scales they see.

std::string products_with(std::string_view symbol, std::string_view step, std::string_view step_ev) {
  return R"({"code":0,"msg":"","data":{"currencies":[],"products":[{"symbol":")" + std::string(symbol) +
         R"(","type":"Spot","status":"Listed","baseCurrency":"X","quoteCurrency":"USDT","baseTickSize":")" +
         std::string(step) + R"( X","baseTickSizeEv":)" + std::string(step_ev) + R"(,"quoteTickSize":"0.01 USDT"}]}})";
}

std::size_t products_requests(const mock::MockVenue& m) {
  std::size_t n = 0;
  for (const mock::Request& r : m.requests()) n += r.path == "/public/products";
  return n;
}

TEST(PhemexStream, PlansSubscribeBookAndTradesAndPing) {
  mock::MockVenue m;
  script_phemex(m);
  feedtest::point({{"https://api.phemex.com", m.http_base()}});
  const std::string ping = R"({"id":0,"method":"server.ping","params":[]})";
  const PlanCase cases[] = {
      {"phemex_spot", "sBTCUSDT", "wss://ws.phemex.com",
       {R"({"id":1,"method":"orderbook.subscribe","params":["sBTCUSDT",true]})",
        R"({"id":2,"method":"trade.subscribe","params":["sBTCUSDT"]})"},
       ping, 20},
      {"phemex_usdt", "BTCUSDT", "wss://ws.phemex.com",
       {R"({"id":1,"method":"orderbook_p.subscribe","params":["BTCUSDT"]})",
        R"({"id":2,"method":"trade_p.subscribe","params":["BTCUSDT"]})"},
       ping, 25},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

TEST(PhemexStream, FirstSpotPlansWaitForTheScalesAndLaterOnesDoNot) {
  mock::MockVenue m;
  // Slow enough that both first plans are waiting at once.
  m.on("GET", "/public/products",
       mock::Reply{.body = products_with("sPLANUSDT", "0.001", "1000"), .delay_ms = 300});
  feedtest::point({{"https://api.phemex.com", m.http_base()}});
  reset_phemex_spot_scales_loaded();

  Runtime runtime{2};
  std::promise<Result<StreamPlan>> first, second;
  auto plan_into = [](std::promise<Result<StreamPlan>>& out) -> net::awaitable<void> {
    std::string venue = "phemex_spot";
    std::string symbol = "sPLANUSDT";
    Result<StreamPlan> plan = co_await prepare_venue_stream(std::move(venue), std::move(symbol));
    out.set_value(std::move(plan));
  };
  net::co_spawn(runtime.executor(), plan_into(first), net::detached);
  net::co_spawn(runtime.executor(), plan_into(second), net::detached);
  std::future<Result<StreamPlan>> a = first.get_future(), b = second.get_future();
  ASSERT_EQ(a.wait_for(5s), std::future_status::ready) << "a first plan never finished";
  ASSERT_EQ(b.wait_for(5s), std::future_status::ready) << "a concurrent first plan never finished";
  EXPECT_TRUE(a.get().ok());
  EXPECT_TRUE(b.get().ok());
  // Both plans were built after the list had stored the symbol's scale.
  EXPECT_EQ(symbol_table_value("sPLANUSDT"), 1e6);
  const std::size_t loads = products_requests(m);
  EXPECT_GE(loads, 1u);

  Result<StreamPlan> later = plan_of("phemex_spot", "sPLANUSDT");
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(products_requests(m), loads) << "a later plan loads nothing";
  EXPECT_EQ(plan_of("phemex_usdt", "BTCUSDT").ok(), true);
  EXPECT_EQ(products_requests(m), loads) << "the perpetual plan needs no list";
}

TEST(PhemexStream, AFailedLoadStillGivesAPlanAndTheNextPlanLoadsAgain) {
  mock::MockVenue m;
  m.on("GET", "/public/products",
       std::vector<mock::Reply>{{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"},
                                {.body = R"({"code":0,"msg":"","data":{"products":[]}})"},
                                {.body = products_with("sRETRYUSDT", "0.01", "10000")}});
  feedtest::point({{"https://api.phemex.com", m.http_base()}});
  reset_phemex_spot_scales_loaded();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    Result<StreamPlan> plan = plan_of("phemex_spot", "sRETRYUSDT");
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->messages.size(), 2u);
    EXPECT_EQ(products_requests(m), static_cast<std::size_t>(attempt)) << "no scales stored yet: load again";
  }
  EXPECT_EQ(symbol_table_value("sRETRYUSDT"), 1e6);
  ASSERT_TRUE(plan_of("phemex_spot", "sRETRYUSDT").ok());
  EXPECT_EQ(products_requests(m), 3u);
}

TEST(PhemexStream, SpotBooksAndTradesAreScaled) {
  set_symbol_table_value("sSCALEDUSDT", 1e4);
  // sNOENTRYUSDT has no scale stored: quantities are scaled by 1e8.
  const BookStep steps[] = {
      {"snapshot, texts, default scale",
       R"({"book":{"asks":[["6500100000000","150000000"]],"bids":[["6500000000000","150000000"],[6499950000000,200000000]]},"depth":30,"sequence":1,"symbol":"sNOENTRYUSDT","timestamp":1700000000000000000,"type":"snapshot"})",
       {{65000, 1.5}, {64999.5, 2}},
       {{65001, 1.5}}},
      {"incremental with the symbol's own scale",
       R"({"book":{"asks":[[6500100000000,0],[6500200000000,5000]],"bids":[[6500000000000,25000]]},"depth":30,"sequence":2,"symbol":"sSCALEDUSDT","timestamp":1700000000001000000,"type":"incremental"})",
       {{65000, 2.5}, {64999.5, 2}},
       {{65002, 0.5}}},
      {"book without asks: a delta keeps them",
       R"({"book":{"bids":[[6499950000000,0]]},"symbol":"sNOENTRYUSDT","type":"incremental"})",
       {{65000, 2.5}},
       {{65002, 0.5}}},
      {"a book message carries no trades",
       R"({"book":{"asks":[],"bids":[]},"symbol":"sNOENTRYUSDT","trades":[[1700000000000000000,"Buy",100,1]],"type":"incremental"})",
       {{65000, 2.5}},
       {{65002, 0.5}}},
      {"trade history of the subscription is skipped",
       R"({"sequence":3,"symbol":"sNOENTRYUSDT","trades":[[1699999990000000000,"Sell",6400000000000,100000000]],"type":"snapshot"})",
       {{65000, 2.5}},
       {{65002, 0.5}}},
      {"live trades", R"({"sequence":4,"symbol":"sSCALEDUSDT","trades":[[1700000000100999999,"Buy",6500050000000,15000],[1700000000200000000,"Sell","6500000000000","5000"],[1700000000300000000]],"type":"incremental"})",
       {{65000, 2.5}},
       {{65002, 0.5}}},
      {"snapshot replaces", R"({"book":{"asks":[],"bids":[[100000000,100000000]]},"symbol":"sNOENTRYUSDT","type":"snapshot"})",
       {{1, 1}},
       {}},
  };
  OrderBook book;
  play_book_steps("phemex_spot", book, steps);
  // Nanoseconds to ms with the remainder dropped; a row cut short after the
  // time is no print.
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1700000000100, 65000.5, 1.5, true}, {1700000000200, 65000, 0.5, false}}));
  EXPECT_EQ(book.feed_lag_ms, kNow - 1700000000300);
}

TEST(PhemexStream, PerpetualBooksAndTradesArePlain) {
  const BookStep steps[] = {
      {"snapshot",
       R"({"depth":30,"orderbook_p":{"asks":[["65001.5","1.5"],["65002","2"]],"bids":[["65000","0.8"]]},"sequence":1,"symbol":"BTCUSDT","timestamp":1700000000000000000,"type":"snapshot"})",
       {{65000, 0.8}},
       {{65001.5, 1.5}, {65002, 2}}},
      {"incremental",
       R"({"depth":30,"orderbook_p":{"asks":[["65001.5","0"]],"bids":[["65000.5","1.2"]]},"sequence":2,"symbol":"BTCUSDT","timestamp":1700000000001000000,"type":"incremental"})",
       {{65000.5, 1.2}, {65000, 0.8}},
       {{65002, 2}}},
      {"trades of the subscription are kept",
       R"({"sequence":3,"symbol":"BTCUSDT","trades_p":[[1699999999999999999,"Sell","65000","0.1"],[1700000000000000000,"Buy","65000.5","0.2"]],"type":"snapshot"})",
       {{65000.5, 1.2}, {65000, 0.8}},
       {{65002, 2}}},
      {"a trade without a side is a sell",
       R"({"sequence":4,"symbol":"BTCUSDT","trades_p":[[1700000000500000000,null,65001,0.3]],"type":"incremental"})",
       {{65000.5, 1.2}, {65000, 0.8}},
       {{65002, 2}}},
      {"spot keys are not perpetual ones", R"({"book":{"asks":[],"bids":[]},"symbol":"BTCUSDT","type":"snapshot"})",
       {{65000.5, 1.2}, {65000, 0.8}},
       {{65002, 2}}},
  };
  OrderBook book;
  play_book_steps("phemex_usdt", book, steps);
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{1699999999999, 65000, 0.1, false},
                                                 {1700000000000, 65000.5, 0.2, true},
                                                 {1700000000500, 65001, 0.3, false}}));
  EXPECT_EQ(book.feed_lag_ms, kNow - 1700000000500);
}

TEST(PhemexStream, DamagedFrames) {
  set_symbol_table_value("sZEROUSDT", 0);  // a scale no reader stores: must not give infinite sizes
  fuzz_frames("phemex_spot",
              {{R"({"book":{"asks":[[10100000000,100000000]],"bids":[[10000000000,100000000]]},"symbol":"sBTCUSDT","type":"snapshot"})"},
               {R"({"book":{"asks":[[10100000000,0]],"bids":[[10050000000,5]]},"symbol":"sZEROUSDT","type":"incremental"})"},
               {R"({"symbol":"sZEROUSDT","trades":[[1700000000000000000,"Buy",10050000000,25000000]],"type":"incremental"})"}});
  fuzz_frames("phemex_usdt",
              {{R"({"orderbook_p":{"asks":[["101","1"]],"bids":[["100","1"]]},"symbol":"BTCUSDT","type":"snapshot"})"},
               {R"({"orderbook_p":{"asks":[["101","0"]],"bids":[["100.5","1"]]},"symbol":"BTCUSDT","type":"incremental"})"},
               {R"({"symbol":"BTCUSDT","trades_p":[[1700000000000000000,"Buy","100.5","0.25"]],"type":"snapshot"})"}});
  // A zero scale and huge numbers give no infinite quantity, price or time.
  OrderBook book;
  (void)play("phemex_spot", book,
             R"({"book":{"asks":[],"bids":[[10000000000,5],[1e308,1]]},"symbol":"sZEROUSDT","type":"snapshot"})");
  EXPECT_EQ(bids_of(book), (Levels{{key_price(std::numeric_limits<std::int64_t>::max()), 0}, {100, 0}}));
  (void)play("phemex_usdt", book, R"({"symbol":"BTCUSDT","trades_p":[[1e300,"Buy","1e400","1"],[-1e300,"Buy","1","1"]],"type":"snapshot"})");
  EXPECT_EQ(trades_of(book), (std::vector<Trade>{{std::numeric_limits<std::int64_t>::min(), 1, 1, true}}));
}

TEST(PhemexStream, LiveFeedsShowTheBook) {
  for (const auto& [venue, symbol] : {std::pair{"phemex_usdt", "BTCUSDT"}, std::pair{"phemex_spot", "sBTCUSDT"}}) {
    SCOPED_TRACE(venue);
    reset_phemex_spot_scales_loaded();
    mock::MockVenue m;
    script_phemex(m);
    LiveFeed feed(m, kPhemexBases);
    feed.start(venue, symbol);
    EXPECT_TRUE(feed.book_eventually([](const OrderBook& b) { return shows_probe_book(b) && b.trades.size() == 1; }))
        << testing::PrintToString(feed.lines.all());
    Result<StreamPlan> plan = plan_of(venue, symbol);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(m.received_ws("/"), plan->messages);
    {
      std::lock_guard lock(feed.book()->mutex);
      EXPECT_EQ(bids_of(feed.book()->book).front(), (std::pair<double, double>{100, 1.5}));
    }
  }
}

}  // namespace
