// The spot open-order row readers: per reply shape an accepted row and the
// rows its limit-order test refuses, in reply order; the number and side
// rules every reader shares; the venues' own readers of the fetch (Gate,
// LBank, CoinW, Phemex, Kraken, Bitunix, Hyperliquid); and every one-node
// damage of the fixtures, which must read without a crash.
#include "spot/spot_open_orders.h"

#include "venues/instrument_cases.h"
#include "shell/settings.h"
#include "spot/spot_support.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// A nonzero connection number that ends the expected lines as "|7"; a reader that left the field
// at zero would fail the comparisons below.
constexpr std::uint32_t kConnection = 7;

// gtest's ASSERT_ macros need a function that returns void, so a bad fixture is reported with
// EXPECT_ and the call goes on: the caller then gets the JSON null that Boost returns on an error,
// and the reader under test runs on that.
json::value parse(std::string_view text) {
  boost::system::error_code ec;
  // This overload reports a syntax error through ec instead of throwing, so a typo in one fixture
  // fails its own case and the loop over the table carries on.
  json::value v = json::parse(text, ec);
  EXPECT_FALSE(ec) << "fixture does not parse: " << text;
  return v;
}

// One line per record: id|symbol|side|quantity|price|connection.
std::vector<std::string> describe(const std::vector<OpenOrder>& orders) {
  // The quantity is a text the reader has already formatted, while the price is a double that fmt
  // prints in its shortest form: 50000.0 becomes "50000" and 65000.5 stays "65000.5". Expected
  // lines have to be written in that form.
  std::vector<std::string> out;
  for (const OpenOrder& o : orders)
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", o.id, o.symbol, o.side, o.quantity, o.price, o.connection));
  return out;
}

// Runs the row reader alone, on a bare list. The bool it returns is left unchecked here; the
// dropped-rows test at the end of the file looks at it.
std::vector<std::string> rows_of(std::string_view venue, std::string_view rows) {
  std::vector<OpenOrder> out;
  read_spot_open_order_rows(venue, parse(rows), kConnection, out);
  return describe(out);
}

// One reply list and the lines it must give. The lines hold the remaining quantity, not the
// ordered one: Bybit's b1 has qty 0.5 and cumExecQty 0.1, so its line says 0.4, whereas WhiteBIT's
// row sends left 0.3 and that figure is used as it stands.
struct RowCase {
  const char* name;
  // The spot venue id, which picks the member names and spellings the reader looks for. Ids can
  // share a shape: binance_margin and mexc_spot both subtract executedQty from origQty. An id this
  // reader does not serve, such as gate_spot, must give no records.
  const char* venue;
  // The list itself, without the venue's envelope. A root that is not an array, as in the case
  // with the rows under "data", must read as no rows at all.
  const char* rows;
  // Compared as a whole and in reply order, so a refused row that slips in, a lost row and two
  // swapped rows all fail the case.
  std::vector<std::string> want;
};

