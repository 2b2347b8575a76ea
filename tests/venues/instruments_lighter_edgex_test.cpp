#include "venues/instruments/lighter_edgex.h"

#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using instrument_test::MockHosts;

using Case = instrument_test::DescribedCase;

void check(const Case& c) { instrument_test::check_described(read_lighter_edgex_instruments, c); }

// One market of /api/v1/orderBooks, with `fields` after the usual ones.
std::string lighter(const std::string& fields) {
  return R"({"code":200,"order_books":[{"market_id":1,"taker_fee":"0.0000","maker_fee":"0.0000",)"
         R"("liquidation_fee":"1.0000","min_quote_amount":"10.000000",)" +
         fields + "}]}";
}

TEST(LighterEdgexInstruments, LighterStepsComeFromDecimalCounts) {
  const Case cases[] = {
      {"worked example", Venue::lighter_perp,
       lighter(R"("symbol":"BTC","market_type":"perp","status":"active","supported_price_decimals":2,)"
               R"("supported_size_decimals":4,"min_base_amount":"0.0050")"),
       {"BTC|BTC|0.01|0.0001|0.005|1|50"}},
      {"counts as texts", Venue::lighter_perp,
       lighter(R"("symbol":"ETH","market_type":"perp","status":"active","supported_price_decimals":"3",)"
               R"("supported_size_decimals":"2.9","min_base_amount":0.05)"),
       {"ETH|ETH|0.001|0.01|0.05|1|50"}},
      {"counts missing or unreadable give 1", Venue::lighter_perp,
       lighter(R"("symbol":"X","market_type":"perp","status":"active","supported_size_decimals":"two")"),
       {"X|X|1|1|0|1|50"}},
      {"symbol not a text", Venue::lighter_perp,
       lighter(R"("symbol":null,"market_type":"perp","status":"active","supported_price_decimals":1)"),
       {"||0.1|1|0|1|50"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(LighterEdgexInstruments, LighterKeepsOnlyActivePerps) {
  const Case cases[] = {
      {"spot", Venue::lighter_perp, lighter(R"("symbol":"A","market_type":"spot","status":"active")"), {}},
      {"inactive", Venue::lighter_perp, lighter(R"("symbol":"A","market_type":"perp","status":"inactive")"), {}},
      {"status in capitals", Venue::lighter_perp, lighter(R"("symbol":"A","market_type":"perp","status":"Active")"),
       {}},
      {"type in capitals", Venue::lighter_perp, lighter(R"("symbol":"A","market_type":"PERP","status":"active")"),
       {}},
      {"no status", Venue::lighter_perp, lighter(R"("symbol":"A","market_type":"perp")"), {}},
      {"no list", Venue::lighter_perp, R"({"code":200})", {}},
      {"list is an object", Venue::lighter_perp,
       R"({"order_books":{"symbol":"A","market_type":"perp","status":"active"}})", {}},
      {"reply is the list", Venue::lighter_perp, R"([{"symbol":"A","market_type":"perp","status":"active"}])", {}},
  };
  for (const Case& c : cases) check(c);
}

// One contract of getMetaData's "data"."contractList".
std::string edgex(const std::string& fields) {
  return R"({"code":"SUCCESS","data":{"global":{"appName":"edgeX"},"coinList":[],"contractList":[{)"
         R"("contractId":"10000001","baseCoinId":"1001","quoteCoinId":"1000",)" +
         fields + R"(}]},"msg":null})";
}

TEST(LighterEdgexInstruments, EdgexGivesStepValues) {
  const Case cases[] = {
      {"worked example, numbers", Venue::edgex_perp,
       edgex(R"("contractName":"ETHUSDC","enableTrade":true,"enableDisplay":true,"tickSize":0.01,)"
             R"("stepSize":0.001,"minOrderSize":0.01,"displayMaxLeverage":100)"),
       {"ETHUSDC|ETH|0.01|0.001|0.01|1|100"}},
      {"worked example, texts", Venue::edgex_perp,
       edgex(R"("contractName":"ETHUSDC","enableTrade":true,"enableDisplay":true,"tickSize":"0.01",)"
             R"("stepSize":"0.001","minOrderSize":"0.01","displayMaxLeverage":"100")"),
       {"ETHUSDC|ETH|0.01|0.001|0.01|1|100"}},
      {"no leverage and no tick", Venue::edgex_perp,
       edgex(R"("contractName":"SOLUSDC","enableTrade":true,"enableDisplay":true,"stepSize":"0.1")"),
       {"SOLUSDC|SOL|0|0.1|0|1|1"}},
      {"USDC removed repeatedly", Venue::edgex_perp,
       edgex(R"("contractName":"USDCUSDC","enableTrade":true,"enableDisplay":true)"), {"USDCUSDC||0|0|0|1|1"}},
      {"other endings kept", Venue::edgex_perp,
       edgex(R"("contractName":"BTCUSD","enableTrade":true,"enableDisplay":true)"), {"BTCUSD|BTCUSD|0|0|0|1|1"}},
      {"lower-case ending kept", Venue::edgex_perp,
       edgex(R"("contractName":"BTCusdc","enableTrade":true,"enableDisplay":true)"),
       {"BTCusdc|BTCusdc|0|0|0|1|1"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(LighterEdgexInstruments, EdgexNeedsBothFlagsTrue) {
  const Case cases[] = {
      {"not displayed", Venue::edgex_perp,
       edgex(R"("contractName":"AUSDC","enableTrade":true,"enableDisplay":false)"), {}},
      {"not tradable", Venue::edgex_perp,
       edgex(R"("contractName":"AUSDC","enableTrade":false,"enableDisplay":true)"), {}},
      {"flags as texts", Venue::edgex_perp,
       edgex(R"("contractName":"AUSDC","enableTrade":"true","enableDisplay":"true")"), {}},
      {"flag as 1", Venue::edgex_perp, edgex(R"("contractName":"AUSDC","enableTrade":1,"enableDisplay":true)"),
       {}},
      {"flag missing", Venue::edgex_perp, edgex(R"("contractName":"AUSDC","enableTrade":true)"), {}},
      {"data is an array", Venue::edgex_perp, R"({"data":[{"contractList":[]}]})", {}},
      {"contractList is an object", Venue::edgex_perp,
       R"({"data":{"contractList":{"contractName":"AUSDC","enableTrade":true,"enableDisplay":true}}})", {}},
      {"a lighter reply", Venue::edgex_perp,
       lighter(R"("symbol":"A","market_type":"perp","status":"active")"), {}},
      {"another venue", Venue::okx_swap,
       edgex(R"("contractName":"AUSDC","enableTrade":true,"enableDisplay":true)"), {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(LighterEdgexInstruments, LoadersGetTheirPaths) {
  struct Row {
    const char* id;
    const char* base;
    const char* path;
    std::string reply;
    std::vector<std::string> want;  // sorted
  } rows[] = {
      {"lighter_perp", "https://mainnet.zklighter.elliot.ai", "/api/v1/orderBooks",
       R"({"code":200,"order_books":[)"
       R"({"symbol":"SOL","market_type":"perp","status":"active","supported_price_decimals":3,"supported_size_decimals":3,"min_base_amount":"0.050"},)"
       R"({"symbol":"BTC","market_type":"perp","status":"active","supported_price_decimals":1,"supported_size_decimals":5,"min_base_amount":"0.00020"}]})",
       {"BTC|BTC|0.1|0.00001|0.0002|1|50", "SOL|SOL|0.001|0.001|0.05|1|50"}},
      {"edgex_perp", "https://pro.edgex.exchange", "/api/v2/public/meta/getMetaData",
       edgex(R"("contractName":"BTCUSDC","enableTrade":true,"enableDisplay":true,"tickSize":"0.1",)"
             R"("stepSize":"0.001","minOrderSize":"0.001","displayMaxLeverage":"100")"),
       {"BTCUSDC|BTC|0.1|0.001|0.001|1|100"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    MockHosts hosts({row.base});
    hosts.venue.on("GET", row.path, mock::Reply{.body = row.reply});
    Runtime runtime(2);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments(row.id));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(describe(r.value()), row.want);
    std::vector<mock::Request> seen = hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, row.path);
    EXPECT_EQ(seen[0].body, "");
  }
}

}  // namespace
