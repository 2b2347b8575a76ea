// The loader frame and the number rules every instrument reader shares.
#include "venues/instrument.h"

#include "venues/instrument_reader_support.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using instrument_test::MockHosts;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(InstrumentRules, FormatDecimalKeepsTwelveDecimalsAndStripsZeros) {
  struct Row {
    double v;
    const char* want;
  } rows[] = {
      {0.1, "0.1"},
      {100, "100"},
      {10, "10"},
      {0, "0"},
      {0.00025, "0.00025"},
      {1.5e-7, "0.00000015"},
      {1e-12, "0.000000000001"},
      {1e-13, "0"},       // below the last decimal
      {4.9e-13, "0"},
      {5.1e-13, "0.000000000001"},  // rounds up into the last decimal
      {0.1 + 0.2, "0.3"},           // the 12 digits hide the binary error
      {1e20, "100000000000000000000"},
      {-0.5, "-0.5"},
      {-1e-13, "-0"},  // the formatter's own sign survives
      {kInf, "inf"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(format_decimal(r.v), r.want);
  }
  EXPECT_THAT(format_decimal(kNaN), HasSubstr("nan"));
  // The largest double has 309 integer digits: all kept, none cut off.
  std::string big = format_decimal(std::numeric_limits<double>::max());
  EXPECT_EQ(big.size(), 309u);
  EXPECT_TRUE(big.starts_with("17976931348623157")) << big;
}