// clang-format off
const RowCase kRowCases[] = {
    {"Bybit: the market row and a lower-case type are skipped, order kept", "bybit_spot",
     R"([{"orderId":"b1","symbol":"BTCUSDT","side":"Buy","orderType":"Limit","price":"50000","qty":"0.5","cumExecQty":"0.1"},
         {"orderId":"b2","symbol":"BTCUSDT","side":"Buy","orderType":"Market","price":"0","qty":"1","cumExecQty":"0"},
         {"orderId":"b3","symbol":"BTCUSDT","side":"Buy","orderType":"limit","price":"1","qty":"1","cumExecQty":"0"},
         {"orderId":"b4","symbol":"ETHUSDT","side":"Sell","orderType":"Limit","price":3000,"qty":2,"cumExecQty":0}])",
     {"b1|BTCUSDT|BUY|0.4|50000|7", "b4|ETHUSDT|SELL|2|3000|7"}},
    {"Bybit: a side in another case is a sell", "bybit_spot",
     R"([{"orderId":"b5","symbol":"BTCUSDT","side":"buy","orderType":"Limit","price":"1","qty":"1","cumExecQty":"0"}])",
     {"b5|BTCUSDT|SELL|1|1|7"}},
    {"OKX", "okx_spot",
     R"([{"ordId":"o1","instId":"BTC-USDT","side":"buy","ordType":"limit","px":"42000.5","sz":"0.01","accFillSz":"0"},
         {"ordId":"o2","instId":"BTC-USDT","side":"buy","ordType":"post_only","px":"1","sz":"1","accFillSz":"0"}])",
     {"o1|BTC-USDT|BUY|0.01|42000.5|7"}},
    {"Bitget classic: the larger price, a NaN gives way", "bitget_spot",
     R"([{"orderId":"g1","symbol":"BTCUSDT","side":"sell","orderType":"limit","priceAvg":"0","price":"61000","size":"1","baseVolume":"0.25"},
         {"orderId":"g2","symbol":"BTCUSDT","side":"buy","orderType":"market","price":"1","size":"1","baseVolume":"0"},
         {"orderId":"g3","symbol":"BTCUSDT","side":"buy","orderType":"limit","priceAvg":"NaN","price":"60000","size":"1","baseVolume":"0"},
         {"orderId":"g4","symbol":"BTCUSDT","side":"buy","orderType":"limit","priceAvg":"60500","price":"NaN","size":"1","baseVolume":"0"},
         {"orderId":"g5","symbol":"BTCUSDT","side":"buy","orderType":"limit","size":"1","baseVolume":"0"}])",
     // g5 has no price at all: no order the venue rests.
     {"g1|BTCUSDT|SELL|0.75|61000|7", "g3|BTCUSDT|BUY|1|60000|7", "g4|BTCUSDT|BUY|1|60500|7"}},
    {"KuCoin", "kucoin_spot",
     R"([{"id":"k1","symbol":"BTC-USDT","side":"buy","type":"limit","price":"30000","size":"0.3","dealSize":"0.1"},
         {"id":"k2","symbol":"BTC-USDT","side":"buy","type":"market","price":"0","size":"1","dealSize":"0"}])",
     {"k1|BTC-USDT|BUY|0.2|30000|7"}},
    {"HTX: -limit types only, the buy prefix, a number id", "htx_spot",
     R"([{"id":123456789,"symbol":"btcusdt","type":"buy-limit","price":"20000","amount":"1.5","filled-amount":"0.5"},
         {"id":2,"symbol":"btcusdt","type":"buy-limit-maker","price":"1","amount":"1","filled-amount":"0"},
         {"id":3,"symbol":"btcusdt","type":"buy-ioc","price":"1","amount":"1","filled-amount":"0"},
         {"id":4,"symbol":"btcusdt","type":"buy-market","price":"1","amount":"1","filled-amount":"0"},
         {"id":5,"symbol":"ethusdt","type":"sell-limit","price":"1500","amount":"2","filled-amount":"0"}])",
     {"123456789|btcusdt|BUY|1|20000|7", "5|ethusdt|SELL|2|1500|7"}},
    {"XT: a side in another case is a sell", "xt_spot",
     R"([{"orderId":"x1","symbol":"btc_usdt","side":"BUY","type":"LIMIT","price":"100","origQty":"3","executedQty":"1"},
         {"orderId":"x2","symbol":"btc_usdt","side":"Buy","type":"LIMIT","price":"100","origQty":"3","executedQty":"0"},
         {"orderId":"x3","symbol":"btc_usdt","side":"BUY","type":"MARKET","price":"0","origQty":"3","executedQty":"0"}])",
     {"x1|btc_usdt|BUY|2|100|7", "x2|btc_usdt|SELL|3|100|7"}},
    {"WhiteBIT: the remaining quantity as sent", "whitebit_spot",
     R"([{"orderId":4986126152,"market":"BTC_USDT","side":"sell","type":"limit","price":"40000","amount":"1","left":"0.3"},
         {"orderId":1,"market":"BTC_USDT","side":"buy","type":"stop limit","price":"1","amount":"1","left":"1"}])",
     {"4986126152|BTC_USDT|SELL|0.3|40000|7"}},
    {"Bitfinex: array rows, the signed amount, exchange limits only", "bitfinex_spot",
     R"([[101,null,1,"tBTCUSD",1,1,-0.25,-0.25,"EXCHANGE LIMIT",null,null,null,0,"ACTIVE",null,null,65000.5],
         [102,null,1,"tETHUSD",1,1,2,2,"EXCHANGE MARKET",null,null,null,0,"ACTIVE",null,null,3000],
         [103,null,1,"tBTCUSD",1,1,0.5,0.5,"LIMIT",null,null,null,0,"ACTIVE",null,null,60000],
         [104,null,1,"tBTCUSD",1,1,0.5,0.5,"exchange limit",null,null,null,0,"ACTIVE",null,null,60000],
         [105,null,1,"tBTCUSD",1,1,0.5,0.5],
         [106,null,1,"tBTCUSD",1,1,"0.75",0.75,"EXCHANGE LIMIT"],
         {"id":107}])",
     // 106 has no price element: dropped.
     {"101|tBTCUSD|SELL|0.25|65000.5|7"}},
    {"Bitfinex: an amount of 0 is a sell", "bitfinex_spot",
     R"([[108,null,1,"tBTCUSD",1,1,0,0,"EXCHANGE LIMIT",null,null,null,0,"ACTIVE",null,null,1]])",
     {"108|tBTCUSD|SELL|0|1|7"}},
    {"Upbit: the market as sent, a bid in capitals is a sell", "upbit_krw",
     R"([{"uuid":"u1","market":"KRW-BTC","side":"bid","ord_type":"limit","price":"50000000","remaining_volume":"0.01"},
         {"uuid":"u2","market":"KRW-BTC","side":"BID","ord_type":"limit","price":"1","remaining_volume":"1"},
         {"uuid":"u3","market":"KRW-BTC","side":"bid","ord_type":"price","price":"1","remaining_volume":"1"}])",
     {"u1|KRW-BTC|BUY|0.01|50000000|7", "u2|KRW-BTC|SELL|1|1|7"}},
    {"Bithumb: the market rewritten at its first dash", "bithumb_krw",
     R"([{"uuid":"h1","market":"KRW-BTC","side":"ask","ord_type":"limit","price":"1","remaining_volume":"2"},
         {"uuid":"h2","market":"KRW-BTC-X","side":"bid","ord_type":"limit","price":"1","remaining_volume":"1"},
         {"uuid":"h3","market":"BTC","side":"bid","ord_type":"limit","price":"1","remaining_volume":"1"},
         {"uuid":"h4","market":"KRW-ETH","side":"bid","ord_type":"market","price":"1","remaining_volume":"1"}])",
     {"h1|BTC_KRW|SELL|2|1|7", "h2|BTC-X_KRW|BUY|1|1|7", "h3|BTC|BUY|1|1|7"}},
    {"WEEX", "weex_spot",
     R"([{"orderId":"w1","symbol":"BTCUSDT","side":"SELL","type":"LIMIT","price":"70000","origQty":"0.2","executedQty":"0"},
         {"orderId":"w2","symbol":"BTCUSDT","side":"SELL","type":"limit","price":"1","origQty":"1","executedQty":"0"}])",
     {"w1|BTCUSDT|SELL|0.2|70000|7"}},
    {"Crypto.com: instruments without an underscore are skipped", "cdc_spot",
     R"([{"order_id":"c1","instrument_name":"BTC_USD","side":"BUY","order_type":"LIMIT","limit_price":"45000","quantity":"0.1","cumulative_quantity":"0.05"},
         {"order_id":"c2","instrument_name":"BTCUSD-PERP","side":"BUY","order_type":"LIMIT","limit_price":"1","quantity":"1","cumulative_quantity":"0"},
         {"order_id":"c3","instrument_name":"ETH_USD","side":"SELL","order_type":"MARKET","limit_price":"1","quantity":"1","cumulative_quantity":"0"}])",
     {"c1|BTC_USD|BUY|0.05|45000|7"}},
    {"BingX", "bingx_spot",
     R"([{"orderId":1745000000001,"symbol":"BTC-USDT","side":"BUY","type":"LIMIT","price":"64000","origQty":"0.001","executedQty":"0"},
         {"orderId":2,"symbol":"BTC-USDT","side":"BUY","type":"TAKE_STOP_LIMIT","price":"1","origQty":"1","executedQty":"0"}])",
     {"1745000000001|BTC-USDT|BUY|0.001|64000|7"}},
    {"Binance family", "binance_margin",
     R"([{"orderId":28,"symbol":"LTCBTC","side":"SELL","type":"LIMIT","price":"0.1","origQty":"1.0","executedQty":"0.0"},
         {"orderId":29,"symbol":"LTCBTC","side":"SELL","type":"LIMIT_MAKER","price":"0.1","origQty":"1.0","executedQty":"0.0"}])",
     {"28|LTCBTC|SELL|1|0.1|7"}},
    {"MEXC reads as Binance", "mexc_spot",
     R"([{"orderId":"C02__1","symbol":"MXUSDT","side":"BUY","type":"LIMIT","price":"3","origQty":"10","executedQty":"2.5"}])",
     {"C02__1|MXUSDT|BUY|7.5|3|7"}},
    // The number rule: texts parse whole; a row whose id, price or size is
    // not a finite number is no order the venue rests, and is dropped.
    {"numbers as texts, texts with blanks, null and absence", "binance_spot",
     R"([{"orderId":1,"symbol":"A","side":"BUY","type":"LIMIT","price":"0.015","origQty":0.015,"executedQty":0},
         {"orderId":2,"symbol":"A","side":"BUY","type":"LIMIT","price":"abc","origQty":" 1","executedQty":""},
         {"orderId":3,"symbol":"A","side":"BUY","type":"LIMIT","price":null,"origQty":"1e-1","executedQty":"1 "},
         {"orderId":4,"symbol":"A","side":"BUY","type":"LIMIT","origQty":"0.1000000"},
         {"orderId":5,"symbol":"A","side":"BUY","type":"LIMIT","price":"NaN","origQty":"1","executedQty":"0"},
         {"orderId":6,"symbol":"A","side":"BUY","type":"LIMIT","price":"inf","origQty":"1","executedQty":"0"},
         {"orderId":7,"symbol":"A","side":"BUY","type":"LIMIT","price":"1","origQty":"1e400","executedQty":"0"},
         {"symbol":"A","side":"BUY","type":"LIMIT","price":"1","origQty":"1","executedQty":"0"},
         {"orderId":"","symbol":"A","side":"BUY","type":"LIMIT","price":"1","origQty":"1","executedQty":"0"},
         {"orderId":8,"symbol":"A","side":"BUY","type":"LIMIT","price":"2","origQty":"3"}])",
     {"1|A|BUY|0.015|0.015|7", "8|A|BUY|3|2|7"}},
    {"the remaining is not clamped", "okx_spot",
     R"([{"ordId":"f","instId":"A-B","side":"sell","ordType":"limit","px":"1","sz":"2","accFillSz":"2"},
         {"ordId":"o","instId":"A-B","side":"sell","ordType":"limit","px":"1","sz":"1","accFillSz":"1.5"},
         {"ordId":"t","instId":"A-B","side":"sell","ordType":"limit","px":"1","sz":"2.0","accFillSz":"0"}])",
     {"f|A-B|SELL|0|1|7", "o|A-B|SELL|-0.5|1|7", "t|A-B|SELL|2|1|7"}},
    {"rows that are no objects, a type that is no text", "kucoin_spot",
     R"([1,"limit",null,[],{"id":"n","type":["limit"],"side":"buy"},{"id":"y","type":"limit"},)"
     R"({"id":"z","type":"limit","price":"1","size":"2"}])",
     {"z||SELL|2|1|7"}},
    {"an empty list", "htx_spot", "[]", {}},
    {"rows in an object are no list", "okx_spot",
     R"({"data":[{"ordId":"o1","instId":"A","side":"buy","ordType":"limit","px":"1","sz":"1","accFillSz":"0"}]})", {}},
    {"a venue this reader does not serve", "gate_spot",
     R"([{"id":"1","type":"limit","side":"buy","price":"1","left":"1","currency_pair":"A_B"}])", {}},
    {"an id that is no venue", "nowhere_spot",
     R"([{"orderId":"1","symbol":"A","side":"BUY","type":"LIMIT","price":"1","origQty":"1","executedQty":"0"}])", {}},
};
// clang-format on

