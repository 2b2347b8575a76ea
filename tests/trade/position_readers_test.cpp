// The position row readers without a socket: the open-size tests, the
// Hyperliquid walk, the venues' rules on small rows (sides, signs, contract
// sizes, computed prices and leverages), the replies of the wrong shape, and
// every one-node damage of each venue's canned reply.
#include "trade/reads/positions/positions.h"

#include "shell/lang.h"
#include "trade/position_cases.h"
#include "venues/instrument_cases.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace position_cases;

// json::parse throws on malformed text, so a typing slip in one of the tables ends its test with
// an exception instead of passing on an odd value.
json::value parse(const char* text) { return json::parse(text); }

// Calls has_open_size on bare rows, with no session and no reader around it. The answer must be
// right for rows of the wrong shape as well: a missing member, a null, an array where an object
// belongs, or text that does not parse in full all count as not open.
TEST(PositionRows, OpenSizeByEachVenuesMember) {
  struct Case {
    Venue venue;
    const char* row;
    bool open;
  };
  // The same size can give different answers by venue. "-1.5" is open on OKX, where the sign may
  // carry the side, and not open on Bitget, which needs more than zero. "1e400" is numeric text
  // but overflows a double, so it falls under the finite-number rule and is not open.
  const Case cases[] = {
      // Not zero, as a number or a numeric text.
      {Venue::okx_swap, R"({"pos":"-1.5"})", true},
      {Venue::okx_swap, R"({"pos":-1.5})", true},
      {Venue::okx_swap, R"({"pos":"0.000"})", false},
      {Venue::okx_swap, R"({"pos":"abc"})", false},
      {Venue::okx_swap, R"({"pos":null})", false},
      {Venue::okx_swap, R"({"size":"1"})", false},
      // A size that is no finite number is no size.
      {Venue::gate_usdt, R"({"size":"nan"})", false},
      {Venue::gate_usdt, R"({"size":"inf"})", false},
      {Venue::gate_usdt, R"({"size":"1e400"})", false},
      {Venue::gate_usdt, R"({"size":" 1"})", false},
      {Venue::gate_usdt, "[1]", false},
      {Venue::bingx_swap, R"({"positionAmt":"2"})", true},
      {Venue::blofin_usdt, R"({"positions":"2"})", true},
      {Venue::bitunix_usdt, R"({"qty":"2"})", true},
      {Venue::phemex_usdt, R"({"sizeRq":"2"})", true},
      {Venue::xt_usdt, R"({"positionSize":"2"})", true},
      {Venue::htx_linear, R"({"volume":2})", true},
      {Venue::whitebit_usdt, R"({"amount":"2"})", true},
      {Venue::mexc_usdt, R"({"holdVol":2})", true},
      {Venue::lighter_perp, R"({"position":"2"})", true},
      {Venue::edgex_perp, R"({"openSize":"2"})", true},
      {Venue::hyperliquid, R"({"szi":"0.0"})", false},
      {Venue::kucoin_usdt, R"({"currentQty":3})", true},
      {Venue::gate_spot, R"({"currentQty":3})", true},
      // Greater than zero.
      {Venue::bitget_usdt, R"({"total":"0.5"})", true},
      {Venue::bitget_usdt, R"({"total":"-1.5"})", false},
      {Venue::coinw_usdt, R"({"currentPiece":"-1"})", false},
      {Venue::coinw_usdt, R"({"currentPiece":1})", true},
      // COIN-M: a side of the three words, one-way or hedge.
      {Venue::binance_coinm, R"({"positionAmt":"1","positionSide":"BOTH"})", true},
      {Venue::binance_coinm, R"({"positionAmt":"1","positionSide":"SHORT"})", true},
      {Venue::binance_coinm, R"({"positionAmt":"1"})", false},
      {Venue::binance_coinm, R"({"positionAmt":"1","positionSide":"both"})", false},
      {Venue::binance_coinm, R"({"positionAmt":"0","positionSide":"BOTH"})", false},
      // Crypto.com: perpetuals only.
      {Venue::cdc_perp, R"({"quantity":"0.5","instrument_name":"BTCUSD-PERP"})", true},
      {Venue::cdc_perp, R"({"quantity":"0.5","instrument_name":"-PERP"})", true},
      {Venue::cdc_perp, R"({"quantity":"0.5","instrument_name":"CRO_USD"})", false},
      {Venue::cdc_perp, R"({"quantity":"0","instrument_name":"BTCUSD-PERP"})", false},
      // Bitfinex: arrays whose symbol holds "F0:"; past the end is null.
      {Venue::bitfinex_perp, R"(["tBTCF0:USTF0","ACTIVE",-0.5])", true},
      {Venue::bitfinex_perp, R"(["tBTCF0:USTF0","ACTIVE"])", false},
      {Venue::bitfinex_perp, R"(["tBTCUST","ACTIVE",1])", false},
      {Venue::bitfinex_perp, R"({"0":"tBTCF0:USTF0","2":1})", false},
      // The direct Binance USD-M read: a text size only.
      {Venue::binance_usdm, R"({"positionAmt":"1.0"})", true},
      {Venue::binance_usdm, R"({"positionAmt":1.0})", false},
      {Venue::binance_usdm, R"({"positionAmt":"x"})", false},
      {Venue::binance_usdm, R"({})", false},
  };
  for (const Case& c : cases) {
    // The trace names the venue and the raw row, because the check itself would print nothing but
    // two booleans.
    SCOPED_TRACE(fmt::format("{} {}", venue_id(c.venue), c.row));
    // An EXPECT rather than an ASSERT, so one wrong row does not hide the result of the rows after
    // it.
    EXPECT_EQ(has_open_size(c.venue, parse(c.row)), c.open);
  }
}

