#include "venues/instruments/phemex.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;

// The scale tables live for the whole process: every test names its own
// symbols and currencies so no order of tests changes what they see.

std::string products(const std::string& field, const std::string& list) {
  return R"({"code":0,"msg":"","data":{"ratioParams":[],")" + field + R"(":[)" + list + "]}}";
}

TEST(PhemexInstruments, FuturesListedUsdtOnly) {
  struct Case {
    const char* name;
    std::string entry;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"listed",
       R"({"symbol":"BTCUSDT","type":"PerpetualV2","baseCurrency":"BTC","quoteCurrency":"USDT",
           "settleCurrency":"USDT","tickSize":"0.1","qtyStepSize":"0.001","maxLeverage":100,
           "status":"Listed"})",
       {"BTCUSDT|BTC|0.1|0.001|0.001|1|100"}},
      {"no leverage, numbers as numbers",
       R"({"symbol":"ETHUSDT","baseCurrency":"ETH","settleCurrency":"USDT","tickSize":0.01,
           "qtyStepSize":0.01,"status":"Listed"})",
       {"ETHUSDT|ETH|0.01|0.01|0.01|1|1"}},
      {"delisted", R"({"symbol":"X","settleCurrency":"USDT","status":"Delisted"})", {}},
      {"listed in lower case", R"({"symbol":"X","settleCurrency":"USDT","status":"listed"})", {}},
      {"settled in USD", R"({"symbol":"X","settleCurrency":"USD","status":"Listed"})", {}},
      {"not an object", R"("BTCUSDT")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(read_phemex_instruments(Venue::phemex_usdt,
                                               json::parse(products("perpProductsV2", c.entry)))),
              c.want);
  }
}

TEST(PhemexInstruments, SpotStepsAndSymbolScales) {
  struct Case {
    const char* name;
    std::string fields;  // of one Listed USDT spot product, besides its symbol
    const char* want;    // describe() of the record
    double scale;
  };
  const Case cases[] = {
      {"step text with coin", R"("baseTickSize":"0.000001 BTC","baseTickSizeEv":100,"quoteTickSize":"0.01 USDT")",
       "|X|0.01|0.000001|1e-06|1|1", 1e8},
      {"coarser step", R"("baseTickSize":"0.001 DOGE","baseTickSizeEv":"1000","quoteTickSize":"0.00001 USDT")",
       "|X|0.00001|0.001|0.001|1|1", 1e6},
      // Quantities are divided by the scale: 0 must never be stored.
      {"no Ev keeps the default scale", R"("baseTickSize":"0.01 SOL","quoteTickSize":"0.01 USDT")",
       "|X|0.01|0.01|0.01|1|1", 1e8},
      {"Ev 0", R"("baseTickSize":"0.01 SOL","baseTickSizeEv":0)", "|X|0|0.01|0.01|1|1", 1e8},
      {"Ev negative", R"("baseTickSize":"0.01 SOL","baseTickSizeEv":-5)", "|X|0|0.01|0.01|1|1", 1e8},
      {"ticks as JSON numbers", R"("baseTickSize":0.001,"baseTickSizeEv":100000,"quoteTickSize":0.01)",
       "|X|0.01|0.001|0.001|1|1", 1e8},
      {"no step: listed with step 0", R"("baseTickSizeEv":100,"quoteTickSize":"0.1 USDT")",
       "|X|0.1|0|0|1|1", 1e8},
      {"step that is no number", R"("baseTickSize":"tiny BTC","baseTickSizeEv":100,"quoteTickSize":"x")",
       "|X|0|0|0|1|1", 1e8},
      {"step without a coin", R"("baseTickSize":"0.5","baseTickSizeEv":"50000000")",
       "|X|0|0.5|0.5|1|1", 1e8},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol = "sSCALE" + std::to_string(n++) + "USDT";
    const std::string reply = products(
        "products", R"({"symbol":")" + symbol + R"(","type":"Spot","status":"Listed","quoteCurrency":"USDT",)" +
                        R"("baseCurrency":"X",)" + c.fields + "}");
    EXPECT_THAT(describe(read_phemex_instruments(Venue::phemex_spot, json::parse(reply))),
                ElementsAre(symbol + c.want));
    EXPECT_EQ(phemex_symbol_scale(symbol), c.scale);
    EXPECT_EQ(symbol_table_value(symbol), c.scale);  // what the spot order code reads
  }
}

TEST(PhemexInstruments, SpotFilterAndLastScaleWins) {
  const std::string reply = products("products", R"(
    {"symbol":"sFILTAUSDT","type":"Spot","status":"Listed","quoteCurrency":"USDT","baseTickSize":"1 A","baseTickSizeEv":1000},
    {"symbol":"sFILTBUSDT","type":"Perpetual","status":"Listed","quoteCurrency":"USDT","baseTickSize":"1 B","baseTickSizeEv":1000},
    {"symbol":"sFILTCUSDT","type":"Spot","status":"Delisted","quoteCurrency":"USDT","baseTickSize":"1 C","baseTickSizeEv":1000},
    {"symbol":"sFILTDBTC","type":"Spot","status":"Listed","quoteCurrency":"BTC","baseTickSize":"1 D","baseTickSizeEv":1000},
    {"symbol":"sFILTAUSDT","type":"Spot","status":"Listed","quoteCurrency":"USDT","baseTickSize":"1 A","baseTickSizeEv":10})");
  EXPECT_EQ(describe(read_phemex_instruments(Venue::phemex_spot, json::parse(reply))),
            (std::vector<std::string>{"sFILTAUSDT||0|1|1|1|1", "sFILTAUSDT||0|1|1|1|1"}));
  EXPECT_EQ(phemex_symbol_scale("sFILTAUSDT"), 10);
  // Dropped products store no scale.
  for (const char* s : {"sFILTBUSDT", "sFILTCUSDT", "sFILTDBTC"}) EXPECT_EQ(phemex_symbol_scale(s), 1e8) << s;
}