TEST(SpotOpenOrderRows, EachShapeKeepsItsLimitRowsInOrder) {
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.venue, c.name));
    // EXPECT rather than ASSERT, so one broken venue does not hide the cases behind it. A trace
    // for the array shape: Bitfinex row 101 has the amount -0.25 and its price at index 16; the
    // sign gives SELL, the magnitude gives 0.25, and the line is
    // "101|tBTCUSD|SELL|0.25|65000.5|7".
    EXPECT_EQ(rows_of(c.venue, c.rows), c.want);
  }
}

// Checks the limit filter apart from the venues: the named member must be a JSON string equal byte
// for byte to the wanted text. Another case, a trailing blank, a list that holds the word, null
// and a missing member all say no.
TEST(SpotOpenOrderRows, TheLimitTestIsExactTextOfOneMember) {
  struct Case {
    const char* row;
    bool want;
  };
  // The last two rows are an array and a bare string. Neither has members, so the filter must
  // answer false for them rather than assume an object.
  const Case cases[] = {
      {R"({"type":"limit"})", true},     {R"({"type":"Limit"})", false}, {R"({"type":"limit "})", false},
      {R"({"type":["limit"]})", false},  {R"({"kind":"limit"})", false}, {R"({"type":null})", false},
      {R"(["type","limit"])", false},    {R"("limit")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The member name and the wanted text are arguments because venues differ in both: OKX sends
    // ordType "limit", Bybit orderType "Limit".
    EXPECT_EQ(is_limit_order_row(parse(c.row), "type", "limit"), c.want);
  }
}

TEST(SpotOpenOrderRows, TheRecordFormatsItsRemainingQuantity) {
  struct Case {
    double remaining;
    const char* want;
  };
  const Case cases[] = {{0.1000000, "0.1"}, {2.0, "2"}, {0.0000004, "0"}, {-0.5, "-0.5"}, {1234.5678901, "1234.56789"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // The fourth argument is the buy flag. Taking it from the sign covers both sides in one table:
    // -0.5 yields SELL and the other four BUY, even 0.0000004, which is above zero although its
    // text is "0".
    const OpenOrder o = make_spot_open_order(3, "id", "BTCUSDT", c.remaining > 0, 1.5, c.remaining);
    // Compares the whole record, so two swapped fields show. The connection, for one, goes in as
    // the first argument and stands last in the record.
    EXPECT_EQ(o, (OpenOrder{"id", "BTCUSDT", c.remaining > 0 ? "BUY" : "SELL", c.want, 1.5, 3}));
  }
}

// ---- The fetch's own readers ---------------------------------------------------

std::vector<std::string> result_of(std::string_view venue, std::string_view result, const SpotListContext& context) {
  std::vector<OpenOrder> out;
  // Unlike rows_of, this enters through the reader of a whole result, which first finds the list
  // by venue, under "list", "items" or "open" for example, and takes the connection, the asked
  // symbol, the scale and the session from the context.
  read_spot_open_orders_result(venue, parse(result), context, out);
  return describe(out);
}

// A session that knows two pairs. Kraken's orders name a pair by its alternate name, here the
// second field, and the record carries the first: XBTUSD comes out as BTC/USD. A row sent with the
// third field, XXBTZUSD, is not listed, nor is one whose pair is missing here, such as XDGUSD.
SpotSessionPtr kraken_session() {
  SpotSessionPtr s = std::make_shared<SpotSession>();
  set_spot_pairs(*s, {{"BTC/USD", "XBTUSD", "XXBTZUSD", "XXBT", "BTC"}, {"ETH/USD", "ETHUSD", "XETHZUSD", "XETH", "ETH"}});
  return s;
}

// A result with its envelope already removed, plus what the fetch would put into the context. The
// last two members have defaults so that table rows without need of them can stop earlier.
struct ResultCase {
  const char* name;
  const char* venue;
  const char* result;
  std::vector<std::string> want;
  // The symbol the request asked for. CoinW's rows name none, so order 111 gets BTC_USDT from
  // here, and Phemex's p4 gets sETHUSDT the same way. Cases whose rows all carry a symbol, such as
  // Gate's, leave it at the default.
  const char* symbol = "";
  // Divides Phemex's Ev quantities. At 1e5, p1 has 150000 - 50000 = 100000, which is 1; at the
  // default 1e8, p4's 100000000 is 1 as well. Prices do not follow it: p1's priceEp of
  // 2500000000000 is divided by 1e8 and gives 25000.
  double scale = 1e8;
};

// clang-format off
const ResultCase kResultCases[] = {
    {"Gate: groups of orders, limit only, the side exact", "gate_spot",
     R"([{"currency_pair":"BTC_USDT","total":3,"orders":[
           {"id":"g1","currency_pair":"BTC_USDT","type":"limit","side":"buy","price":"30000","amount":"1","left":"0.6"},
           {"id":"g2","currency_pair":"BTC_USDT","type":"market","side":"buy","price":"0","amount":"1","left":"1"},
           {"id":"g3","currency_pair":"BTC_USDT","type":"limit","side":"BUY","price":"31000","amount":"1","left":"1"}]},
         {"currency_pair":"ETH_USDT","orders":[{"id":"g4","currency_pair":"ETH_USDT","type":"limit","side":"sell","price":"2000","left":"2"}]},
         {"currency_pair":"XRP_USDT","orders":null}])",
     {"g1|BTC_USDT|BUY|0.6|30000|7", "g3|BTC_USDT|SELL|1|31000|7", "g4|ETH_USDT|SELL|2|2000|7"}},
    {"LBank: the symbol asked, buy by prefix", "lbank_spot",
     R"({"total":2,"orders":[{"orderId":"l1","symbol":"btc_usdt","type":"buy_maker","price":"25000","origQty":"0.5","executedQty":"0.25"},
                             {"orderId":"l2","symbol":"btc_usdt","type":"sell","price":"26000","origQty":1,"executedQty":0},
                             "broken"]})",
     {"l1|btc_usdt|BUY|0.25|25000|7", "l2|btc_usdt|SELL|1|26000|7"}, "btc_usdt"},
    {"CoinW: type 0 or buy, prize, startingAmount", "coinw_spot",
     R"([{"orderNumber":111,"type":0,"prize":"1.5","startingAmount":"10","success_count":"4"},
         {"orderNumber":"112","type":"buy","prize":"1.6","startingAmount":"1","success_count":"0"},
         {"orderNumber":"113","type":1,"prize":"1.7","startingAmount":"2","success_count":"0"}])",
     {"111|BTC_USDT|BUY|6|1.5|7", "112|BTC_USDT|BUY|1|1.6|7", "113|BTC_USDT|SELL|2|1.7|7"}, "BTC_USDT"},
    {"Phemex: Ep by 1e8, Ev by the symbol's scale, limit rows only", "phemex_spot",
     R"({"rows":[{"orderID":"p1","symbol":"sBTCUSDT","side":"Buy","ordType":"Limit","priceEp":2500000000000,"baseQtyEv":150000,"cumBaseQtyEv":50000},
                 {"orderID":"p2","symbol":"sBTCUSDT","side":"Sell","ordType":"Market","priceEp":1,"baseQtyEv":1,"cumBaseQtyEv":0},
                 {"orderID":"p3","symbol":"sBTCUSDT","side":"sell","ordType":"Limit","priceEp":"2600000000000","baseQtyEv":"100000","cumBaseQtyEv":"0"}]})",
     {"p1|sBTCUSDT|BUY|1|25000|7", "p3|sBTCUSDT|SELL|1|26000|7"}, "sBTCUSDT", 1e5},
    {"Phemex: the result itself as the list, no scale known", "phemex_spot",
     R"([{"orderID":"p4","side":"Buy","ordType":"Limit","priceEp":100000000,"baseQtyEv":100000000,"cumBaseQtyEv":0}])",
     {"p4|sETHUSDT|BUY|1|1|7"}, "sETHUSDT"},
    {"Bitunix: market orders dropped, leftVolume first", "bitunix_spot",
     R"({"data":[{"orderId":"u1","side":2,"orderType":1,"price":"10","volume":"5","dealVolume":"1","leftVolume":"3"},
                 {"orderId":"u2","side":1,"orderType":2,"price":"0","volume":"5","dealVolume":"0"},
                 {"orderId":"u3","side":1,"orderType":1,"price":"11","volume":"5","dealVolume":"1","leftVolume":null},
                 {"orderId":"u4","side":"2","orderType":"1","price":"12","volume":"2","dealVolume":"0"}]})",
     {"u1|BTCUSDT|BUY|3|10|7", "u3|BTCUSDT|SELL|4|11|7", "u4|BTCUSDT|BUY|2|12|7"}, "BTCUSDT"},
    {"Kraken: pairs by their alternate name, limit orders only", "kraken_spot",
     R"({"open":{"OQCLML-BW3P3-BUCMWZ":{"descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit","price":"30010.0"},"vol":"1.25","vol_exec":"0.25"},
                 "OB5VMB-B4U2U-DK2WRW":{"descr":{"pair":"XXBTZUSD","type":"sell","ordertype":"limit","price":"1"},"vol":"1","vol_exec":"0"},
                 "O3-MARKET":{"descr":{"pair":"ETHUSD","type":"sell","ordertype":"market","price":"0"},"vol":"1","vol_exec":"0"},
                 "O4-ETH":{"descr":{"pair":"ETHUSD","type":"Sell","ordertype":"limit","price":"2000.5"},"vol":"3","vol_exec":"0"},
                 "O5-DOGE":{"descr":{"pair":"XDGUSD","type":"buy","ordertype":"limit","price":"0.1"},"vol":"100","vol_exec":"0"}}})",
     {"OQCLML-BW3P3-BUCMWZ|BTC/USD|BUY|1|30010|7", "O4-ETH|ETH/USD|SELL|3|2000.5|7"}},
    {"Bybit: the list member", "bybit_spot",
     R"({"list":[{"orderId":"b1","symbol":"BTCUSDT","side":"Buy","orderType":"Limit","price":"1","qty":"1","cumExecQty":"0"}],"nextPageCursor":""})",
     {"b1|BTCUSDT|BUY|1|1|7"}},
    {"KuCoin: the items member", "kucoin_spot",
     R"({"currentPage":1,"items":[{"id":"k1","symbol":"BTC-USDT","side":"sell","type":"limit","price":"1","size":"1","dealSize":"0"}]})",
     {"k1|BTC-USDT|SELL|1|1|7"}},
    {"Crypto.com: the data member", "cdc_spot",
     R"({"data":[{"order_id":"c1","instrument_name":"BTC_USD","side":"SELL","order_type":"LIMIT","limit_price":"1","quantity":"1","cumulative_quantity":"0"}]})",
     {"c1|BTC_USD|SELL|1|1|7"}},
    {"BingX: the orders member", "bingx_spot",
     R"({"orders":[{"orderId":9,"symbol":"BTC-USDT","side":"BUY","type":"LIMIT","price":"1","origQty":"1","executedQty":"0"}]})",
     {"9|BTC-USDT|BUY|1|1|7"}},
    {"results of another shape list nothing", "gate_spot", R"({"orders":[]})", {}},
    {"", "kraken_spot", R"({"open":[]})", {}},
    {"", "bitunix_spot", R"({"data":{"u1":{}}})", {}},
    {"", "bybit_spot", R"([])", {}},
};
// clang-format on

