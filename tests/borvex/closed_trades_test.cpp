// Closed position cycles from the Borvex trade history: per symbol and
// direction, from the venue's opening and closing sides.
#include "borvex/closed_trades.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs hand-made fills through compute_borvex_closed_trades and compares the returned rows with
// numbers worked out by hand. fill and Want both hold times as offsets from kT, and expect_rows
// adds kT back before it compares. The one table test feeds its cases through the same contract
// list, then repeats the multiplier case without a list. That repeat picks its case by position in
// the table, so a case inserted above it shifts the index.
constexpr std::int64_t kT = 1700000000000;

// Positional initialisation, so the order must stay that of BorvexTrade's fields: symbol, side,
// time, quantity, price, pnl, fee. Cases that don't care about money leave pnl and fee at 0.
BorvexTrade fill(const char* symbol, const char* side, std::int64_t t, double qty, double price, double pnl = 0,
                 double fee = 0) {
  return BorvexTrade{symbol, side, kT + t, qty, price, pnl, fee};
}

// What a row must hold; the averages and percentages within float noise.
struct Want {
  const char* symbol;
  // The percentage comes from the two averages and the net result from the fills' own pnl less
  // their fees. For 2 opened at 100 and closed at 110 and 120: (115 - 100) / 100 is 15 %, and 10 +
  // 20 - 0.3 is 29.7.
  double qty, notional, avg_open, avg_close, pnl_pct, net_pnl, fee;
  std::uint64_t fills;
  std::int64_t open_t, close_t;
  bool is_long;
};

void expect_rows(const std::vector<ClosedTrade>& got, const std::vector<Want>& want) {
  // Stops before the loop would index past the shorter list. The assertion leaves only this
  // helper, so the calling test goes on with its next case.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const ClosedTrade& g = got[i];
    const Want& w = want[i];
    EXPECT_EQ(g.symbol, w.symbol);
    EXPECT_NEAR(g.qty, w.qty, 1e-9);
    EXPECT_NEAR(g.notional, w.notional, 1e-9);
    EXPECT_NEAR(g.avg_open, w.avg_open, 1e-9);
    EXPECT_NEAR(g.avg_close, w.avg_close, 1e-9);
    EXPECT_NEAR(g.pnl_pct, w.pnl_pct, 1e-9);
    EXPECT_NEAR(g.net_pnl, w.net_pnl, 1e-9);
    EXPECT_NEAR(g.fee, w.fee, 1e-12);
    EXPECT_EQ(g.fills, w.fills);
    EXPECT_EQ(g.open_ms, kT + w.open_t);
    EXPECT_EQ(g.close_ms, kT + w.close_t);
    // The computation gets no connection id, so rows are expected to carry 0.
    EXPECT_EQ(g.conn, 0u);
    EXPECT_EQ(g.is_long, w.is_long);
  }
}

// Two entries share one id with different multipliers, which makes the choice visible: 20
// contracts are 0.02 coins with the first entry and would be 100 with the second.
std::vector<BorvexSymbol> contracts() {
  BorvexSymbol btc;
  btc.symbol_id = "BTCUSDT";
  btc.contract_multiplier = 0.001;
  BorvexSymbol again = btc;  // a second entry of one id: the first counts
  again.contract_multiplier = 5;
  return {btc, again};
}