// The walk must step over entries it cannot use and go on, not stop at the first one. Of the five
// entries, the second has no position, the third is a bare number and the fourth has size zero; A
// and C remain, with C's size given as a negative number instead of text.
TEST(PositionRows, TheHyperliquidWalkStaysExhausted) {
  const json::value reply = parse(
      R"({"assetPositions":[{"position":{"coin":"A","szi":"1"}},{"type":"oneWay"},7,
                            {"position":{"coin":"B","szi":"0.0"}},{"position":{"coin":"C","szi":-2}}]})");
  HlPositionWalk walk(reply);
  // Names are copied into strings and kept in the order found, so the comparison below checks the
  // order of the walk as well as its choice.
  std::vector<std::string> coins;
  while (const json::value* p = walk.next_open_hl_position()) coins.push_back(p->at("coin").as_string().c_str());
  EXPECT_EQ(coins, (std::vector<std::string>{"A", "C"}));
  // Asked twice more after the loop has already seen null: a finished walk must go on returning
  // null and not start over or run past the end of the array.
  EXPECT_EQ(walk.next_open_hl_position(), nullptr);
  EXPECT_EQ(walk.next_open_hl_position(), nullptr);
  // Four replies without an assetPositions array: the member missing, an object in its place, and
  // a top level that is an array or null. The first call must already return null.
  for (const char* other : {R"({})", R"({"assetPositions":{"0":{}}})", "[]", "null"}) {
    HlPositionWalk none(parse(other));
    EXPECT_EQ(none.next_open_hl_position(), nullptr) << other;
  }
}

// ---- The venues' rules on small rows ----------------------------------------------

struct RowCase {
  const char* name;
  // The text given to new_futures_session, which settles the session's venue and with it the
  // reader that is run.
  const char* id;
  // What the reader is handed, without the code and message envelope that some venues put around
  // their data. It can be a bare array or an object, depending on the venue.
  const char* payload;
  // Compared as a whole vector, so the order of rows counts, and a row that must be left out fails
  // the case if it shows up.
  std::vector<Position> want;  // connection 0
};

