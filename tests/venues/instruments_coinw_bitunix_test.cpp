#include "venues/instruments/coinw_bitunix.h"

#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using ::testing::ElementsAre;

struct Case {
  const char* name;
  Venue venue;
  std::string entry;  // one element of "data"
  std::vector<std::string> want;
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const std::string reply = R"({"code":0,"msg":"success","data":[)" + c.entry + "]}";
  EXPECT_EQ(describe(read_coinw_bitunix_instruments(c.venue, json::parse(reply))), c.want);
}

TEST(CoinwBitunixInstruments, CoinwFuturesNameTheMarketByItsBase) {
  const std::string btc =
      R"("id":1,"name":"BTC","base":"BTC","quote":"usdt","status":"online","oneLotSize":0.001,)"
      R"("pricePrecision":1,"maxLeverage":200,"makerFee":"0.0002")";
  const Case cases[] = {
      {"one lot minimum", Venue::coinw_usdt, "{" + btc + R"(,"minSize":1})", {"BTC|BTC|0.1|0.001|0.001|1|200"}},
      {"five lots minimum", Venue::coinw_usdt, "{" + btc + R"(,"minSize":5})", {"BTC|BTC|0.1|0.001|0.005|1|200"}},
      {"minSize 0 counts as one", Venue::coinw_usdt, "{" + btc + R"(,"minSize":0})",
       {"BTC|BTC|0.1|0.001|0.001|1|200"}},
      {"minSize missing counts as one", Venue::coinw_usdt, "{" + btc + "}", {"BTC|BTC|0.1|0.001|0.001|1|200"}},
      {"minSize no number counts as one", Venue::coinw_usdt, "{" + btc + R"(,"minSize":"few"})",
       {"BTC|BTC|0.1|0.001|0.001|1|200"}},
      {"precision 2.7 and texts", Venue::coinw_usdt,
       R"({"base":"ETH","quote":"usdt","status":"online","oneLotSize":"0.01","pricePrecision":2.7,"minSize":"3"})",
       {"ETH|ETH|0.01|0.01|0.03|1|1"}},
      {"upper-case quote", Venue::coinw_usdt, R"({"base":"BTC","quote":"USDT","status":"online"})", {}},
      {"offline", Venue::coinw_usdt, R"({"base":"BTC","quote":"usdt","status":"offline"})", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(CoinwBitunixInstruments, OpenFlagsMustReadAsOne) {
  const Case cases[] = {
      {"coinw spot state 1", Venue::coinw_spot,
       R"({"currencyPair":"BTC_USDT","currencyBase":"BTC","currencyQuote":"USDT","state":1,
           "pricePrecision":2,"countPrecision":4,"minBuyCount":"0.0001"})",
       {"BTC_USDT|BTC|0.01|0.0001|0.0001|1|1"}},
      {"coinw spot state text 1", Venue::coinw_spot,
       R"({"currencyPair":"ETH_USDT","currencyBase":"ETH","currencyQuote":"USDT","state":"1","pricePrecision":0})",
       {"ETH_USDT|ETH|1|1|0|1|1"}},
      {"coinw spot state 1.0", Venue::coinw_spot,
       R"({"currencyPair":"A_USDT","currencyQuote":"USDT","state":1.0})", {"A_USDT||1|1|0|1|1"}},
      {"coinw spot state 2", Venue::coinw_spot, R"({"currencyPair":"A_USDT","currencyQuote":"USDT","state":2})", {}},
      {"coinw spot state missing", Venue::coinw_spot, R"({"currencyPair":"A_USDT","currencyQuote":"USDT"})", {}},
      {"coinw spot other quote", Venue::coinw_spot, R"({"currencyPair":"A_BTC","currencyQuote":"BTC","state":1})",
       {}},
      {"bitunix spot open", Venue::bitunix_spot,
       R"({"id":1,"symbol":"BTCUSDT","base":"BTC","quote":"USDT","basePrecision":6,"quotePrecision":2,
           "minVolume":"0.00001","isOpen":1})",
       {"BTCUSDT|BTC|0.01|0.000001|1e-05|1|1"}},
      {"bitunix spot isOpen true", Venue::bitunix_spot,
       R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","isOpen":true})", {}},
      {"bitunix spot isOpen text true", Venue::bitunix_spot,
       R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","isOpen":"true"})", {}},
      {"bitunix spot isOpen 0", Venue::bitunix_spot, R"({"symbol":"BTCUSDT","quote":"USDT","isOpen":0})", {}},
      {"bitunix spot lower-case quote", Venue::bitunix_spot, R"({"symbol":"BTCUSDT","quote":"usdt","isOpen":1})",
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(CoinwBitunixInstruments, BitunixFutures) {
  const Case cases[] = {
      {"open", Venue::bitunix_usdt,
       R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","minTradeVolume":"0.0001","minLeverage":1,
           "maxLeverage":125,"basePrecision":3,"quotePrecision":1,"symbolStatus":"OPEN"})",
       {"BTCUSDT|BTC|0.1|0.001|0.0001|1|125"}},
      {"no precisions, no leverage", Venue::bitunix_usdt,
       R"({"symbol":"ETHUSDT","base":"ETH","quote":"USDT","symbolStatus":"OPEN"})", {"ETHUSDT|ETH|1|1|0|1|1"}},
      {"no symbol is still listed", Venue::bitunix_usdt, R"({"quote":"USDT","symbolStatus":"OPEN"})",
       {"||1|1|0|1|1"}},
      {"cancel only", Venue::bitunix_usdt,
       R"({"symbol":"BTCUSDT","quote":"USDT","symbolStatus":"CANCEL_ONLY"})", {}},
      {"open in lower case", Venue::bitunix_usdt, R"({"symbol":"BTCUSDT","quote":"USDT","symbolStatus":"open"})",
       {}},
      {"other quote", Venue::bitunix_usdt, R"({"symbol":"BTCUSDC","quote":"USDC","symbolStatus":"OPEN"})", {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(CoinwBitunixInstruments, WrongShapesGiveNoRecords) {
  const Venue all[] = {Venue::coinw_usdt, Venue::coinw_spot, Venue::bitunix_spot, Venue::bitunix_usdt};
  const char* const replies[] = {
      R"({"code":0,"data":{"base":"BTC","quote":"usdt","status":"online"}})",
      R"({"code":0,"data":null})",
      R"({"code":500,"msg":"system error"})",
      R"([{"base":"BTC","quote":"usdt","status":"online"}])",
      R"({"data":[null,1,"BTC",[]]})",
  };
  for (Venue v : all) {
    for (const char* reply : replies) {
      SCOPED_TRACE(std::string(venue_id(v)) + " " + reply);
      EXPECT_TRUE(read_coinw_bitunix_instruments(v, json::parse(reply)).empty());
    }
  }
}

TEST(CoinwBitunixInstruments, LoaderSendsOneGetPerId) {
  struct LoaderCase {
    Venue venue;
    const char* base;
    const char* path;
    const char* target;
    const char* entry;
    const char* want;
  };
  const LoaderCase cases[] = {
      {Venue::coinw_usdt, "https://api.coinw.com", "/v1/perpum/instruments", "/v1/perpum/instruments",
       R"({"base":"BTC","quote":"usdt","status":"online","oneLotSize":0.001,"minSize":2})",
       "BTC|BTC|1|0.001|0.002|1|1"},
      {Venue::coinw_spot, "https://api.coinw.com", "/api/v1/public", "/api/v1/public?command=returnSymbol",
       R"({"currencyPair":"BTC_USDT","currencyBase":"BTC","currencyQuote":"USDT","state":1})",
       "BTC_USDT|BTC|1|1|0|1|1"},
      {Venue::bitunix_spot, "https://openapi.bitunix.com", "/api/spot/v1/common/coin_pair/list",
       "/api/spot/v1/common/coin_pair/list", R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","isOpen":1})",
       "BTCUSDT|BTC|1|1|0|1|1"},
      {Venue::bitunix_usdt, "https://fapi.bitunix.com", "/api/v1/futures/market/trading_pairs",
       "/api/v1/futures/market/trading_pairs",
       R"({"symbol":"BTCUSDT","base":"BTC","quote":"USDT","symbolStatus":"OPEN"})", "BTCUSDT|BTC|1|1|0|1|1"},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(venue_id(c.venue));
    instrument_test::MockHosts hosts({c.base});
    hosts.venue.on("GET", c.path, mock::Reply{.body = std::string(R"({"code":0,"data":[)") + c.entry + "]}"});
    Result<std::vector<Instrument>> got = instrument_test::run_loader(load_coinw_bitunix_instruments, c.venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_THAT(describe(got.value()), ElementsAre(c.want));
    EXPECT_THAT(hosts.seen(), ElementsAre(std::string("GET ") + c.target));
  }
}

}  // namespace