TEST(SpotOpenOrderRows, TheFetchsOwnReadersPickTheirRows) {
  // One session serves the whole loop. It has to outlive it, because the context is given the
  // plain pointer from get() and no share of the ownership.
  SpotSessionPtr kraken = kraken_session();
  for (const ResultCase& c : kResultCases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.venue, c.name));
    // Built anew for each case, so that a symbol or scale of the previous venue cannot carry over.
    SpotListContext context;
    context.connection = kConnection;
    context.symbol = c.symbol;
    context.qty_scale = c.scale;
    context.session = kraken.get();
    // The order counts for Kraken too, whose rows are members of an object: as text "O4-ETH" sorts
    // before "OQCLML-BW3P3-BUCMWZ", but the reply has them the other way round and the reply's
    // order must win.
    EXPECT_EQ(result_of(c.venue, c.result, context), c.want);
  }
}

TEST(SpotOpenOrderRows, KrakenWithoutItsPairListListsNothing) {
  SpotListContext context;
  context.connection = kConnection;
  // The row is sound but for the pair lookup: a limit order with an id, a price and a size, where
  // the absent vol_exec counts as nothing filled. An empty result can therefore be put down to the
  // missing pair list.
  const char* result = R"({"open":{"O1":{"descr":{"pair":"XBTUSD","type":"buy","ordertype":"limit","price":"1"},"vol":"1"}}})";
  // The context has been given no session at this point, so the reader has to allow for that
  // before it looks up a pair.
  EXPECT_TRUE(result_of("kraken_spot", result, context).empty()) << "no session";
  // Kept in a named variable because the context stores the raw address; a temporary would be
  // destroyed before the next call reads it.
  SpotSessionPtr empty = std::make_shared<SpotSession>();
  context.session = empty.get();
  EXPECT_TRUE(result_of("kraken_spot", result, context).empty()) << "the connection check filled no pairs";
}

