#include "venues/instruments/kraken_whitebit_grvt.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;

std::vector<std::string> read(Venue v, const std::string& reply) {
  return describe(read_kraken_whitebit_grvt_instruments(v, json::parse(reply)));
}

TEST(KrakenWhitebitGrvtInstruments, KrakenSpotPairsInKeyOrder) {
  // Keys written out of byte order; "XXBTZUSD" and "XBTUSD.M" both map to
  // BTC/USD, so their order shows which entry came first.
  const std::string reply = R"({"error":[],"result":{
    "XXBTZUSD":{"altname":"XBTUSD","wsname":"XBT/USD","base":"XXBT","quote":"ZUSD","lot":"unit",
                "pair_decimals":1,"lot_decimals":8,"leverage_buy":[2,3,4,5],"fees":[[0,0.26]],
                "ordermin":"0.0001","costmin":"0.5","tick_size":"0.1","status":"online"},
    "XBTUSD.M":{"wsname":"XBT/USD","lot_decimals":"6","ordermin":"0.001","tick_size":"1","status":"online"},
    "XDGUSDT":{"wsname":"XDG/USDT","lot_decimals":8,"ordermin":"50","tick_size":"0.0000001","status":"online"},
    "XBTUSDT":{"wsname":"XBT/USDT","lot_decimals":8,"ordermin":"0.0001","tick_size":"0.1","status":"online"},
    "ETHUSDC":{"wsname":"ETH/USDC","status":"online"},
    "XXBTZEUR":{"wsname":"XBT/EUR","status":"online"},
    "ADAUSD":{"wsname":"ADA/USD","lot_decimals":8,"status":"cancel_only"},
    "AAVEUSD":{"wsname":"AAVE/USD","ordermin":0.05,"tick_size":0.01,"status":"online"},
    "NOSLASH":{"wsname":"NOSLASHUSD","status":"online"},
    "XBTXUSD":{"wsname":"XBTX/USD","status":"online"},
    "BAD":"XBT/USD",
    "zlow":{"wsname":"low/USD","status":"online"}}})";
  EXPECT_EQ(read(Venue::kraken_spot, reply),
            (std::vector<std::string>{
                "AAVE/USD|AAVE|0.01|1|0.05|1|1",          // AAVEUSD
                "BTC/USD|BTC|1|0.000001|0.001|1|1",      // XBTUSD.M
                "BTC/USDT|BTC|0.1|0.00000001|0.0001|1|1",  // XBTUSDT
                "XBTX/USD|XBTX|0|1|0|1|1",                 // XBTXUSD: only exact names are renamed
                "DOGE/USDT|DOGE|0.0000001|0.00000001|50|1|1",  // XDGUSDT
                "BTC/USD|BTC|0.1|0.00000001|0.0001|1|1",   // XXBTZUSD
                "low/USD|low|0|1|0|1|1",                   // zlow: lower case sorts after upper case
            }));
}

TEST(KrakenWhitebitGrvtInstruments, KrakenFuturesPfOnly) {
  const std::string reply = R"({"result":"success","instruments":[
    {"symbol":"PF_XBTUSD","type":"flexible_futures","underlying":"rr_xbtusd","tickSize":1,"contractSize":1,
     "tradeable":true,"impactMidSize":1,"maxPositionSize":1000000,"contractValueTradePrecision":4,"postOnly":false},
    {"symbol":"PF_ETHUSD","tickSize":0.1,"tradeable":true,"contractValueTradePrecision":"3"},
    {"symbol":"PF_XBTUSD","tickSize":1,"tradeable":false,"contractValueTradePrecision":4},
    {"symbol":"PF_SOLUSD","tickSize":0.01,"tradeable":"true","contractValueTradePrecision":2},
    {"symbol":"PI_XBTUSD","tickSize":0.5,"tradeable":true,"contractSize":1},
    {"symbol":"FI_XBTUSD_240628","tickSize":0.5,"tradeable":true},
    {"symbol":"pf_ethusd","tradeable":true},
    {"symbol":"PF_PF_XBTUSDUSD","tradeable":true,"contractValueTradePrecision":-1},
    {"symbol":"PF_","tradeable":true},
    {"symbol":"PF_WXBTUSD","tradeable":true,"contractValueTradePrecision":0.9}]})";
  EXPECT_EQ(read(Venue::kraken_perp, reply),
            (std::vector<std::string>{
                "PF_XBTUSD|BTC|1|0.0001|0.0001|1|50",
                "PF_ETHUSD|ETH|0.1|0.001|0.001|1|50",
                "PF_PF_XBTUSDUSD|BTC|0|10|10|1|50",
                "PF_||0|1|1|1|50",
                "PF_WXBTUSD|WBTC|0|1|1|1|50",
            }));
}