TEST(InstrumentRules, ClampLeverageSaturatesAndNeverGoesBelowOne) {
  struct Row {
    double v;
    std::uint32_t want;
  } rows[] = {
      {0, 1},
      {125.9, 125},
      {1, 1},
      {0.5, 1},
      {-5, 1},
      {kNaN, 1},
      {-kInf, 1},
      {kInf, 4294967295u},
      {1e20, 4294967295u},
      {4294967295.0, 4294967295u},
      {4294967294.9, 4294967294u},
      {4294967296.0, 4294967295u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    EXPECT_EQ(clamp_leverage(r.v), r.want);
  }
}

TEST(InstrumentRules, LargerOfLetsANaNLose) {
  EXPECT_EQ(larger_of(kNaN, 1.0), 1.0);
  EXPECT_EQ(larger_of(1.0, kNaN), 1.0);
  EXPECT_EQ(larger_of(0.001, 0.01), 0.01);
  EXPECT_EQ(larger_of(5, 1), 5);
  EXPECT_TRUE(std::isnan(larger_of(kNaN, kNaN)));
}

TEST(InstrumentRules, NumberFieldReadsNumbersAndDecimalTexts) {
  struct Row {
    const char* json;  // the member "x" of an object
    double want;
  } rows[] = {
      {"1", 1},
      {"-3", -3},
      {"2.5", 2.5},
      {"18446744073709551615", 18446744073709551615.0},
      {R"("0.5")", 0.5},
      {R"("1e-5")", 1e-5},
      {R"("+1")", 1},
      {R"(" 1")", 0},  // no trimming
      {R"("1 ")", 0},
      {R"("0x10")", 0},
      {R"("")", 0},
      {R"("abc")", 0},
      {R"("0.01 USDT")", 0},
      {"null", 0},
      {"true", 0},
      {"[1]", 0},
      {R"({"v":1})", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    json::value v = json::parse(std::string(R"({"x":)") + r.json + "}");
    EXPECT_EQ(number_field(v.as_object(), "x"), r.want);
    EXPECT_EQ(number_field(v.as_object().if_contains("x")), r.want);
  }
  json::object empty;
  EXPECT_EQ(number_field(empty, "x"), 0);
  EXPECT_EQ(number_field(nullptr), 0);
}

TEST(InstrumentRules, StepFromDecimalsCutsTowardZero) {
  struct Row {
    const char* json;  // nullptr: the member is missing
    const char* want;
  } rows[] = {
      {"2", "0.01"},     {"2.7", "0.01"},  {R"("3")", "0.001"}, {"0", "1"},
      {nullptr, "1"},    {"null", "1"},    {R"("x")", "1"},     {"-2", "100"},
      {"-0.9", "1"},     {"12", "0.000000000001"},              {"13", "0"},
      {"400", "0"},      {R"("nan")", "1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json ? r.json : "missing");
    if (!r.json) {
      EXPECT_EQ(format_decimal(step_from_decimals(nullptr)), r.want);
      continue;
    }
    json::value v = json::parse(r.json);
    EXPECT_EQ(format_decimal(step_from_decimals(&v)), r.want);
  }
}

TEST(InstrumentRules, ReadIsRealityTakesOnlyLowerCaseYesAndNo) {
  struct Row {
    const char* entry;
    std::optional<bool> want;
  } rows[] = {
      {R"({"isReality":"yes"})", true},
      {R"({"isReality":"no"})", false},
      {R"({"isReality":"YES"})", std::nullopt},
      {R"({"isReality":"No"})", std::nullopt},
      {R"({"isReality":true})", std::nullopt},
      {R"({"isReality":null})", std::nullopt},
      {R"({"symbol":"BTCUSDT"})", std::nullopt},
      {R"(["isReality","yes"])", std::nullopt},
      {R"("yes")", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.entry);
    EXPECT_EQ(read_is_reality(json::parse(r.entry)), r.want);
  }
}

TEST(InstrumentRules, LinearUsdtMarketNeedsExactTexts) {
  struct Row {
    const char* category;
    const char* entry;
    bool want;
  } rows[] = {
      {"linear", R"({"contractType":"LinearPerpetual","quoteCoin":"USDT","status":"Trading"})", true},
      {"spot", R"({"quoteCoin":"USDT","status":"Trading"})", true},
      {"spot", R"({"contractType":"LinearFutures","quoteCoin":"USDT","status":"Trading"})", true},
      {"linear", R"({"contractType":"LinearFutures","quoteCoin":"USDT","status":"Trading"})", false},
      {"linear", R"({"quoteCoin":"USDT","status":"Trading"})", false},
      {"Spot", R"({"quoteCoin":"USDT","status":"Trading"})", false},
      {"linear", R"({"contractType":"LinearPerpetual","quoteCoin":"USDC","status":"Trading"})", false},
      {"linear", R"({"contractType":"LinearPerpetual","quoteCoin":"usdt","status":"Trading"})", false},
      {"linear", R"({"contractType":"LinearPerpetual","quoteCoin":"USDT","status":"PreLaunch"})", false},
      {"spot", R"({"quoteCoin":"USDT","status":"trading"})", false},
      {"spot", R"({"quoteCoin":["USDT"],"status":"Trading"})", false},
      {"spot", R"({"quoteCoin":"USDT","status":true})", false},
      {"spot", R"([])", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.category) + " " + r.entry);
    EXPECT_EQ(is_linear_usdt_market(r.category, json::parse(r.entry)), r.want);
  }
}

Instrument named(std::string symbol, std::string base = "") {
  Instrument r;
  r.symbol = std::move(symbol);
  r.base = std::move(base);
  return r;
}

TEST(InstrumentSort, ByteOrderStableWithoutDeduplication) {
  std::vector<Instrument> list = {named("btc"),          named("BTC-USDT"), named("BTC", "first"),
                                  named("\xC3\x89TH"),   named("ETH"),      named("BTC", "second"),
                                  named(""),             named("BTC", "third")};
  sort_instruments(list);
  std::vector<std::string> got;
  for (const Instrument& r : list) got.push_back(r.symbol + "/" + r.base);
  // Upper case before lower case, a prefix before its extensions, bytes
  // above 0x7F after ASCII (unsigned order), equal symbols in venue order.
  EXPECT_THAT(got, ElementsAre("/", "BTC/first", "BTC/second", "BTC/third", "BTC-USDT/", "ETH/",
                               "btc/", "\xC3\x89TH/"));
}

// The real hosts of the ids refused here, pointed at the mock so that any
// request that slipped out would be seen.
const std::vector<std::string> kRefusedHosts = {
    "https://fapi.binance.com", "https://dapi.binance.com", "https://api.binance.com",
    "https://fapi.asterdex.com", "https://sapi.asterdex.com", "https://api.bybit.com",
    "https://www.okx.com"};

TEST(FetchInstruments, RefusedIdsFailWithoutSending) {
  MockHosts hosts(kRefusedHosts);
  hosts.venue.on("GET", "/api/v5/public/instruments", mock::Reply{.body = R"({"data":[]})"});
  const char* ids[] = {"borvex",       "binance_usdm", "binance_coinm", "binance_spot",
                       "binance_margin", "aster_usdm", "aster_spot",    "bybit_linear",
                       "bybit_spot",   "",             "OKX_SWAP",      "okx_swap ",
                       "okx",          "nonsense"};
  Runtime runtime(2);
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments(id));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(id) + ": no instrument list");
  }
  EXPECT_EQ(hosts.venue.accepts(), 0u);
  // The mock does see a listed id, so the silence above is real.
  Result<std::vector<Instrument>> okx = block_on(runtime, fetch_instruments("okx_swap"));
  EXPECT_TRUE(okx.ok()) << (okx.ok() ? "" : okx.error());
  EXPECT_EQ(hosts.venue.accepts(), 1u);
}

