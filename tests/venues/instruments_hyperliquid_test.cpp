#include "venues/instruments/hyperliquid.h"

#include "venues/instrument_reader_support.h"

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using instrument_test::describe;
using instrument_test::MockHosts;
using ::testing::ElementsAre;

struct Case {
  const char* name;
  std::string reply;
  std::vector<std::string> want;  // describe() of each record, in reply order
};

void check_perps(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(describe(read_hyperliquid_instruments(Venue::hyperliquid, json::parse(c.reply))), c.want);
}

// A metaAndAssetCtxs reply: the universe entries, then their contexts.
std::string perps(const std::string& universe, const std::string& ctxs) {
  return R"([{"universe":[)" + universe + R"(],"marginTables":[[50,{"lowerTiers":[]}]]},[)" + ctxs +
         "]]";
}

// An asset context as the venue sends it, with `px` as its "markPx" member.
std::string ctx(const std::string& px) {
  return R"({"funding":"0.0000125","openInterest":"100.5","prevDayPx":"1.0","dayNtlVlm":"1.0",)"
         R"("premium":"0.0","oraclePx":"1.0",)" +
         px + R"(,"impactPxs":["1.0","1.1"],"dayBaseVlm":"1.0"})";
}

TEST(HyperliquidInstruments, PerpTickKeepsFiveSignificantDigitsOfMarkPrice) {
  const Case cases[] = {
      {"BTC at 65000.5", perps(R"({"szDecimals":5,"name":"BTC","maxLeverage":40,"marginTableId":56})",
                               ctx(R"("markPx":"65000.5","midPx":"65000.55")")),
       {"BTC|BTC|1|0.00001|1e-05|1|40"}},
      {"price as a number below one", perps(R"({"szDecimals":0,"name":"kPEPE"})", ctx(R"("markPx":0.0123)")),
       {"kPEPE|kPEPE|0.000001|1|1|1|1"}},
      {"a power of ten", perps(R"({"szDecimals":0,"name":"A"})", ctx(R"("markPx":"1000")")),
       {"A|A|0.1|1|1|1|1"}},
      {"just under a power of ten", perps(R"({"szDecimals":0,"name":"A"})", ctx(R"("markPx":"99999.99")")),
       {"A|A|1|1|1|1|1"}},
      {"mid price is not used", perps(R"({"szDecimals":0,"name":"A"})", ctx(R"("markPx":"10","midPx":"1000")")),
       {"A|A|0.001|1|1|1|1"}},
      {"no context", perps(R"({"szDecimals":2,"name":"A","maxLeverage":"3"})", ""), {"A|A|1|0.01|0.01|1|3"}},
      {"price 0 and many decimals", perps(R"({"szDecimals":8,"name":"A"})", ctx(R"("markPx":"0")")),
       {"A|A|100|0.00000001|1e-08|1|1"}},
      {"negative price", perps(R"({"szDecimals":1,"name":"A"})", ctx(R"("markPx":"-5")")),
       {"A|A|1|0.1|0.1|1|1"}},
      {"decimals as a fractional text", perps(R"({"szDecimals":"2.9","name":"A"})", ctx(R"("markPx":"2")")),
       {"A|A|0.0001|0.01|0.01|1|1"}},
      {"name not a text still gives a record", perps(R"({"szDecimals":1,"name":7})", ctx(R"("markPx":"2")")),
       {"||0.0001|0.1|0.1|1|1"}},
  };
  for (const Case& c : cases) check_perps(c);
}

TEST(HyperliquidInstruments, DelistedPerpKeepsItsContextSlot) {
  // Contexts are matched by position: the skipped entry still owns the first.
  check_perps({"delisted first",
               perps(R"({"szDecimals":0,"name":"OLD","isDelisted":true},)"
                     R"({"szDecimals":0,"name":"B"},)"
                     R"({"szDecimals":0,"name":"C","isDelisted":"true"},)"
                     R"({"szDecimals":0,"name":"D","isDelisted":false})",
                     ctx(R"("markPx":"1000")") + "," + ctx(R"("markPx":"2")") + "," +
                         ctx(R"("markPx":"300")") + "," + ctx(R"("markPx":"50")")),
               {"B|B|0.0001|1|1|1|1", "C|C|0.01|1|1|1|1", "D|D|0.001|1|1|1|1"}});
}

TEST(HyperliquidInstruments, PerpWrongShapesGiveNoRecords) {
  const Case cases[] = {
      {"error object", R"({"error":"bad request"})", {}},
      {"empty array", "[]", {}},
      {"meta without universe", R"([{"marginTables":[]},[]])", {}},
      {"universe is an object", R"([{"universe":{"name":"BTC"}},[]])", {}},
      {"contexts not an array", R"([{"universe":[{"szDecimals":1,"name":"A"}]},{"markPx":"5"}])",
       {"A|A|1|0.1|0.1|1|1"}},
      {"entries not objects", R"([{"universe":[null,"BTC"]},[]])", {"||1|1|1|1|1", "||1|1|1|1|1"}},
  };
  for (const Case& c : cases) check_perps(c);
}

