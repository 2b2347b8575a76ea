#include "venues/instruments/weex_bithumb.h"

#include "venues/instrument_cases.h"
#include "venues/instrument_loaders.h"
#include "venues/instrument_reader_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using instrument_cases::Case;
using instrument_cases::check_cases;
using instrument_test::MockHosts;
using instrument_test::run_loader;

constexpr const char* kWeexSpot = R"({"timezone":"UTC","serverTime":1735000000000,"symbols":[
  {"symbol":"BTCUSDT","status":"TRADING","baseAsset":"BTC","baseAssetPrecision":6,
   "quoteAsset":"USDT","quoteAssetPrecision":2,"tickSize":"0.01","stepSize":"0.000001",
   "minTradeAmount":"0.00001","maxTradeAmount":"1000","takerFeeRate":"0.001",
   "makerFeeRate":"0.001","enableTrade":true,"enableDisplay":true}]})";

constexpr const char* kWeexFutures = R"({"assets":[{"asset":"USDT","marginAvailable":true}],
  "symbols":[{"symbol":"BTCUSDT","baseAsset":"BTC","quoteAsset":"USDT","marginAsset":"USDT",
   "pricePrecision":1,"quantityPrecision":3,"baseAssetPrecision":8,"quotePrecision":8,
   "contractVal":"0.0001","delivery":["00:00:00","08:00:00","16:00:00"],"minLeverage":1,
   "maxLeverage":400,"buyLimitPriceRatio":"0.015","sellLimitPriceRatio":"0.015",
   "minOrderSize":"0.0001","maxOrderSize":"1200","contractType":"PERPETUAL"}]})";

constexpr const char* kBithumb = R"({"status":"0000","data":{
  "BTC":{"opening_price":"94000000","closing_price":"95000000","min_price":"93000000",
         "max_price":"96000000","units_traded":"1200.5","acc_trade_value":"1.1e11",
         "prev_closing_price":"94000000","fluctate_24H":"1000000","fluctate_rate_24H":"1.06"},
  "date":"1735000000000"}})";

TEST(WeexInstruments, SpotSteps) {
  const std::vector<Case> cases = {
      {"the venue's steps and minimum", Venue::weex_spot, kWeexSpot,
       {{"BTCUSDT", "BTC", "0.01", "0.000001", 0.00001, 1, 1}}},
      {"a minimum above the step stays; none gives the step", Venue::weex_spot,
       R"({"symbols":[
           {"symbol":"A","status":"TRADING","quoteAsset":"USDT","stepSize":"0.01","minTradeAmount":"0.001"},
           {"symbol":"B","status":"TRADING","quoteAsset":"USDT","stepSize":"0.01","minTradeAmount":"5"},
           {"symbol":"C","status":"TRADING","quoteAsset":"USDT","stepSize":0.01},
           {"symbol":"D","status":"TRADING","quoteAsset":"USDT","stepSize":"0.01","minTradeAmount":"nan"},
           {"symbol":"E","status":"TRADING","quoteAsset":"USDT","minTradeAmount":"2"}]})",
       {{"A", "", "0", "0.01", 0.01, 1, 1},
        {"B", "", "0", "0.01", 5, 1, 1},
        {"C", "", "0", "0.01", 0.01, 1, 1},
        {"D", "", "0", "0.01", 0.01, 1, 1},
        {"E", "", "0", "0", 2, 1, 1}}},
      {"only a JSON false trading flag stops a pair", Venue::weex_spot,
       R"({"symbols":[
           {"symbol":"A","status":"TRADING","quoteAsset":"USDT","enableTrade":false},
           {"symbol":"B","status":"TRADING","quoteAsset":"USDT"},
           {"symbol":"C","status":"TRADING","quoteAsset":"USDT","enableTrade":null},
           {"symbol":"D","status":"TRADING","quoteAsset":"USDT","enableTrade":"false"},
           {"symbol":"E","status":"TRADING","quoteAsset":"USDT","enableTrade":0}]})",
       {{"B", "", "0", "0", 0, 1, 1},
        {"C", "", "0", "0", 0, 1, 1},
        {"D", "", "0", "0", 0, 1, 1},
        {"E", "", "0", "0", 0, 1, 1}}},
      {"status and quote are exact texts", Venue::weex_spot,
       R"({"symbols":[{"symbol":"A","status":"trading","quoteAsset":"USDT"},
           {"symbol":"B","status":"HALT","quoteAsset":"USDT"},
           {"symbol":"C","status":"TRADING","quoteAsset":"USDC"},
           {"symbol":"D","status":"TRADING"}]})",
       {}},
  };
  check_cases(read_weex_bithumb_instruments, cases);
}

