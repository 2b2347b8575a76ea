// The open-order row readers without a socket: the rows each venue's reader
// keeps, leaves out and converts, the shapes that are no order list, and
// every one-node damage of each venue's canned reply.
#include "trade/reads/open_orders/open_orders.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/open_order_cases.h"
#include "trade/session/reply.h"
#include "venues/instrument_cases.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace open_order_cases;

// Goes into the OrderPage that read_case builds, and read_case looks for it again on each record,
// which is why describe() can leave the connection out.
constexpr std::uint32_t kConnection = 6;

// Switches the process's text language for one block. The destructor puts the old one back even
// when a failed ASSERT returns early; otherwise the tests that compare Russian texts would depend
// on which test ran before them.
class LanguageScope {
 public:
  // The initializer reads the old setting before the body changes it; set the other way round,
  // saved_ would hold the new language and the destructor would restore nothing.
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }

 private:
  // The language in force before the scope, which is not necessarily the opposite of the one asked
  // for, so nested scopes unwind in order.
  bool saved_;
};

// "id|symbol|side|quantity|price".
std::vector<std::string> describe(const std::vector<OpenOrder>& orders) {
  // Flattening records to text makes a failed EXPECT_EQ print readable rows. An unknown quantity
  // is an empty text and shows as two bars side by side, as in "2|ZERO-SWAP|SELL||1", while a
  // known size of nothing shows as 0.
  std::vector<std::string> out;
  for (const OpenOrder& o : orders)
    out.push_back(fmt::format("{}|{}|{}|{}|{}", o.id, o.symbol, o.side, o.quantity, o.price));
  return out;
}

// What connecting would have loaded, for every venue of the cases below.
SessionPtr seeded_session(const char* id) {
  // Each call builds its own session, so no case can see what another case's read left behind. The
  // result may be null, and read_case tests for that.
  SessionPtr s = new_futures_session(id, "k", kSecret, kPass);
  // The seeding below dereferences the session, so a refused id has to leave here.
  if (!s) return s;
  // Contract sizes turn contracts into coins: 3 contracts of BTC-USDT-SWAP are 3 x 0.01 = 0.03.
  // ZERO-SWAP is listed with 0 on purpose, while SOL-USDT-SWAP and ETH_USDT are left out, so the
  // cases cover both a useless size and a lacking one.
  set_contracts(*s, {{"BTC-USDT-SWAP", 0.01}, {"ZERO-SWAP", 0}, {"MX_USDT", 1}, {"BTC_USDT", 0.0001}});
  // The Lighter case leans on this table: index 1 has to come out as BTC and a row without an
  // index as ETH, while 77 has no entry and stays a number in the record.
  set_lighter_markets(*s);
  // One known contract is enough for both edgeX outcomes: id 10000001 is shown as BTCUSD, and
  // 10000009, which is not here, is shown as the id itself.
  EdgexMetadata meta;
  meta.contracts.emplace_back().contract_id = "10000001";
  meta.contracts.back().contract_name = "BTCUSD";
  s->edgex_meta.set(meta);
  ApexConfig config;
  // The reply's rows carry the dashed name PEPE-USDT and the record has to carry 1000PEPEUSDT, a
  // name that dropping the dash could not give. SOL-USDT is absent here and so takes that simpler
  // way to SOLUSDT.
  config.symbols.push_back(ApexSymbol{"1000PEPEUSDT", "PEPE-USDT", 9, "0.0000001"});
  s->apex_config.set(config);
  return s;
}

// An aggregate filled in by position. The two members with defaults stand last, so a case that
// expects success with the usual lot size can stop after its list of records.
struct ReaderCase {
  const char* name;
  const char* id;
  std::string payload;            // what the reader gets: the reply checker's payload
  std::vector<std::string> want;  // describe() of the records
  // Null means the read must succeed and give exactly `want`. Any text means it must fail with
  // that text, and then `want` is not looked at.
  const char* error = nullptr;
  // With the default, 3 pieces become 3 x 0.001 = 0.003. An absent lot and a lot of 0 are separate
  // cases with the same outcome, an empty quantity. The value is passed for the other venues too.
  std::optional<double> lot = 0.001;  // CoinW's lot size, "BTC" its symbol
};

// Runs one case on a fresh session and holds it to two rules that the case tables don't spell out:
// a failed read leaves the output empty, and each record carries the connection it was read for.
Result<std::vector<OpenOrder>> read_case(const ReaderCase& c, const json::value& payload) {
  SessionPtr s = seeded_session(c.id);
  // This text matches none of the expected errors, so a session that could not be made fails the
  // case in check() instead of crashing on a null pointer.
  if (!s) return Error{"no session"};
  std::vector<OpenOrder> out;
  Result<> r = read_open_orders(*s, payload, OrderPage{kConnection, "BTC", c.lot}, out);
  if (!r) {
    // A caller that looked only at the list could otherwise take the first few rows for the whole
    // set of open orders.
    EXPECT_TRUE(out.empty()) << "no partial list with an error";
    // Result<> carries no list, so the error text is moved over into the result type that check()
    // compares.
    return Error{r.error()};
  }
  for (const OpenOrder& o : out) EXPECT_EQ(o.connection, kConnection);
  return out;
}

