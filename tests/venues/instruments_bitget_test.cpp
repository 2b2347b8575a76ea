#include "venues/instruments/bitget.h"

#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using instrument_test::MockHosts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using Case = instrument_test::DescribedCase;

void check(const Case& c) { instrument_test::check_described(read_bitget_instruments, c); }

// One contract of /api/v2/mix/market/contracts, with `fields` after the
// usual ones.
std::string contract(const std::string& fields) {
  return R"({"code":"00000","msg":"success","requestTime":1717000000000,"data":[{)"
         R"("quoteCoin":"USDT","buyLimitPriceRatio":"0.05","sellLimitPriceRatio":"0.05",)"
         R"("feeRateUpRatio":"0.005","makerFeeRate":"0.0002","takerFeeRate":"0.0006",)"
         R"("supportMarginCoins":["USDT"],"minLever":"1","symbolType":"perpetual",)" +
         fields + "}]}";
}

const std::string kFutures =
    R"("symbol":"BTCUSDT","baseCoin":"BTC","symbolStatus":"normal","pricePlace":"1",)"
    R"("priceEndStep":"5","volumePlace":"3","sizeMultiplier":"0.01","minTradeNum":"0.01","maxLever":"125")";

TEST(BitgetInstruments, FuturesTickIsPricePlaceTimesEndStep) {
  const Case cases[] = {
      {"worked example, texts", Venue::bitget_usdt, contract(kFutures), {"BTCUSDT|BTC|0.5|0.01|0.01|1|125"}},
      {"worked example, numbers", Venue::bitget_usdt,
       contract(R"("symbol":"BTCUSDT","baseCoin":"BTC","symbolStatus":"normal","pricePlace":1,)"
                R"("priceEndStep":5,"volumePlace":3,"sizeMultiplier":0.01,"minTradeNum":0.01,"maxLever":125)"),
       {"BTCUSDT|BTC|0.5|0.01|0.01|1|125"}},
      {"size multiplier 0: the volume place wins", Venue::bitget_usdt,
       contract(R"("symbol":"A","baseCoin":"A","symbolStatus":"normal","pricePlace":"2","priceEndStep":"1",)"
                R"("volumePlace":"3","sizeMultiplier":"0")"),
       {"A|A|0.01|0.001|0|1|1"}},
      {"not-a-number multiplier loses to the volume place", Venue::bitget_usdt,
       contract(R"("symbol":"A","baseCoin":"A","symbolStatus":"normal","pricePlace":"2","priceEndStep":"nan",)"
                R"("volumePlace":"3","sizeMultiplier":"NaN")"),
       {"A|A|0.01|0.001|0|1|1"}},
      {"end step 5 on two decimals", Venue::bitget_usdt,
       contract(R"("symbol":"A","symbolStatus":"normal","pricePlace":"2","priceEndStep":"5","volumePlace":"0")"),
       {"A||0.05|1|0|1|1"}},
      {"end step 0 counts as 1", Venue::bitget_usdt,
       contract(R"("symbol":"A","symbolStatus":"normal","pricePlace":"2","priceEndStep":"0","volumePlace":"1")"),
       {"A||0.01|0.1|0|1|1"}},
      {"fractional places are cut", Venue::bitget_usdt,
       contract(R"("symbol":"A","symbolStatus":"normal","pricePlace":"4.9","priceEndStep":"2","volumePlace":"1.5",)"
                R"("sizeMultiplier":"0.5","maxLever":"not a number")"),
       {"A||0.0002|0.5|0|1|1"}},
      {"minimum stays in coins", Venue::bitget_usdt,
       contract(R"("symbol":"PEPEUSDT","baseCoin":"PEPE","symbolStatus":"normal","pricePlace":"8","priceEndStep":"1",)"
                R"("volumePlace":"0","sizeMultiplier":"100","minTradeNum":"1000","maxLever":"50")"),
       {"PEPEUSDT|PEPE|0.00000001|100|1000|1|50"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(BitgetInstruments, FuturesKeepOnlyNormalSymbols) {
  const Case cases[] = {
      {"maintenance", Venue::bitget_usdt, contract(R"("symbol":"A","symbolStatus":"maintain")"), {}},
      {"capitalised", Venue::bitget_usdt, contract(R"("symbol":"A","symbolStatus":"Normal")"), {}},
      {"no status", Venue::bitget_usdt, contract(R"("symbol":"A")"), {}},
      {"status not a text", Venue::bitget_usdt, contract(R"("symbol":"A","symbolStatus":1)"), {}},
      {"data is an object", Venue::bitget_usdt, R"({"code":"00000","data":{"symbolStatus":"normal"}})", {}},
      {"error reply", Venue::bitget_usdt, R"({"code":"40034","msg":"Parameter does not exist","data":null})", {}},
      {"another venue", Venue::okx_swap, contract(kFutures), {}},
  };
  for (const Case& c : cases) check(c);
}

// A spot list of one entry, shaped like the v3 instruments reply.
std::string spot(const std::string& fields) {
  return R"({"code":"00000","msg":"success","requestTime":1717000000000,"data":[{)"
         R"("category":"SPOT","minOrderAmount":"1","maxOrderQty":"100000","makerFeeRate":"0.001",)" +
         fields + "}]}";
}

TEST(BitgetInstruments, SpotRecordsAndRealityFlags) {
  struct SpotCase {
    const char* name;
    std::string fields;
    std::vector<std::string> want;
    const char* symbol;               // the table entry to look at afterwards
    std::optional<bool> flag;         // what the table must hold for it
  } cases[] = {
      {"worked example",
       R"("symbol":"ABCUSDT","baseCoin":"ABC","quoteCoin":"USDT","status":"online","isReality":"no",)"
       R"("pricePrecision":4,"quantityPrecision":"2","minOrderQty":"0.5")",
       {"ABCUSDT|ABC|0.0001|0.01|0.5|1|1"}, "ABCUSDT", false},
      {"real pair",
       R"("symbol":"REALUSDT","baseCoin":"REAL","quoteCoin":"USDT","status":"online","isReality":"yes")",
       {"REALUSDT|REAL|1|1|0|1|1"}, "REALUSDT", true},
      {"flag in capitals records nothing",
       R"("symbol":"CAPSUSDT","baseCoin":"CAPS","quoteCoin":"USDT","status":"online","isReality":"YES")",
       {"CAPSUSDT|CAPS|1|1|0|1|1"}, "CAPSUSDT", std::nullopt},
      {"USDC quote: no record, no flag",
       R"("symbol":"QUSDC","baseCoin":"Q","quoteCoin":"USDC","status":"online","isReality":"yes")", {}, "QUSDC",
       std::nullopt},
      {"offline: no record, no flag",
       R"("symbol":"OFFUSDT","baseCoin":"OFF","quoteCoin":"USDT","status":"offline","isReality":"yes")", {},
       "OFFUSDT", std::nullopt},
      {"minOrderQty null does not fall back",
       R"("symbol":"NULLUSDT","baseCoin":"N","quoteCoin":"USDT","status":"online","minOrderQty":null,"minTradeAmount":"5")",
       {"NULLUSDT|N|1|1|0|1|1"}, "NULLUSDT", std::nullopt},
      {"v2 names the minimum minTradeAmount",
       R"("symbol":"V2USDT","baseCoin":"V","quoteCoin":"USDT","status":"online","minTradeAmount":"5",)"
       R"("pricePrecision":"2","quantityPrecision":"4")",
       {"V2USDT|V|0.01|0.0001|5|1|1"}, "V2USDT", std::nullopt},
      {"symbol not a text: a record, no flag",
       R"("symbol":7123,"baseCoin":"S","quoteCoin":"USDT","status":"online","isReality":"yes")",
       {"|S|1|1|0|1|1"}, "7123", std::nullopt},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(read_bitget_instruments(Venue::bitget_spot, json::parse(spot(c.fields)))), c.want);
    EXPECT_EQ(bitget_reality(c.symbol), c.flag);
  }
}

TEST(BitgetInstruments, LaterRepliesReplaceFlags) {
  (void)read_bitget_instruments(
      Venue::bitget_spot,
      json::parse(spot(R"("symbol":"FLIPUSDT","quoteCoin":"USDT","status":"online","isReality":"yes")")));
  EXPECT_EQ(bitget_reality("FLIPUSDT"), true);
  (void)read_bitget_instruments(
      Venue::bitget_spot,
      json::parse(spot(R"("symbol":"FLIPUSDT","quoteCoin":"USDT","status":"online","isReality":"no")")));
  EXPECT_EQ(bitget_reality("FLIPUSDT"), false);
  // A reply without a flag leaves the one stored.
  (void)read_bitget_instruments(
      Venue::bitget_spot, json::parse(spot(R"("symbol":"FLIPUSDT","quoteCoin":"USDT","status":"online")")));
  EXPECT_EQ(bitget_reality("FLIPUSDT"), false);
  set_bitget_reality("FLIPUSDT", true);
  EXPECT_EQ(bitget_reality("FLIPUSDT"), true);
  EXPECT_EQ(bitget_reality("flipusdt"), std::nullopt);
}

TEST(BitgetInstruments, V3ReplyUsableOnlyWithTextCodeAndEntries) {
  struct Row {
    const char* reply;
    bool want;
  } rows[] = {
      {R"({"code":"00000","data":[{"symbol":"X"}]})", true},
      {R"({"code":"00000","data":[null]})", true},
      {R"({"code":"00000","data":[]})", false},
      {R"({"code":0,"data":[{"symbol":"X"}]})", false},
      {R"({"code":"0","data":[{"symbol":"X"}]})", false},
      {R"({"code":"00000 ","data":[{"symbol":"X"}]})", false},
      {R"({"code":"40404","data":[{"symbol":"X"}]})", false},
      {R"({"code":"00000","data":{"symbol":"X"}})", false},
      {R"({"code":"00000"})", false},
      {R"([{"code":"00000","data":[1]}])", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reply);
    EXPECT_EQ(bitget_v3_reply_usable(json::parse(r.reply)), r.want);
  }
}

constexpr const char* kV3Path = "/api/v3/market/instruments";
constexpr const char* kV2Path = "/api/v2/spot/public/symbols";
const std::string kV3Target = "GET /api/v3/market/instruments?category=SPOT";
const std::string kV2Target = "GET /api/v2/spot/public/symbols";

const std::string kV2Reply =
    R"({"code":"00000","msg":"success","data":[)"
    R"({"symbol":"ETHUSDT","baseCoin":"ETH","quoteCoin":"USDT","minTradeAmount":"0.0001","pricePrecision":"2","quantityPrecision":"4","status":"online"},)"
    R"({"symbol":"BTCUSDT","baseCoin":"BTC","quoteCoin":"USDT","minTradeAmount":"0.00001","pricePrecision":"2","quantityPrecision":"6","status":"online"}]})";
const std::vector<std::string> kV2Records = {"BTCUSDT|BTC|0.01|0.000001|1e-05|1|1",
                                             "ETHUSDT|ETH|0.01|0.0001|0.0001|1|1"};

TEST(BitgetInstruments, SpotFallsBackToV2WhenV3IsUnusable) {
  struct Row {
    const char* name;
    mock::Reply v3;
    std::vector<std::string> seen;
    std::vector<std::string> want;
  } rows[] = {
      {"v3 with entries, none passing", mock::Reply{.body = spot(R"("symbol":"AUSDC","quoteCoin":"USDC","status":"online")")},
       {kV3Target}, {}},
      {"v3 with entries",
       mock::Reply{.body = spot(R"("symbol":"SOLUSDT","baseCoin":"SOL","quoteCoin":"USDT","status":"online","pricePrecision":"3","quantityPrecision":"2","minOrderQty":"0.01")")},
       {kV3Target}, {"SOLUSDT|SOL|0.001|0.01|0.01|1|1"}},
      {"v3 empty", mock::Reply{.body = R"({"code":"00000","msg":"success","data":[]})"}, {kV3Target, kV2Target},
       kV2Records},
      {"v3 code as a number", mock::Reply{.body = R"({"code":0,"data":[{"symbol":"X"}]})"},
       {kV3Target, kV2Target}, kV2Records},
      {"v3 error code", mock::Reply{.status = 400, .body = R"({"code":"40404","msg":"Request URL NOT FOUND"})"},
       {kV3Target, kV2Target}, kV2Records},
      {"v3 not JSON", mock::Reply{.status = 503, .body = "<html>maintenance</html>"}, {kV3Target, kV2Target},
       kV2Records},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MockHosts hosts({"https://api.bitget.com"});
    hosts.venue.on("GET", kV3Path, row.v3);
    hosts.venue.on("GET", kV2Path, mock::Reply{.body = kV2Reply});
    Runtime runtime(2);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments("bitget_spot"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(describe(r.value()), row.want);
    EXPECT_EQ(hosts.seen(), row.seen);
  }
}

TEST(BitgetInstruments, SlowV3FallsBackAndOnlyV2FailureIsReported) {
  struct Row {
    const char* name;
    mock::Reply v3;
    mock::Reply v2;
    std::vector<std::string> want;
    std::string error_tail;  // empty: success
  } rows[] = {
      {"v3 slower than its time-out", mock::Reply{.body = spot(R"("symbol":"LATEUSDT")"), .delay_ms = 3000},
       mock::Reply{.body = kV2Reply},
       // Reply order: only fetch_instruments sorts.
       {kV2Records[1], kV2Records[0]}, ""},
      {"v3 and v2 fail", mock::Reply{.status = 500, .body = "v3 broken"},
       mock::Reply{.status = 502, .body = "v2 broken"}, {}, ": v2 broken"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MockHosts hosts({"https://api.bitget.com"});
    hosts.venue.on("GET", kV3Path, row.v3);
    hosts.venue.on("GET", kV2Path, row.v2);
    Runtime runtime(2);
    auto started = std::chrono::steady_clock::now();
    Result<std::vector<Instrument>> r =
        block_on(runtime, load_bitget_spot_instruments(std::chrono::milliseconds(300)));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the v3 time-out was not applied";
    EXPECT_EQ(hosts.seen(), (std::vector<std::string>{kV3Target, kV2Target}));
    if (row.error_tail.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(describe(r.value()), row.want);
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().ends_with(row.error_tail)) << r.error();
    EXPECT_THAT(r.error(), Not(HasSubstr("v3")));
  }
}

TEST(BitgetInstruments, FuturesLoaderAsksForUsdtFutures) {
  MockHosts hosts({"https://api.bitget.com"});
  hosts.venue.on("GET", "/api/v2/mix/market/contracts", mock::Reply{.body = contract(kFutures)});
  Runtime runtime(2);
  Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments("bitget_usdt"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(describe(r.value()), std::vector<std::string>{"BTCUSDT|BTC|0.5|0.01|0.01|1|125"});
  EXPECT_THAT(hosts.seen(), ElementsAre("GET /api/v2/mix/market/contracts?productType=USDT-FUTURES"));
}

}  // namespace
