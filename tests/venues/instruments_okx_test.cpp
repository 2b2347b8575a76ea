#include "venues/instruments/okx.h"

#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using instrument_test::MockHosts;
using ::testing::ElementsAre;

using Case = instrument_test::DescribedCase;

void check(const Case& c) { instrument_test::check_described(read_okx_instruments, c); }

// A reply of one entry shaped like /api/v5/public/instruments sends it, with
// `fields` after the ones every entry carries.
std::string reply_of(const std::string& fields) {
  return R"({"code":"0","msg":"","data":[{"alias":"","baseCcy":"","category":"1",)"
         R"("ctMult":"1","ctValCcy":"BTC","expTime":"","instFamily":"BTC-USDT",)"
         R"("listTime":"1611916828000","maxLmtSz":"100000000",)" +
         fields + "}]}";
}

const std::string kSwap =
    R"("instId":"BTC-USDT-SWAP","instType":"SWAP","state":"live","settleCcy":"USDT",)"
    R"("ctType":"linear","ctVal":"0.01","lotSz":"1","minSz":"1","tickSz":"0.1","lever":"100")";

TEST(OkxInstruments, SwapSizesAreContractsTimesCtVal) {
  const Case cases[] = {
      {"worked example", Venue::okx_swap, reply_of(kSwap),
       {"BTC-USDT-SWAP|BTC|0.1|0.01|0.01|0.01|100"}},
      {"numbers as JSON numbers", Venue::okx_swap,
       reply_of(R"("instId":"ETH-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear",)"
                R"("ctVal":0.1,"lotSz":1,"minSz":2,"tickSz":0.01,"lever":50)"),
       {"ETH-USDT-SWAP|ETH|0.01|0.1|0.2|0.1|50"}},
      {"lot and minimum of fractional contracts", Venue::okx_swap,
       reply_of(R"("instId":"PEPE-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear",)"
                R"("ctVal":"10000000","lotSz":"0.1","minSz":"0.1","tickSz":"0.0000000001","lever":"50")"),
       {"PEPE-USDT-SWAP|PEPE|0.0000000001|1000000|1000000|10000000|50"}},
      {"no ctVal keeps the entry at size 0", Venue::okx_swap,
       reply_of(R"("instId":"X-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear",)"
                R"("lotSz":"1","minSz":"1","tickSz":"0.1","lever":"20")"),
       {"X-USDT-SWAP|X|0.1|0|0|0|20"}},
      {"empty or unreadable lever gives 1", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear",)"
                R"("ctVal":"1","lotSz":"1","minSz":"1","tickSz":"1","lever":"")"),
       {"A-USDT-SWAP|A|1|1|1|1|1"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(OkxInstruments, SpotIsSizedInCoins) {
  const Case cases[] = {
      {"worked example", Venue::okx_spot,
       reply_of(R"("instId":"BTC-USDT","instType":"SPOT","state":"live","quoteCcy":"USDT",)"
                R"("settleCcy":"","ctVal":"","lotSz":"0.00000001","minSz":"0.00001","tickSz":"0.1","lever":"")"),
       {"BTC-USDT|BTC|0.1|0.00000001|1e-05|1|1"}},
      {"ctVal is ignored, lever clamped", Venue::okx_spot,
       reply_of(R"("instId":"ETH-USDT","state":"live","quoteCcy":"USDT","ctVal":"5",)"
                R"("lotSz":"0.0001","minSz":"0.001","tickSz":"0.01","lever":"10")"),
       {"ETH-USDT|ETH|0.01|0.0001|0.001|1|10"}},
      {"instId without a dash is its own base", Venue::okx_spot,
       reply_of(R"("instId":"ODD","state":"live","quoteCcy":"USDT")"), {"ODD|ODD|0|0|0|1|1"}},
      {"instId of another type gives empty texts", Venue::okx_spot,
       reply_of(R"("instId":42,"state":"live","quoteCcy":"USDT")"), {"||0|0|0|1|1"}},
  };
  for (const Case& c : cases) check(c);
}

TEST(OkxInstruments, FiltersAreExactTexts) {
  const Case cases[] = {
      {"suspended", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT-SWAP","state":"suspend","settleCcy":"USDT","ctType":"linear")"), {}},
      {"state in capitals", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT-SWAP","state":"Live","settleCcy":"USDT","ctType":"linear")"), {}},
      {"USDC settled", Venue::okx_swap,
       reply_of(R"("instId":"A-USDC-SWAP","state":"live","settleCcy":"USDC","ctType":"linear")"), {}},
      {"inverse", Venue::okx_swap,
       reply_of(R"("instId":"BTC-USD-SWAP","state":"live","settleCcy":"BTC","ctType":"inverse")"), {}},
      {"USDT settled but inverse", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"inverse")"), {}},
      {"no ctType", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT-SWAP","state":"live","settleCcy":"USDT")"), {}},
      {"spot entry in a swap list", Venue::okx_swap,
       reply_of(R"("instId":"A-USDT","state":"live","quoteCcy":"USDT","settleCcy":"")"), {}},
      {"spot quoted in USDC", Venue::okx_spot,
       reply_of(R"("instId":"A-USDC","state":"live","quoteCcy":"USDC")"), {}},
      {"spot quote in lower case", Venue::okx_spot,
       reply_of(R"("instId":"A-USDT","state":"live","quoteCcy":"usdt")"), {}},
      {"swap entry in a spot list", Venue::okx_spot,
       reply_of(R"("instId":"A-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear")"), {}},
      {"state as a bool", Venue::okx_spot,
       reply_of(R"("instId":"A-USDT","state":true,"quoteCcy":"USDT")"), {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(OkxInstruments, WrongShapesGiveNoRecords) {
  const Case cases[] = {
      {"error reply", Venue::okx_swap, R"({"code":"50011","msg":"Too Many Requests","data":[]})", {}},
      {"no data", Venue::okx_swap, R"({"code":"0"})", {}},
      {"data is an object", Venue::okx_swap, R"({"data":{"instId":"A","state":"live"}})", {}},
      {"data is null", Venue::okx_spot, R"({"data":null})", {}},
      {"reply is an array", Venue::okx_spot, R"([{"instId":"A-USDT","state":"live","quoteCcy":"USDT"}])", {}},
      {"entries not objects", Venue::okx_spot, R"({"data":[null,"A-USDT",1,["live"]]})", {}},
      {"another venue", Venue::gate_usdt, reply_of(kSwap), {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(OkxInstruments, LoaderAsksForTheInstrumentTypeOfTheId) {
  struct Row {
    const char* id;
    const char* target;
  } rows[] = {
      {"okx_swap", "/api/v5/public/instruments?instType=SWAP"},
      {"okx_spot", "/api/v5/public/instruments?instType=SPOT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    MockHosts hosts({"https://www.okx.com"});
    // Both kinds in one reply: the id's own filter picks its entry.
    hosts.venue.on("GET", "/api/v5/public/instruments",
                   mock::Reply{.body = R"({"code":"0","data":[)"
                                       R"({"instId":"BTC-USDT-SWAP","state":"live","settleCcy":"USDT","ctType":"linear","ctVal":"0.01","lotSz":"1","minSz":"1","tickSz":"0.1","lever":"100"},)"
                                       R"({"instId":"BTC-USDT","state":"live","quoteCcy":"USDT","lotSz":"0.00000001","minSz":"0.00001","tickSz":"0.1"}]})"});
    Runtime runtime(2);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments(row.id));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r.value().size(), 1u);
    EXPECT_EQ(r.value()[0].symbol, std::string(row.id) == "okx_swap" ? "BTC-USDT-SWAP" : "BTC-USDT");
    std::vector<mock::Request> seen = hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, row.target);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].has_header("Content-Type"));
  }
}

}  // namespace