// Compares one read with its case. An ASSERT here returns from this helper only, so the loops that
// call it go on to the next case and one run can report several broken venues.
void check(const ReaderCase& c, const json::value& payload) {
  Result<std::vector<OpenOrder>> got = read_case(c, payload);
  if (c.error) {
    // An ASSERT because the next line asks for error(), which has a meaning only on a failed read.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  } else {
    ASSERT_TRUE(got.ok()) << got.error();
    // Compares the whole list in order, so a row that should have been left out fails the case
    // just as a missing or reordered one does.
    EXPECT_EQ(describe(*got), c.want);
  }
}

// Rows the venue's test takes, with quantities in coins; the cases the
// venues' own words decide, and the faults this reading mends: an unknown
// side is no sell, an unknown contract size is no size, a fill past the
// size leaves nothing, a bare number is no order.
TEST(OpenOrderReaders, RowsBecomeRecordsByTheVenuesWords) {
  // Ids missing from a case's wanted list are rows the reader must leave out. Some numbers traced:
  // Gate's left of -2 gives 2 x 0.0001 = 0.0002; Binance COIN-M gives (3 - 1) x 100 / 50000 =
  // 0.004 for BTCUSD_PERP and 5 x 10 / 2500 = 0.02 for ETHUSD_PERP, and a price of 0 gives 0
  // instead of a division by it; OKX's 1 filled with 2 gives 0, not -0.01; Crypto.com's 2 less 0.5
  // gives 1.5.
  const std::vector<ReaderCase> cases = {
      {"MEXC sides: 1 open long and 2 close short buy, 3 and 4 sell, others are no side",
       "mexc_usdt",
       R"([{"orderId":"a","symbol":"MX_USDT","side":1,"orderType":1,"price":1,"vol":2,"dealVol":0},
           {"orderId":"b","symbol":"MX_USDT","side":2,"orderType":"2","price":1,"vol":2},
           {"orderId":"c","symbol":"MX_USDT","side":3,"orderType":2.7,"price":1,"vol":2},
           {"orderId":"d","symbol":"MX_USDT","side":4,"orderType":1,"price":1,"vol":2},
           {"orderId":"e","symbol":"MX_USDT","side":0,"orderType":1,"price":1,"vol":2},
           {"orderId":"f","symbol":"MX_USDT","side":5,"orderType":1,"price":1,"vol":2},
           {"orderId":"g","symbol":"MX_USDT","orderType":1,"price":1,"vol":2},
           {"orderId":"h","symbol":"MX_USDT","side":1e300,"orderType":1,"price":1,"vol":2},
           {"orderId":"i","symbol":"MX_USDT","side":"2","orderType":1,"price":1,"vol":2},
           {"orderId":"j","symbol":"MX_USDT","side":1.9,"orderType":1,"price":1,"vol":2},
           {"orderId":"k","symbol":"MX_USDT","side":1,"orderType":3,"price":1,"vol":2},
           {"orderId":"l","symbol":"MX_USDT","side":1,"orderType":"limit","price":1,"vol":2},
           {"orderId":"m","symbol":"MX_USDT","side":1,"orderType":0.5,"price":1,"vol":2}])",
       {"a|MX_USDT|BUY|2|1", "b|MX_USDT|BUY|2|1", "c|MX_USDT|SELL|2|1", "d|MX_USDT|SELL|2|1", "i|MX_USDT|BUY|2|1",
        "j|MX_USDT|BUY|2|1"}},
      {"OKX: a contract size the table lacks, or one of 0, is no size",
       "okx_swap",
       R"([{"ordId":"1","instId":"SOL-USDT-SWAP","ordType":"limit","side":"buy","px":"150","sz":"3"},
           {"ordId":"2","instId":"ZERO-SWAP","ordType":"limit","side":"sell","px":"1","sz":"3"},
           {"ordId":"3","instId":"BTC-USDT-SWAP","ordType":"limit","side":"sell","px":"2","sz":"3"}])",
       {"1|SOL-USDT-SWAP|BUY||150", "2|ZERO-SWAP|SELL||1", "3|BTC-USDT-SWAP|SELL|0.03|2"}},
      {"OKX: only the exact type and side words",
       "okx_swap",
       R"([{"ordId":"1","instId":"BTC-USDT-SWAP","ordType":"Limit","side":"buy","px":"1","sz":"1"},
           {"ordId":"2","instId":"BTC-USDT-SWAP","ordType":"post_only","side":"buy","px":"1","sz":"1"},
           {"ordId":"3","instId":"BTC-USDT-SWAP","ordType":"limit","side":"Buy","px":"1","sz":"1"},
           {"ordId":"4","instId":"BTC-USDT-SWAP","ordType":"limit","px":"1","sz":"1"},
           {"ordId":"5","instId":"BTC-USDT-SWAP","ordType":"limit","side":1,"px":"1","sz":"1"},
           {"ordId":"6","instId":"BTC-USDT-SWAP","ordType":"limit","side":"sell","px":"0.1234","sz":"1"}])",
       {"6|BTC-USDT-SWAP|SELL|0.01|0.1234"}},
      {"OKX: unreadable and infinite numbers read 0; a fill past the size leaves 0",
       "okx_swap",
       R"([{"ordId":"1","instId":"BTC-USDT-SWAP","ordType":"limit","side":"buy","px":"nan","sz":"inf"},
           {"ordId":"2","instId":"BTC-USDT-SWAP","ordType":"limit","side":"buy","px":1e400,"sz":"-inf"},
           {"ordId":"3","instId":"BTC-USDT-SWAP","ordType":"limit","side":"buy","px":"x","sz":"1","accFillSz":"2"},
           {"ordId":"4","instId":"BTC-USDT-SWAP","ordType":"limit","side":"buy","px":null,"sz":"1"}])",
       {"1|BTC-USDT-SWAP|BUY|0|0", "2|BTC-USDT-SWAP|BUY|0|0", "3|BTC-USDT-SWAP|BUY|0|0", "4|BTC-USDT-SWAP|BUY|0.01|0"}},
      {"Gate: the side is the sign of size, |left| in contracts",
       "gate_usdt",
       R"([{"id":1,"contract":"BTC_USDT","size":-3,"left":3,"price":"60000"},
           {"id":2,"contract":"BTC_USDT","size":5,"left":-2,"price":"50000"},
           {"id":3,"contract":"BTC_USDT","size":0,"left":0,"price":"1"},
           {"id":4,"contract":"BTC_USDT","size":"x","left":1,"price":"1"},
           {"id":5,"contract":"ETH_USDT","size":1,"left":1,"price":"1"}, 7])",
       {"1|BTC_USDT|SELL|0.0003|60000", "2|BTC_USDT|BUY|0.0002|50000", "5|ETH_USDT|BUY||1"}},
      {"WEEX in coins, six decimals",
       "weex_usdt",
       R"([{"orderId":"1","symbol":"BTCUSDT","side":"BUY","type":"LIMIT","price":"1","origQty":"0.1234567"},
           {"orderId":"2","symbol":"BTCUSDT","side":"buy","type":"LIMIT","price":"1","origQty":"2.0"},
           {"orderId":"3","symbol":"BTCUSDT","side":"SELL","type":"LIMIT","price":"1","origQty":"2.0"}])",
       {"1|BTCUSDT|BUY|0.123457|1", "3|BTCUSDT|SELL|2|1"}},
      {"WhiteBIT: a type holding limit, but no stop order",
       "whitebit_usdt",
       R"([{"orderId":1,"market":"BTC_PERP","side":"buy","type":"limit","left":"1","price":"1"},
           {"orderId":2,"market":"BTC_PERP","side":"buy","type":"margin_limit","left":"1","price":"1"},
           {"orderId":3,"market":"BTC_PERP","side":"buy","type":"stop limit","left":"1","price":"1"},
           {"orderId":4,"market":"BTC_PERP","side":"buy","type":"margin_stop_limit","left":"1","price":"1"},
           {"orderId":5,"market":"BTC_PERP","side":"buy","type":"Limit","left":"1","price":"1"},
           {"orderId":6,"market":"BTC_PERP","side":"buy","type":5,"left":"1","price":"1"},
           {"orderId":7,"market":"BTC_PERP","side":"sell","type":"market","left":"1","price":"1"}])",
       {"1|BTC_PERP|BUY|1|1", "2|BTC_PERP|BUY|1|1"}},
      {"Binance COIN-M: contracts of 100 or 10 dollars at the price",
       "binance_coinm",
       R"([{"orderId":1,"symbol":"BTCUSD_PERP","side":"BUY","type":"LIMIT","price":"50000","origQty":"3","executedQty":"1"},
           {"orderId":2,"symbol":"ETHUSD_PERP","side":"SELL","type":"LIMIT","price":"2500","origQty":"5"},
           {"orderId":3,"symbol":"BTCUSD_PERP","side":"SELL","type":"LIMIT","price":"0","origQty":"1"},
           {"orderId":4,"symbol":"BTCUSD","side":"SELL","type":"LIMIT","price":"x","origQty":"1"},
           {"orderId":5,"symbol":"BTC","side":"SELL","type":"LIMIT","price":"10","origQty":"1"}])",
       {"1|BTCUSD_PERP|BUY|0.004|50000", "2|ETHUSD_PERP|SELL|0.02|2500", "3|BTCUSD_PERP|SELL|0|0", "4|BTCUSD|SELL|0|0",
        "5|BTC|SELL|1|10"}},
      {"Bitfinex by position; an id past 2^63 keeps its digits",
       "bitfinex_perp",
       R"([[18446744073709551615,null,1,"tBTCF0:USTF0",1,1,-0.5,-0.5,"LIMIT",null,null,null,0,"ACTIVE",null,null,60000],
           [2,null,1,"tBTCF0:USTF0",1,1,0,0.5,"LIMIT",null,null,null,0,"EXECUTED",null,null,60000],
           [3,null,1,"tBTCF0:USTF0",1,1,0.1,0.1,"EXCHANGE LIMIT",null,null,null,0,"ACTIVE",null,null,1],
           [4,null,1,"tBTCUST",1,1,0.1,0.1,"LIMIT",null,null,null,0,"ACTIVE",null,null,1],
           [5,null,1,"tETHF0:USTF0",1,1,0.25,0.25,"LIMIT"],
           {"0":6}, 7])",
       {"18446744073709551615|tBTCF0:USTF0|SELL|0.5|60000", "5|tETHF0:USTF0|BUY|0.25|0"}},
      {"Kraken Futures upper-cases its symbols, every letter",
       "kraken_perp",
       R"({"result":"success","openOrders":[
           {"order_id":"1","symbol":"pf_xbtusd","side":"buy","orderType":"lmt","limitPrice":1,"unfilledSize":0.25},
           {"order_id":"2","symbol":"pf_éthusd","side":"sell","orderType":"lmt","limitPrice":1,"unfilledSize":-1},
           {"order_id":"3","symbol":"пф_дот","side":"sell","orderType":"lmt","limitPrice":1,"unfilledSize":1},
           {"order_id":"4","symbol":"pf_xbtusd","side":"BUY","orderType":"lmt","limitPrice":1,"unfilledSize":1},
           {"order_id":"5","symbol":"pf_xbtusd","side":"buy","orderType":"LMT","limitPrice":1,"unfilledSize":1}]})",
       {"1|PF_XBTUSD|BUY|0.25|1", "2|PF_ÉTHUSD|SELL|0|1", "3|ПФ_ДОТ|SELL|1|1"}},
      {"CoinW: closing XOR long buys; the watched symbol; no lot size, no quantity",
       "coinw_usdt",
       R"({"rows":[{"id":1,"direction":"short","originalType":"plan","posType":"close","orderPrice":"1","currentPiece":"3"},
           {"id":2,"direction":"long","originalType":"close","orderPrice":"1","currentPiece":"3"},
           {"id":3,"direction":"long","originalType":"plan","posType":"plan","orderPrice":"1","currentPiece":"3"},
           {"id":4,"direction":"short","orderPrice":"1","currentPiece":"3"},
           {"id":5,"direction":"LONG","orderPrice":"1","currentPiece":"3"},
           {"id":6,"instrument":"ETH","orderPrice":"1","currentPiece":"3"}, 8]})",
       {"1|BTC|BUY|0.003|1", "2|BTC|SELL|0.003|1", "3|BTC|BUY|0.003|1", "4|BTC|SELL|0.003|1"}},
      {"CoinW without a lot size",
       "coinw_usdt",
       R"([{"id":1,"direction":"long","orderPrice":"1","currentPiece":"3"}])",
       {"1|BTC|BUY||1"},
       nullptr,
       std::nullopt},
      {"CoinW with a lot size of 0",
       "coinw_usdt",
       R"([{"id":1,"direction":"long","orderPrice":"1","currentPiece":"3"}])",
       {"1|BTC|BUY||1"},
       nullptr,
       0.0},
      {"Hyperliquid: perpetual coins only, B buys, A sells",
       "hyperliquid",
       R"([{"coin":"BTC","side":"B","oid":91490942,"limitPx":"46000.0","sz":"0.02"},
           {"coin":"@107","side":"B","oid":2,"limitPx":"1","sz":"1"},
           {"coin":"PURR/USDC","side":"A","oid":3,"limitPx":"1","sz":"1"},
           {"coin":"ETH","side":"b","oid":4,"limitPx":"1","sz":"1"},
           {"side":"A","oid":"5","limitPx":"1","sz":"1"},
           1, "x", null])",
       {"91490942|BTC|BUY|0.02|46000", "5||SELL|1|1"}},
      {"Lighter: is_ask true sells, false buys; market indexes cut and held in range",
       "lighter_perp",
       R"({"code":200,"orders":[
           {"order_index":1,"market_index":1.9,"is_ask":false,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":2,"market_index":1e30,"is_ask":true,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":3,"market_index":-5,"is_ask":true,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":4,"is_ask":true,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":5,"market_index":"1","is_ask":"true","type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":6,"market_index":77,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":7,"market_index":77,"is_ask":false,"type":"limit","price":"1","remaining_base_amount":"1"},
           {"order_index":8,"market_index":1,"is_ask":false,"type":"market","price":"1","remaining_base_amount":"1"},
           {"order_index":9,"market_index":1,"is_ask":false,"price":"1","remaining_base_amount":"1"}, 3]})",
       {"1|BTC|BUY|1|1", "2|9223372036854775807|SELL|1|1", "3|-5|SELL|1|1", "4|ETH|SELL|1|1", "7|77|BUY|1|1"}},
      {"GRVT: the first leg; no leg, no order; only the boolean true is a market order",
       "grvt_perp",
       R"([{"order_id":"a","is_market":"true","legs":[{"instrument":"BTC_USDT_Perp","limit_price":"1","is_buying_asset":true},
                                                    {"instrument":"ETH_USDT_Perp","limit_price":"2","is_buying_asset":false}],
            "state":{"book_size":["0.5","9"]}},
           {"order_id":"b","legs":[{"instrument":"BTC_USDT_Perp","limit_price":"1","is_buying_asset":false}],"state":{}},
           {"order_id":"c","legs":[{"instrument":"BTC_USDT_Perp","limit_price":"1","is_buying_asset":"true"}]},
           {"order_id":"d","legs":[],"state":{"book_size":["1"]}},
           {"order_id":"e","state":{"book_size":["1"]}},
           {"order_id":"f","legs":[7],"state":{"book_size":["1"]}},
           {"order_id":"g","legs":[{"instrument":"BTC_USDT_Perp","limit_price":"1","is_buying_asset":true}],
            "state":{"book_size":[]}}, 5])",
       {"a|BTC_USDT_Perp|BUY|0.5|1", "b|BTC_USDT_Perp|SELL|0|1", "g|BTC_USDT_Perp|BUY|0|1"}},
      {"edgeX: rows as the payload itself; names from the contract list; no negative size",
       "edgex_perp",
       R"([{"id":"1","contractId":"10000001","side":"BUY","type":"LIMIT","price":"1","size":"1","cumFillSize":"1.5"},
           {"id":"2","contractId":"10000009","side":"SELL","type":"LIMIT","price":"1","size":"2"},
           {"id":"3","contractId":"10000001","side":"BUY","type":"limit","price":"1","size":"1"}])",
       {"1|BTCUSD|BUY|0|1", "2|10000009|SELL|2|1"}},
      {"ApexOmni: names from the market list, else without dashes",
       "apex_usdt",
       R"({"orders":[{"id":"1","symbol":"PEPE-USDT","side":"SELL","type":"LIMIT","price":"1","size":"5"},
           {"id":"2","symbol":"SOL-USDT","side":"buy","type":"LIMIT","price":"1","size":"5"},
           {"id":"3","symbol":"SOL-USDT","side":"BUY","type":"LIMIT","price":"1","size":"5","cumSuccessFillSize":"9"}]})",
       {"1|1000PEPEUSDT|SELL|5|1", "3|SOLUSDT|BUY|0|1"}},
      {"Crypto.com: a name of exactly -PERP passes, a spot pair does not",
       "cdc_perp",
       R"({"data":[{"order_id":"1","order_type":"LIMIT","side":"BUY","quantity":"2","cumulative_quantity":"0.5",
                    "limit_price":"1","instrument_name":"-PERP"},
                   {"order_id":"2","order_type":"LIMIT","side":"BUY","quantity":"1","limit_price":"1","instrument_name":"PERP"},
                   {"order_id":"3","order_type":"LIMIT","side":"BUY","quantity":"1","limit_price":"1","instrument_name":"BTC_USD"}]})",
       {"1|-PERP|BUY|1.5|1"}},
      {"XT in contracts; an unknown symbol has no size",
       "xt_usdt",
       R"({"items":[{"orderId":"1","symbol":"BTC_USDT","orderType":"LIMIT","orderSide":"BUY","price":"1","origQty":"5","executedQty":"2"},
                    {"orderId":"2","symbol":"eth_usdt","orderType":"LIMIT","orderSide":"SELL","price":"1","origQty":"5"},
                    {"orderId":"3","symbol":"BTC_USDT","orderType":"limit","orderSide":"SELL","price":"1","origQty":"5"}]})",
       {"1|BTC_USDT|BUY|0.0003|1", "2|eth_usdt|SELL||1"}},
  };
  for (const ReaderCase& c : cases) {
    // Adds the case name to each failure message in the loop body, including those raised inside
    // check() and read_case(), whose own lines are the same for all cases.
    SCOPED_TRACE(c.name);
    boost::system::error_code ec;
    // The error_code form reports a mistyped fixture as a failure with the case's name instead of
    // throwing. It also means that OKX's unquoted 1e400 has to get through the parser, so that the
    // reader is the one to turn it into 0.
    json::value payload = json::parse(c.payload, ec);
    ASSERT_FALSE(ec) << "fixture does not parse";
    check(c, payload);
  }
}

