#include "venues/instruments/lbank_orangex_apex.h"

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

constexpr const char* kLbankPerp = R"({"data":[{"symbol":"BTCUSDT","defaultLeverage":20,
  "exchangeID":"Exchange","baseCurrency":"BTC","priceCurrency":"USDT","clearCurrency":"USDT",
  "priceTick":0.1,"volumeTick":0.0001,"volumeMultiple":1,"minOrderVolume":0.0001,
  "minOrderCost":5,"maxLeverage":125,"needSuspend":0}],
  "error_code":0,"msg":"Success","result":"true","success":true})";

constexpr const char* kLbankSpot = R"({"result":"true","data":[{"symbol":"btc_usdt",
  "quantityAccuracy":"4","minTranQua":"0.0001","priceAccuracy":"2"}],"error_code":0,
  "ts":1735000000000})";

constexpr const char* kOrangex = R"({"jsonrpc":"2.0","usIn":1735000000000,"result":[
  {"tick_size":"0.1","taker_commission":"0.0005","settlement_period":"perpetual",
   "quote_currency":"USDT","min_trade_amount":"0.001","maker_commission":"0.0002",
   "leverage":100,"kind":"perpetual","is_active":true,"instrument_name":"BTC-USDT-PERPETUAL",
   "currency":"BTC","base_currency":"BTC","min_qty":"0.001"}]})";

constexpr const char* kApex = R"({"data":{"spotConfig":{"assets":[]},"contractConfig":{
  "assets":[{"token":"USDT","dataDecimals":6}],"perpetualContract":[
  {"baselinePositionValue":"50000.0000","crossId":30002,"crossSymbolId":10,
   "crossSymbolName":"BTCUSDT","digitMerge":"0.1,0.2,0.4,1,2","displayMaxLeverage":"100",
   "displayMinLeverage":"1","enableDisplay":true,"enableOpenPosition":true,"enableTrade":true,
   "initialMarginRate":"0.01","maintenanceMarginRate":"0.005","maxOrderSize":"50",
   "minOrderSize":"0.0010","settleAssetId":"USDT","baseTokenId":"BTC","stepSize":"0.001",
   "symbol":"BTC-USDT","tickSize":"0.1"}],"stockContract":[]}},"timeCost":12345})";

std::string lbank_perp_of(const std::string& entries) {
  return R"({"data":[)" + entries + R"(],"error_code":0,"success":true})";
}

TEST(LbankInstruments, PerpetualsTakeStepsAsTheyAre) {
  const std::vector<Case> cases = {
      {"BTC with a multiple of 1", Venue::lbank_usdt, kLbankPerp,
       {{"BTCUSDT", "BTC", "0.1", "0.0001", 0.0001, 1, 125}}},
      // Step and minimum stay as LBank writes them, whatever the multiple.
      {"a multiple of 0.01 is the contract size only", Venue::lbank_usdt,
       lbank_perp_of(R"({"symbol":"ETHUSDT","baseCurrency":"ETH","clearCurrency":"USDT",
           "priceTick":"0.01","volumeTick":"0.001","volumeMultiple":"0.01",
           "minOrderVolume":"0.002","maxLeverage":"100"})"),
       {{"ETHUSDT", "ETH", "0.01", "0.001", 0.002, 0.01, 100}}},
      {"a multiple of 0, below 0, unreadable or missing is 1", Venue::lbank_usdt,
       lbank_perp_of(R"({"symbol":"A","baseCurrency":"A","clearCurrency":"USDT","volumeMultiple":0},
           {"symbol":"B","baseCurrency":"B","clearCurrency":"USDT","volumeMultiple":-5},
           {"symbol":"C","baseCurrency":"C","clearCurrency":"USDT","volumeMultiple":"x"},
           {"symbol":"D","baseCurrency":"D","clearCurrency":"USDT"},
           {"symbol":"E","baseCurrency":"E","clearCurrency":"USDT","volumeMultiple":"nan"})"),
       {{"A", "A", "0", "0", 0, 1, 1},
        {"B", "B", "0", "0", 0, 1, 1},
        {"C", "C", "0", "0", 0, 1, 1},
        {"D", "D", "0", "0", 0, 1, 1},
        {"E", "E", "0", "0", 0, 1, 1}}},
      {"a base that is no text is the symbol; an empty text stays", Venue::lbank_usdt,
       lbank_perp_of(R"({"symbol":"XUSDT","clearCurrency":"USDT"},
           {"symbol":"YUSDT","baseCurrency":7,"clearCurrency":"USDT"},
           {"symbol":"ZUSDT","baseCurrency":"","clearCurrency":"USDT"})"),
       {{"XUSDT", "XUSDT", "0", "0", 0, 1, 1},
        {"YUSDT", "YUSDT", "0", "0", 0, 1, 1},
        {"ZUSDT", "", "0", "0", 0, 1, 1}}},
      {"symbol and settle currency must be texts, USDT exactly", Venue::lbank_usdt,
       lbank_perp_of(R"({"symbol":"","clearCurrency":"USDT"},{"clearCurrency":"USDT"},
           {"symbol":5,"clearCurrency":"USDT"},{"symbol":"A","clearCurrency":"usdt"},
           {"symbol":"B","clearCurrency":"USDC"},{"symbol":"C"})"),
       {}},
  };
  check_cases(read_lbank_orangex_apex_instruments, cases);

  // Only a whole JSON number other than 0 marks a suspended contract.
  const struct {
    const char* value;
    bool kept;
  } suspends[] = {{"1", false},    {"2", false},     {"-1", false},   {"1.0", false},
                  {"0", true},     {"0.0", true},    {"0.5", true},   {"false", true},
                  {"true", true},  {R"("1")", true}, {"null", true},  {"[1]", true},
                  {"18446744073709551615", false},   {"1e300", false}};
  for (const auto& s : suspends) {
    SCOPED_TRACE(s.value);
    const std::string reply = lbank_perp_of(
        std::string(R"({"symbol":"BTCUSDT","clearCurrency":"USDT","needSuspend":)") + s.value + "}");
    EXPECT_EQ(read_lbank_orangex_apex_instruments(Venue::lbank_usdt, boost::json::parse(reply)).size(),
              s.kept ? 1u : 0u);
  }
}