// A spotMetaAndAssetCtxs reply. The token table is deliberately out of index
// order: pairs name tokens by "index", not by position.
std::string spot(const std::string& universe, const std::string& ctxs) {
  return R"([{"universe":[)" + universe +
         R"(],"tokens":[)"
         R"({"name":"HYPE","szDecimals":2,"weiDecimals":8,"index":150,"tokenId":"0x0d01","isCanonical":false},)"
         R"({"name":"USDC","szDecimals":8,"weiDecimals":8,"index":0,"tokenId":"0x6d1e","isCanonical":true},)"
         R"({"name":"PURR","szDecimals":0,"weiDecimals":5,"index":1,"tokenId":"0xc1fb","isCanonical":true},)"
         R"({"name":"USDT","szDecimals":2,"weiDecimals":8,"index":3,"tokenId":"0x25fa","isCanonical":false},)"
         R"({"name":"","szDecimals":2,"weiDecimals":8,"index":4},)"
         R"({"name":"TXT","szDecimals":2,"index":"5"}]},[)" +
         ctxs + "]]";
}

std::vector<std::string> describe_markets(const std::vector<HlSpotMarket>& list) {
  std::vector<std::string> out;
  for (const HlSpotMarket& m : list)
    out.push_back(m.symbol + "|" + m.coin + "|" + m.base + "|" + format_decimal(m.tick) + "|" +
                  format_decimal(m.step));
  return out;
}

TEST(HyperliquidInstruments, SpotPairsJoinTokensByIndex) {
  struct SpotCase {
    const char* name;
    std::string reply;
    std::vector<std::string> want;  // symbol|coin|base|tick|step
  } cases[] = {
      {"pair of token 150 and USDC",
       spot(R"({"tokens":[150,0],"name":"@107","index":107,"isCanonical":false})",
            R"({"coin":"@107","markPx":"38.5","midPx":"38.51","prevDayPx":"37.0"})"),
       {"HYPE/USDC|@107|HYPE|0.001|0.01"}},
      {"mid price missing, mark price used",
       spot(R"({"tokens":[150,0],"name":"@107"})", R"({"coin":"@107","midPx":null,"markPx":"0.5"})"),
       {"HYPE/USDC|@107|HYPE|0.00001|0.01"}},
      {"mid price 0, mark price used",
       spot(R"({"tokens":[150,0],"name":"@107"})", R"({"coin":"@107","midPx":"0","markPx":"0.5"})"),
       {"HYPE/USDC|@107|HYPE|0.00001|0.01"}},
      {"no price at all: the price term is 1",
       spot(R"({"tokens":[1,0],"name":"PURR/USDC"})", R"({"coin":"PURR/USDC"})"),
       {"PURR/USDC|PURR/USDC|PURR|1|1"}},
      {"small price against the decimals term",
       spot(R"({"tokens":[1,0],"name":"PURR/USDC"})", R"({"coin":"PURR/USDC","midPx":"0.001"})"),
       {"PURR/USDC|PURR/USDC|PURR|0.0000001|1"}},
      {"context found by coin, not position",
       spot(R"({"tokens":[1,0],"name":"PURR/USDC"},{"tokens":[150,0],"name":"@107"})",
            R"({"coin":"@107","midPx":"38.5"},{"coin":"PURR/USDC","midPx":"0.2"})"),
       {"PURR/USDC|PURR/USDC|PURR|0.00001|1", "HYPE/USDC|@107|HYPE|0.001|0.01"}},
      {"no coin match: the context at the pair's position",
       spot(R"({"tokens":[1,0],"name":"@1"},{"tokens":[150,0],"name":"@2"})",
            R"({"coin":"X","midPx":"0.2"},{"coin":"Y","midPx":"38.5"})"),
       {"PURR/USDC|@1|PURR|0.00001|1", "HYPE/USDC|@2|HYPE|0.001|0.01"}},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_markets(read_hl_spot_markets(json::parse(c.reply))), c.want);
  }
}

TEST(HyperliquidInstruments, SpotPairsWithoutAUsdcQuoteOrTokensAreDropped) {
  struct SpotCase {
    const char* name;
    const char* pair;
  } cases[] = {
      {"quoted in USDT", R"({"tokens":[150,3],"name":"@200"})"},
      {"quote token unknown", R"({"tokens":[150,99],"name":"@201"})"},
      {"base name empty", R"({"tokens":[4,0],"name":"@202"})"},
      {"base token unknown", R"({"tokens":[77,0],"name":"@203"})"},
      {"base token index is a text in the table", R"({"tokens":[5,0],"name":"@204"})"},
      // Index 0 is USDC: reading absent indices as 0 would list USDC/USDC.
      {"no tokens", R"({"name":"@205"})"},
      {"tokens null", R"({"tokens":null,"name":"@206"})"},
      {"one token", R"({"tokens":[0],"name":"@207"})"},
      {"indices as texts", R"({"tokens":["150","0"],"name":"@208"})"},
      {"negative index", R"({"tokens":[-1,0],"name":"@209"})"},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HlSpotMarket> got = read_hl_spot_markets(json::parse(spot(c.pair, "")));
    EXPECT_TRUE(got.empty()) << describe_markets(got)[0];
  }
}

