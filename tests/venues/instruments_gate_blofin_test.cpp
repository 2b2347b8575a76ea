#include "venues/instruments/gate_blofin.h"

#include "venues/instrument_cases.h"
#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_cases::Case;
using instrument_cases::check_cases;
using instrument_test::MockHosts;
using instrument_test::run_loader;

// One Gate futures contract as the venue writes it, trimmed.
constexpr const char* kGateBtc = R"({"name":"BTC_USDT","type":"direct","quanto_multiplier":"0.0001",
  "leverage_min":"1","leverage_max":"125","mark_price":"97000.1","order_price_round":"0.1",
  "order_size_min":1,"order_size_max":1000000,"in_delisting":false,"status":"trading"})";

TEST(GateInstruments, FuturesTurnContractsIntoCoins) {
  const std::vector<Case> cases = {
      {"the BTC contract, numbers as texts", Venue::gate_usdt,
       R"([{"name":"BTC_USDT","quanto_multiplier":"0.0001","order_price_round":"0.1",
           "order_size_min":1,"leverage_max":"125","in_delisting":false}])",
       {{"BTC_USDT", "BTC", "0.1", "0.0001", 0.0001, 0.0001, 125}}},
      {"numbers as JSON numbers, minimum of ten contracts", Venue::gate_usdt,
       R"([{"name":"ETH_USDT","quanto_multiplier":0.01,"order_price_round":0.01,
           "order_size_min":10,"leverage_max":100}])",
       {{"ETH_USDT", "ETH", "0.01", "0.01", 0.1, 0.01, 100}}},
      {"only a JSON true delisting flag drops the contract", Venue::gate_usdt,
       R"([{"name":"A_USDT","in_delisting":true,"quanto_multiplier":"1"},
           {"name":"B_USDT","quanto_multiplier":"1"},
           {"name":"C_USDT","in_delisting":null,"quanto_multiplier":"1"},
           {"name":"D_USDT","in_delisting":"true","quanto_multiplier":"1"},
           {"name":"E_USDT","in_delisting":1,"quanto_multiplier":"1"}])",
       {{"B_USDT", "B", "0", "1", 0, 1, 1},
        {"C_USDT", "C", "0", "1", 0, 1, 1},
        {"D_USDT", "D", "0", "1", 0, 1, 1},
        {"E_USDT", "E", "0", "1", 0, 1, 1}}},
      {"base is the name up to its first underscore", Venue::gate_usdt,
       R"([{"name":"BTCUSDT","quanto_multiplier":"1"},{"name":"_X_USDT","quanto_multiplier":"1"},
           {"name":"1000PEPE_USDT_X","quanto_multiplier":"1"}])",
       {{"BTCUSDT", "BTCUSDT", "0", "1", 0, 1, 1},
        {"_X_USDT", "", "0", "1", 0, 1, 1},
        {"1000PEPE_USDT_X", "1000PEPE", "0", "1", 0, 1, 1}}},
      // Kept as it is: consumers floor the divisor themselves.
      {"no contract size gives size, step and minimum 0", Venue::gate_usdt,
       R"([{"name":"X_USDT","order_price_round":"0.5","order_size_min":"5","leverage_max":"abc"}])",
       {{"X_USDT", "X", "0.5", "0", 0, 0, 1}}},
      {"a reply that is not an array", Venue::gate_usdt,
       R"({"label":"INVALID_PARAM","message":"x","data":[{"name":"BTC_USDT"}]})", {}},
      {"entries that are not objects are passed over", Venue::gate_usdt,
       R"([null,"BTC_USDT",[1],{"name":"Z_USDT","quanto_multiplier":"2"}])",
       {{"Z_USDT", "Z", "0", "2", 0, 2, 1}}},
  };
  check_cases(read_gate_blofin_instruments, cases);
}

