// The balance rows of every spot venue's reply: one table of accepted rows,
// skipped rows and the venues' own examples, then every one-node damage of
// each reply, which must read without a crash and without a non-finite
// amount.
#include "spot/spot_balances.h"

#include "spot_support.h"
#include "venues/instrument_cases.h"
#include "venues/instruments/phemex.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace spot_test;
namespace json = boost::json;

struct RowCase {
  const char* name;
  const char* venue;  // the spot session's venue id
  const char* read_as;  // the id the rows are read as ("" = venue)
  const char* payload;
  const char* want;  // "coin total free;" per record; null: the read fails
};


const RowCase kRows[] = {
    // OKX: the details of the first account, coin as sent; a number and a text.
    {"okx details", "okx_spot", "", R"([{"details":[{"ccy":"btc","cashBal":2,"availBal":"1.5"}]},{"details":[]}])",
     "btc 2 1.5;"},
    {"okx without accounts", "okx_spot", "", "[]", ""},
    // HTX sums one coin's rows whatever their case; only "trade" is free.
    {"htx per coin", "htx_spot", "",
     R"({"list":[{"currency":"usdt","type":"trade","balance":"1.5"},{"currency":"USDT","type":"frozen","balance":"0.5"},)"
     R"({"currency":"btc","type":"frozen","balance":"1"},{"currency":"btc","type":"Trade","balance":"2"}]})",
     "BTC 3 0;USDT 2 1.5;"},
    {"cdc position balances", "cdc_spot", "",
     R"({"data":[{"position_balances":[{"instrument_name":"USDT","quantity":"10","reserved_qty":"4"}]}]})",
     "USDT 10 6;"},
    // Gate: a text that does not parse reads 0.
    {"gate available abc", "gate_spot", "", R"([{"currency":"usdt","available":"abc","locked":"2"}])", "usdt 2 0;"},
    {"upbit", "upbit_krw", "", R"([{"currency":"krw","balance":"1000","locked":"500"}])", "KRW 1500 1000;"},
    {"bithumb", "bithumb_krw", "", R"([{"currency":"btc","balance":"1","locked":"0"}])", "BTC 1 1;"},
    {"weex", "weex_spot", "", R"({"balances":[{"asset":"eth","free":"2","locked":"1"}]})", "ETH 3 2;"},
    {"lbank", "lbank_spot", "", R"({"balances":[{"asset":"btc","free":"0.5","locked":"0.25"}]})", "BTC 0.75 0.5;"},
    // A row that is no object still gives its record.
    {"lbank row of another kind", "lbank_spot", "", R"({"balances":[5]})", " 0 0;"},
    {"coinw keyed in member order", "coinw_spot", "",
     R"({"usdt":{"available":3,"onOrders":0},"btc":{"available":"1","onOrders":"2"}})", "USDT 3 3;BTC 3 1;"},
    {"bitget classic three parts", "bitget_spot", "",
     R"([{"coin":"usdt","available":"1","frozen":"2","locked":"3"}])", "usdt 6 1;"},
    {"kucoin", "kucoin_spot", "", R"([{"currency":"usdt","balance":"5","available":"3"}])", "usdt 5 3;"},
    {"phemex without a known scale", "phemex_spot", "",
     R"([{"currency":"USDT","balanceEv":150000000,"lockedTradingBalanceEv":50000000,"lockedWithdrawEv":0}])",
     "USDT 1.5 1;"},
    // The scale of "VTZ" is 100 (loaded below); "vtz" as sent has none.
    {"phemex scale by the code as sent", "phemex_spot", "",
     R"([{"currency":"VTZ","balanceEv":"250","lockedTradingBalanceEv":50,"lockedWithdrawEv":50},)"
     R"({"currency":"vtz","balanceEv":300000000,"lockedTradingBalanceEv":0,"lockedWithdrawEv":100000000}])",
     "VTZ 2.5 1.5;VTZ 3 2;"},
    {"kraken codes", "kraken_spot", "",
     R"({"XXBT":{"balance":"1.5","hold_trade":"0.5"},"ZUSD":{"balance":"100","hold_trade":"0"},)"
     R"("ETH2.S":{"balance":"2","hold_trade":"0"},"XDG":{"balance":"7"}})",
     "BTC 1.5 1;USD 100 100;ETH 2 2;DOGE 7 7;"},
    {"bitunix array", "bitunix_spot", "", R"([{"coin":"usdt","balance":"2","balanceLocked":"1"}])", "USDT 3 2;"},
    {"bitunix list", "bitunix_spot", "", R"({"list":[{"coin":"usdt","balance":"2","balanceLocked":"1"}]})",
     "USDT 3 2;"},
    {"whitebit keyed", "whitebit_spot", "", R"({"btc":{"available":"1","freeze":"2"}})", "BTC 3 1;"},
    // Only exchange wallets; "UST" is Bitfinex's tether; a null available.
    {"bitfinex wallets", "bitfinex_spot", "",
     R"([["margin","USD",10,0,10],["exchange","UST",5,0,null],["exchange","BTC",1,0,0.4],["exchange","ETH",3],)"
     R"(["Exchange","USD",1,0,1],"exchange"])",
     "USDT 5 5;BTC 1 0.4;ETH 3 3;"},
    {"xt", "xt_spot", "", R"({"assets":[{"currency":"usdt","totalAmount":"5","availableAmount":"4"}]})", "USDT 5 4;"},
    {"hyperliquid", "hl_spot", "", R"({"balances":[{"coin":"usdc","total":"10","hold":"2.5"}]})", "USDC 10 7.5;"},
    {"bingx", "bingx_spot", "", R"({"balances":[{"asset":"usdt","free":"1","locked":"2"}]})", "usdt 3 1;"},
    {"an id outside the table reads as bingx", "bingx_spot", "other_spot",
     R"({"balances":[{"asset":"usdt","free":"1","locked":"2"}]})", "usdt 3 1;"},
    // The direct clients' account rows.
    {"binance balances", "binance_spot", "", R"({"balances":[{"asset":"BTC","free":"0.1","locked":"0.2"}]})",
     "BTC 0.30000000000000004 0.1;"},
    {"binance margin net asset", "binance_margin", "",
     R"({"userAssets":[{"asset":"BTC","netAsset":"0.5","free":"0.7"}]})", "BTC 0.5 0.7;"},
    {"bybit wallet minus locked", "bybit_spot", "",
     R"({"list":[{"coin":[{"coin":"USDT","walletBalance":"100","locked":"30"}]}]})", "USDT 100 70;"},
    // Zero rows stay; amounts that overflow or carry blanks read 0.
    {"zero rows kept", "gate_spot", "", R"([{"currency":"BTC","available":"0","locked":0}])", "BTC 0 0;"},
    {"no infinity, no blanks", "kucoin_spot", "", R"([{"currency":"X","balance":"1e999","available":" 1"}])",
     "X 0 0;"},
    // Rows in the wrong place are the venue's refusal or no answer of its,
    // never an empty account.
    {"okx object", "okx_spot", "", R"({"details":[{"ccy":"BTC","cashBal":1}]})", nullptr},
    {"gate object", "gate_spot", "", R"({"currency":"BTC"})", nullptr},
    {"whitebit array", "whitebit_spot", "", R"([{"available":"1"}])", nullptr},
    {"kraken null", "kraken_spot", "", "null", nullptr},
    {"binance refusal in a 200", "binance_spot", "", R"({"code":-2010,"msg":"Account has insufficient balance"})",
     nullptr},
    {"bybit without its list", "bybit_spot", "", R"({"x":1})", nullptr},
    {"hyperliquid status err", "hl_spot", "", R"({"status":"err","response":"busy"})", nullptr},
};

class BalanceRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const json::value products = json::parse(R"({"data":{"currencies":[{"currency":"VTZ","valueScale":2}]}})");
    (void)read_phemex_instruments(Venue::phemex_spot, products);
  }

  static SpotSessionPtr session_for(const RowCase& c) {
    SpotSessionPtr s = spot_session(c.venue);
    if (s && std::string_view(c.venue) == "kraken_spot") seed_kraken_pairs(*s);
    return s;
  }
  static std::string_view id_of(const RowCase& c) { return *c.read_as ? c.read_as : c.venue; }
};

TEST_F(BalanceRows, EveryShapeReadsItsRows) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr s = session_for(c);
    ASSERT_TRUE(s);
    Result<std::vector<Balance>> rows = read_spot_balance_rows(*s, id_of(c), json::parse(c.payload));
    if (!c.want) {
      ASSERT_FALSE(rows.ok()) << describe(*rows);
      EXPECT_FALSE(rows.error().empty());
      continue;
    }
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(describe(*rows), c.want);
  }
}

TEST_F(BalanceRows, BitgetReadsTheAssetsOfItsAccountMode) {
  const char* unified = R"({"assets":[{"coin":"USDT","balance":"5","available":"4"}]})";
  const char* classic = R"([{"coin":"USDT","available":"4","frozen":"1","locked":"0"}])";
  struct Case {
    BitgetMode mode;
    const char* payload;
    const char* want;
  } cases[] = {
      {BitgetMode::Unified, unified, "USDT 5 4;"},
      {BitgetMode::Unified, classic, nullptr},
      {BitgetMode::Classic, classic, "USDT 5 4;"},
      {BitgetMode::Auto, unified, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", bitget_mode_text(c.mode), c.payload));
    SpotSessionPtr s = spot_session("bitget_spot");
    ASSERT_TRUE(s);
    set_bitget_mode(*venue_session_of(*s), c.mode);
    Result<std::vector<Balance>> rows = read_spot_balance_rows(*s, "bitget_spot", json::parse(c.payload));
    // The other mode's list is no list of this account.
    if (!c.want) {
      EXPECT_FALSE(rows.ok());
      continue;
    }
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(describe(*rows), c.want);
  }
}

TEST_F(BalanceRows, DamagedRepliesNeverCrashNorGiveNonFiniteAmounts) {
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr s = session_for(c);
    ASSERT_TRUE(s);
    std::size_t tried = 0;
    instrument_cases::for_each_mutation(json::parse(c.payload), [&](const json::value& damaged) {
      ++tried;
      Result<std::vector<Balance>> rows = read_spot_balance_rows(*s, id_of(c), damaged);
      // A damage that moves the list away is the read's error.
      if (!rows.ok()) return;
      for (const Balance& b : *rows) {
        ASSERT_TRUE(std::isfinite(b.total) && std::isfinite(b.free)) << json::serialize(damaged);
      }
    });
    EXPECT_GT(tried, 0u);
  }
}

TEST(BinanceAccountQuery, OmitsZeroBalancesWhereTheVenueKnowsTheParameter) {
  for (const char* id : {"binance_spot", "aster_spot"}) EXPECT_EQ(binance_account_query(id), "omitZeroBalances=true");
  for (const char* id : {"binance_margin", "ourbit_spot", "mexc_spot"}) EXPECT_EQ(binance_account_query(id), "");
}

}  // namespace