// A value of the wrong kind where the rows belong ends the read with an
// error, so the refresh keeps the last good list; nothing there is no order.
TEST(OpenOrderReaders, WrongShapesAreAnErrorAndNoRowsAreNoOrders) {
  // The table draws one line through all venues: a null or a missing row member reads as no
  // orders, but an object, text or number in the place of the rows is an error. The error begins
  // with the name of the session's own venue, so a spot id reads "OKX Spot", not "OKX".
  const std::vector<ReaderCase> cases = {
      {"Hyperliquid's error object with status 200",
       "hyperliquid",
       R"({"status":"err","response":"bad user"})",
       {},
       "HyperLiquid: некорректный список ордеров"},
      {"Hyperliquid null", "hyperliquid", "null", {}},
      {"OKX data as an object", "okx_swap", R"({"ordId":"1"})", {}, "OKX: некорректный список ордеров"},
      {"OKX data as a text", "okx_swap", R"("none")", {}, "OKX: некорректный список ордеров"},
      {"OKX data empty", "okx_swap", "[]", {}},
      {"KuCoin data null", "kucoin_usdt", "null", {}},
      {"KuCoin without items", "kucoin_usdt", R"({"currentPage":1})", {}},
      {"KuCoin items null", "kucoin_usdt", R"({"items":null})", {}},
      {"KuCoin items as an object", "kucoin_usdt", R"({"items":{}})", {}, "KuCoin: некорректный список ордеров"},
      {"KuCoin data as an array", "kucoin_usdt", "[]", {}, "KuCoin: некорректный список ордеров"},
      {"a spot id names itself", "okx_spot", "7", {}, "OKX Spot: некорректный список ордеров"},
      {"Lighter orders null", "lighter_perp", R"({"code":200,"orders":null})", {}},
      {"Lighter orders as a number",
       "lighter_perp",
       R"({"code":200,"orders":0})",
       {},
       "Lighter: некорректный список ордеров"},
      {"Bitget classic entrustedList null", "bitget_usdt", R"({"entrustedList":null,"endId":null})", {}},
      {"CoinW object without rows", "coinw_usdt", R"({"nextId":0})", {}},
      {"CoinW rows as a text", "coinw_usdt", R"({"rows":"x"})", {}, "CoinW: некорректный список ордеров"},
      {"ApexOmni object without orders", "apex_usdt", R"({"totalSize":0})", {}},
      {"edgeX dataList null", "edgex_perp", R"({"dataList":null})", {}},
      {"GRVT result as an object", "grvt_perp", R"({"order_id":"1"})", {}, "Grvt: некорректный список ордеров"},
      {"Kraken openOrders as a text",
       "kraken_perp",
       R"({"result":"success","openOrders":"none"})",
       {},
       "Kraken Futures: некорректный список ордеров"},
      {"Gate null (an empty body)", "gate_usdt", "null", {}},
      // Binance sends [] for none: its empty body is no list.
      {"Binance COIN-M null (an empty body)", "binance_coinm", "null", {}, "Binance COIN-M: некорректный список ордеров"},
      {"Bitfinex as an object", "bitfinex_perp", R"({"0":[]})", {}, "Bitfinex: некорректный список ордеров"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed by the throwing form, so a broken fixture ends this test with an exception.
    check(c, json::parse(c.payload));
  }
  // Declared only after the loop, because the table's texts are Russian; it lasts to the end of
  // the test.
  LanguageScope english(true);
  // The case's payload text stays empty since the value is passed directly: a bare true is neither
  // null nor a list, so it must give the error, this time in English.
  check({"in English", "whitebit_usdt", "", {}, "Whitebit: invalid open orders response"}, json::value(true));
}

// Covers what the tables above can't, since they hand the reader a parsed payload: the checker's
// output going straight into the reader, and bytes that a JSON text could not bring in.
TEST(OpenOrderReaders, WhatTheReplyCheckerHandsOnIsWhatTheReaderReads) {
  // Boost.JSON keeps the last of two equal keys; a refusal never reaches the
  // reader; Kraken's bytes that are not UTF-8 are no letters.
  SessionPtr okx = seeded_session("okx_swap");
  ASSERT_TRUE(okx);
  // The row names its side twice, "sell" and then "buy". The last one has to win, so the record
  // below is a BUY, with 1 contract x 0.01 = 0.01 coins.
  Result<json::value> dup = check_venue_reply(
      "okx_swap", Venue::okx_swap, 200,
      R"({"code":"0","data":[{"ordId":"1","instId":"BTC-USDT-SWAP","ordType":"limit","side":"sell","side":"buy","px":"1","sz":"1"}]})");
  ASSERT_TRUE(dup.ok()) << dup.error();
  std::vector<OpenOrder> out;
  // Only the connection is filled in: an OKX row names its own instrument, and its size comes from
  // the session's contract table, so the page's symbol and lot play no part.
  ASSERT_TRUE(read_open_orders(*okx, *dup, OrderPage{kConnection}, out).ok());
  EXPECT_EQ(describe(out), std::vector<std::string>{"1|BTC-USDT-SWAP|BUY|0.01|1"});

  SessionPtr kraken = seeded_session("kraken_perp");
  ASSERT_TRUE(kraken);
  // Built by hand because Boost.JSON's parser by default refuses text that is not valid UTF-8,
  // while a string value put together in code may hold any bytes.
  json::object row;
  row["order_id"] = "1";
  // 0xFF and 0xFE occur nowhere in UTF-8, and 0xC3 opens a two-byte character whose second byte is
  // cut off. Standing at the very end, it tests that the upper-casing does not reach past the text
  // for the missing byte.
  row["symbol"] = "pf_\xff\xfe_x\xc3";  // a stray byte, a cut two-byte character
  row["side"] = "buy";
  row["orderType"] = "lmt";
  row["limitPrice"] = 1;
  row["unfilledSize"] = 1;
  json::object reply;
  reply["result"] = "success";
  reply["openOrders"] = json::array{row};
  // The vector still holds the OKX record, and the size check below is meant to count Kraken's row
  // alone.
  out.clear();
  ASSERT_TRUE(read_open_orders(*kraken, json::value(reply), OrderPage{kConnection}, out).ok());
  ASSERT_EQ(out.size(), 1u);
  // The letters around the odd bytes are raised, x to X, and the bytes come out unchanged: neither
  // dropped nor replaced, and the text keeps its length.
  EXPECT_EQ(out[0].symbol, "PF_\xff\xfe_X\xc3");
}

// The unified rows name their category, and the reader has to keep just the one asked for. Row 3
// has none and so belongs to neither list; row 4 is a market order, row 5 spells its side "Buy",
// and the bare 7 is no object.
TEST(OpenOrderReaders, BitgetUnifiedRowsOfTheCategoryOnly) {
  const json::value rows = json::parse(
      R"([{"orderId":"1","symbol":"BTCUSDT","category":"USDT-FUTURES","orderType":"limit","side":"sell","price":"1","qty":"1.5","cumExecQty":"0.5"},
          {"orderId":"2","symbol":"BTCUSDT","category":"SPOT","orderType":"limit","side":"buy","price":"1","qty":"1"},
          {"orderId":"3","symbol":"BTCUSDT","orderType":"limit","side":"buy","price":"1","qty":"1"},
          {"orderId":"4","symbol":"BTCUSDT","category":"USDT-FUTURES","orderType":"market","side":"buy","qty":"1"},
          {"orderId":"5","symbol":"BTCUSDT","category":"USDT-FUTURES","orderType":"limit","side":"Buy","qty":"1"},
          {"orderId":"6","symbol":"BTCUSDT","category":"USDT-FUTURES","orderType":"limit","side":"buy","qty":"1","cumExecQty":"2"},
          7])");
  std::vector<OpenOrder> futures, spot;
  // The same rows are read twice with different categories and connections, 3 and 4, so a record
  // that lands in the wrong list shows by its connection as well.
  read_bitget_uta_open_orders(rows.get_array(), "USDT-FUTURES", 3, futures);
  read_bitget_uta_open_orders(rows.get_array(), "SPOT", 4, spot);
  // Row 1 leaves 1.5 - 0.5 = 1. Row 6 has filled 2 of 1, which is held at 0, and its missing price
  // reads 0; it stays in the list all the same, because its type, side and category are right.
  EXPECT_EQ(futures, (std::vector<OpenOrder>{{"1", "BTCUSDT", "SELL", "1", 1, 3}, {"6", "BTCUSDT", "BUY", "0", 0, 3}}));
  EXPECT_EQ(spot, (std::vector<OpenOrder>{{"2", "BTCUSDT", "BUY", "1", 1, 4}}));
}