TEST(SpotOpenOrderRows, HyperliquidRowsOfCoinsItKnows) {
  // Maps the coin of a row to the symbol a record shows. A row may name its pair by index, "@107",
  // or by name, "PURR/USDC", so a pair must be entered under the coin its rows use.
  const std::unordered_map<std::string, std::string> names = {{"@107", "HYPE/USDC"}, {"PURR/USDC", "PURR/USDC"}};
  struct Case {
    const char* row;
    // The expected line, or nullopt for a row that is not listed. "BTC" has good figures but no
    // key in the map, so it gives nothing.
    std::optional<std::string> want;
  };
  // The side test is exact: "B" is a buy, while "A" and a lower-case "b" both come out as SELL.
  // The oid may be a number or a text, and the size "3.10" is printed as 3.1.
  const Case cases[] = {
      {R"({"coin":"@107","side":"B","limitPx":"21.5","sz":"3.10","oid":91490942,"timestamp":1,"origSz":"4"})",
       "91490942|HYPE/USDC|BUY|3.1|21.5|7"},
      {R"({"coin":"PURR/USDC","side":"A","limitPx":"0.2","sz":"100","oid":"5"})", "5|PURR/USDC|SELL|100|0.2|7"},
      {R"({"coin":"PURR/USDC","side":"b","limitPx":"0.2","sz":"1","oid":"6"})", "6|PURR/USDC|SELL|1|0.2|7"},
      {R"({"coin":"BTC","side":"B","limitPx":"60000","sz":"1","oid":7})", std::nullopt},
      {R"({"side":"B","limitPx":"1","sz":"1","oid":8})", std::nullopt},
      {R"(["@107","B"])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    std::optional<OpenOrder> got = read_hl_open_order(names, kConnection, parse(c.row));
    // Checked before either optional is opened. ASSERT leaves the test when just one of the two
    // has a value, so *c.want below is not read from an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(describe({*got}).front(), *c.want);
    }
  }
}

