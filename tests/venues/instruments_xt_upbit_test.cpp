#include "venues/instruments/xt_upbit.h"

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

using Case = instrument_test::DescribedCase;

void check(const Case& c) { instrument_test::check_described(read_xt_upbit_instruments, c); }

std::string xt_futures(const std::string& entry) {
  return R"({"returnCode":0,"msgInfo":"success","error":null,"result":[)" + entry + "]}";
}

const char* const kXtBtc =
    R"("id":1,"symbol":"btc_usdt","underlyingType":"U_BASED","contractSize":"0.0001",)"
    R"("baseCoin":"btc","pricePrecision":1,"quantityPrecision":0)";

TEST(XtUpbitInstruments, XtFuturesOneContractIsStepAndMinimum) {
  const Case cases[] = {
      {"perpetual", Venue::xt_usdt,
       xt_futures(std::string(R"({"quoteCoin":"usdt","tradeSwitch":true,"contractType":"PERPETUAL",)") +
                  kXtBtc + "}"),
       {"btc_usdt|BTC|0.1|0.0001|0.0001|0.0001|100"}},
      {"no contract size", Venue::xt_usdt,
       xt_futures(R"({"symbol":"eth_usdt","baseCoin":"eTh-2","quoteCoin":"usdt","tradeSwitch":true,)"
                  R"("contractType":"PERPETUAL"})"),
       {"eth_usdt|ETH-2|1|0|0|0|100"}},
      {"upper-case quote", Venue::xt_usdt,
       xt_futures(std::string(R"({"quoteCoin":"USDT","tradeSwitch":true,"contractType":"PERPETUAL",)") +
                  kXtBtc + "}"),
       {}},
      {"trading switched off", Venue::xt_usdt,
       xt_futures(std::string(R"({"quoteCoin":"usdt","tradeSwitch":false,"contractType":"PERPETUAL",)") +
                  kXtBtc + "}"),
       {}},
      {"switch as a text", Venue::xt_usdt,
       xt_futures(std::string(R"({"quoteCoin":"usdt","tradeSwitch":"true","contractType":"PERPETUAL",)") +
                  kXtBtc + "}"),
       {}},
      {"delivery contract", Venue::xt_usdt,
       xt_futures(std::string(R"({"quoteCoin":"usdt","tradeSwitch":true,"contractType":"DELIVERY",)") +
                  kXtBtc + "}"),
       {}},
      {"result is an object", Venue::xt_usdt,
       R"({"result":{"symbol":"btc_usdt","quoteCoin":"usdt","tradeSwitch":true,"contractType":"PERPETUAL"}})",
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(XtUpbitInstruments, XtSpotStepsFromPrecisions) {
  const std::string reply = R"({"rc":0,"mc":"SUCCESS","result":{"time":1700000000000,"symbols":[
    {"id":614,"symbol":"btc_usdt","state":"ONLINE","tradingEnabled":true,"baseCurrency":"btc",
     "quoteCurrency":"usdt","pricePrecision":2,"quantityPrecision":4},
    {"symbol":"eth_usdt","tradingEnabled":"true","baseCurrency":"eth","quoteCurrency":"usdt"},
    {"symbol":"eth_btc","tradingEnabled":true,"baseCurrency":"eth","quoteCurrency":"btc"},
    {"symbol":"sol_usdt","tradingEnabled":true,"baseCurrency":"sol","quoteCurrency":"usdt",
     "pricePrecision":"3.7"}]}})";
  check({"spot list", Venue::xt_spot, reply,
         {"btc_usdt|BTC|0.01|0.0001|0.0001|1|1", "sol_usdt|SOL|0.001|1|1|1|1"}});
  check({"symbols missing", Venue::xt_spot, R"({"result":{"time":1}})", {}});
  check({"futures shape is not the spot list", Venue::xt_spot,
         xt_futures(R"({"symbol":"btc_usdt","quoteCurrency":"usdt","tradingEnabled":true})"), {}});
}

TEST(XtUpbitInstruments, UpbitPriceStepsAtTheBounds) {
  struct Step {
    double price;
    const char* tick;
  };
  const Step steps[] = {
      {95000000, "1000"}, {2000000, "1000"}, {1999999, "500"}, {1000000, "500"}, {500000, "100"},
      {100000, "50"},     {99999.5, "10"},   {10000, "10"},    {1000, "1"},      {999, "0.1"},
      {100, "0.1"},       {10, "0.01"},      {9.99, "0.001"},  {1, "0.001"},     {0.5, "0.0001"},
      {0, "0.0001"},      {-5, "0.0001"},    {NAN, "0.0001"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.price);
    EXPECT_EQ(format_decimal(upbit_price_step(s.price)), s.tick);
  }
}

TEST(XtUpbitInstruments, UpbitEveryTickerGivesARecord) {
  const std::string reply = R"([
    {"market":"KRW-BTC","trade_date":"20240101","trade_price":95000000.0,"change":"RISE"},
    {"market":"KRW-XRP","trade_price":"150000"},
    {"market":"KRW-DOGE","trade_price":"n/a"},
    {"market":"KRW-KRW-X","trade_price":0.35},
    {"market":"KRW-","trade_price":1},
    {"market":"BTC-ETH","trade_price":0.05},
    {"trade_price":5},
    "KRW-ETH"])";
  check({"tickers", Venue::upbit_krw, reply,
         {"KRW-BTC|BTC|1000|0.00000001|0|1|1", "KRW-XRP|XRP|50|0.00000001|0|1|1",
          "KRW-DOGE|DOGE|0.0001|0.00000001|0|1|1", "KRW-KRW-X|X|0.0001|0.00000001|0|1|1",
          "KRW-||0.001|0.00000001|0|1|1", "BTC-ETH|BTC-ETH|0.0001|0.00000001|0|1|1",
          "||0.001|0.00000001|0|1|1", "||0.0001|0.00000001|0|1|1"}});
  // Upbit answers an empty markets value with an error object.
  check({"error object", Venue::upbit_krw,
         R"({"error":{"name":404,"message":"Code not found"}})", {}});
}

