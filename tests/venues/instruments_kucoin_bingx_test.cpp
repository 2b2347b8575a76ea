#include "venues/instruments/kucoin_bingx.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Case = instrument_test::DescribedCase;

void check(const Case& c) { instrument_test::check_described(read_kucoin_bingx_instruments, c); }

// One KuCoin futures entry as /api/v1/contracts/active sends it, trimmed.
std::string kucoin_contract(const std::string& fields) {
  return R"({"code":"200000","data":[{"symbol":"XBTUSDTM","rootSymbol":"USDT","type":"FFWCSX",)"
         R"("quoteCurrency":"USDT","settleCurrency":"USDT","status":"Open",)" +
         fields + "}]}";
}

TEST(KucoinBingxInstruments, KucoinFuturesSizesAreContractsTimesMultiplier) {
  const Case cases[] = {
      {"XBT contract", Venue::kucoin_usdt,
       kucoin_contract(
           R"("baseCurrency":"XBT","multiplier":0.001,"lotSize":1,"tickSize":0.1,"maxLeverage":125)"),
       {"XBTUSDTM|BTC|0.1|0.001|0.001|0.001|125"}},
      {"lot 0 counts as one contract", Venue::kucoin_usdt,
       kucoin_contract(R"("baseCurrency":"ETH","multiplier":10,"lotSize":0,"tickSize":"0.01")"),
       {"XBTUSDTM|ETH|0.01|10|10|10|1"}},
      {"lot missing counts as one contract", Venue::kucoin_usdt,
       kucoin_contract(R"("baseCurrency":"ETH","multiplier":10,"tickSize":0.01)"),
       {"XBTUSDTM|ETH|0.01|10|10|10|1"}},
      {"lot of five", Venue::kucoin_usdt, kucoin_contract(R"("baseCurrency":"ETH","multiplier":10,"lotSize":5)"),
       {"XBTUSDTM|ETH|0|50|50|10|1"}},
      {"every XBT renamed, numbers as texts", Venue::kucoin_usdt,
       kucoin_contract(
           R"("baseCurrency":"XBTXBT","multiplier":"0.01","lotSize":"2","maxLeverage":"75.9")"),
       {"XBTUSDTM|BTCBTC|0|0.02|0.02|0.01|75"}},
      {"no multiplier keeps the entry at size 0", Venue::kucoin_usdt,
       kucoin_contract(R"("baseCurrency":"SOL","multiplier":null,"maxLeverage":"many")"),
       {"XBTUSDTM|SOL|0|0|0|0|1"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KucoinBingxInstruments, KucoinFiltersAreExactTexts) {
  const Case cases[] = {
      {"inverse contract", Venue::kucoin_usdt,
       R"({"data":[{"symbol":"XBTUSDM","quoteCurrency":"USD","status":"Open","multiplier":1}]})",
       {}},
      {"lower-case quote", Venue::kucoin_usdt, R"({"data":[{"symbol":"A","quoteCurrency":"usdt","status":"Open"}]})", {}},
      {"paused", Venue::kucoin_usdt, R"({"data":[{"symbol":"A","quoteCurrency":"USDT","status":"Paused"}]})", {}},
      {"status in lower case", Venue::kucoin_usdt, R"({"data":[{"symbol":"A","quoteCurrency":"USDT","status":"open"}]})",
       {}},
      {"not an object", Venue::kucoin_usdt, R"({"data":[["XBTUSDTM"],"XBTUSDTM",null]})", {}},
      {"data is an object", Venue::kucoin_usdt, R"({"data":{"symbol":"A","quoteCurrency":"USDT","status":"Open"}})", {}},
      {"no data", Venue::kucoin_usdt, R"({"code":"400100","msg":"error"})", {}},
      {"reply is an array", Venue::kucoin_usdt, R"([{"symbol":"A","quoteCurrency":"USDT","status":"Open"}])", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KucoinBingxInstruments, KucoinSpotNeedsTradingTrue) {
  const std::string reply = R"({"code":"200000","data":[
    {"symbol":"BTC-USDT","name":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT",
     "baseMinSize":"0.00001","baseIncrement":"0.00000001","priceIncrement":"0.1",
     "enableTrading":true,"market":"USDS"},
    {"symbol":"ETH-USDT","baseCurrency":"ETH","quoteCurrency":"USDT","enableTrading":false},
    {"symbol":"SOL-USDT","baseCurrency":"SOL","quoteCurrency":"USDT","enableTrading":"true"},
    {"symbol":"XBT-USDT","baseCurrency":"XBT","quoteCurrency":"USDT","enableTrading":true},
    {"symbol":"BTC-USDC","baseCurrency":"BTC","quoteCurrency":"USDC","enableTrading":true},
    {"symbol":"DOT-USDT","baseCurrency":"DOT","quoteCurrency":"USDT"}]})";
  check({"spot list", Venue::kucoin_spot, reply,
         {"BTC-USDT|BTC|0.1|0.00000001|1e-05|1|1",
          // Spot keeps the venue's own coin name: no XBT rename here.
          "XBT-USDT|XBT|0|0|0|1|1"}});
}

TEST(KucoinBingxInstruments, BingxStatusMustReadAsOne) {
  auto swap = [](const std::string& entry) {
    return R"({"code":0,"msg":"","data":[)" + entry + "]}";
  };
  const std::string good =
      R"("contractId":"100","symbol":"BTC-USDT","pricePrecision":2,"quantityPrecision":3,)"
      R"("tradeMinQuantity":0.01,"maxLongLeverage":150)";
  const Case cases[] = {
      {"swap example", Venue::bingx_swap, swap(R"({"status":1,)" + good + "}"),
       {"BTC-USDT|BTC|0.01|0.001|0.01|1|125"}},
      {"status 1.0", Venue::bingx_swap, swap(R"({"status":1.0,)" + good + "}"),
       {"BTC-USDT|BTC|0.01|0.001|0.01|1|125"}},
      {"status text 1", Venue::bingx_swap, swap(R"({"status":"1",)" + good + "}"),
       {"BTC-USDT|BTC|0.01|0.001|0.01|1|125"}},
      {"status 0", Venue::bingx_swap, swap(R"({"status":0,)" + good + "}"), {}},
      {"status text 5", Venue::bingx_swap, swap(R"({"status":"5",)" + good + "}"), {}},
      {"status text 1.5", Venue::bingx_swap, swap(R"({"status":"1.5",)" + good + "}"), {}},
      {"status true", Venue::bingx_swap, swap(R"({"status":true,)" + good + "}"), {}},
      {"status missing", Venue::bingx_swap, swap("{" + good + "}"), {}},
      {"precisions missing or fractional", Venue::bingx_swap,
       swap(R"({"status":1,"symbol":"ETH-USDT","pricePrecision":2.9})"),
       {"ETH-USDT|ETH|0.01|1|0|1|125"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(KucoinBingxInstruments, BingxSymbolMustEndInDashUsdt) {
  auto spot = [](const std::string& symbol) {
    return R"({"code":0,"data":{"symbols":[{"symbol":)" + symbol +
           R"(,"status":1,"tickSize":0.01,"stepSize":"0.0001","minQty":0.0002}]}})";
  };
  const Case cases[] = {
      {"spot pair", Venue::bingx_spot, spot(R"("BTC-USDT")"), {"BTC-USDT|BTC|0.01|0.0001|0.0002|1|1"}},
      {"suffix twice loses both", Venue::bingx_spot, spot(R"("X-USDT-USDT")"),
       {"X-USDT-USDT|X|0.01|0.0001|0.0002|1|1"}},
      {"suffix alone", Venue::bingx_spot, spot(R"("-USDT")"), {"-USDT||0.01|0.0001|0.0002|1|1"}},
      {"other quote", Venue::bingx_spot, spot(R"("BTC-USDC")"), {}},
      {"lower-case suffix", Venue::bingx_spot, spot(R"("BTC-usdt")"), {}},
      {"no dash", Venue::bingx_spot, spot(R"("BTCUSDT")"), {}},
      {"symbol not a text", Venue::bingx_spot, spot("7"), {}},
      {"swap list shape is not the spot list", Venue::bingx_spot,
       R"({"data":[{"symbol":"BTC-USDT","status":1}]})", {}},
      {"symbols is an object", Venue::bingx_spot,
       R"({"data":{"symbols":{"symbol":"BTC-USDT","status":1}}})", {}},
      {"swap with other quote", Venue::bingx_swap,
       R"({"data":[{"symbol":"BTC-USDC","status":1}]})", {}},
  };
  for (const Case& c : cases) check(c);
}

struct LoaderCase {
  Venue venue;
  const char* base;
  const char* path;
  std::string reply;
  std::vector<std::string> want;
};

TEST(KucoinBingxInstruments, LoaderSendsOneGetPerId) {
  const LoaderCase cases[] = {
      {Venue::kucoin_usdt, "https://api-futures.kucoin.com", "/api/v1/contracts/active",
       kucoin_contract(R"("baseCurrency":"XBT","multiplier":0.001,"tickSize":0.1)"),
       {"XBTUSDTM|BTC|0.1|0.001|0.001|0.001|1"}},
      {Venue::kucoin_spot, "https://api.kucoin.com", "/api/v2/symbols",
       R"({"data":[{"symbol":"B-USDT","baseCurrency":"B","quoteCurrency":"USDT","enableTrading":true},
                   {"symbol":"A-USDT","baseCurrency":"A","quoteCurrency":"USDT","enableTrading":true}]})",
       {"B-USDT|B|0|0|0|1|1", "A-USDT|A|0|0|0|1|1"}},
      {Venue::bingx_swap, "https://open-api.bingx.com", "/openApi/swap/v2/quote/contracts",
       R"({"data":[{"symbol":"BTC-USDT","status":1}]})", {"BTC-USDT|BTC|1|1|0|1|125"}},
      {Venue::bingx_spot, "https://open-api.bingx.com", "/openApi/spot/v1/common/symbols",
       R"({"data":{"symbols":[{"symbol":"BTC-USDT","status":"1"}]}})", {"BTC-USDT|BTC|0|0|0|1|1"}},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({c.base});
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.reply});
    Result<std::vector<Instrument>> got =
        instrument_test::run_loader(load_kucoin_bingx_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(describe(got.value()), c.want);  // reply order: sorting is the caller's
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.path));
    ASSERT_EQ(hosts.venue.requests().size(), 1u);
    EXPECT_EQ(hosts.venue.requests()[0].body, "");
  }
}

TEST(KucoinBingxInstruments, LoaderPassesParseErrorsOn) {
  instrument_test::MockHosts hosts({"https://api.kucoin.com"});
  hosts.venue.on("GET", "/api/v2/symbols",
                 mock::Reply{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"});
  Result<std::vector<Instrument>> got =
      instrument_test::run_loader(load_kucoin_bingx_instruments, Venue::kucoin_spot);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), HasSubstr(": <html>bad gateway</html>"));
}

}  // namespace