// Every one-node damage of every fixture: each reader takes it without a
// crash and never gives more records than its reply has rows.
TEST(SpotOpenOrderRows, DamagedRowsReadWithoutACrash) {
  SpotSessionPtr kraken = kraken_session();
  const std::unordered_map<std::string, std::string> names = {{"@107", "HYPE/USDC"}};
  // Counts the damaged documents of all three parts, for the floor at the end of the test.
  std::size_t tried = 0;
  for (const RowCase& c : kRowCases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.venue, c.name));
    // An ASSERT inside this lambda returns from the lambda and not from the test, so the fixture's
    // remaining damages still run after a failure. The lambda has to return void for that.
    instrument_cases::for_each_mutation(parse(c.rows), [&](const json::value& damaged) {
      std::vector<OpenOrder> out;
      read_spot_open_order_rows(c.venue, damaged, kConnection, out);
      ++tried;
      // A damage may replace the root itself; once it is no array, not one record is allowed.
      // Otherwise a row gives one record at most, so the number of rows is the ceiling.
      ASSERT_LE(out.size(), damaged.is_array() ? damaged.get_array().size() : 0u);
      for (const OpenOrder& o : out) ASSERT_TRUE(o.side == "BUY" || o.side == "SELL");
    });
  }
  for (const ResultCase& c : kResultCases) {
    SCOPED_TRACE(fmt::format("{}: {}", c.venue, c.name));
    instrument_cases::for_each_mutation(parse(c.result), [&](const json::value& damaged) {
      SpotListContext context;
      context.connection = kConnection;
      context.symbol = c.symbol;
      context.qty_scale = c.scale;
      context.session = kraken.get();
      std::vector<OpenOrder> out;
      read_spot_open_orders_result(c.venue, damaged, context, out);
      ++tried;
      // The rows lie inside nested members here, so the size of the root says nothing. 16 is a
      // flat ceiling well above the five rows of the largest fixture, Kraken's.
      ASSERT_LE(out.size(), 16u);
    });
  }
  // Hyperliquid's reader takes one row and not a list, so this part damages a one-row reply and
  // walks what is left of it by hand.
  instrument_cases::for_each_mutation(
      parse(R"([{"coin":"@107","side":"B","limitPx":"21.5","sz":"3.10","oid":91490942}])"),
      [&](const json::value& damaged) {
        // if_array gives a null pointer when the root is no longer an array. There is no row to
        // read then, but the damage is still counted below.
        if (const json::array* rows = damaged.if_array()) {
          for (const json::value& row : *rows) (void)read_hl_open_order(names, kConnection, row);
        }
        ++tried;
      });
  // Without this floor the test would pass with nothing checked if for_each_mutation stopped
  // calling back.
  EXPECT_GT(tried, 1000u);
}

}  // namespace

