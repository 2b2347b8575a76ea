#include "venues/instruments/mexc_ourbit.h"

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

// A contract-detail reply of MEXC (Ourbit's is the same), trimmed.
constexpr const char* kMexcDetail = R"({"success":true,"code":0,"data":[{"symbol":"BTC_USDT",
  "displayNameEn":"BTC_USDT PERPETUAL","positionOpenType":3,"baseCoin":"BTC","quoteCoin":"USDT",
  "settleCoin":"USDT","contractSize":0.0001,"minLeverage":1,"maxLeverage":200,"priceScale":1,
  "volScale":0,"amountScale":4,"priceUnit":0.1,"volUnit":1,"minVol":1,"maxVol":1250000,
  "state":0,"isNew":false,"isHot":true,"isHidden":false}]})";

constexpr const char* kMexcSpot = R"({"timezone":"CST","serverTime":1735000000000,"symbols":[
  {"symbol":"BTCUSDT","status":"1","baseAsset":"BTC","baseAssetPrecision":8,"quoteAsset":"USDT",
   "quotePrecision":2,"quoteAssetPrecision":2,"orderTypes":["LIMIT","MARKET","LIMIT_MAKER"],
   "isSpotTradingAllowed":true,"isMarginTradingAllowed":false,
   "quoteAmountPrecision":"5.000000000000000000000000000000","baseSizePrecision":"0.000001",
   "permissions":["SPOT"],"filters":[],"takerCommission":"0.0005"}]})";

constexpr const char* kOurbitSpot = R"({"timezone":"UTC","symbols":[
  {"symbol":"ETHUSDT","status":"ENABLED","baseAsset":"ETH","baseAssetPrecision":4,
   "quoteAsset":"USDT","quotePrecision":2,"isSpotTradingAllowed":true}]})";

// Each row is one contract entry behind the fields every entry carries.
std::string detail_of(const std::string& entries) {
  return R"({"success":true,"code":0,"data":[)" + entries + "]}";
}

TEST(MexcOurbitInstruments, ContractsTurnIntoCoins) {
  const std::string plain = R"("symbol":"X_USDT","baseCoin":"X","quoteCoin":"USDT","contractSize":1)";
  const std::vector<Case> cases = {
      {"MEXC's BTC contract", Venue::mexc_usdt, kMexcDetail,
       {{"BTC_USDT", "BTC", "0.1", "0.0001", 0.0001, 0.0001, 200}}},
      {"the same detail from Ourbit, numbers as texts", Venue::ourbit_usdt,
       R"({"data":[{"symbol":"BTC_USDT","baseCoin":"BTC","quoteCoin":"USDT","contractSize":"0.0001",
           "volUnit":"1","minVol":"1","priceUnit":"0.1","maxLeverage":"125","state":"0"}]})",
       {{"BTC_USDT", "BTC", "0.1", "0.0001", 0.0001, 0.0001, 125}}},
      {"a missing or zero volume unit is one contract; 5 is five", Venue::mexc_usdt,
       R"({"data":[{"symbol":"A_USDT","quoteCoin":"USDT","contractSize":10,"minVol":2},
           {"symbol":"B_USDT","quoteCoin":"USDT","contractSize":10,"volUnit":0},
           {"symbol":"C_USDT","quoteCoin":"USDT","contractSize":10,"volUnit":5},
           {"symbol":"D_USDT","quoteCoin":"USDT","contractSize":10,"volUnit":"nan"}]})",
       {{"A_USDT", "", "0", "10", 20, 10, 1},
        {"B_USDT", "", "0", "10", 0, 10, 1},
        {"C_USDT", "", "0", "50", 0, 10, 1},
        {"D_USDT", "", "0", "10", 0, 10, 1}}},
      {"no contract size gives size, step and minimum 0", Venue::mexc_usdt,
       R"({"data":[{"symbol":"Z_USDT","quoteCoin":"USDT","volUnit":1,"minVol":1,"priceUnit":0.5}]})",
       {{"Z_USDT", "", "0.5", "0", 0, 0, 1}}},
      {"only a USDT quote, written exactly", Venue::mexc_usdt,
       detail_of(R"({"symbol":"A","quoteCoin":"usdt"},{"symbol":"B","quoteCoin":"USDC"},)"
                 R"({"symbol":"C"},{"symbol":"D","quoteCoin":null})")
           .c_str(),
       {}},
  };
  check_cases(read_mexc_ourbit_instruments, cases);

  // The state filter: a readable number must be 0; anything unreadable
  // ("nan" is no number) keeps.
  const struct {
    const char* state;
    bool kept;
  } states[] = {{"0", true},       {R"("0")", true},  {"0.0", true},    {"1", false},
                {"3", false},      {R"("2")", false}, {R"("nan")", true}, {"-0", true},
                {"null", true},    {R"("open")", true}, {"true", true},   {"[1]", true},
                {R"(" 1")", true}, {"0.5", false}};
  for (const auto& s : states) {
    SCOPED_TRACE(s.state);
    const std::string reply = detail_of("{" + plain + R"(,"state":)" + s.state + "}");
    EXPECT_EQ(read_mexc_ourbit_instruments(Venue::mexc_usdt, boost::json::parse(reply)).size(),
              s.kept ? 1u : 0u);
  }
  EXPECT_EQ(read_mexc_ourbit_instruments(Venue::mexc_usdt,
                                         boost::json::parse(detail_of("{" + plain + "}")))
                .size(),
            1u)
      << "no state at all keeps the contract";
}