TEST(KrakenWhitebitGrvtInstruments, WhitebitOneListTwoIds) {
  const std::string reply = R"([
    {"name":"BTC_USDT","stock":"BTC","money":"USDT","stockPrec":"6","moneyPrec":"2","makerFee":"0.1",
     "minAmount":"0.0001","minTotal":"5","tradesEnabled":true,"isCollateral":true,"type":"spot",
     "tickSize":"0.01","stepSize":"0.000001"},
    {"name":"BTC_PERP","stock":"BTC","money":"USDT","minAmount":"0.001","tradesEnabled":true,"type":"futures",
     "tickSize":0.1,"stepSize":0.001},
    {"name":"ETH_USDC","stock":"ETH","money":"USDC","tradesEnabled":true,"type":"spot"},
    {"name":"SOL_USDT","stock":"SOL","money":"USDT","tradesEnabled":false,"type":"spot"},
    {"name":"DOT_USDT","stock":"DOT","money":"USDT","tradesEnabled":"true","type":"spot"},
    {"name":"XRP_USDT","stock":"XRP","money":"USDT","tradesEnabled":true,"type":"Spot"},
    {"name":"ADA_USDT","stock":"ADA","money":"USDT","tradesEnabled":true,"type":"spot"},
    {"name":"TRX_USDT","stock":"TRX","money":"USDT","stockPrec":"1","moneyPrec":"5","minAmount":"10",
     "tradesEnabled":true,"type":"spot"},
    {"name":"ETH_PERP","stock":"ETH","money":"usdt","tradesEnabled":true,"type":"futures"},
    ["BTC_USDT"]])";
  EXPECT_EQ(read(Venue::whitebit_spot, reply),
            (std::vector<std::string>{"BTC_USDT|BTC|0.01|0.000001|0.0001|1|1",
                                      // No steps in the entry: "0", as sent.
                                      "ADA_USDT|ADA|0|0|0|1|1",
                                      // Only the decimal counts, as the public list sends them.
                                      "TRX_USDT|TRX|0.00001|0.1|10|1|1"}));
  EXPECT_EQ(read(Venue::whitebit_usdt, reply),
            (std::vector<std::string>{"BTC_PERP|BTC|0.1|0.001|0.001|1|100"}));
}

TEST(KrakenWhitebitGrvtInstruments, GrvtPerpetualsOnly) {
  const std::string reply = R"({"result":[
    {"instrument":"BTC_USDT_Perp","instrument_hash":"0x030501","base":"BTC","quote":"USDT","kind":"PERPETUAL",
     "venues":["ORDERBOOK","RFQ"],"settlement_period":"PERPETUAL","base_decimals":9,"quote_decimals":6,
     "tick_size":"0.1","min_size":"0.001","create_time":"1727000000000000000"},
    {"instrument":"ETH_USD_Perp","base":"ETH","quote":"USD","kind":"PERPETUAL","tick_size":0.01,"min_size":0.01},
    {"instrument":"BTC_USDT_Fut_20Oct23","base":"BTC","quote":"USDT","kind":"FUTURE","tick_size":"0.1"},
    {"instrument":"BTC_USDT_Call_20Oct23_28000","kind":"CALL"},
    {"instrument":"SOL_USDT_Perp","base":"SOL","kind":"perpetual"}]})";
  EXPECT_EQ(read(Venue::grvt_perp, reply), (std::vector<std::string>{"BTC_USDT_Perp|BTC|0.1|0.001|0.001|1|50",
                                                                     "ETH_USD_Perp|ETH|0.01|0.01|0.01|1|50"}));
}

