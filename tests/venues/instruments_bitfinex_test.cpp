#include "venues/instruments/bitfinex.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Ticker rows: [symbol, bid, bid size, ask, ask size, change, change %, last,
// volume, high, low]; funding rows ("fUSD") are longer and never match a pair.
const char* const kTickers = R"([
  ["tBTCUSD",96990,5.1,97000,4.2,-500,-0.005,97000.5,1200.5,98000,95000],
  ["tAAVE:USD",99.1,10,99.2,11,1,0.01,"99.15",100,101,98],
  ["tBTCUST",96990,1,97000,1,0,0,1.0,5,1,1],
  ["tXRPUSD",0.5,1,0.5,1,0,0,0,5,1,1],
  ["tDOGE:USD",0.1,1,0.1,1,0,0,0.3,5,1,1],
  ["tDOGE:USD",0.1,1,0.1,1,0,0,0.05,5,1,1],
  ["tSHTUSD",1,2,3],
  ["fUSD",0.0001,0.0002,30,100,0.0001,2,1000,0,0,0.001,0.0001,0.0002,null,null,10000],
  ["tBTCF0:USTF0",96990,1,97000,1,0,0,97010,5,1,1],
  ["tETHF0:USTF0",1,1,1,1,0,0,3500.25,5,1,1],
  ["tSOLF0:USTF0",1,1,1,1,0,0,"150.5",5,1,1],
  ["tXAUTF0:USTF0",1,1,1,1,0,0,2400,5,1,1],
  ["tTINYF0:USTF0",1,1,1,1,0,0,0.00012345,5,1,1],
  ["tLONGF0:USTF0",1,1,1,1,0,0,1,5,1,1],
  ["tTESTBTCF0:USTF0",1,1,1,1,0,0,5,5,1,1],
  [7,1,1,1,1,0,0,5],
  "tETHUSD"
])";

std::vector<std::string> read(Venue v, const std::string& pairs, const std::string& tickers = kTickers) {
  return describe(read_bitfinex_instruments(v, json::parse(pairs), json::parse(tickers)));
}

TEST(BitfinexInstruments, PriceStepKeepsFiveSignificantDigits) {
  struct Step {
    double price;
    const char* tick;
  };
  const Step steps[] = {
      {97000.5, "1"}, {99999.99, "1"}, {100000, "10"}, {1000, "0.1"}, {1.0, "0.0001"},
      {0.5, "0.00001"}, {0.001, "0.0000001"}, {0.00012345, "0.00000001"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.price);
    EXPECT_EQ(format_decimal(bitfinex_price_step(s.price)), s.tick);
  }
  EXPECT_EQ(format_decimal(bitfinex_price_step(NAN)), "0.0001");
}

TEST(BitfinexInstruments, SpotPairsQuotedInUsdOrUst) {
  // pub:info:pair rows: [name, [.., .., .., min size, max size, .., .., .., initial margin, min margin]].
  const std::string pairs = R"([[
    ["BTCUSD",[null,null,null,"0.00004","2000.0",null,null,null,0.1,0.05]],
    ["AAVE:USD",[null,null,null,"0.02","5000.0"]],
    ["BTCUST",[null,null,null,0.0001]],
    ["BTCEUR",[null,null,null,"0.00004"]],
    ["TESTBTC:TESTUSD",[null,null,null,"1"]],
    ["XRPUSD",[null,null,null,"4"]],
    ["ETHUSD",[null,null,null,"0.001"]],
    ["ABCDE",[null,null,null,"1"]],
    ["DOGE:USD",[null,null,null]],
    ["SHTUSD",[null,null,null,"1"]],
    ["BT\u00dcSD",[null,null,null,"1"]],
    "LTCUSD",
    [5,[null,null,null,"1"]]
  ]])";
  EXPECT_EQ(read(Venue::bitfinex_spot, pairs),
            (std::vector<std::string>{
                "tBTCUSD|BTC|1|0.00000001|4e-05|1|1",
                "tAAVE:USD|AAVE|0.001|0.00000001|0.02|1|1",
                "tBTCUST|BTC|0.0001|0.00000001|0.0001|1|1",
                // The later ticker row of DOGE (0.05) wins over the first (0.3).
                "tDOGE:USD|DOGE|0.000001|0.00000001|0|1|1",
            }));
}