std::string okx_swap(const char* inst_id, const char* tick) {
  return std::string(R"({"instId":")") + inst_id +
         R"(","state":"live","settleCcy":"USDT","ctType":"linear","ctVal":"1","tickSz":")" + tick +
         R"(","lotSz":"1","minSz":"1","lever":"10"})";
}

TEST(FetchInstruments, ReturnsTheListSortedAndKeepsDuplicates) {
  MockHosts hosts({"https://www.okx.com"});
  hosts.venue.on("GET", "/api/v5/public/instruments",
                 mock::Reply{.body = R"({"code":"0","data":[)" + okx_swap("btc", "1") + "," +
                                     okx_swap("BTC-USDT", "2") + "," + okx_swap("BTC", "3") + "," +
                                     okx_swap("BTC", "4") + R"(],"msg":""})"});
  Runtime runtime(2);
  Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments("okx_swap"));
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> got;
  for (const Instrument& i : r.value()) got.push_back(i.symbol + "@" + i.tick);
  EXPECT_THAT(got, ElementsAre("BTC@3", "BTC@4", "BTC-USDT@2", "btc@1"));
}

TEST(FetchInstruments, FailuresComeBackUnprefixedAndWhole) {
  // 200 Cyrillic letters: the error keeps 120 characters, 240 bytes.
  std::string cyrillic;
  for (int i = 0; i < 200; ++i) cyrillic += "\xD0\x96";
  struct Row {
    const char* name;
    mock::Reply reply;
    bool ok;
    std::string error_tail;  // what the error text must end with
  } rows[] = {
      {"not JSON", mock::Reply{.body = cyrillic, .content_type = "text/html"}, false,
       ": " + cyrillic.substr(0, 240)},
      {"error status with JSON", mock::Reply{.status = 500, .body = R"({"code":"50001","msg":"busy"})"},
       true, ""},
      {"error status, not JSON", mock::Reply{.status = 502, .body = "Bad Gateway"}, false,
       ": Bad Gateway"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MockHosts hosts({"https://www.okx.com"});
    hosts.venue.on("GET", "/api/v5/public/instruments", row.reply);
    Runtime runtime(2);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments("okx_spot"));
    ASSERT_EQ(r.ok(), row.ok) << (r.ok() ? "" : r.error());
    if (r.ok()) {
      EXPECT_TRUE(r.value().empty());
      continue;
    }
    EXPECT_TRUE(r.error().ends_with(row.error_tail)) << r.error();
    EXPECT_FALSE(r.error().ends_with(": " + cyrillic.substr(0, 242))) << "more than 120 characters";
    EXPECT_THAT(r.error(), Not(HasSubstr("okx")));
  }
}

TEST(FetchInstruments, TransportFailureIsTheClientsText) {
  // A port nobody listens on: take one from a mock and close it.
  std::string dead;
  {
    mock::MockVenue gone;
    dead = gone.http_base();
  }
  Result<Endpoints> e = Endpoints::parse(R"({"https://www.okx.com":")" + dead + R"("})");
  ASSERT_TRUE(e.ok());
  set_endpoints(e.value());
  Runtime runtime(2);
  Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments("okx_swap"));
  set_endpoints(Endpoints{});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_THAT(r.error(), Not(HasSubstr("no instrument list")));
  EXPECT_THAT(r.error(), Not(HasSubstr("okx")));
}

}  // namespace