TEST(KrakenWhitebitGrvtInstruments, WrongShapesGiveNoRecords) {
  const Venue all[] = {Venue::kraken_spot, Venue::kraken_perp, Venue::whitebit_spot, Venue::whitebit_usdt,
                       Venue::grvt_perp};
  const char* const replies[] = {
      R"({"error":["EGeneral:Too many requests"]})",
      R"({"error":[],"result":[{"wsname":"XBT/USD","status":"online"}]})",
      R"({"result":"success","instruments":{"symbol":"PF_XBTUSD","tradeable":true}})",
      R"({"result":{"kind":"PERPETUAL","instrument":"BTC_USDT_Perp"}})",
      R"({"success":false,"message":"Too many requests","code":0})",
      R"([])",
      "null",
  };
  for (Venue v : all) {
    for (const char* reply : replies) {
      SCOPED_TRACE(std::string(venue_id(v)) + " " + reply);
      EXPECT_TRUE(read_kraken_whitebit_grvt_instruments(v, json::parse(reply)).empty());
    }
  }
}

TEST(KrakenWhitebitGrvtInstruments, LoaderGets) {
  struct LoaderCase {
    Venue venue;
    const char* base;
    const char* path;
    std::string reply;
    const char* want;
  };
  const std::string whitebit = R"([
    {"name":"BTC_USDT","stock":"BTC","money":"USDT","tradesEnabled":true,"type":"spot"},
    {"name":"BTC_PERP","stock":"BTC","money":"USDT","tradesEnabled":true,"type":"futures"}])";
  const LoaderCase cases[] = {
      {Venue::kraken_spot, "https://api.kraken.com", "/0/public/AssetPairs",
       R"({"error":[],"result":{"XXBTZUSD":{"wsname":"XBT/USD","status":"online","lot_decimals":8}}})",
       "BTC/USD|BTC|0|0.00000001|0|1|1"},
      {Venue::kraken_perp, "https://futures.kraken.com", "/derivatives/api/v3/instruments",
       R"({"result":"success","instruments":[{"symbol":"PF_XBTUSD","tradeable":true,"contractValueTradePrecision":4}]})",
       "PF_XBTUSD|BTC|0|0.0001|0.0001|1|50"},
      {Venue::whitebit_spot, "https://whitebit.com", "/api/v4/public/markets", whitebit, "BTC_USDT|BTC|0|0|0|1|1"},
      {Venue::whitebit_usdt, "https://whitebit.com", "/api/v4/public/markets", whitebit, "BTC_PERP|BTC|0|0|0|1|100"},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({c.base});
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.reply});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_kraken_whitebit_grvt_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_THAT(describe(got.value()), ElementsAre(c.want));
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.path));
    ASSERT_EQ(hosts.venue.requests().size(), 1u);
    EXPECT_FALSE(hosts.venue.requests()[0].has_header("Content-Type"));
  }
}

TEST(KrakenWhitebitGrvtInstruments, LoaderGrvtPostsTheActiveFilter) {
  instrument_test::MockHosts hosts({"https://market-data.grvt.io"});
  hosts.venue.on("POST", "/full/v1/all_instruments",
                 mock::Reply{.body = R"({"result":[{"instrument":"BTC_USDT_Perp","base":"BTC","kind":"PERPETUAL",
                                       "tick_size":"0.1","min_size":"0.001"}]})"});
  Result<std::vector<Instrument>> got =
      instrument_test::run_loader(load_kraken_whitebit_grvt_instruments, Venue::grvt_perp);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_THAT(describe(got.value()), ElementsAre("BTC_USDT_Perp|BTC|0.1|0.001|0.001|1|50"));
  const std::vector<mock::Request> seen = hosts.venue.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/full/v1/all_instruments");
  EXPECT_EQ(seen[0].body, R"({"is_active":true})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
}

}  // namespace