TEST(MexcOurbitInstruments, MexcSpotTakesTheStepAsItIs) {
  const std::vector<Case> cases = {
      {"the step is baseSizePrecision itself, also the minimum", Venue::mexc_spot, kMexcSpot,
       {{"BTCUSDT", "BTC", "0.01", "0.000001", 0.000001, 1, 1}}},
      {"no step gives 0; no quote precision gives a tick of 1", Venue::mexc_spot,
       R"({"symbols":[{"symbol":"AUSDT","baseAsset":"A","quoteAsset":"USDT","status":"1",
           "isSpotTradingAllowed":true}]})",
       {{"AUSDT", "A", "1", "0", 0, 1, 1}}},
      {"status and trading flag must have their exact types", Venue::mexc_spot,
       R"({"symbols":[
           {"symbol":"A","quoteAsset":"USDT","status":1,"isSpotTradingAllowed":true},
           {"symbol":"B","quoteAsset":"USDT","status":"1","isSpotTradingAllowed":"true"},
           {"symbol":"C","quoteAsset":"USDT","status":"1","isSpotTradingAllowed":false},
           {"symbol":"D","quoteAsset":"USDT","status":"1"},
           {"symbol":"E","quoteAsset":"USDC","status":"1","isSpotTradingAllowed":true},
           {"symbol":"F","quoteAsset":"USDT","status":"2","isSpotTradingAllowed":true},
           {"symbol":"G","quoteAsset":"USDT","status":"1","isSpotTradingAllowed":true}]})",
       {{"G", "", "1", "0", 0, 1, 1}}},
  };
  check_cases(read_mexc_ourbit_instruments, cases);
}

TEST(MexcOurbitInstruments, OurbitSpotCountsDecimals) {
  const std::vector<Case> cases = {
      {"precision 4 and 2", Venue::ourbit_spot,
       R"({"symbols":[{"symbol":"ETHUSDT","status":"ENABLED","baseAsset":"ETH",
           "baseAssetPrecision":2,"quoteAsset":"USDT","quotePrecision":4}]})",
       {{"ETHUSDT", "ETH", "0.0001", "0.01", 0.01, 1, 1}}},
      {"no base precision gives step and minimum 1", Venue::ourbit_spot,
       R"({"symbols":[{"symbol":"AUSDT","status":"ENABLED","quoteAsset":"USDT","quotePrecision":"3.9"}]})",
       {{"AUSDT", "", "0.001", "1", 1, 1, 1}}},
      {"status is ENABLED exactly", Venue::ourbit_spot,
       R"({"symbols":[{"symbol":"A","status":"enabled","quoteAsset":"USDT"},
           {"symbol":"B","status":"1","quoteAsset":"USDT"},
           {"symbol":"C","status":"ENABLED","quoteAsset":"BTC"}]})",
       {}},
  };
  check_cases(read_mexc_ourbit_instruments, cases);
}

