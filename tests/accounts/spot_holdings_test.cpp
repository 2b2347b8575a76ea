// The pure steps of spot holdings as positions: base coins by venue, the
// entry price walk over the newest fills, and the newest-first order.
#include "accounts/spot_holdings.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace json = boost::json;

TEST(SpotHoldings, BaseCoinOfEachVenuesSymbols) {
  struct Case {
    const char* venue;
    const char* symbol;
    const char* base;
  };
  // With no separator, a USDT or USDC ending is cut off, so ETHUSDT gives ETH while ETHBTC stays
  // whole. A symbol that is nothing but the quote gives an empty base. The leading t of bitfinex
  // and s of phemex go even when doubled, and upbit puts the quote first.
  const Case rows[] = {
      {"binance_spot", "BTC_USDT", "BTC"},  {"binance_spot", "BTC-USDT", "BTC"},
      {"binance_spot", "ETHUSDT", "ETH"},   {"binance_spot", "ETHBTC", "ETHBTC"},
      {"binance_spot", "solusdc", "SOL"},   {"binance_spot", "USDT", ""},
      {"binance_spot", "-USDT", ""},        {"kraken_spot", "XBT/USD", "XBT"},
      {"bitfinex_spot", "tBTCUSD", "BTC"},  {"bitfinex_spot", "tDOGE:USD", "DOGE"},
      {"bitfinex_spot", "ttBTC", "BTC"},    {"bitfinex_spot", "tUSD", "USD"},
      {"phemex_spot", "sBTCUSDT", "BTC"},   {"phemex_spot", "ssETH_USDT", "ETH"},
      {"upbit_krw", "KRW-btc", "BTC"},      {"upbit_krw", "BTC", "BTC"},
  };
  for (const Case& c : rows) EXPECT_EQ(venue_spot_base_coin(c.venue, c.symbol), c.base) << c.venue << " " << c.symbol;
  // The plain rule keeps letter case.
  EXPECT_EQ(spot_base_coin("eth_usdt"), "eth");
  // Lower-case usdt without a separator is not cut here, though the venue function above turns
  // solusdc into SOL.
  EXPECT_EQ(spot_base_coin("ethusdt"), "ethusdt");
}

TEST(SpotHoldings, EntryPriceOfTheNewestFillsThatCoverTheHolding) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<PricedQty> fills;
    double held;
    double entry;
  };
  // Fills are used up from the newest until the holding is covered, and the cost is divided by the
  // quantity covered. 3 held takes 2 at 100 and 1 of the 5 at 90, so 290 / 3; 5 held over one fill
  // of 1 at 10 divides by 1, not 5.
  const Case rows[] = {
      {"3 held over (100, 2) and (90, 5)", {{100, 2}, {90, 5}}, 3, (100 * 2 + 90 * 1) / 3.0},
      {"a margin short of 2 over (50, 1.5) and (40, 1)", {{50, 1.5}, {40, 1}}, 2, 47.5},
      {"no fills", {}, 1, 0},
      {"nothing held", {{100, 1}}, 0, 0},
      {"fewer fills than held", {{10, 1}}, 5, 10},
      // A negative quantity would add to what is left to cover.
      {"a negative or unreadable quantity adds nothing", {{1000, -4}, {5, kNan}, {7, kInf}, {20, 1}}, 1, 20},
      {"an unreadable price counts 0", {{kNan, 1}, {10, 1}}, 2, 5},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    const double entry = entry_price_walk(c.fills, c.held);
    EXPECT_NEAR(entry, c.entry, 1e-9);
    EXPECT_TRUE(std::isfinite(entry));
  }
  EXPECT_NEAR(entry_price_walk(std::vector<PricedQty>{{100, 2}, {90, 5}}, 3), 96.67, 0.005);
}

TEST(SpotHoldings, NewestFirstKeepsTheVenuesOrderAmongEqualTimes) {
  json::value v = json::parse(R"([{"id":1,"time":5},{"id":2,"time":"7"},{"id":3,"time":5},{"id":4},)"
                              R"({"id":5,"time":"x"},{"id":6,"time":7.5}])");
  std::vector<json::value> rows(v.get_array().begin(), v.get_array().end());
  // The sort must be stable: ids 1 and 3 share time 5. A time may be text, so "7" falls between
  // 7.5 and 5; the missing time and "x" tie at the end.
  sort_newest_first(rows, "time");
  std::vector<std::int64_t> ids;
  for (const json::value& r : rows) ids.push_back(r.at("id").as_int64());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{6, 2, 1, 3, 4, 5}));
}

}  // namespace