TEST(BorvexClosedTrades, CyclesPerSymbolAndDirection) {
  struct Case {
    const char* name;
    std::vector<BorvexTrade> trades;
    std::vector<Want> want;
  };
  // The short case repeats the long one's prices and pnl with the sides swapped. Its percentage
  // turns to -15 while net_pnl stays 29.7, which shows that the money is taken from the fills and
  // not recomputed from prices. A close larger than the open part counts only for what was open: 3
  // closed against 1 gives a quantity of 1.
  const Case cases[] = {
      {"long: two closes of one open",
       {fill("X", "BUY_OPEN", 1, 2, 100, 0, 0.1), fill("X", "SELL_CLOSE", 2, 1, 110, 10, 0.1),
        fill("X", "SELL_CLOSE", 3, 1, 120, 20, 0.1)},
       {{"X", 2, 200, 100, 115, 15, 29.7, 0.3, 3, 1, 3, true}}},
      {"short: the percentage turns",
       {fill("X", "SELL_OPEN", 1, 2, 100, 0, 0.1), fill("X", "BUY_CLOSE", 2, 1, 110, 10, 0.1),
        fill("X", "BUY_CLOSE", 3, 1, 120, 20, 0.1)},
       {{"X", 2, 200, 100, 115, -15, 29.7, 0.3, 3, 1, 3, false}}},
      {"a close with nothing open counts nowhere",
       {fill("X", "SELL_CLOSE", 1, 1, 90, 5, 0.7), fill("X", "BUY_OPEN", 2, 1, 100, 0, 0.1),
        fill("X", "SELL_CLOSE", 3, 1, 100, 0, 0.1)},
       {{"X", 1, 100, 100, 100, 0, -0.2, 0.2, 2, 2, 3, true}}},
      {"a close past what is open ends the cycle",
       {fill("X", "BUY_OPEN", 1, 1, 100), fill("X", "SELL_CLOSE", 2, 3, 130, 30)},
       {{"X", 1, 100, 100, 130, 30, 30, 0, 2, 1, 2, true}}},
      // 0.5 + 1e-9 - 0.5 is just below 1e-9 in binary; 1 + 1e-9 - 1 would be above.
      {"a remainder of 1e-9 ends the cycle",
       {fill("X", "BUY_OPEN", 1, 0.5 + 1e-9, 100), fill("X", "SELL_CLOSE", 2, 0.5, 100)},
       {{"X", 0.5 + 1e-9, 50 + 1e-7, 100, 100, 0, 0, 0, 2, 1, 2, true}}},
      {"a remainder of 2e-9 keeps it open",
       {fill("X", "BUY_OPEN", 1, 0.5 + 2e-9, 100), fill("X", "SELL_CLOSE", 2, 0.5, 100)},
       {}},
      {"long and short of one symbol are two cycles",
       {fill("X", "BUY_OPEN", 1, 1, 100), fill("X", "SELL_OPEN", 2, 2, 101), fill("X", "BUY_CLOSE", 3, 2, 99, 4),
        fill("X", "SELL_CLOSE", 4, 1, 102, 2)},
       {{"X", 1, 100, 100, 102, 2, 2, 0, 2, 1, 4, true},
        {"X", 2, 202, 101, 99, 100.0 * 2 / 101, 4, 0, 2, 2, 3, false}}},
      {"other sides are ignored, the case counts",
       {fill("X", "BUY_OPEN", 1, 1, 100), fill("X", "BUY", 2, 5, 1), fill("X", "sell_close", 3, 1, 1),
        fill("X", "", 4, 1, 1), fill("X", "SELL_CLOSE", 5, 1, 100)},
       {{"X", 1, 100, 100, 100, 0, 0, 0, 2, 1, 5, true}}},
      {"fills sorted by time, equal times in the venue's order",
       {fill("X", "SELL_CLOSE", 5, 1, 110), fill("X", "BUY_OPEN", 1, 1, 100), fill("X", "BUY_OPEN", 5, 1, 120),
        fill("X", "SELL_CLOSE", 6, 1, 130)},
       // At t=5 the close comes first and ends the cycle; the open after it
       // starts a new one.
       {{"X", 1, 120, 120, 130, 100.0 / 12, 0, 0, 2, 5, 6, true}, {"X", 1, 100, 100, 110, 10, 0, 0, 2, 1, 5, true}}},
      {"newest close first, equal closes in the order they ended",
       {fill("A", "BUY_OPEN", 1, 1, 10), fill("B", "BUY_OPEN", 2, 1, 10), fill("A", "SELL_CLOSE", 9, 1, 10),
        fill("B", "SELL_CLOSE", 9, 1, 10), fill("C", "SELL_OPEN", 3, 1, 10), fill("C", "BUY_CLOSE", 4, 1, 10)},
       {{"A", 1, 10, 10, 10, 0, 0, 0, 2, 1, 9, true},
        {"B", 1, 10, 10, 10, 0, 0, 0, 2, 2, 9, true},
        {"C", 1, 10, 10, 10, 0, 0, 0, 2, 3, 4, false}}},
      {"an open of nothing leaves the key empty: the next open restarts",
       {fill("X", "BUY_OPEN", 1, 0, 100, 0, 0.5), fill("X", "BUY_OPEN", 2, 1, 100), fill("X", "SELL_CLOSE", 3, 1, 100)},
       {{"X", 1, 100, 100, 100, 0, 0, 0, 2, 2, 3, true}}},
      {"zero prices stay finite", {fill("X", "BUY_OPEN", 1, 1, 0), fill("X", "SELL_CLOSE", 2, 1, 0)},
       {{"X", 1, 0, 0, 0, 0, 0, 0, 2, 1, 2, true}}},
      {"the multiplier of the first contract, on qty and notional only",
       {fill("BTCUSDT", "BUY_OPEN", 1, 20, 60000), fill("BTCUSDT", "SELL_CLOSE", 2, 20, 66000, 120, 1)},
       {{"BTCUSDT", 0.02, 1200, 60000, 66000, 10, 119, 1, 2, 1, 2, true}}},
      {"empty history", {}, {}},
      {"only open cycles", {fill("X", "BUY_OPEN", 1, 1, 100), fill("Y", "SELL_OPEN", 2, 1, 100)}, {}},
  };
  // Symbols such as X are not in this list and so count with a multiplier of 1.
  const std::vector<BorvexSymbol> symbols = contracts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied before the call, because the fills are handled in time order and a sort of the
    // caller's vector would otherwise go unnoticed.
    const std::vector<BorvexTrade> before = c.trades;
    expect_rows(compute_borvex_closed_trades(c.trades, symbols), c.want);
    EXPECT_EQ(c.trades, before);  // the input is read, never sorted in place
  }
  // No contract list: the symbol counts in contracts.
  expect_rows(compute_borvex_closed_trades(cases[12].trades, {}),
              {{"BTCUSDT", 20, 1200000, 60000, 66000, 10, 119, 1, 2, 1, 2, true}});
}

}  // namespace
