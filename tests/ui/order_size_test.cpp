#include "ui/order_size.h"

#include "shell/lang.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

// The size check reads only the column's size fields and its venue and
// symbol: a record without a feed is enough.
LadderColumn sized(std::string qty, bool usd, std::string venue = "okx_swap", std::string symbol = "ETH-USDT-SWAP") {
  LadderColumn c;
  c.qty = std::move(qty);
  c.qty_usd = usd;
  c.feed.venue_id = std::move(venue);
  c.feed.symbol = std::move(symbol);
  return c;
}

struct Case {
  const char* name;
  const char* qty;
  bool usd;
  double price;
  const char* step;
  double min_qty;
  const char* quantity;  // null: an error is expected
  double notional;
  const char* error;
};

TEST(OrderSize, ChecksAndCutsToWholeSteps) {
  const Case kCases[] = {
      {"comma decimal", "0,5", false, 2000, "0.01", 0, "0.50", 1000, nullptr},
      {"USD to coins", "100", true, 50000, "0.001", 0, "0.002", 100, nullptr},
      {"cut down, never up", "0.0127", false, 100, "0.01", 0, "0.01", 1, nullptr},
      {"0.3 of 0.1 steps is three", "0.3", false, 10, "0.1", 0, "0.3", 3, nullptr},
      {"step 0.010 gives 2 decimals", "1.239", false, 1, "0.010", 0, "1.23", 1.23, nullptr},
      {"step in exponent form", "0.000037", false, 1, "1e-05", 0, "0.00003", 0.00003, nullptr},
      {"padded size", " 2 ", false, 3, "1", 0, "2", 6, nullptr},
      {"minimum 0 never fails", "1", false, 5, "1", 0, "1", 5, nullptr},
      {"0.7 of 0.1 steps is seven", "0.7", false, 1, "0.1", 0, "0.7", 0.7, nullptr},
      {"a real shortfall is refused", "0.0009999", false, 1, "0.001", 0, nullptr, 0, "меньше одного контракта (0.001)"},
      // Whole coins: half a coin is not rounded up to a whole one.
      {"half of a whole step", "0,5", false, 2000, "1", 0, nullptr, 0, "меньше одного контракта (1)"},
      {"less than a step", "0,4", false, 2000, "1", 0, nullptr, 0, "меньше одного контракта (1)"},
      {"below the minimum", "0.002", false, 50000, "0.001", 0.005, nullptr, 0, "меньше минимума биржи 0.005 = $250.00"},
      {"USD without a price", "100", true, 0, "0.001", 0, nullptr, 0, "ждём цену"},
      {"not a number", "abc", false, 1, "1", 0, nullptr, 0, "введи число"},
      {"empty", "", false, 1, "1", 0, nullptr, 0, "введи число"},
      {"infinite", "inf", false, 1, "1", 0, nullptr, 0, "введи число"},
      {"zero", "0", false, 1, "1", 0, nullptr, 0, "размер должен быть > 0"},
      {"negative", "-1", false, 1, "1", 0, nullptr, 0, "размер должен быть > 0"},
      // "nan" is no figure a user means: it asks for a number.
      {"NaN", "nan", false, 1, "1", 0, nullptr, 0, "введи число"},
      {"step that is no number counts as 1", "2.7", false, 1, "x", 0, "2", 2, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Result<OrderSize> r = validate_order_size(sized(c.qty, c.usd), c.price, c.step, c.min_qty);
    if (c.quantity) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->quantity, c.quantity);
      EXPECT_NEAR(r->notional, c.notional, 1e-9);
    } else {
      ASSERT_FALSE(r.ok()) << r->quantity;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(OrderSize, EnglishTexts) {
  set_english(true);
  EXPECT_EQ(validate_order_size(sized("0.4", false), 1, "1", 0).error(), "less than one contract (1)");
  EXPECT_EQ(validate_order_size(sized("1", false), 3, "1", 2).error(), "below exchange minimum 2 = $6.00");
  EXPECT_EQ(validate_order_size(sized("x", false), 1, "1", 0).error(), "enter a number");
  EXPECT_EQ(check_column_order_size(sized("1", false), 1, {}).error(), "no contract data for ETH-USDT-SWAP on okx_swap");
  set_english(false);
}

TEST(OrderSize, ColumnUsesItsOwnVenuesRow) {
  InstrumentLists lists;
  Instrument eth;
  eth.symbol = "ETHUSDT";
  eth.step = "0.001";
  eth.min_qty = 0.001;
  lists["binance_usdm"] = {eth};
  Instrument coarse = eth;
  coarse.step = "1";
  coarse.min_qty = 1;
  lists["bybit_linear"] = {coarse};

  Result<OrderSize> binance = check_column_order_size(sized("0.5", false, "binance_usdm", "ETHUSDT"), 3000, lists);
  ASSERT_TRUE(binance.ok()) << binance.error();
  EXPECT_EQ(binance->quantity, "0.500");

  // Another venue's row of the same name never sizes this column, and a
  // missing row refuses the order instead of sizing it in whole coins.
  for (const char* venue : {"okx_swap", "gate_usdt"}) {
    SCOPED_TRACE(venue);
    Result<OrderSize> r = check_column_order_size(sized("0.5", false, venue, "ETHUSDT"), 3000, lists);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("нет данных контракта ETHUSDT на ") + venue);
  }
  EXPECT_FALSE(check_column_order_size(sized("0.5", false, "binance_usdm", "BTCUSDT"), 3000, lists).ok());

  // A step that reads as nothing usable is no rule either.
  lists["binance_usdm"][0].step = "0";
  EXPECT_FALSE(find_size_rule(lists, "binance_usdm", "ETHUSDT"));
  std::optional<SizeRule> rule = find_size_rule(lists, "bybit_linear", "ETHUSDT");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->step, "1");
  EXPECT_EQ(rule->min_qty, 1);
}

}  // namespace