// ---- Fuzz ---------------------------------------------------------------------------

bool is_quantity_text(const std::string& q) {
  // Must come first, since front() on an empty string is undefined.
  if (q.empty()) return true;  // the size is not known
  double d = 0;
  // Tests the text by a round trip: it has to parse, be finite, and come out of fmt_num exactly as
  // it went in, so a size written in some other way than the program's own fails. The sign test
  // also catches "-0", which a comparison with zero would let through.
  return q.front() != '-' && parse_decimal(q, d) && std::isfinite(d) && fmt_num(d) == q;
}

// The rules a record has to meet whatever the reply looked like. The damage tests can't know the
// right record for each damaged reply, so they check these instead. They are EXPECTs, so one bad
// row does not hide the next.
void expect_sound(const std::vector<OpenOrder>& orders, std::uint32_t connection) {
  for (const OpenOrder& o : orders) {
    EXPECT_TRUE(o.side == "BUY" || o.side == "SELL") << o.side;
    EXPECT_TRUE(std::isfinite(o.price));
    EXPECT_TRUE(is_quantity_text(o.quantity)) << o.quantity;
    EXPECT_EQ(o.connection, connection);
  }
}

// Changes each canned reply one node at a time and reads the result. A damaged row may vanish or
// lose a field, but the read has only two permitted endings: sound records, or the one
// invalid-list error with an empty output.
TEST(OpenOrderReaders, EveryOneNodeDamageOfEachVenuesReplyReadsTheSameTwice) {
  constexpr std::uint32_t kFuzzConnection = 11;
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.id);
    // One session serves all damages of a venue, so a read that altered the session's tables could
    // show up as a difference in a later read.
    SessionPtr s = fixture_session(f);
    ASSERT_TRUE(s);
    Result<json::value> payload = fixture_payload(f, *s);
    ASSERT_TRUE(payload.ok()) << payload.error();
    // The only error text allowed. It is built from the session's venue, and in Russian, so the
    // test relies on no English scope being left open.
    const std::string invalid = std::string(venue_short_name(s->venue)) + ": некорректный список ордеров";
    // CoinW's reader takes its symbol and lot size from the page, so they are filled in here;
    // without a lot, its quantities would all be empty and the number checks would have nothing to
    // test.
    const OrderPage page{kFuzzConnection, "BTC", 0.001};
    // Counted so that the test can't pass by doing nothing; both are checked after the walk.
    std::size_t mutations = 0, errors = 0;
    instrument_cases::for_each_mutation(*payload, [&](const json::value& damaged) {
      ++mutations;
      std::vector<OpenOrder> first, second;
      // Two reads of the same value into separate lists: a result that hangs on leftover state or
      // on uninitialised memory is likely to differ between them.
      Result<> a = read_open_orders(*s, damaged, page, first);
      Result<> b = read_open_orders(*s, damaged, page, second);
      // Inside the lambda a failed ASSERT leaves only this one damage, and the walk goes on with
      // the next.
      ASSERT_EQ(a.ok(), b.ok());
      if (!a) {
        ++errors;
        // Prints the damaged reply, which is what one needs to repeat the failure, as the
        // mutations carry no names.
        EXPECT_EQ(a.error(), invalid) << json::serialize(damaged);
        EXPECT_EQ(b.error(), a.error());
        EXPECT_TRUE(first.empty());
        return;
      }
      EXPECT_EQ(first, second);
      // No single damage may make the reader produce more than three rows out of a canned reply.
      EXPECT_LE(first.size(), 3u);
      expect_sound(first, kFuzzConnection);
    });
    // A walk that stopped early, or a fixture reduced to almost nothing, would otherwise pass with
    // hardly any reads made.
    EXPECT_GT(mutations, 100u);
    EXPECT_GT(errors, 0u) << "a row list of another kind is an error";
  }

  // The Bitget unified page, through its own reader.
  const json::value page = json::parse(
      R"({"list":[{"orderId":"1","symbol":"BTCUSDT","category":"USDT-FUTURES","orderType":"limit","side":"buy",
                   "price":"1","qty":"1","cumExecQty":"0"},
                  {"orderId":"2","symbol":"ETHUSDT","category":"USDT-FUTURES","orderType":"limit","side":"sell",
                   "price":"2","qty":"3"},
                  {"orderId":"3","symbol":"ETHUSDT","category":"SPOT","orderType":"limit","side":"sell"}],
          "cursor":"abc","maxSize":100})");
  // The page reader has one more result than the row readers, the cursor, and it is a node that
  // gets damaged like the rest. The cursors of both reads must agree, since the next request is
  // built from that text.
  instrument_cases::for_each_mutation(page, [&](const json::value& damaged) {
    std::vector<OpenOrder> first, second;
    Result<BitgetUtaPage> a = read_bitget_uta_page(damaged, "USDT-FUTURES", kFuzzConnection, first);
    Result<BitgetUtaPage> b = read_bitget_uta_page(damaged, "USDT-FUTURES", kFuzzConnection, second);
    ASSERT_EQ(a.ok(), b.ok());
    if (!a) {
      EXPECT_EQ(a.error(), "Bitget UTA: некорректный список ордеров");
      // As with the other readers, a refused page must not leave rows behind that a caller could
      // add to those of earlier pages.
      EXPECT_TRUE(first.empty());
      return;
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(a->cursor, b->cursor);
    expect_sound(first, kFuzzConnection);
  });
}

}  // namespace