TEST(BitfinexInstruments, PerpetualLeverageFromInitialMargin) {
  const std::string pairs = R"([[
    ["BTCF0:USTF0",[null,null,null,"0.0002","100",null,null,null,0.01,0.005]],
    ["ETHF0:USTF0",[null,null,null,"0.001","100",null,null,null,"0.02",0.01]],
    ["SOLF0:USTF0",[null,null,null,"0.1","100",null,null,null,0.3,0.15]],
    ["XAUTF0:USTF0",[null,null,null,"0.01","100"]],
    ["TINYF0:USTF0",[null,null,null,"1","100",null,null,null,3,1]],
    ["LONGF0:USTF0",[null,null,null,"1","100",null,null,null,1e-12,1]],
    ["TESTBTCF0:USTF0",[null,null,null,"1","100",null,null,null,0.01,0.005]],
    ["TESTBTCF0:TESTUSDTF0",[null,null,null,"1","100",null,null,null,0.01,0.005]],
    ["BTCUSD",[null,null,null,"1"]],
    ["F0:USTF0",[null,null,null,"1"]]
  ]])";
  EXPECT_EQ(read(Venue::bitfinex_perp, pairs),
            (std::vector<std::string>{
                "tBTCF0:USTF0|BTC|1|0.00000001|0.0002|1|100",
                "tETHF0:USTF0|ETH|0.1|0.00000001|0.001|1|50",
                "tSOLF0:USTF0|SOL|0.01|0.00000001|0.1|1|3",
                // Fewer than nine information elements: the default 100.
                "tXAUTF0:USTF0|XAUT|0.1|0.00000001|0.01|1|100",
                // A margin above 2 rounds to 0; no order can use that.
                "tTINYF0:USTF0|TINY|0.00000001|0.00000001|1|1|1",
                "tLONGF0:USTF0|LONG|0.0001|0.00000001|1|1|4294967295",
            }));
}

TEST(BitfinexInstruments, WrongShapesDropPairsNotTheCall) {
  const std::string one = R"([[["BTCUSD",[null,null,null,"0.00004"]]]])";
  struct Case {
    const char* name;
    std::string pairs, tickers;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"tickers not an array", one, R"({"error":"ratelimit"})", {}},
      {"no ticker row", one, R"([["tETHUSD",1,1,1,1,0,0,3000]])", {}},
      {"price as text that is no number", one, R"([["tBTCUSD",1,1,1,1,0,0,"n/a"]])", {}},
      {"negative price", one, R"([["tBTCUSD",1,1,1,1,0,0,-3]])", {}},
      {"info missing", R"([[["BTCUSD"]]])", R"([["tBTCUSD",1,1,1,1,0,0,10]])",
       {"tBTCUSD|BTC|0.001|0.00000001|0|1|1"}},
      {"pairs is an object", R"({"BTCUSD":[]})", kTickers, {}},
      {"pairs empty", "[]", kTickers, {}},
      {"first element not an array", R"(["BTCUSD"])", kTickers, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(Venue::bitfinex_spot, c.pairs, c.tickers), c.want);
  }
}

TEST(BitfinexInstruments, LoaderJoinsPairListAndTickers) {
  struct Case {
    Venue venue;
    const char* path;
    const char* pairs;
    const char* want;
  };
  const Case cases[] = {
      {Venue::bitfinex_spot, "/v2/conf/pub:info:pair", R"([[["BTCUSD",[null,null,null,"0.00004"]]]])",
       "tBTCUSD|BTC|1|0.00000001|4e-05|1|1"},
      {Venue::bitfinex_perp, "/v2/conf/pub:info:pair:futures",
       R"([[["ETHF0:USTF0",[null,null,null,"0.001",null,null,null,null,0.02]]]])",
       "tETHF0:USTF0|ETH|0.1|0.00000001|0.001|1|50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({"https://api-pub.bitfinex.com"});
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.pairs});
    hosts.venue.on("GET", "/v2/tickers", mock::Reply{.body = kTickers});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_bitfinex_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_THAT(describe(got.value()), ElementsAre(c.want));
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.path, "GET /v2/tickers?symbols=ALL"));
  }
}

TEST(BitfinexInstruments, LoaderFailsWhenTheTickersFail) {
  instrument_test::MockHosts hosts({"https://api-pub.bitfinex.com"});
  hosts.venue.on("GET", "/v2/conf/pub:info:pair", mock::Reply{.body = R"([[["BTCUSD",[]]]])"});
  hosts.venue.on("GET", "/v2/tickers", mock::Reply{.status = 500, .body = "oops", .content_type = "text/plain"});
  Result<std::vector<Instrument>> got = instrument_test::run_loader(load_bitfinex_instruments, Venue::bitfinex_spot);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), HasSubstr(": oops"));
}

}  // namespace