TEST(GateInstruments, SpotKeepsTradableUsdtPairs) {
  const std::vector<Case> cases = {
      {"decimal counts give the steps", Venue::gate_spot,
       R"([{"id":"BTC_USDT","base":"BTC","quote":"USDT","fee":"0.2","min_base_amount":"0.0001",
           "min_quote_amount":"3","amount_precision":4,"precision":2,"trade_status":"tradable",
           "sell_start":1516378650,"buy_start":1516378650}])",
       {{"BTC_USDT", "BTC", "0.01", "0.0001", 0.0001, 1, 1}}},
      {"counts as texts are cut toward zero; none gives 1", Venue::gate_spot,
       R"([{"id":"A_USDT","base":"A","quote":"USDT","trade_status":"tradable","precision":"2.7",
           "amount_precision":"0"},
           {"id":"B_USDT","base":"B","quote":"USDT","trade_status":"tradable"}])",
       {{"A_USDT", "A", "0.01", "1", 0, 1, 1}, {"B_USDT", "B", "1", "1", 0, 1, 1}}},
      {"other states and quotes are left out, case included", Venue::gate_spot,
       R"([{"id":"A_USDT","base":"A","quote":"USDT","trade_status":"untradable"},
           {"id":"B_USDT","base":"B","quote":"USDT","trade_status":"Tradable"},
           {"id":"C_USDC","base":"C","quote":"USDC","trade_status":"tradable"},
           {"id":"D_USDT","base":"D","quote":"usdt","trade_status":"tradable"},
           {"id":"E_USDT","base":"E","trade_status":"tradable"},
           {"id":"F_USDT","base":"F","quote":"USDT","trade_status":"sellable"}])",
       {}},
  };
  check_cases(read_gate_blofin_instruments, cases);
}

TEST(BlofinInstruments, SwapsTurnContractsIntoCoins) {
  const std::vector<Case> cases = {
      {"the BTC swap as texts and as numbers", Venue::blofin_usdt,
       R"({"code":"0","msg":"success","data":[
           {"instId":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT","contractValue":"0.001",
            "listTime":"1700000000000","expireTime":"4070880000000","maxLeverage":"100",
            "minSize":"1","lotSize":"1","tickSize":"0.1","instType":"SWAP","contractType":"linear",
            "maxLimitSize":"100000","maxMarketSize":"2000","state":"live","settleCurrency":"USDT"},
           {"instId":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT","contractValue":0.001,
            "maxLeverage":100,"minSize":1,"lotSize":1,"tickSize":0.1,"state":"live"}]})",
       {{"BTC-USDT", "BTC", "0.1", "0.001", 0.001, 0.001, 100},
        {"BTC-USDT", "BTC", "0.1", "0.001", 0.001, 0.001, 100}}},
      {"lot and minimum of several contracts", Venue::blofin_usdt,
       R"({"data":[{"instId":"DOGE-USDT","baseCurrency":"DOGE","quoteCurrency":"USDT",
           "contractValue":"1000","lotSize":"0.1","minSize":"0.5","tickSize":"0.00001",
           "maxLeverage":"75","state":"live"}]})",
       {{"DOGE-USDT", "DOGE", "0.00001", "100", 500, 1000, 75}}},
      {"states other than live and other quotes are left out", Venue::blofin_usdt,
       R"({"data":[{"instId":"A-USDT","quoteCurrency":"USDT","state":"suspend","contractValue":"1"},
           {"instId":"B-USDT","quoteCurrency":"USDT","state":"LIVE","contractValue":"1"},
           {"instId":"C-USDC","quoteCurrency":"USDC","state":"live","contractValue":"1"},
           {"instId":"D-USDT","state":"live","contractValue":"1"}]})",
       {}},
      {"no contract value gives size, step and minimum 0", Venue::blofin_usdt,
       R"({"data":[{"instId":"X-USDT","baseCurrency":"X","quoteCurrency":"USDT","lotSize":"1",
           "minSize":"1","tickSize":"0.01","state":"live"}]})",
       {{"X-USDT", "X", "0.01", "0", 0, 0, 1}}},
      {"a reply without data", Venue::blofin_usdt, R"({"code":"152001","msg":"error"})", {}},
      {"data that is an object", Venue::blofin_usdt,
       R"({"data":{"instId":"BTC-USDT","quoteCurrency":"USDT","state":"live"}})", {}},
      {"a bare array is not BloFin's shape", Venue::blofin_usdt,
       R"([{"instId":"BTC-USDT","quoteCurrency":"USDT","state":"live"}])", {}},
  };
  check_cases(read_gate_blofin_instruments, cases);
}

TEST(GateBlofinInstruments, OtherIdsReadNothing) {
  check_cases(read_gate_blofin_instruments,
              {{"okx_swap with a Gate reply", Venue::okx_swap,
                R"([{"name":"BTC_USDT","quanto_multiplier":"1"}])", {}}});
}

