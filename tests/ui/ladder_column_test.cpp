#include "ui/ladder_column.h"

#include "support/temp_settings.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The feeds these columns start are spawned on a runtime that never runs:
// nothing reaches the network, and the tasks die with the runtime.
class ColumnTest : public testing::Test {
 protected:
  net::any_io_executor ex() { return io_.get_executor(); }
  LadderColumn column(std::string_view venue, std::string_view symbol, std::string_view step = "0.01") {
    return make_ladder_column(ex(), 1, venue, symbol, step);
  }

  boost::asio::io_context io_;  // declared first: outlives the columns
};

Instrument instrument(std::string symbol, std::string tick, std::string step, double min_qty,
                      std::uint32_t max_leverage) {
  Instrument i;
  i.symbol = std::move(symbol);
  i.tick = std::move(tick);
  i.step = std::move(step);
  i.min_qty = min_qty;
  i.max_leverage = max_leverage;
  return i;
}

TEST_F(ColumnTest, NewColumnTakesItsStepText) {
  struct Case {
    const char* step;
    std::int64_t step_e8;
    std::uint32_t decimals;
    double tick;
  };
  const Case kCases[] = {
      {"0.0001", 10'000, 4, 0.0001},
      {"5", 500'000'000, 0, 5},
      {"0.010", 1'000'000, 3, 0.01},
      {"1e-05", 1'000, 0, 1e-5},  // no "." to count
      {"abc", 1'000'000, 2, 0.01},
      {"", 1'000'000, 2, 0.01},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    LadderColumn col = column("binance_usdm", "", c.step);
    EXPECT_EQ(col.feed.step_e8, c.step_e8);
    EXPECT_EQ(col.feed.step_decimals, c.decimals);
    EXPECT_DOUBLE_EQ(col.feed.tick, c.tick);
    EXPECT_EQ(col.scale(), c.step);
    EXPECT_FALSE(col.feed.task);  // no symbol, no feed
    EXPECT_TRUE(col.setup_pending);
    EXPECT_FALSE(col.restored);
  }
  EXPECT_TRUE(column("binance_usdm", "BTCUSDT").feed.task);
}

TEST(StepTextDecimals, CountsUpToASecondPoint) {
  EXPECT_EQ(step_text_decimals("0.0001"), 4u);
  EXPECT_EQ(step_text_decimals("5"), 0u);
  EXPECT_EQ(step_text_decimals("1.25.7"), 2u);
  EXPECT_EQ(step_text_decimals("10."), 0u);
}

TEST(ColumnLeverage, StaysBetweenOneAndTheCap) {
  EXPECT_EQ(clamp_column_leverage(0, 25), 1u);
  EXPECT_EQ(clamp_column_leverage(50, 25), 25u);
  EXPECT_EQ(clamp_column_leverage(10, 25), 10u);
  EXPECT_EQ(clamp_column_leverage(7, 0), 1u);  // a cap of 0 counts as 1
}

TEST_F(ColumnTest, ResubscribeChoosesTheCoarsestDividingStep) {
  const std::vector<std::string> steps = {"0.1", "0.5", "1", "5"};
  struct Case {
    std::uint32_t factor;
    const char* scale;
    std::int64_t step_e8;
  };
  const Case kCases[] = {
      {10, "1", 100'000'000},  // rows 1.0 apart: "1" divides, "5" is too coarse
      {3, "0.1", 30'000'000},  // rows 0.3 apart: only the tick divides
      {0, "0.1", 10'000'000},  // a factor of 0 counts as 1
      {50, "5", 500'000'000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.factor);
    LadderColumn col = column("binance_usdm", "BTCUSDT");
    col.top_e8 = 123;
    col.follow = false;
    col.price_w = 40;
    col.scroll_acc = 0.5f;
    resubscribe_ladder_column(col, ex(), "BTCUSDT", steps, c.factor);
    EXPECT_EQ(col.scale(), c.scale);
    EXPECT_EQ(col.feed.step_e8, c.step_e8);
    EXPECT_EQ(col.factor, std::max(c.factor, 1u));
    // Prices keep the tick's decimals however coarse the feed's step.
    EXPECT_EQ(col.feed.step_decimals, 1u);
    EXPECT_DOUBLE_EQ(col.feed.tick, 0.1);
    EXPECT_EQ(col.top_e8, 0);
    EXPECT_TRUE(col.follow);
    EXPECT_EQ(col.price_w, 0);
    EXPECT_EQ(col.scroll_acc, 0);
  }
}

TEST_F(ColumnTest, ResubscribeKeepsTheBookUnlessTheFeedChanges) {
  const std::vector<std::string> steps = {"0.1", "1"};
  LadderColumn col = column("binance_usdm", "BTCUSDT", "0.1");
  col.last_px = 100.0;
  BookHandle book = col.feed.book;

  // Same symbol, same chosen text: the feed and what it saw stay.
  resubscribe_ladder_column(col, ex(), "BTCUSDT", steps, 3);
  EXPECT_EQ(col.feed.book, book);
  EXPECT_EQ(col.last_px, 100.0);

  // A coarser chosen text restarts the feed on a fresh book.
  resubscribe_ladder_column(col, ex(), "BTCUSDT", steps, 10);
  EXPECT_NE(col.feed.book, book);
  EXPECT_FALSE(col.last_px);

  book = col.feed.book;
  col.last_px = 5.0;
  resubscribe_ladder_column(col, ex(), "ETHUSDT", steps, 10);
  EXPECT_NE(col.feed.book, book);
  EXPECT_FALSE(col.last_px);
  EXPECT_EQ(col.sym(), "ETHUSDT");

  // No steps: the fallback step.
  resubscribe_ladder_column(col, ex(), "ETHUSDT", {}, 1);
  EXPECT_EQ(col.scale(), "0.01");
  EXPECT_EQ(col.feed.step_decimals, 2u);
}

TEST(InstrumentMinSize, LargerOfMinimumAndStep) {
  struct Case {
    const char* step;
    double min_qty;
    const char* text;
  };
  const Case kCases[] = {
      {"0.01", 0.001, "0.01"},
      {"0.001", 0.005, "0.005"},
      {"1", 5, "5"},
      {"abc", 0.5, "1"},  // a step that is no number counts as 1
      {"0.1", std::numeric_limits<double>::quiet_NaN(), "0.1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    EXPECT_EQ(instrument_min_size_text(instrument("X", "0.1", c.step, c.min_qty, 10)), c.text);
  }
}

TEST_F(ColumnTest, InstrumentSetupWaitsForTheColumnsOwnVenue) {
  InstrumentLists lists;
  LadderColumn col = column("okx_swap", "BTC-USDT-SWAP");
  col.lev = 50;

  // Nothing loaded, or only another venue: keep waiting.
  EXPECT_FALSE(apply_instrument_setup(col, lists, ex()));
  lists["binance_usdm"] = {instrument("BTC-USDT-SWAP", "0.5", "0.5", 1, 3)};
  EXPECT_FALSE(apply_instrument_setup(col, lists, ex()));
  lists["okx_swap"] = {};
  EXPECT_FALSE(apply_instrument_setup(col, lists, ex()));
  EXPECT_TRUE(col.setup_pending);

  // The venue's list lacks the symbol: the flag goes and the row of the
  // same name on another venue is never borrowed.
  lists["okx_swap"] = {instrument("ETH-USDT-SWAP", "0.01", "0.1", 0.1, 100)};
  EXPECT_TRUE(apply_instrument_setup(col, lists, ex()));
  EXPECT_FALSE(col.setup_pending);
  EXPECT_EQ(col.lev, 50u);
  EXPECT_EQ(col.qty, "1");
  EXPECT_EQ(col.scale(), "0.01");
  EXPECT_FALSE(apply_instrument_setup(col, lists, ex()));  // consumed once
}

TEST_F(ColumnTest, InstrumentSetupAppliesStepSizeAndLeverage) {
  InstrumentLists lists;
  lists["okx_swap"] = {instrument("ETH-USDT-SWAP", "0.01", "0.1", 0.1, 100),
                       instrument("BTC-USDT-SWAP", "0.1", "0.01", 0.01, 25)};
  struct Case {
    const char* name;
    bool qty_usd;
    bool restored;
    std::uint32_t lev;
    const char* qty;
    std::uint32_t lev_after;
  };
  const Case kCases[] = {
      {"new coin column", false, false, 50, "0.01", 25},
      {"from layout.json keeps its size", false, true, 0, "7", 1},
      {"USD size stays", true, false, 5, "7", 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LadderColumn col = column("okx_swap", "BTC-USDT-SWAP", "0.5");
    col.factor = 10;
    col.qty = "7";
    col.qty_usd = c.qty_usd;
    col.restored = c.restored;
    col.lev = c.lev;
    ASSERT_TRUE(apply_instrument_setup(col, lists, ex()));
    EXPECT_EQ(col.qty, c.qty);
    EXPECT_EQ(col.lev, c.lev_after);
    EXPECT_EQ(col.factor, 10u);
    EXPECT_EQ(col.scale(), "0.1");
    EXPECT_EQ(col.feed.step_e8, 100'000'000);
    EXPECT_EQ(col.feed.step_decimals, 1u);
  }
}

TEST_F(ColumnTest, OpenTickerTakesASisterColumnsLeverage) {
  const Instrument btc = instrument("BTCUSDT", "0.1", "0.001", 0.001, 20);
  struct Case {
    const char* name;
    const char* venue;
    std::uint32_t sister_conn;
    std::uint32_t sister_lev;
    std::uint32_t lev_after;
    std::uint32_t result;
  };
  const Case kCases[] = {
      {"same connection and coin", "binance_usdm", 1, 10, 10, 10},
      {"sister above the cap", "binance_usdm", 1, 50, 20, 20},
      {"sister at 0", "binance_usdm", 1, 0, 1, 1},
      {"other connection", "binance_usdm", 2, 10, 5, 20},
      {"venue not listed", "borvex", 1, 10, 5, 20},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<LadderColumn> cols;
    cols.push_back(make_ladder_column(ex(), c.sister_conn, c.venue, "BTCUSDT", "0.1"));
    cols[0].lev = c.sister_lev;
    cols.push_back(make_ladder_column(ex(), 1, c.venue, "", "0.01"));
    std::optional<std::uint32_t> lev = open_ticker_in_column(cols, 1, btc, ex());
    ASSERT_TRUE(lev);
    EXPECT_EQ(*lev, c.result);
    EXPECT_EQ(cols[1].lev, c.lev_after);
    EXPECT_EQ(cols[1].sym(), "BTCUSDT");
    EXPECT_EQ(cols[1].scale(), "0.1");
    EXPECT_EQ(cols[1].factor, 1u);
    EXPECT_TRUE(cols[1].feed.task);
    EXPECT_EQ(cols[1].qty, "0.001");
  }
}

TEST_F(ColumnTest, OpenTickerResetsWhatBelongsToTheOldCoin) {
  std::vector<LadderColumn> cols;
  cols.push_back(column("bybit_linear", "BTCUSDT", "0.1"));
  cols[0].coin_presets = {"0.1", "0.2", "0.3", "0.4", "0.5"};
  cols[0].factor = 10;

  // The same symbol again: its coin presets stay, the factor goes back to 1.
  const Instrument btc = instrument("BTCUSDT", "0.1", "0.001", 0.001, 100);
  ASSERT_TRUE(open_ticker_in_column(cols, 0, btc, ex()));
  EXPECT_EQ(cols[0].coin_presets.size(), 5u);
  EXPECT_EQ(cols[0].factor, 1u);

  // A new symbol empties them; a USD size is left as typed.
  cols[0].qty_usd = true;
  cols[0].qty = "250";
  const Instrument eth = instrument("ETHUSDT", "0.01", "0.01", 0.01, 0);
  std::optional<std::uint32_t> lev = open_ticker_in_column(cols, 0, eth, ex());
  ASSERT_TRUE(lev);
  EXPECT_EQ(*lev, 1u);  // maximum 0 counts as 1
  EXPECT_EQ(cols[0].lev, 1u);
  EXPECT_TRUE(cols[0].coin_presets.empty());
  EXPECT_EQ(cols[0].qty, "250");

  // An index past the end changes nothing.
  EXPECT_FALSE(open_ticker_in_column(cols, 1, btc, ex()));
  EXPECT_EQ(cols[0].sym(), "ETHUSDT");
}

}  // namespace