TEST(WeexInstruments, FuturesAreSizedInCoins) {
  const std::vector<Case> cases = {
      {"a minimum below one step becomes the step", Venue::weex_usdt, kWeexFutures,
       {{"BTCUSDT", "BTC", "0.1", "0.001", 0.001, 1, 400}}},
      {"a minimum above the step stays; counts as texts", Venue::weex_usdt,
       R"({"symbols":[{"symbol":"ETHUSDT","baseAsset":"ETH","quoteAsset":"USDT","pricePrecision":"2",
           "quantityPrecision":"3","minOrderSize":"0.5","maxLeverage":"200","contractType":"PERPETUAL"}]})",
       {{"ETHUSDT", "ETH", "0.01", "0.001", 0.5, 1, 200}}},
      {"no counts give steps of 1, no leverage gives 1", Venue::weex_usdt,
       R"({"symbols":[{"symbol":"XUSDT","quoteAsset":"USDT","contractType":"PERPETUAL"}]})",
       {{"XUSDT", "", "1", "1", 1, 1, 1}}},
      {"only USDT perpetuals", Venue::weex_usdt,
       R"({"symbols":[{"symbol":"A","quoteAsset":"USDT","contractType":"perpetual"},
           {"symbol":"B","quoteAsset":"USDT","contractType":"DELIVERY"},
           {"symbol":"C","quoteAsset":"USDC","contractType":"PERPETUAL"},
           {"symbol":"D","quoteAsset":"USDT"}]})",
       {}},
      {"symbols that are not an array", Venue::weex_usdt, R"({"symbols":{"symbol":"BTCUSDT"}})", {}},
      {"an error reply", Venue::weex_spot, R"({"code":-1121,"msg":"Invalid symbol."})", {}},
  };
  check_cases(read_weex_bithumb_instruments, cases);
}

TEST(BithumbInstruments, PriceStepFollowsTheLadder) {
  const struct {
    double price, step;
  } rows[] = {
      {95000000, 1000}, {2000000, 1000}, {1999999.99, 500}, {1500000, 500}, {1000000, 500},
      {999999, 100},    {750000, 100},   {500000, 100},     {499999, 50},   {150000, 50},
      {100000, 50},     {99999.99, 10},  {45000, 10},       {10000, 10},    {9999, 1},
      {3500, 1},        {1000, 1},       {999.9, 0.1},      {250, 0.1},     {100, 0.1},
      {99.99, 0.01},    {12.5, 0.01},    {10, 0.01},        {9.99, 0.001},  {5, 0.001},
      {1, 0.001},       {0.9999, 0.0001}, {0.35, 0.0001},   {0, 0.0001},    {-5, 0.0001},
      {std::numeric_limits<double>::quiet_NaN(), 0.0001},
      {std::numeric_limits<double>::infinity(), 1000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.price);
    EXPECT_EQ(bithumb_price_step(r.price), r.step);
  }
}

