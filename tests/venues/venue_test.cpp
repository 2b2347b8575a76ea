#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

// The families in the order the picker, the badges and the enum rely on.
const std::vector<std::string> kIdsInOrder = {
    "binance_usdm", "binance_coinm", "binance_spot", "binance_margin", "aster_usdm",  "aster_spot",
    "bybit_linear", "bybit_spot",    "okx_swap",     "okx_spot",       "bitget_usdt", "bitget_spot",
    "gate_usdt",    "gate_spot",     "mexc_usdt",    "mexc_spot",      "kucoin_usdt", "kucoin_spot",
    "bingx_swap",   "bingx_spot",    "kraken_perp",  "kraken_spot",    "cdc_perp",    "cdc_spot",
    "htx_linear",   "htx_spot",      "bitfinex_perp", "bitfinex_spot", "whitebit_usdt", "whitebit_spot",
    "upbit_krw",    "bithumb_krw",   "phemex_usdt",  "phemex_spot",    "blofin_usdt", "bitunix_usdt",
    "bitunix_spot", "weex_usdt",     "weex_spot",    "xt_usdt",        "xt_spot",     "lbank_usdt",
    "lbank_spot",   "ourbit_usdt",   "ourbit_spot",  "coinw_usdt",     "coinw_spot",  "orangex_usdt",
    "hyperliquid",  "hl_spot",       "lighter_perp", "edgex_perp",     "grvt_perp",   "apex_usdt",
    "borvex",
};

std::set<std::string> ids_where(bool (*pred)(std::string_view)) {
  std::set<std::string> out;
  for (const VenueInfo& row : venue_table())
    if (pred(row.id)) out.insert(std::string(row.id));
  return out;
}

TEST(VenueTable, HoldsTheFiftyFiveIdsInFamilyOrderWithUniqueTags) {
  std::vector<std::string> ids;
  std::set<std::string_view> tags;
  for (const VenueInfo& row : venue_table()) {
    ids.emplace_back(row.id);
    tags.insert(row.tag);
    SCOPED_TRACE(std::string(row.id));
    EXPECT_EQ(row.tag.size(), 2u);
    EXPECT_TRUE(row.kind == 'F' || row.kind == 'S');
    EXPECT_FALSE(row.name.empty());
  }
  EXPECT_THAT(ids, ElementsAreArray(kIdsInOrder));
  EXPECT_EQ(tags.size(), kVenueCount);

  // Row i is Venue(i): the enum indexes the table.
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    const Venue v = static_cast<Venue>(i);
    EXPECT_EQ(venue_id(v), kIdsInOrder[i]);
    EXPECT_EQ(&venue_info(v), &venue_table()[i]);
  }
}

TEST(VenueTable, KindsFollowTheMarket) {
  struct Case { const char* id; char kind; const char* tag; };
  const Case kCases[] = {
      {"binance_usdm", 'F', "BN"}, {"binance_coinm", 'F', "BC"}, {"binance_spot", 'S', "BS"},
      {"binance_margin", 'S', "BM"}, {"upbit_krw", 'S', "UP"}, {"bithumb_krw", 'S', "BH"},
      {"hl_spot", 'S', "HS"}, {"hyperliquid", 'F', "HL"}, {"borvex", 'F', "BV"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const VenueInfo* row = venue_info(c.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, c.kind);
    EXPECT_EQ(row->tag, c.tag);
  }
  // Every id ending in "_spot" or "_margin" is a spot market; the rest of the
  // spot rows are the two KRW exchanges.
  for (const VenueInfo& row : venue_table()) {
    SCOPED_TRACE(std::string(row.id));
    bool spot_name = row.id.ends_with("_spot") || row.id.ends_with("_margin") || row.id.ends_with("_krw");
    EXPECT_EQ(row.kind, spot_name ? 'S' : 'F');
  }
}

TEST(VenueTable, LooksIdsUpByExactBytes) {
  const VenueInfo* row = venue_info("okx_swap");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, "okx_swap");
  EXPECT_EQ(row, &venue_info(Venue::okx_swap));
  // The row's id is the table's own text, not a view of the argument.
  std::string arg = "hl_spot";
  const VenueInfo* hl = venue_info(arg);
  ASSERT_NE(hl, nullptr);
  EXPECT_NE(static_cast<const void*>(hl->id.data()), static_cast<const void*>(arg.data()));

  for (const char* near : {"", "OKX_SWAP", "okx_swap ", " okx_swap", "okx", "okx_swapx"}) {
    SCOPED_TRACE(near);
    EXPECT_EQ(venue_info(near), nullptr);
    EXPECT_FALSE(venue_from_id(near).has_value());
  }
  EXPECT_EQ(venue_info(std::string_view("okx_swap\0", 9)), nullptr);
}

TEST(VenueTable, ListedVenuesAreAllButBorvex) {
  std::set<std::string> expected(kIdsInOrder.begin(), kIdsInOrder.end());
  expected.erase("borvex");
  EXPECT_EQ(ids_where(is_listed_venue), expected);
  EXPECT_FALSE(is_listed_venue("unknown_venue"));
  EXPECT_FALSE(is_listed_venue(""));
}