TEST(XtUpbitInstruments, UpbitTickerQueryHoldsOnlyPlainWonMarkets) {
  struct Query {
    const char* name;
    const char* list;
    const char* markets;
  };
  const Query queries[] = {
      {"won markets in order, others between",
       R"([{"market":"KRW-BTC","korean_name":"비트코인","english_name":"Bitcoin"},
           {"market":"BTC-ETH","english_name":"Ethereum"},{"market":"KRW-ETH"}])",
       "KRW-BTC,KRW-ETH"},
      {"no won market", R"([{"market":"BTC-ETH"},{"market":"USDT-BTC"}])", ""},
      {"too short, wrong types", R"([{"market":"KRW"},{"market":7},"KRW-BTC",null,{"market":"KRW-1INCH"}])",
       "KRW-1INCH"},
      // The ids go into the URL as they are: anything that would change the
      // query is left out rather than sent.
      {"ids that would reshape the query",
       R"([{"market":"KRW-A&x=1"},{"market":"KRW-B C"},{"market":"KRW-C#"},{"market":"KRW-D%2C"},
           {"market":"KRW-ok"},{"market":"KRW-SOL"}])",
       "KRW-SOL"},
      {"not an array", R"({"market":"KRW-BTC"})", ""},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    EXPECT_EQ(upbit_ticker_markets(json::parse(q.list)), q.markets);
  }
}

TEST(XtUpbitInstruments, LoaderXtSendsOneGet) {
  struct LoaderCase {
    Venue venue;
    const char* base;
    const char* path;
    std::string reply;
    std::vector<std::string> want;
  };
  const LoaderCase cases[] = {
      {Venue::xt_usdt, "https://fapi.xt.com", "/future/market/v1/public/symbol/list",
       xt_futures(std::string(R"({"quoteCoin":"usdt","tradeSwitch":true,"contractType":"PERPETUAL",)") +
                  kXtBtc + "}"),
       {"btc_usdt|BTC|0.1|0.0001|0.0001|0.0001|100"}},
      {Venue::xt_spot, "https://sapi.xt.com", "/v4/public/symbol",
       R"({"result":{"symbols":[{"symbol":"btc_usdt","tradingEnabled":true,"baseCurrency":"btc",
           "quoteCurrency":"usdt","pricePrecision":2,"quantityPrecision":4}]}})",
       {"btc_usdt|BTC|0.01|0.0001|0.0001|1|1"}},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({c.base});
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.reply});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_xt_upbit_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(describe(got.value()), c.want);
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.path));
  }
}

TEST(XtUpbitInstruments, LoaderUpbitAsksForTheTickersOfTheWonMarkets) {
  struct LoaderCase {
    const char* name;
    const char* markets;
    const char* tickers;
    std::vector<std::string> seen;
    std::vector<std::string> want;
  };
  const LoaderCase cases[] = {
      {"two won markets",
       R"([{"market":"KRW-BTC"},{"market":"BTC-ETH"},{"market":"KRW-ETH"}])",
       R"([{"market":"KRW-BTC","trade_price":95000000},{"market":"KRW-ETH","trade_price":"4500000"}])",
       {"GET /v1/market/all", "GET /v1/ticker?markets=KRW-BTC,KRW-ETH"},
       {"KRW-BTC|BTC|1000|0.00000001|0|1|1", "KRW-ETH|ETH|1000|0.00000001|0|1|1"}},
      {"none: the ticker request still goes out", R"([{"market":"BTC-ETH"}])",
       R"({"error":{"name":404,"message":"Code not found"}})",
       {"GET /v1/market/all", "GET /v1/ticker?markets="},
       {}},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    instrument_test::MockHosts hosts({"https://api.upbit.com"});
    hosts.venue.on("GET", "/v1/market/all", mock::Reply{.body = c.markets});
    hosts.venue.on("GET", "/v1/ticker", mock::Reply{.body = c.tickers});
    Result<std::vector<Instrument>> got =
        instrument_test::run_loader(load_xt_upbit_instruments, Venue::upbit_krw);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(describe(got.value()), c.want);
    EXPECT_EQ(hosts.seen(), c.seen);
  }
}

TEST(XtUpbitInstruments, LoaderUpbitStopsAtAFailedMarketList) {
  instrument_test::MockHosts hosts({"https://api.upbit.com"});
  hosts.venue.on("GET", "/v1/market/all", mock::Reply{.status = 503, .body = "busy", .content_type = "text/plain"});
  Result<std::vector<Instrument>> got =
      instrument_test::run_loader(load_xt_upbit_instruments, Venue::upbit_krw);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error(), HasSubstr(": busy"));
  EXPECT_THAT(hosts.seen(), ElementsAre("GET /v1/market/all"));
}

}  // namespace