TEST(MexcOurbitInstruments, ListsOfTheWrongShapeGiveNothing) {
  const std::vector<Case> cases = {
      {"data as an object", Venue::mexc_usdt,
       R"({"data":{"symbol":"BTC_USDT","quoteCoin":"USDT"}})", {}},
      {"an error reply", Venue::ourbit_usdt, R"({"success":false,"code":1002,"message":"x"})", {}},
      {"symbols as an object", Venue::mexc_spot, R"({"symbols":{"symbol":"BTCUSDT"}})", {}},
      {"a bare array", Venue::ourbit_spot, R"([{"symbol":"BTCUSDT","status":"ENABLED"}])", {}},
      {"a spot reply read as contracts", Venue::mexc_usdt, kMexcSpot, {}},
      {"another family's id", Venue::gate_usdt, kMexcDetail, {}},
  };
  check_cases(read_mexc_ourbit_instruments, cases);
}

TEST(MexcOurbitInstruments, DamagedRepliesNeverCrash) {
  const struct {
    Venue venue;
    const char* reply;
  } fixtures[] = {{Venue::mexc_usdt, kMexcDetail},
                  {Venue::mexc_spot, kMexcSpot},
                  {Venue::ourbit_spot, kOurbitSpot}};
  for (const auto& f : fixtures) {
    SCOPED_TRACE(venue_id(f.venue));
    instrument_cases::for_each_mutation(boost::json::parse(f.reply), [&](const boost::json::value& v) {
      instrument_cases::expect_sound(read_mexc_ourbit_instruments(f.venue, v), venue_id(f.venue));
    });
  }
}

TEST(MexcOurbitInstruments, LoaderSendsEachVenuesRequest) {
  MockHosts hosts({"https://contract.mexc.com", "https://api.mexc.com",
                   "https://futures.ourbit.com", "https://api.ourbit.com"});
  // All four hosts land on one mock: the paths tell the two formats apart.
  hosts.venue.on("GET", "/api/v1/contract/detail", mock::Reply{.body = kMexcDetail});
  hosts.venue.on("GET", "/api/v3/exchangeInfo", mock::Reply{.body = kMexcSpot});
  const struct {
    Venue venue;
    const char* target;
    std::size_t records;
  } rows[] = {
      {Venue::mexc_usdt, "GET /api/v1/contract/detail", 1},
      {Venue::ourbit_usdt, "GET /api/v1/contract/detail", 1},
      {Venue::mexc_spot, "GET /api/v3/exchangeInfo", 1},
      // MEXC's spot reply has no "ENABLED" pair: Ourbit keeps none of it.
      {Venue::ourbit_spot, "GET /api/v3/exchangeInfo", 0},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(venue_id(rows[i].venue));
    Result<std::vector<Instrument>> got = run_loader(load_mexc_ourbit_instruments, rows[i].venue);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got.value().size(), rows[i].records);
    std::vector<std::string> seen = hosts.seen();
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen.back(), rows[i].target);
    const mock::Request req = hosts.venue.requests().back();
    EXPECT_EQ(req.body, "");
    EXPECT_FALSE(req.has_header("Content-Type"));
  }
}

TEST(MexcOurbitInstruments, LoaderPassesTransportFailuresOn) {
  Result<std::vector<Instrument>> got = [] {
    MockHosts hosts({"https://contract.mexc.com"});
    hosts.venue.on("GET", "/api/v1/contract/detail",
                   mock::Reply{.body = "not json at all", .content_type = "text/plain"});
    return run_loader(load_mexc_ourbit_instruments, Venue::mexc_usdt);
  }();
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find(": not json at all"), std::string::npos) << got.error();
}

}  // namespace