namespace {

std::string terminal_log_text() {
  const std::optional<std::filesystem::path> dir = settings_dir();
  if (!dir) return "";
  // Binary mode keeps the bytes as written, so a length taken before a read is a valid offset into
  // the text taken after it. A file that cannot be opened yields no characters and raises no
  // error.
  std::ifstream in(*dir / "terminal.log", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows the venue could not have rested are dropped with one line naming
// the venue, not one per row; a read without such rows writes nothing.
TEST(SpotOpenOrderRows, DroppedRowsLeaveOneLineNamingTheVenue) {
  // Without a settings directory there is no log to read, and the failure would look like a
  // missing message further down; the test stops here instead.
  ASSERT_TRUE(settings_dir());
  // The message depends on the language setting, and the text searched for below is the English
  // one.
  spot_test::LanguageScope english(true);
  // The log may already hold lines of earlier tests, so its length now marks where this test's own
  // lines begin.
  const std::size_t before = terminal_log_text().size();
  std::vector<OpenOrder> out;
  // Three of the four rows cannot be used: a price of nan, a row without an id, and a size of
  // 1e400, which overflows a double. The call must still return true, as dropped rows do not make
  // the read a failure.
  EXPECT_TRUE(read_spot_open_order_rows(
      "okx_spot",
      parse(R"([{"ordId":"1","instId":"A-B","side":"buy","ordType":"limit","px":"nan","sz":"1","accFillSz":"0"},
                {"ordId":"","instId":"A-B","side":"buy","ordType":"limit","px":"1","sz":"1","accFillSz":"0"},
                {"ordId":"3","instId":"A-B","side":"buy","ordType":"limit","px":"1","sz":"1e400","accFillSz":"0"},
                {"ordId":"4","instId":"A-B","side":"buy","ordType":"limit","px":"1","sz":"1","accFillSz":"0"}])"),
      kConnection, out));
  // ASSERT, because the next line indexes the first element.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, "4");
  // This row has no accFillSz, which counts as nothing filled and not as a missing figure. Nothing
  // is dropped, so the log must not grow.
  EXPECT_TRUE(read_spot_open_order_rows(
      "okx_spot", parse(R"([{"ordId":"5","instId":"A-B","side":"buy","ordType":"limit","px":"1","sz":"1"}])"),
      kConnection, out));
  // What was written since the mark, by both reads. The log must not have been cut in between:
  // substr throws when the offset lies past the end.
  const std::string log = terminal_log_text().substr(before);
  EXPECT_NE(log.find("OKX Spot: order rows without an id, price or size skipped: 3"), std::string::npos) << log;
  // One newline for the two reads together shows that the three dropped rows share a line and that
  // the second read added none.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