TEST(LbankInstruments, SpotPairsQuotedInUsdt) {
  const std::vector<Case> cases = {
      {"counts give the steps; the coin stays lower case", Venue::lbank_spot, kLbankSpot,
       {{"btc_usdt", "btc", "0.01", "0.0001", 0.0001, 1, 1}}},
      {"price count 4, quantity count 0", Venue::lbank_spot,
       R"({"data":[{"symbol":"doge_usdt","priceAccuracy":4,"quantityAccuracy":0,"minTranQua":10}]})",
       {{"doge_usdt", "doge", "0.0001", "1", 10, 1, 1}}},
      {"every repeated ending goes", Venue::lbank_spot,
       R"({"data":[{"symbol":"x_usdt_usdt"},{"symbol":"_usdt"}]})",
       {{"x_usdt_usdt", "x", "1", "1", 0, 1, 1}, {"_usdt", "", "1", "1", 0, 1, 1}}},
      {"the ending is _usdt in lower case exactly", Venue::lbank_spot,
       R"({"data":[{"symbol":"btc_USDT"},{"symbol":"btcusdt"},{"symbol":"btc_usdc"},
           {"symbol":"BTC_USDT"},{"symbol":""},{"symbol":null},{"quantityAccuracy":"4"}]})",
       {}},
  };
  check_cases(read_lbank_orangex_apex_instruments, cases);
}

TEST(OrangexInstruments, ActivePerpetuals) {
  const std::vector<Case> cases = {
      {"the BTC perpetual", Venue::orangex_usdt, kOrangex,
       {{"BTC-USDT-PERPETUAL", "BTC", "0.1", "0.001", 0.001, 1, 100}}},
      {"base is the name up to its first dash", Venue::orangex_usdt,
       R"({"result":[{"instrument_name":"1000PEPE-USDT-PERPETUAL","is_active":true,"kind":"perpetual"},
           {"instrument_name":"PLAIN","is_active":true,"kind":"perpetual"}]})",
       {{"1000PEPE-USDT-PERPETUAL", "1000PEPE", "0", "0", 0, 1, 1},
        {"PLAIN", "PLAIN", "0", "0", 0, 1, 1}}},
      {"active must be JSON true and kind lower-case perpetual", Venue::orangex_usdt,
       R"({"result":[{"instrument_name":"A","is_active":"true","kind":"perpetual"},
           {"instrument_name":"B","is_active":true,"kind":"PERPETUAL"},
           {"instrument_name":"C","is_active":false,"kind":"perpetual"},
           {"instrument_name":"D","kind":"perpetual"},
           {"instrument_name":"E","is_active":true,"kind":"future"}]})",
       {}},
      {"result as an object", Venue::orangex_usdt,
       R"({"result":{"instrument_name":"A","is_active":true,"kind":"perpetual"}})", {}},
  };
  check_cases(read_lbank_orangex_apex_instruments, cases);
}