TEST(VenueShortName, NamesEachVenueOnceAndPassesUnknownIdsThrough) {
  struct Case { const char* id; const char* name; };
  const Case kCases[] = {
      {"okx_swap", "OKX"}, {"okx_spot", "OKX Spot"}, {"hl_spot", "HyperLiquid Spot"},
      {"binance_coinm", "Binance COIN-M"}, {"binance_usdm", "Binance"}, {"bybit_spot", "Bybit Spot"},
      {"no_such_venue", "no_such_venue"}, {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(venue_short_name(std::string_view(c.id)), c.name);
  }
  // Status lines start with the short name: two venues must never share one.
  std::set<std::string_view> names;
  for (const VenueInfo& row : venue_table()) {
    std::string_view name = venue_short_name(row.id);
    EXPECT_FALSE(name.empty()) << row.id;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kVenueCount);
}

TEST(UserStream, PolledVenuesAreExactlyThoseWithoutAStream) {
  const std::set<std::string> polled = {
      "xt_usdt",      "cdc_perp",     "mexc_usdt",   "weex_usdt",     "grvt_perp",     "apex_usdt",
      "upbit_krw",    "htx_linear",   "edgex_perp",  "coinw_usdt",    "lbank_spot",    "phemex_usdt",
      "kraken_perp",  "hyperliquid",  "bithumb_krw", "orangex_usdt",  "lighter_perp",  "bitunix_spot",
      "whitebit_usdt", "binance_coinm", "bitfinex_perp",
  };
  std::set<std::string> without_stream;
  std::set<std::string> without_stream_unified;
  for (const VenueInfo& row : venue_table()) {
    if (!has_user_stream(row.id, false)) without_stream.insert(std::string(row.id));
    if (!has_user_stream(row.id, true)) without_stream_unified.insert(std::string(row.id));
  }
  EXPECT_EQ(without_stream, polled);

  // A unified Bitget account is polled on both of its markets, and the mode
  // changes nothing elsewhere.
  std::set<std::string> polled_unified = polled;
  polled_unified.insert({"bitget_usdt", "bitget_spot"});
  EXPECT_EQ(without_stream_unified, polled_unified);

  EXPECT_TRUE(has_user_stream("not_in_table", false));
  EXPECT_TRUE(has_user_stream("not_in_table", true));
}

TEST(UserStream, ExtraStreamVenues) {
  const std::set<std::string> extra = {
      "xt_usdt",      "xt_spot",     "hl_spot",      "cdc_perp",      "okx_spot",      "cdc_spot",
      "htx_spot",     "mexc_usdt",   "weex_usdt",    "grvt_perp",     "apex_usdt",     "gate_spot",
      "weex_spot",    "htx_linear",  "edgex_perp",   "coinw_usdt",    "bingx_spot",    "coinw_spot",
      "hyperliquid",  "phemex_usdt", "kraken_perp",  "bitget_spot",   "kucoin_spot",   "kraken_spot",
      "phemex_spot",  "orangex_usdt", "lighter_perp", "binance_coinm", "bitfinex_perp", "whitebit_usdt",
      "whitebit_spot", "bitfinex_spot",
  };
  EXPECT_EQ(ids_where(has_user_stream_extra), extra);
  EXPECT_FALSE(has_user_stream_extra("not_in_table"));
}

TEST(CoinmContractValue, HundredDollarBtcContractsTenForTheRest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { const char* symbol; double count, price, coins; };
  const Case kCases[] = {
      {"BTCUSD_PERP", 2, 50000, 0.004},     // 2 x 100 USD
      {"BTCUSD_240628", 1, 40000, 0.0025},  // dated BTC contracts too
      {"ETHUSD_PERP", 10, 2000, 0.05},      // 10 x 10 USD
      {"BTCUS", 1, 10, 1},                  // shorter than "BTCUSD": 10 USD
      {"btcusd_perp", 1, 10, 1},            // exact bytes: 10 USD
      {"XBTCUSD", 1, 10, 1},                // "BTCUSD" must begin the text
      {"", 1, 10, 1},
      {"BTCUSD_PERP", -3, 100, -3},         // a short count keeps its sign
      {"BTCUSD_PERP", 1, 0, 0},
      {"BTCUSD_PERP", 1, -5, 0},
      {"BTCUSD_PERP", 1, nan, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.symbol) + " @ " + std::to_string(c.price));
    EXPECT_DOUBLE_EQ(coinm_contract_value(c.symbol, c.count, c.price), c.coins);
  }
}

TEST(SymbolTable, DefaultsToOneE8AndKeepsEachSymbolsValue) {
  EXPECT_EQ(symbol_table_value("NEVERSETUSDT"), 1e8);
  set_symbol_table_value("sTESTUSDT", 1e6);
  EXPECT_EQ(symbol_table_value("sTESTUSDT"), 1e6);
  EXPECT_EQ(symbol_table_value("STESTUSDT"), 1e8);  // keys are exact texts
  set_symbol_table_value("sTESTUSDT", 1e4);
  EXPECT_EQ(symbol_table_value("sTESTUSDT"), 1e4);
}

TEST(SymbolTable, ConcurrentWritersAndReadersSeeWholeValues) {
  constexpr int kThreads = 8;
  constexpr int kSymbols = 200;
  auto key = [](int t, int i) { return "T" + std::to_string(t) + "_" + std::to_string(i); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &key] {
      for (int i = 0; i < kSymbols; ++i) {
        set_symbol_table_value(key(t, i), t * 1000 + i);
        // A reader of another thread's key sees either the default or the
        // value written there, never anything else.
        double other = symbol_table_value(key((t + 1) % kThreads, i));
        if (other != 1e8 && other != ((t + 1) % kThreads) * 1000 + i) ADD_FAILURE() << other;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kSymbols; ++i) ASSERT_EQ(symbol_table_value(key(t, i)), t * 1000 + i);
}

}  // namespace