// A close never sells more than the account holds: the free amount is cut to
// whole steps and written with the step's decimals, not six rounded ones.
TEST(OrderSize, CloseQuantityIsCutToTheStepAndWrittenWithItsDecimals) {
  struct Case {
    const char* name;
    double available;
    std::optional<SizeRule> rule;
    const char* want;  // "" refused: nothing is sent
  };
  const Case kCases[] = {
      {"a satoshi step keeps every digit", 0.01234567, SizeRule{"0.00000001", 0}, "0.01234567"},
      {"the step in exponent form", 0.01234567, SizeRule{"1e-08", 0}, "0.01234567"},
      {"cut down, never rounded up", 0.0123456789, SizeRule{"0.00000001", 0}, "0.01234567"},
      {"a coarser step cuts", 0.0127, SizeRule{"0.01", 0}, "0.01"},
      {"float noise keeps its last step", 0.1 + 0.2, SizeRule{"0.001", 0}, "0.300"},
      {"a whole step", 40, SizeRule{"1", 0}, "40"},
      {"below one step: nothing to close", 0.0000004, SizeRule{"0.000001", 0}, ""},
      {"below a satoshi", 0.000000004, SizeRule{"0.00000001", 0}, ""},
      {"no rule: the amount to ten decimals", 0.01234567, std::nullopt, "0.01234567"},
      {"no rule: 0.1 + 0.2 is 0.3", 0.1 + 0.2, std::nullopt, "0.3"},
      {"no rule, a dust amount", 0.00000000004, std::nullopt, ""},
      {"nothing held", 0, SizeRule{"0.001", 0}, ""},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), std::nullopt, ""},
      {"infinite", std::numeric_limits<double>::infinity(), SizeRule{"0.001", 0}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(close_quantity_text(c.available, c.rule), c.want);
  }
}