TEST(PhemexInstruments, CurrencyScalesArePowersOfTen) {
  EXPECT_EQ(phemex_currency_scale("CURNEVERSEEN"), 1e8);
  const std::string reply = R"({"data":{"currencies":[
    {"currency":"CURA","name":"A","valueScale":8,"minValueEv":1},
    {"currency":"CURB","valueScale":2.9},
    {"currency":"CURC","valueScale":"6"},
    {"currency":"CURD","valueScale":-2},
    {"currency":"CURE","valueScale":"n/a"},
    {"currency":"CURF","valueScale":4},
    {"currency":"CURF","valueScale":3}],"products":[]}})";
  EXPECT_TRUE(read_phemex_instruments(Venue::phemex_spot, json::parse(reply)).empty());
  struct Scale {
    const char* currency;
    double factor;
  };
  for (const Scale& s : {Scale{"CURA", 1e8}, Scale{"CURB", 100}, Scale{"CURC", 1e6}, Scale{"CURD", 0.01},
                         Scale{"CURE", 1}, Scale{"CURF", 1000}}) {
    EXPECT_EQ(phemex_currency_scale(s.currency), s.factor) << s.currency;
  }
  // The futures reader reads neither list.
  const std::string other = R"({"data":{"currencies":[{"currency":"CURG","valueScale":2}],
    "products":[{"symbol":"sCURGUSDT","type":"Spot","status":"Listed","quoteCurrency":"USDT","baseTickSize":"1 G","baseTickSizeEv":5}]}})";
  EXPECT_TRUE(read_phemex_instruments(Venue::phemex_usdt, json::parse(other)).empty());
  EXPECT_EQ(phemex_currency_scale("CURG"), 1e8);
  EXPECT_EQ(phemex_symbol_scale("sCURGUSDT"), 1e8);
}

TEST(PhemexInstruments, RepliesWithoutListsChangeNoTable) {
  const std::string first = R"({"data":{"currencies":[{"currency":"KEEPC","valueScale":4}],
    "products":[{"symbol":"sKEEPUSDT","type":"Spot","status":"Listed","quoteCurrency":"USDT","baseTickSize":"0.1 K","baseTickSizeEv":1000}]}})";
  ASSERT_EQ(read_phemex_instruments(Venue::phemex_spot, json::parse(first)).size(), 1u);
  for (const char* reply : {R"({"code":39995,"msg":"Too many requests"})", R"({"data":null})",
                            R"({"data":[{"currencies":[]}]})",
                            R"({"data":{"currencies":{"currency":"KEEPC","valueScale":1},"products":"none"}})",
                            R"([1,2])"}) {
    SCOPED_TRACE(reply);
    EXPECT_TRUE(read_phemex_instruments(Venue::phemex_spot, json::parse(reply)).empty());
    EXPECT_TRUE(read_phemex_instruments(Venue::phemex_usdt, json::parse(reply)).empty());
    EXPECT_EQ(phemex_currency_scale("KEEPC"), 1e4);
    EXPECT_EQ(phemex_symbol_scale("sKEEPUSDT"), 1e4);
  }
}

TEST(PhemexInstruments, LoaderSendsTheSameGetForBothIds) {
  const std::string reply = R"({"code":0,"data":{
    "currencies":[{"currency":"LOADC","valueScale":6}],
    "products":[{"symbol":"sLOADUSDT","type":"Spot","status":"Listed","quoteCurrency":"USDT",
                 "baseCurrency":"LOAD","baseTickSize":"0.01 LOAD","baseTickSizeEv":1000000,"quoteTickSize":"0.001 USDT"}],
    "perpProductsV2":[{"symbol":"LOADUSDT","baseCurrency":"LOAD","settleCurrency":"USDT","status":"Listed",
                       "tickSize":"0.5","qtyStepSize":"1","maxLeverage":"20"}]}})";
  struct Case {
    Venue venue;
    const char* want;
  };
  for (const Case& c : {Case{Venue::phemex_usdt, "LOADUSDT|LOAD|0.5|1|1|1|20"},
                        Case{Venue::phemex_spot, "sLOADUSDT|LOAD|0.001|0.01|0.01|1|1"}}) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({"https://api.phemex.com"});
    hosts.venue.on("GET", "/public/products", mock::Reply{.body = reply});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_phemex_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_THAT(describe(got.value()), ElementsAre(c.want));
    EXPECT_THAT(hosts.seen(), ElementsAre("GET /public/products"));
  }
  EXPECT_EQ(phemex_symbol_scale("sLOADUSDT"), 1e8);
  EXPECT_EQ(phemex_currency_scale("LOADC"), 1e6);
}

}  // namespace