// Runs one payload through the reader that matches the session's venue. The lot sizes are optional
// and null by default. A failed read is reported here but does not stop the caller, which still
// gets whatever was collected and compares it.
std::vector<Position> read_payload(FuturesSession& s, const json::value& payload, const TextMap<double>* lots = nullptr) {
  std::vector<Position> out;
  // Connection 0 goes into the page and from there into the records, which is why the expected
  // positions in the tables carry 0.
  Result<> r = read_venue_positions(s, payload, PositionPage{0, lots}, out);
  EXPECT_TRUE(r.ok()) << r.error();
  return out;
}

// Each case pairs a small payload with the complete list it must produce. Rows hold little more
// than the members under test, so the zeros and empty texts in the expected records also fix what
// an absent price or leverage reads as.
TEST(PositionReaders, RowsBecomeRecordsByTheVenuesRules) {
  // Worked figures: two COIN-M contracts of 100 dollars at 50000 give 2 * 100 / 50000 = 0.004
  // coins. Lighter's fraction 8 gives 100 / 8 = 12.5, rounded to 13. In the edgeX case contract 1
  // has an asset row priced -1, which is passed over for 50 / 2 = 25; contract 2 takes its asset
  // row's 30, matched although one id is text and the other a number; contract 3 has no asset row
  // and gets 7 / 1 = 7.
  const RowCase cases[] = {
      // Sides: the long and the short word, anything else left out.
      {"XT: a side of neither word", "xt_usdt",
       R"([{"symbol":"a","positionSide":"BOTH","positionSize":"1"},{"symbol":"b","positionSide":"SHORT","positionSize":"-2"}])",
       {pos("b", "", 2, 0, 0, kShort)}},
      {"OKX: net goes by the sign, words by the word", "okx_swap",
       R"([{"instId":"a","posSide":"net","pos":"-2"},{"instId":"b","posSide":"short","pos":"2"},
           {"instId":"c","posSide":"long","pos":"-2"},{"instId":"d","posSide":"Long","pos":"2"},{"instId":"e","pos":"2"}])",
       {pos("a", "", 2, 0, 0, kShort), pos("b", "", 2, 0, 0, kShort), pos("c", "", 2, 0, 0, kLong)}},
      {"BingX: an unknown side falls back to the sign", "bingx_swap",
       R"([{"symbol":"a","positionAmt":"-0.5"},{"symbol":"b","positionSide":"SHORT","positionAmt":"0.5"}])",
       {pos("a", "", 0.5, 0, 0, kShort), pos("b", "", 0.5, 0, 0, kShort)}},
      {"MEXC: positionType 1 and 2 as numbers or texts", "mexc_usdt",
       R"([{"symbol":"a","positionType":"1","holdVol":3},{"symbol":"b","positionType":2.0,"holdVol":3},
           {"symbol":"c","positionType":3,"holdVol":3},{"symbol":"d","holdVol":3}])",
       {pos("a", "", 3, 0, 0, kLong), pos("b", "", 3, 0, 0, kShort)}},
      {"HTX: buy and sell only, never a liquidation price", "htx_linear",
       R"([{"contract_code":"a","direction":"Buy","volume":1},{"contract_code":"b","direction":"buy","volume":-4,
            "liquidation_price":5}])",
       {pos("b", "", 4, 0, 0, kLong)}},
      {"Bitunix: BUY or LONG, SELL or SHORT", "bitunix_usdt",
       R"([{"symbol":"a","side":"LONG","qty":"1"},{"symbol":"b","side":"SELL","qty":"1"},{"symbol":"c","side":"buy","qty":"1"}])",
       {pos("a", "", 1, 0, 0, kLong), pos("b", "", 1, 0, 0, kShort)}},
      {"Lighter: sign 1 or -1; a missing sign is no side", "lighter_perp",
       R"({"accounts":[{"positions":[{"symbol":"a","position":"1"},{"symbol":"b","sign":-1,"position":"1"},
                                     {"symbol":"c","sign":"1","position":"-1"}]}]})",
       {pos("b", "", 1, 0, 0, kShort), pos("c", "", 1, 0, 0, kLong)}},
      {"ApexOmni: side words in upper case", "apex_usdt",
       R"({"positions":[{"symbol":"A-B","side":"long","size":"1"},{"symbol":"A-B","side":"SHORT","size":"1"}]})",
       {pos("AB", "", 1, 0, 0, kShort)}},
      {"Kraken: a side of neither word", "kraken_perp",
       R"({"openPositions":[{"symbol":"pf_a","side":"LONG","size":1},{"symbol":"pf_b","side":"short","size":1}]})",
       {pos("PF_B", "cross", 1, 0, 0, kShort)}},
      // Binance COIN-M: one-way and hedge rows, coins from the dollar value.
      {"COIN-M: a hedge account's two rows", "binance_coinm",
       R"([{"symbol":"BTCUSD_PERP","positionAmt":"2","entryPrice":"50000","positionSide":"LONG"},
           {"symbol":"BTCUSD_PERP","positionAmt":"-1","entryPrice":"40000","positionSide":"SHORT"},
           {"symbol":"BTCUSD_PERP","positionAmt":"1","entryPrice":"40000"}])",
       {pos("BTCUSD_PERP", "", 2 * 100.0 / 50000, 50000, 0, kLong),
        pos("BTCUSD_PERP", "", 1 * 100.0 / 40000, 40000, 0, kShort)}},
      {"COIN-M: no entry price gives no coins; a short symbol counts 10 dollars", "binance_coinm",
       R"([{"symbol":"BTCUSD_PERP","positionAmt":"3","entryPrice":"0","positionSide":"BOTH"},
           {"symbol":"BTC","positionAmt":"3","entryPrice":"30","positionSide":"BOTH"}])",
       {pos("BTCUSD_PERP", "", 0, 0, 0, kLong), pos("BTC", "", 1, 30, 0, kLong)}},
      // Leverage texts.
      {"Gate: leverage 0 reads the cross limit", "gate_usdt",
       R"([{"contract":"a","size":1,"leverage":"10","cross_leverage_limit":"20"},
           {"contract":"b","size":1,"leverage":0,"cross_leverage_limit":"20"},{"contract":"c","size":1}])",
       {pos("a", "10", 1, 0, 0, kLong), pos("b", "20", 1, 0, 0, kLong), pos("c", "", 1, 0, 0, kLong)}},
      // A fraction next to 0 saturates the whole number (2^63 as a double).
      {"Lighter: 100 over the fraction, halves away from zero", "lighter_perp",
       R"({"accounts":[{"positions":[{"symbol":"a","sign":1,"position":"1","initial_margin_fraction":"3"},
           {"symbol":"b","sign":1,"position":"1","initial_margin_fraction":"8"},
           {"symbol":"c","sign":1,"position":"1","initial_margin_fraction":"0"},
           {"symbol":"d","sign":1,"position":"1","initial_margin_fraction":"1e-320"}]}]})",
       {pos("a", "33", 1, 0, 0, kLong), pos("b", "13", 1, 0, 0, kLong), pos("c", "", 1, 0, 0, kLong),
        pos("d", "9223372036854775808", 1, 0, 0, kLong)}},
      {"ApexOmni: one over the rate", "apex_usdt",
       R"({"positions":[{"symbol":"a","side":"LONG","size":"1","customInitialMarginRate":"0.1"},
           {"symbol":"b","side":"LONG","size":"1","customInitialMarginRate":"0.3"},
           {"symbol":"c","side":"LONG","size":"1","customInitialMarginRate":"1e-320"}]})",
       {pos("a", "10", 1, 0, 0, kLong), pos("b", "3.333333", 1, 0, 0, kLong), pos("c", "", 1, 0, 0, kLong)}},
      {"Hyperliquid: the leverage object's value", "hyperliquid",
       R"({"marginSummary":{},"assetPositions":[{"position":{"coin":"a","szi":"1","leverage":{"value":"7"}}},
                             {"position":{"coin":"b","szi":"1","leverage":3}}]})",
       {pos("a", "7", 1, 0, 0, kLong), pos("b", "", 1, 0, 0, kLong)}},
      // Computed prices.
      {"Crypto.com: cost over size, positive", "cdc_perp",
       R"({"data":[{"instrument_name":"A-PERP","quantity":"-4","open_pos_cost":"100"}]})",
       {pos("A-PERP", "cross", 4, 25, 0, kShort)}},
      {"WEEX: value over size", "weex_usdt", R"([{"symbol":"a","side":"SHORT","size":"-4","openValue":"100"}])",
       {pos("a", "", 4, 25, 0, kShort)}},
      {"edgeX: the asset row's price, else value over size", "edgex_perp",
       R"({"positionList":[{"contractId":"1","openSize":"2","openValue":"50"},{"contractId":"2","openSize":"-2","openValue":"50"},
                           {"contractId":"3","openSize":"1","openValue":"7"}],
           "positionAssetList":[{"contractId":2,"avgEntryPrice":"30","maxLeverage":5},{"contractId":"1","avgEntryPrice":"-1"}]})",
       {pos("1", "", 2, 25, 0, kLong), pos("2", "5", 2, 30, 0, kShort), pos("3", "", 1, 7, 0, kLong)}},
      // Sizes.
      {"KuCoin: an unknown contract counts 1, a known one its size", "kucoin_usdt",
       R"([{"symbol":"XBTUSDTM","currentQty":"-3"},{"symbol":"NEWUSDTM","currentQty":"-3"}])",
       {pos("XBTUSDTM", "", 0.003, 0, 0, kShort), pos("NEWUSDTM", "", 3, 0, 0, kShort)}},
      {"Bitget unified: the closable part apart", "bitget_usdt",
       R"({"list":[{"symbol":"a","posSide":"short","total":"2","available":"0.5"},
                   {"symbol":"b","posSide":"long","total":"2","available":"-1"}]})",
       {pos("a", "", 2, 0, 0, kShort, 0.5), pos("b", "", 2, 0, 0, kLong, 0)}},
      {"Bitfinex: elements past the end read null", "bitfinex_perp", R"([["tAF0:USTF0",null,-0.5]])",
       {pos("tAF0:USTF0", "0", 0.5, 0, 0, kShort)}},
      {"CoinW: a coin without a lot size counts one coin per lot", "coinw_usdt",
       R"([{"id":"1","instrument":"xrp","direction":"short","currentPiece":"7"}])", {pos("XRP", "", 7, 0, 0, kShort)}},
      // A figure reads alike as a number and as a numeric text.
      {"GRVT: numbers and texts alike", "grvt_perp",
       R"([{"instrument":"a","size":-2,"entry_price":3400,"est_liquidation_price":"5000","leverage":5},
           {"instrument":"b","size":"-2","entry_price":"3400","est_liquidation_price":5000,"leverage":"5"}])",
       {pos("a", "5", 2, 3400, 5000, kShort), pos("b", "5", 2, 3400, 5000, kShort)}},
      {"WhiteBIT: a price that is no finite number reads 0", "whitebit_usdt",
       R"([{"market":"a","amount":"1","basePrice":"nan","liquidationPrice":"1e400"}])", {pos("a", "", 1, 0, 0, kLong)}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so contract sizes, modes and caches from one venue cannot reach
    // the next.
    SessionPtr s = new_futures_session(c.id, "k", kSecret, kPass);
    // Must be an ASSERT: the lines below dereference the session.
    ASSERT_TRUE(s);
    // Has to come before the read. The Bitget payload in the table is an object with a list, the
    // shape that goes with the unified mode.
    if (s->venue == Venue::bitget_usdt) set_bitget_mode(*s, BitgetMode::Unified);
    // Set for every venue, though the KuCoin case is the one that names this contract: -3
    // contracts of 0.001 become 0.003 coins on the short side. NEWUSDTM is left out on purpose of
    // the map, so its 3 contracts stay 3.
    set_contracts(*s, {{"XBTUSDTM", 0.001}});
    EXPECT_EQ(read_payload(*s, parse(c.payload)), c.want);
  }
}