TEST(ApexInstruments, TradablePerpetuals) {
  const std::vector<Case> cases = {
      {"the BTC perpetual", Venue::apex_usdt, kApex,
       {{"BTCUSDT", "BTC", "0.1", "0.001", 0.001, 1, 100}}},
      {"steps of 0, none or unreadable are raised to 1e-10", Venue::apex_usdt,
       R"({"data":{"contractConfig":{"perpetualContract":[
           {"crossSymbolName":"A","enableTrade":true,"tickSize":"0","stepSize":"x"},
           {"crossSymbolName":"B","enableTrade":true,"tickSize":"-1","displayMaxLeverage":"0"},
           {"crossSymbolName":"C","enableTrade":true,"displayMaxLeverage":"1e20"}]}}})",
       {{"A", "", "0.0000000001", "0.0000000001", 0, 1, 1},
        {"B", "", "0.0000000001", "0.0000000001", 0, 1, 1},
        {"C", "", "0.0000000001", "0.0000000001", 0, 1, 4294967295u}}},
      {"trading must be JSON true", Venue::apex_usdt,
       R"({"data":{"contractConfig":{"perpetualContract":[
           {"crossSymbolName":"A","enableTrade":false},{"crossSymbolName":"B"},
           {"crossSymbolName":"C","enableTrade":"true"}]}}})",
       {}},
      {"only the perpetual list is read", Venue::apex_usdt,
       R"({"data":{"contractConfig":{"stockContract":[{"crossSymbolName":"A","enableTrade":true}]}}})",
       {}},
      {"a missing step on the way", Venue::apex_usdt,
       R"({"data":{"perpetualContract":[{"crossSymbolName":"A","enableTrade":true}]}})", {}},
      {"data as an array", Venue::apex_usdt, R"({"data":[{"contractConfig":{}}]})", {}},
  };
  check_cases(read_lbank_orangex_apex_instruments, cases);
}

TEST(LbankOrangexApexInstruments, EmptyAndErrorReplies) {
  const std::vector<Case> cases = {
      {"an empty list", Venue::lbank_usdt, R"({"data":[]})", {}},
      {"an LBank error", Venue::lbank_spot, R"({"result":"false","error_code":10008})", {}},
      {"entries that are not objects are passed over", Venue::lbank_spot,
       R"({"data":[null,"btc_usdt",{"symbol":"eth_usdt","priceAccuracy":"2"}]})",
       {{"eth_usdt", "eth", "0.01", "1", 0, 1, 1}}},
      {"an OrangeX error", Venue::orangex_usdt, R"({"jsonrpc":"2.0","error":{"code":10001}})", {}},
      {"another family's id", Venue::okx_swap, kLbankPerp, {}},
  };
  check_cases(read_lbank_orangex_apex_instruments, cases);
}

TEST(LbankOrangexApexInstruments, DamagedRepliesNeverCrash) {
  const struct {
    Venue venue;
    const char* reply;
  } fixtures[] = {{Venue::lbank_usdt, kLbankPerp},
                  {Venue::lbank_spot, kLbankSpot},
                  {Venue::orangex_usdt, kOrangex},
                  {Venue::apex_usdt, kApex}};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(venue_id(f.venue));
    instrument_cases::for_each_mutation(boost::json::parse(f.reply), [&](const boost::json::value& v) {
      std::vector<Instrument> list = read_lbank_orangex_apex_instruments(f.venue, v);
      instrument_cases::expect_sound(list, venue_id(f.venue));
      if (f.venue == Venue::lbank_usdt) {
        for (const Instrument& r : list) EXPECT_GT(r.contract_size, 0);
      }
    });
  }
}

TEST(LbankOrangexApexInstruments, LoaderSendsEachVenuesRequest) {
  MockHosts hosts({"https://lbkperp.lbank.com", "https://api.lbkex.com",
                   "https://api.orangex.com", "https://omni.apex.exchange"});
  hosts.venue.on("GET", "/cfd/openApi/v1/pub/instrument", mock::Reply{.body = kLbankPerp});
  hosts.venue.on("GET", "/v2/accuracy.do", mock::Reply{.body = kLbankSpot});
  hosts.venue.on("GET", "/api/v1/public/get_instruments", mock::Reply{.body = kOrangex});
  hosts.venue.on("GET", "/api/v3/symbols", mock::Reply{.body = kApex});
  const struct {
    Venue venue;
    const char* target;
    const char* symbol;
  } rows[] = {
      {Venue::lbank_usdt, "GET /cfd/openApi/v1/pub/instrument?productGroup=SwapU", "BTCUSDT"},
      {Venue::lbank_spot, "GET /v2/accuracy.do", "btc_usdt"},
      {Venue::orangex_usdt, "GET /api/v1/public/get_instruments?currency=PERPETUAL",
       "BTC-USDT-PERPETUAL"},
      {Venue::apex_usdt, "GET /api/v3/symbols", "BTCUSDT"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(venue_id(rows[i].venue));
    Result<std::vector<Instrument>> got =
        run_loader(load_lbank_orangex_apex_instruments, rows[i].venue);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got.value().size(), 1u);
    EXPECT_EQ(got.value()[0].symbol, rows[i].symbol);
    std::vector<std::string> seen = hosts.seen();
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back(), rows[i].target);
    const mock::Request req = hosts.venue.requests().back();
    EXPECT_EQ(req.body, "");
    EXPECT_FALSE(req.has_header("Content-Type"));
  }
}

}  // namespace