TEST(HyperliquidInstruments, SpotRecordsCarryNoLeverageAndNoCoinId) {
  std::vector<Instrument> got = read_hyperliquid_instruments(
      Venue::hl_spot, json::parse(spot(R"({"tokens":[150,0],"name":"@107"})",
                                       R"({"coin":"@107","markPx":"0.5"})")));
  EXPECT_EQ(describe(got), std::vector<std::string>{"HYPE/USDC|HYPE|0.00001|0.01|0.01|1|1"});
  EXPECT_TRUE(read_hyperliquid_instruments(Venue::okx_swap, json::parse(spot("", ""))).empty());
}

TEST(HyperliquidInstruments, FindByIndexMatchesTheIndexValue) {
  json::value table = json::parse(
      R"([{"index":2,"name":"C"},{"index":0,"name":"A"},{"index":1,"name":"B"},)"
      R"("loose",{"index":"7","name":"text"},{"index":-3,"name":"neg"},{"index":4.0,"name":"frac"},)"
      R"({"name":"none"},{"index":18446744073709551615,"name":"max"},{"index":2,"name":"second C"}])");
  std::span<const json::value> tokens(table.as_array().data(), table.as_array().size());
  struct Row {
    std::uint64_t index;
    const char* want;  // the "name" of the match; nullptr for null
  } rows[] = {{0, "A"}, {1, "B"}, {2, "C"}, {7, nullptr}, {4, nullptr},
              {3, nullptr}, {18446744073709551615u, "max"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    json::value got = find_by_index(tokens, r.index);
    if (!r.want) {
      EXPECT_TRUE(got.is_null()) << json::serialize(got);
      continue;
    }
    EXPECT_EQ(got.at("name").as_string(), r.want);
  }
  EXPECT_TRUE(find_by_index({}, 0).is_null());
}

// One /info server for both requests: the body picks the reply.
mock::Reply info_reply(const mock::Request& req) {
  if (req.body == R"({"type":"metaAndAssetCtxs"})")
    return {.body = perps(R"({"szDecimals":5,"name":"ETH","maxLeverage":25},{"szDecimals":5,"name":"BTC","maxLeverage":40})",
                          ctx(R"("markPx":"3000")") + "," + ctx(R"("markPx":"65000.5")"))};
  if (req.body == R"({"type":"spotMetaAndAssetCtxs"})")
    return {.body = spot(R"({"tokens":[150,0],"name":"@107"},{"tokens":[1,0],"name":"PURR/USDC"})",
                         R"({"coin":"@107","midPx":"38.5"},{"coin":"PURR/USDC","midPx":"0.2"})")};
  return {.status = 422, .body = R"("Failed to deserialize the JSON body")"};
}

TEST(HyperliquidInstruments, LoadersPostTheInfoBodies) {
  struct Row {
    const char* id;
    const char* body;
    std::vector<std::string> want;  // sorted
  } rows[] = {
      {"hyperliquid", R"({"type":"metaAndAssetCtxs"})",
       {"BTC|BTC|1|0.00001|1e-05|1|40", "ETH|ETH|0.1|0.00001|1e-05|1|25"}},
      {"hl_spot", R"({"type":"spotMetaAndAssetCtxs"})",
       {"HYPE/USDC|HYPE|0.001|0.01|0.01|1|1", "PURR/USDC|PURR|0.00001|1|1|1|1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    MockHosts hosts({"https://api.hyperliquid.xyz"});
    hosts.venue.on("POST", "/info", mock::Handler(info_reply));
    Runtime runtime(2);
    Result<std::vector<Instrument>> r = block_on(runtime, fetch_instruments(row.id));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(describe(r.value()), row.want);
    std::vector<mock::Request> seen = hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/info");
    EXPECT_EQ(seen[0].body, row.body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  }
}

TEST(HyperliquidInstruments, SpotMarketsKeepTheCoinIdsInUniverseOrder) {
  MockHosts hosts({"https://api.hyperliquid.xyz"});
  hosts.venue.on("POST", "/info", mock::Handler(info_reply));
  Runtime runtime(2);
  Result<std::vector<HlSpotMarket>> r = block_on(runtime, fetch_hl_spot_markets());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(describe_markets(r.value()),
            (std::vector<std::string>{"HYPE/USDC|@107|HYPE|0.001|0.01", "PURR/USDC|PURR/USDC|PURR|0.00001|1"}));

  hosts.venue.on("POST", "/info", mock::Reply{.status = 500, .body = "<html>down</html>"});
  Result<std::vector<HlSpotMarket>> bad = block_on(runtime, fetch_hl_spot_markets());
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().ends_with(": <html>down</html>")) << bad.error();
}

}  // namespace