// XT, WEEX and CoinW keep each side's sum for placement and the close: in
// the venue's own units, without the sign some rows carry, under the key the
// close looks up.
TEST(PositionReaders, HoldingsSumEachSideWithoutItsSign) {
  struct Case {
    const char* id;
    const char* payload;
    // Both sides are listed for a key, with 0 for a side that has no row, so a quantity booked on
    // the wrong side shows up twice.
    std::map<std::string, std::pair<double, double>> want;  // key -> long, short
  };
  // Keyed by the upper-case coin. One of the CoinW rows spells it "btc" and must still find this
  // entry.
  const TextMap<double> lots = {{"BTC", 0.001}};
  // XT: 5 and -2 on the long side add up to 7, not 3, because the size is taken without its sign
  // before it is added. CoinW: 7 and 3 lots at 0.001 make 0.01 under the one key cw:BTC, although
  // the two rows spell the coin differently.
  const Case cases[] = {
      {"xt_usdt",
       R"([{"symbol":"btc_usdt","positionSide":"LONG","positionSize":"5"},
           {"symbol":"btc_usdt","positionSide":"LONG","positionSize":"-2"},
           {"symbol":"btc_usdt","positionSide":"SHORT","positionSize":"3"}])",
       {{"btc_usdt", {7, 3}}}},
      {"weex_usdt",
       R"([{"symbol":"BTCUSDT","side":"SHORT","size":"-0.02","openValue":"1300"},
           {"symbol":"ETHUSDT","side":"LONG","size":"0.5","openValue":"1000"}])",
       {{"BTCUSDT", {0, 0.02}}, {"ETHUSDT", {0.5, 0}}}},
      {"coinw_usdt",
       R"([{"id":"1","instrument":"btc","direction":"long","currentPiece":"7"},
           {"id":"2","instrument":"BTC","direction":"long","currentPiece":"3"}])",
       {{"cw:BTC", {0.01, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SessionPtr s = new_futures_session(c.id, "k", kSecret, kPass);
    ASSERT_TRUE(s);
    (void)read_payload(*s, parse(c.payload), &lots);
    // Copied into pairs so the stored holdings can be set against the table's plain numbers.
    std::map<std::string, std::pair<double, double>> got;
    for (const auto& [key, held] : s->side_holdings.get()) got[key] = {held.long_qty, held.short_qty};
    // The count is checked first. The loop below visits wanted keys alone, so an extra key in the
    // cache would otherwise go unseen.
    ASSERT_EQ(got.size(), c.want.size());
    for (const auto& [key, sides] : c.want) {
      SCOPED_TRACE(key);
      // operator[] on a map inserts a missing key with zeros, so the key has to be proven present
      // before the two lines below read it.
      ASSERT_TRUE(got.contains(key));
      // Sums of products such as 7 * 0.001 + 3 * 0.001 may differ from the literal 0.01 in the
      // last bits; this comparison allows that much and no more.
      EXPECT_DOUBLE_EQ(got[key].first, sides.first);
      EXPECT_DOUBLE_EQ(got[key].second, sides.second);
    }
  }
}

// Separates two outcomes a caller must not confuse: a reply that says there are no positions, and
// a reply that says nothing usable. Taking the second for the first would make an account with
// open positions look empty.
TEST(PositionReaders, WrongShapesAreAnErrorAndNoRowsAreNoPositions) {
  struct Case {
    const char* id;
    const char* payload;
    bool invalid;
  };
  // A missing or null list is mostly an empty account, while a list of another kind is an error.
  // Crypto.com shows both: {} reads as no positions, but data holding an object is refused. In the
  // edgeX case the position list is good and the asset list is text; that still succeeds, since
  // the asset rows only add price and leverage to positions found elsewhere.
  const Case cases[] = {
      {"okx_swap", "null", false},
      {"okx_swap", "[]", false},
      {"okx_swap", R"({"code":"0"})", true},
      {"okx_swap", R"("busy")", true},
      {"okx_swap", "7", true},
      // Binance sends [] for none: a null payload is an empty body, no list.
      {"binance_coinm", "null", true},
      {"binance_coinm", "[]", false},
      {"cdc_perp", R"({"data":null})", false},
      {"cdc_perp", "{}", false},
      {"cdc_perp", R"({"data":{"0":{}}})", true},
      {"cdc_perp", "[]", true},
      {"phemex_usdt", R"({"account":{}})", false},
      {"phemex_usdt", R"({"positions":"none"})", true},
      {"hyperliquid", R"({"marginSummary":{},"assetPositions":[]})", false},
      // Hyperliquid always sends both: without them the reply is no empty account.
      {"hyperliquid", R"({"marginSummary":{}})", true},
      {"hyperliquid", R"({"assetPositions":[]})", true},
      {"hyperliquid", R"({"status":"err","response":"User does not exist"})", true},
      {"hyperliquid", R"({"assetPositions":{"0":{}}})", true},
      {"hyperliquid", "[]", true},
      {"lighter_perp", R"({"accounts":[]})", false},
      {"lighter_perp", R"({"code":200})", false},
      {"lighter_perp", R"({"accounts":[{"index":7}]})", false},
      {"lighter_perp", R"({"accounts":{"index":7}})", true},
      {"lighter_perp", R"({"accounts":[{"positions":{}}]})", true},
      {"lighter_perp", R"({"accounts":["x"]})", true},
      {"edgex_perp", R"({"positionList":[],"positionAssetList":"x"})", false},
      {"edgex_perp", R"({"positionList":7})", true},
      {"bitget_usdt", R"({"list":null})", false},
      {"bitget_usdt", "[]", true},
      {"kraken_perp", R"({"result":"success","openPositions":"x"})", true},
      {"apex_usdt", R"({"positions":{}})", true},
      {"coinw_usdt", R"({"rows":[]})", true},
      {"weex_usdt", R"({"code":"40001","msg":"busy"})", true},
      {"xt_usdt", R"({"items":[]})", true},
      {"kucoin_usdt", R"({"items":[]})", true},
  };
  for (const Case& c : cases) {
    // The error text depends on the language, so each shape is read once in Russian and once in
    // English.
    for (bool english : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {} {}", c.id, c.payload, english ? "en" : "ru"));
      // The language is set through free functions and not on the session, so it outlives this
      // test's objects. The old value is kept here to be put back.
      const bool saved = is_english();
      set_english(english);
      SessionPtr s = new_futures_session(c.id, "k", kSecret, kPass);
      ASSERT_TRUE(s);
      if (s->venue == Venue::bitget_usdt) set_bitget_mode(*s, BitgetMode::Unified);
      // Both caches start with one entry, so that a read which clears or replaces them before it
      // has checked the payload's shape is noticed.
      s->side_holdings.set({{"kept", SideHolding{1, 2}}});
      s->coinw_position_ids.set({{"kept", "1"}});
      // The output starts with one record as well: readers append to the caller's list and must
      // leave what is already in it.
      std::vector<Position> out{pos("earlier", "", 1, 0, 0, kLong)};
      Result<> r = read_venue_positions(*s, parse(c.payload), PositionPage{}, out);
      // Put back before the results are checked, because ASSERT_FALSE below leaves the test
      // function when it fails. The error text was already built during the read, so it keeps the
      // language of that run.
      set_english(saved);
      // Taken from the session's venue, not from the case's id, since the message starts with the
      // short display name.
      const std::string name(venue_short_name(s->venue));
      if (c.invalid) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), english ? name + ": invalid positions response" : name + ": некорректный список позиций");
        EXPECT_EQ(s->side_holdings.get().size(), 1u) << "no cache changes";
        EXPECT_EQ(s->coinw_position_ids.get().size(), 1u) << "no cache changes";
      } else {
        // The caches are not checked on this side: a good read without open rows may empty them,
        // as it does for XT's holdings.
        EXPECT_TRUE(r.ok()) << r.error();
      }
      // Holds for both outcomes. Success adds no rows because the payload has none, and an error
      // must not leave a half-read list behind.
      EXPECT_EQ(out.size(), 1u) << "nothing added";
    }
  }
}