TEST(GateBlofinInstruments, DamagedRepliesNeverCrash) {
  const std::string gate_futures = std::string("[") + kGateBtc + "]";
  const struct {
    Venue venue;
    std::string reply;
  } fixtures[] = {
      {Venue::gate_usdt, gate_futures},
      {Venue::gate_spot,
       R"([{"id":"BTC_USDT","base":"BTC","quote":"USDT","min_base_amount":"0.0001",
           "amount_precision":4,"precision":2,"trade_status":"tradable"}])"},
      {Venue::blofin_usdt,
       R"({"data":[{"instId":"BTC-USDT","baseCurrency":"BTC","quoteCurrency":"USDT",
           "contractValue":"0.001","maxLeverage":"100","minSize":"1","lotSize":"1",
           "tickSize":"0.1","state":"live"}]})"},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(venue_id(f.venue));
    instrument_cases::for_each_mutation(boost::json::parse(f.reply), [&](const boost::json::value& v) {
      instrument_cases::expect_sound(read_gate_blofin_instruments(f.venue, v), venue_id(f.venue));
    });
  }
}

TEST(GateBlofinInstruments, LoaderSendsEachVenuesRequest) {
  MockHosts hosts({"https://api.gateio.ws", "https://openapi.blofin.com"});
  mock::MockVenue& venue = hosts.venue;
  venue.on("GET", "/api/v4/futures/usdt/contracts",
           mock::Reply{.body = std::string("[") + kGateBtc + "]"});
  venue.on("GET", "/api/v4/spot/currency_pairs",
           mock::Reply{.body = R"([{"id":"ETH_USDT","base":"ETH","quote":"USDT",
                                   "trade_status":"tradable"}])"});
  venue.on("GET", "/api/v1/market/instruments",
           mock::Reply{.body = R"({"code":"0","data":[{"instId":"SOL-USDT","quoteCurrency":"USDT",
                                  "state":"live","contractValue":"1"}]})"});
  const struct {
    Venue venue;
    const char* path;
    const char* query;
    const char* symbol;
  } rows[] = {
      {Venue::gate_usdt, "/api/v4/futures/usdt/contracts", "", "BTC_USDT"},
      {Venue::gate_spot, "/api/v4/spot/currency_pairs", "", "ETH_USDT"},
      {Venue::blofin_usdt, "/api/v1/market/instruments", "instType=SWAP", "SOL-USDT"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(venue_id(rows[i].venue));
    Result<std::vector<Instrument>> got =
        run_loader(load_gate_blofin_instruments, rows[i].venue);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got.value().size(), 1u);
    EXPECT_EQ(got.value()[0].symbol, rows[i].symbol);
    std::vector<mock::Request> seen = venue.requests();
    ASSERT_EQ(seen.size(), i + 1);
    const mock::Request& req = seen.back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, rows[i].path);
    EXPECT_EQ(req.query, rows[i].query);
    EXPECT_EQ(req.body, "");
    EXPECT_FALSE(req.has_header("Content-Type"));
  }
}

TEST(GateBlofinInstruments, LoaderPassesFailuresOn) {
  MockHosts hosts({"https://api.gateio.ws", "https://openapi.blofin.com"});
  mock::MockVenue& venue = hosts.venue;
  venue.on("GET", "/api/v4/futures/usdt/contracts",
           mock::Reply{.status = 502, .body = "<html>Bad Gateway</html>", .content_type = "text/html"});
  // An error status with a JSON body is an ordinary reply without the list.
  venue.on("GET", "/api/v1/market/instruments",
           mock::Reply{.status = 429, .body = R"({"code":"429","msg":"Too Many Requests"})"});

  Result<std::vector<Instrument>> bad = run_loader(load_gate_blofin_instruments,
                                                                    Venue::gate_usdt);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find(": <html>Bad Gateway</html>"), std::string::npos) << bad.error();

  Result<std::vector<Instrument>> busy = run_loader(load_gate_blofin_instruments,
                                                                     Venue::blofin_usdt);
  ASSERT_TRUE(busy.ok()) << busy.error();
  EXPECT_TRUE(busy.value().empty());
}

}  // namespace