TEST(BithumbInstruments, MarketsFromTheTicker) {
  // The worked prices as texts and as numbers give the same ticks.
  const char* prices[] = {"95000000", "1500000", "1000000", "750000", "150000", "45000",
                          "3500",     "250",     "12.5",    "5",      "0.35"};
  const char* ticks[] = {"1000", "500", "500", "100", "50", "10", "1", "0.1", "0.01", "0.001",
                         "0.0001"};
  for (bool as_text : {true, false}) {
    std::string reply = R"({"status":"0000","data":{)";
    std::vector<Instrument> want;
    for (std::size_t i = 0; i < std::size(prices); ++i) {
      const std::string name = "C" + std::to_string(i);
      const std::string price = as_text ? std::string("\"") + prices[i] + "\"" : prices[i];
      reply += "\"" + name + R"(":{"closing_price":)" + price + "},";
      want.push_back({name + "_KRW", name, ticks[i], "0.0001", 0, 1, 1});
    }
    reply += R"("date":"1735000000000"}})";
    SCOPED_TRACE(as_text ? "texts" : "numbers");
    check_cases(read_weex_bithumb_instruments, {{"ladder", Venue::bithumb_krw, reply, want}});
  }

  const std::vector<Case> cases = {
      {"a real ticker reply", Venue::bithumb_krw, kBithumb,
       {{"BTC_KRW", "BTC", "1000", "0.0001", 0, 1, 1}}},
      {"no readable price gives the smallest step", Venue::bithumb_krw,
       R"({"data":{"A":{"opening_price":"5000"},"B":{"closing_price":"n/a"},
           "C":{"closing_price":null},"D":"5000","E":[1],"F":{"closing_price":" 5000"}}})",
       {{"A_KRW", "A", "0.0001", "0.0001", 0, 1, 1},
        {"B_KRW", "B", "0.0001", "0.0001", 0, 1, 1},
        {"C_KRW", "C", "0.0001", "0.0001", 0, 1, 1},
        {"D_KRW", "D", "0.0001", "0.0001", 0, 1, 1},
        {"E_KRW", "E", "0.0001", "0.0001", 0, 1, 1},
        {"F_KRW", "F", "0.0001", "0.0001", 0, 1, 1}}},
      {"only the member date is passed over", Venue::bithumb_krw,
       R"({"data":{"date":"1735000000000","DATE":{"closing_price":"2"},"dates":{}}})",
       {{"DATE_KRW", "DATE", "0.001", "0.0001", 0, 1, 1},
        {"dates_KRW", "dates", "0.0001", "0.0001", 0, 1, 1}}},
      {"a reply with only the date", Venue::bithumb_krw, R"({"data":{"date":"1735000000000"}})", {}},
      {"data as an array", Venue::bithumb_krw,
       R"({"data":[{"BTC":{"closing_price":"95000000"}}]})", {}},
      {"an error reply", Venue::bithumb_krw, R"({"status":"5500","message":"Invalid Parameter"})", {}},
  };
  check_cases(read_weex_bithumb_instruments, cases);
}

TEST(WeexBithumbInstruments, DamagedRepliesNeverCrash) {
  const struct {
    Venue venue;
    const char* reply;
  } fixtures[] = {{Venue::weex_spot, kWeexSpot},
                  {Venue::weex_usdt, kWeexFutures},
                  {Venue::bithumb_krw, kBithumb}};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(venue_id(f.venue));
    instrument_cases::for_each_mutation(boost::json::parse(f.reply), [&](const boost::json::value& v) {
      instrument_cases::expect_sound(read_weex_bithumb_instruments(f.venue, v), venue_id(f.venue));
    });
  }
}

TEST(WeexBithumbInstruments, LoaderSendsEachVenuesRequest) {
  MockHosts hosts({"https://api-spot.weex.com", "https://api-contract.weex.com",
                   "https://api.bithumb.com"});
  hosts.venue.on("GET", "/api/v3/exchangeInfo", mock::Reply{.body = kWeexSpot});
  hosts.venue.on("GET", "/capi/v3/market/exchangeInfo", mock::Reply{.body = kWeexFutures});
  hosts.venue.on("GET", "/public/ticker/ALL_KRW", mock::Reply{.body = kBithumb});
  const struct {
    Venue venue;
    const char* target;
    const char* symbol;
  } rows[] = {
      {Venue::weex_spot, "GET /api/v3/exchangeInfo", "BTCUSDT"},
      {Venue::weex_usdt, "GET /capi/v3/market/exchangeInfo", "BTCUSDT"},
      {Venue::bithumb_krw, "GET /public/ticker/ALL_KRW", "BTC_KRW"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(venue_id(rows[i].venue));
    Result<std::vector<Instrument>> got = run_loader(load_weex_bithumb_instruments, rows[i].venue);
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