// ---- Fuzz ---------------------------------------------------------------------------

void expect_sound(const std::vector<Position>& list, std::uint32_t connection) {
  for (const Position& p : list) {
    // Finite and not below zero: the direction is in is_long, so a negative size here would state
    // it a second time. The value is printed because the condition alone shows just true or false.
    EXPECT_TRUE(std::isfinite(p.quantity_coins) && p.quantity_coins >= 0) << p.quantity_coins;
    EXPECT_TRUE(std::isfinite(p.available_coins) && p.available_coins >= 0) << p.available_coins;
    // Prices are held to being finite and no more; the sign is not checked here.
    EXPECT_TRUE(std::isfinite(p.entry_price));
    EXPECT_TRUE(std::isfinite(p.liquidation_price));
    // The connection number comes from the page and not from the payload, so no damage to the
    // reply may change it.
    EXPECT_EQ(p.connection, connection);
  }
}

// Changes one node of a good payload at a time and reads the result twice. Whatever the damage,
// the read must either fail with the one known message and no rows, or succeed with sound records,
// and the second read must agree with the first.
TEST(PositionReaders, EveryOneNodeDamageOfEachVenuesReplyReadsTheSameTwice) {
  // Not zero, so that a record whose connection was left at 0 is told apart from one that was
  // filled in.
  constexpr std::uint32_t kFuzzConnection = 13;
  const TextMap<double> lots{{"BTC", 0.001}};
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    // One session serves all mutations of a fixture. Its caches therefore hold what earlier
    // damaged reads left, and the results must not depend on that.
    SessionPtr s = fixture_session(f);
    ASSERT_TRUE(s);
    Result<json::value> payload = fixture_payload(f, *s);
    ASSERT_TRUE(payload.ok()) << payload.error();
    // Built once, since the message is the same for every kind of damage. It is the Russian text,
    // so the language must not be English when this test runs.
    const std::string invalid = std::string(venue_short_name(s->venue)) + ": некорректный список позиций";
    std::size_t mutations = 0, errors = 0;
    // The callback runs once per damaged copy. A failing ASSERT inside it returns from the
    // callback alone, so the remaining mutations are still tried.
    instrument_cases::for_each_mutation(*payload, [&](const json::value& damaged) {
      ++mutations;
      std::vector<Position> first, second;
      Result<> a = read_venue_positions(*s, damaged, PositionPage{kFuzzConnection, &lots}, first);
      // The same input on the same session, right after the first read. A difference would mean
      // that the first read left something in the session which changes how rows are understood.
      Result<> b = read_venue_positions(*s, damaged, PositionPage{kFuzzConnection, &lots}, second);
      ASSERT_EQ(a.ok(), b.ok());
      if (!a) {
        ++errors;
        EXPECT_EQ(a.error(), invalid) << json::serialize(damaged);
        EXPECT_EQ(b.error(), a.error());
        // The shape has to be settled before rows are added, otherwise an error found late would
        // leave records from the part already read.
        EXPECT_TRUE(first.empty());
        return;
      }
      EXPECT_EQ(first, second);
      // A ceiling on the records: damage to one node may drop or alter rows but must not multiply
      // them.
      EXPECT_LE(first.size(), 3u);
      expect_sound(first, kFuzzConnection);
    });
    // Guards the test itself. If the mutation helper produced next to nothing, the checks inside
    // the callback would pass without having run.
    EXPECT_GT(mutations, 100u);
    EXPECT_GT(errors, 0u) << "a row list of another kind is an error";
  }
}

}  // namespace
