// The spot limit order against the loopback mock venue: every spot venue
// id's request on the wire and the answer it reads, the Binance-family
// status rule and its 2xx refusals, Bitget's market question and its cache,
// the texts refused before anything is signed, client ids that never repeat,
// damaged replies, and replies that echo the request.
#include "spot/order_frame.h"
#include "spot/spot_orders.h"
#include "spot/spot_session.h"

#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "spot/spot_support.h"
#include "trade/placement_support.h"
#include "trade/session/session.h"
#include "venues/instrument_cases.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using placement_test::kBase64Secret;
using spot_test::json_reply;
using spot_test::kHlKey;
using spot_test::kKey;
using spot_test::kPass;
using spot_test::kSecret;
using spot_test::LanguageScope;
using spot_test::SpotHosts;

// A spot session of the id with the Kraken and Hyperliquid pairs connecting
// would load.
SpotSessionPtr spot_session(std::string_view venue_id) {
  // The pairs give the symbols of the rows their wire names: XBT/USDT goes to Kraken as
  // pair=XBTUSDT, and PURR/USDC goes to Hyperliquid as asset 10000 with a size of 0 decimals.
  // Other venues' sessions get the same pairs, so the tests need no case per venue. A null session
  // is passed on for the caller to check.
  SpotSessionPtr spot = spot_test::spot_session(venue_id);
  if (!spot) return nullptr;
  set_spot_pairs(*spot, {SpotPair{"XBT/USDT", "XBTUSDT", "XXBTZUSDT", "XXBT", "BTC"}});
  set_hl_spot_pairs(*spot, {{"PURR/USDC", HlSpotPair{"PURR/USDC", 10000, 0}}});
  return spot;
}

// Blocks the test thread until the order coroutine has finished, so by the time it returns the
// mock has recorded the requests the order made and they can be counted.
Result<SpotOrderResult> place(Runtime& rt, SpotSessionPtr spot, std::string symbol, bool is_buy, std::string price,
                              std::string quantity) {
  return block_on(rt, place_spot_limit_order(std::move(spot), std::move(symbol), is_buy, std::move(price),
                                             std::move(quantity)));
}

std::string describe(const Result<SpotOrderResult>& r) {
  if (!r) return "error: " + r.error();
  return fmt::format("{}|{}", r->order_id.value_or("<none>"), r->status);
}

// The wire with what changes between runs masked: the signature values and
// the ids made from the clock.
std::string masked(std::string text) {
  // The name must stand at the start or right after an & and be followed by =, so
  // signature_method=HmacSHA256 and SignatureMethod=HmacSHA256 stay readable and are still
  // compared. $1 puts the separator and the name back, and only the value becomes *. Hyperliquid's
  // signature is a JSON object that none of these patterns match, so it is compared in full.
  static const std::regex kSignature(R"(((?:^|&)(?:signature|Signature|sign)=)[^&]*)");
  static const std::regex kTimeId(R"(vtn[0-9]+)");
  static const std::regex kKucoinId(R"("clientOid":"[0-9]+")");
  static const std::regex kCdcSig(R"("sig":"[0-9a-f]+")");
  text = std::regex_replace(text, kSignature, "$1*");
  text = std::regex_replace(text, kCdcSig, R"("sig":"*")");
  text = std::regex_replace(text, kTimeId, "vtn{ms}");
  return std::regex_replace(text, kKucoinId, R"("clientOid":"{ms}")");
}

// One expected request. The query and the body are written as masked() leaves them, with * for a
// signature and {ms} for an id made from the clock.
struct Sent {
  const char* method;
  const char* path;
  const char* query;
  const char* body;
};

// One canned reply of the mock. The body is an owned string because ReadsVenueAnswers puts another
// text into its copy.
struct Scripted {
  const char* method;
  const char* path;
  std::string body;
};

// One venue's order with its whole conversation. The last entry of replies must be the answer to
// the order itself, with any preparatory answer before it: other tests replace or damage
// replies.back() and rely on the earlier ones staying good. The entries of sent stand in the order
// the requests leave.
struct OrderRow {
  const char* venue;
  const char* symbol;
  bool is_buy;
  const char* price;
  const char* quantity;
  std::vector<Scripted> replies;
  std::vector<Sent> sent;
  const char* result;  // describe() of the result
};

// HTX signs in the query: the key's id, the method and the stopped clock.
const char* const kHtxQuery =
    "AccessKeyId=vk-3f9a1c2e7b&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2023-11-14T22%3A13%3A20&"
    "Signature=*";

// The shared table of good conversations, built anew on each call, so a test may change what it
// gets. Some values are derived from the arguments: Phemex's baseQtyEv is 2.5 x 1e6 = 2500000,
// Bitfinex marks a sell by the sign and gets -0.5 for 0.5, and Bithumb's BTC_KRW goes out as
// KRW-BTC.
std::vector<OrderRow> order_rows() {
  return {
      {"binance_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"POST", "/api/v3/order", R"({"orderId":28457,"status":"NEW"})"}},
       {{"POST", "/api/v3/order",
         "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=65000.5&quantity=0.001&timestamp=1700000000000&"
         "recvWindow=5000&signature=*",
         ""}},
       "28457|NEW"},
      {"binance_margin", "BTCUSDT", false, "65000.5", "0.001",
       {{"POST", "/sapi/v1/margin/order", R"({"orderId":28458,"status":"PARTIALLY_FILLED"})"}},
       {{"POST", "/sapi/v1/margin/order",
         "symbol=BTCUSDT&side=SELL&type=LIMIT&timeInForce=GTC&price=65000.5&quantity=0.001&sideEffectType=AUTO_"
         "BORROW_REPAY&timestamp=1700000000000&recvWindow=5000&signature=*",
         ""}},
       "28458|PARTIALLY_FILLED"},
      {"aster_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"POST", "/api/v1/order", R"({"orderId":7,"status":"FILLED"})"}},
       {{"POST", "/api/v1/order",
         "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=65000.5&quantity=0.001&timestamp=1700000000000&"
         "recvWindow=5000&signature=*",
         ""}},
       "<none>|FILLED"},
      {"mexc_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"POST", "/api/v3/order", R"({"symbol":"BTCUSDT","orderId":"C02__4431","orderListId":-1})"}},
       {{"POST", "/api/v3/order",
         "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=65000.5&quantity=0.001&timestamp=1700000000000&"
         "recvWindow=5000&signature=*",
         ""}},
       "C02__4431|NEW"},
      {"ourbit_spot", "BTCUSDT", false, "65000.5", "0.001",
       {{"POST", "/api/v3/order", R"({"orderId":"9","status":""})"}},
       {{"POST", "/api/v3/order",
         "symbol=BTCUSDT&side=SELL&type=LIMIT&timeInForce=GTC&price=65000.5&quantity=0.001&timestamp=1700000000000&"
         "recvWindow=5000&signature=*",
         ""}},
       "9|NEW"},
      {"bybit_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"POST", "/v5/order/create", R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1321003749386327552"}})"}},
       {{"POST", "/v5/order/create", "",
         R"({"category":"spot","symbol":"BTCUSDT","side":"Buy","orderType":"Limit","qty":"0.001","price":"65000.5","timeInForce":"GTC"})"}},
       "1321003749386327552|NEW"},
      {"okx_spot", "BTC-USDT", false, "65000.5", "0.001",
       {{"POST", "/api/v5/trade/order",
         R"({"code":"0","msg":"","data":[{"clOrdId":"","ordId":"312269865356374016","sCode":"0","sMsg":""}]})"}},
       {{"POST", "/api/v5/trade/order", "",
         R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"limit","px":"65000.5","sz":"0.001"})"}},
       "312269865356374016|NEW"},
      {"cdc_spot", "BTC_USDT", true, "65000.5", "0.001",
       {{"POST", "/exchange/v1/private/create-order",
         R"({"id":1,"method":"private/create-order","code":0,"result":{"order_id":"2015106383706015873"}})"}},
       {{"POST", "/exchange/v1/private/create-order", "",
         R"({"api_key":"vk-3f9a1c2e7b","id":1,"method":"private/create-order","nonce":1700000000000,"params":{"instrument_name":"BTC_USDT","price":"65000.5","quantity":"0.001","side":"BUY","time_in_force":"GOOD_TILL_CANCEL","type":"LIMIT"},"sig":"*"})"}},
       "2015106383706015873|NEW"},
      {"htx_spot", "btcusdt", true, "65000.5", "0.001",
       {{"GET", "/v1/account/accounts",
         R"({"status":"ok","data":[{"id":100001,"type":"margin"},{"id":100009,"type":"spot","state":"working"}]})"},
        {"POST", "/v1/order/orders/place", R"({"status":"ok","data":"356501383558845"})"}},
       {{"GET", "/v1/account/accounts", kHtxQuery, ""},
        {"POST", "/v1/order/orders/place", kHtxQuery,
         R"({"account-id":"100009","symbol":"btcusdt","type":"buy-limit","amount":"0.001","price":"65000.5"})"}},
       "356501383558845|NEW"},
      {"gate_spot", "BTC_USDT", false, "65000.5", "0.001",
       {{"POST", "/api/v4/spot/orders", R"({"id":"12332324","text":"t-123456","status":"open"})"}},
       {{"POST", "/api/v4/spot/orders", "",
         R"({"currency_pair":"BTC_USDT","type":"limit","side":"sell","amount":"0.001","price":"65000.5","time_in_force":"gtc"})"}},
       "12332324|NEW"},
      {"weex_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"POST", "/api/v3/order", R"({"orderId":"596471064624628269","clientOrderId":"x"})"}},
       {{"POST", "/api/v3/order", "",
         R"({"symbol":"BTCUSDT","side":"BUY","type":"LIMIT","timeInForce":"GTC","quantity":"0.001","price":"65000.5"})"}},
       "596471064624628269|NEW"},
      {"upbit_krw", "KRW-BTC", false, "95000000", "0.001",
       {{"POST", "/v1/orders", R"({"uuid":"cdd92199-2897-4e14-9448-f923320408ad","side":"ask"})"}},
       {{"POST", "/v1/orders", "",
         R"({"market":"KRW-BTC","side":"ask","volume":"0.001","price":"95000000","ord_type":"limit"})"}},
       "cdd92199-2897-4e14-9448-f923320408ad|NEW"},
      {"bithumb_krw", "BTC_KRW", true, "95000000", "0.001",
       {{"POST", "/v1/orders", R"({"uuid":"C0101000000001799653","side":"bid"})"}},
       {{"POST", "/v1/orders", "",
         R"({"market":"KRW-BTC","side":"bid","volume":"0.001","price":"95000000","ord_type":"limit"})"}},
       "C0101000000001799653|NEW"},
      {"lbank_spot", "btc_usdt", false, "65000.5", "0.001",
       {{"POST", "/v2/supplement/create_order.do",
         R"({"result":true,"data":{"order_id":"24f7ce27-af1d-4dca-a8c1-ef1cbeec1b23"},"error_code":0})"}},
       {{"POST", "/v2/supplement/create_order.do", "",
         "amount=0.001&api_key=vk-3f9a1c2e7b&echostr=0000018bcfe568009e3779b97f4a7c15&price=65000.5&signature_"
         "method=HmacSHA256&symbol=btc_usdt&timestamp=1700000000000&type=sell&sign=*"}},
       "24f7ce27-af1d-4dca-a8c1-ef1cbeec1b23|NEW"},
      {"coinw_spot", "BTC_USDT", true, "65000.5", "0.001",
       {{"POST", "/api/v1/private", R"({"code":"200","data":{"orderNumber":"1001"},"msg":"SUCCESS"})"}},
       {{"POST", "/api/v1/private",
         "command=doTrade&amount=0.001&api_key=vk-3f9a1c2e7b&isMarket=false&out_trade_no=vtn{ms}&rate=65000.5&"
         "symbol=BTC_USDT&type=0&sign=*",
         ""}},
       "1001|NEW"},
      {"kraken_spot", "XBT/USDT", true, "65000.5", "0.001",
       {{"POST", "/0/private/AddOrder",
         R"({"error":[],"result":{"descr":{"order":"buy 0.001 XBTUSDT @ limit 65000.5"},"txid":["OUF4EM-FRGI2-MQMWZD"]}})"}},
       {{"POST", "/0/private/AddOrder", "",
         "nonce=1700000000000&ordertype=limit&type=buy&volume=0.001&price=65000.5&pair=XBTUSDT"}},
       "OUF4EM-FRGI2-MQMWZD|NEW"},
      // "abc" is no price: Phemex gets 0, never the text.
      {"phemex_spot", "sSOLUSDT", false, "abc", "2.5",
       {{"POST", "/spot/orders", R"({"code":0,"msg":"","data":{"orderID":"d1d09454-cabc-4a23-89a7-59d43363f16d"}})"}},
       {{"POST", "/spot/orders", "",
         R"({"symbol":"sSOLUSDT","clOrdID":"vtn{ms}","side":"Sell","qtyType":"ByBase","baseQtyEv":2500000,"priceEp":0,"ordType":"Limit","timeInForce":"GoodTillCancel"})"}},
       "d1d09454-cabc-4a23-89a7-59d43363f16d|NEW"},
      {"kucoin_spot", "BTC-USDT", true, "65000.5", "0.001",
       {{"POST", "/api/v1/orders", R"({"code":"200000","data":{"orderId":"5bd6e9286d99522a52e458de"}})"}},
       {{"POST", "/api/v1/orders", "",
         R"({"clientOid":"{ms}","side":"buy","symbol":"BTC-USDT","type":"limit","price":"65000.5","size":"0.001"})"}},
       "5bd6e9286d99522a52e458de|NEW"},
      {"bitget_spot", "BTCUSDT", true, "65000.5", "0.001",
       {{"GET", "/api/v3/market/instruments", R"({"code":"00000","data":[{"symbol":"BTCUSDT","isReality":"no"}]})"},
        {"POST", "/api/v2/spot/trade/place-order", R"({"code":"00000","msg":"success","data":{"orderId":"1001"}})"}},
       {{"GET", "/api/v3/market/instruments", "category=SPOT&symbol=BTCUSDT", ""},
        {"POST", "/api/v2/spot/trade/place-order", "",
         R"({"force":"gtc","orderType":"limit","price":"65000.5","side":"buy","size":"0.001","symbol":"BTCUSDT"})"}},
       "1001|NEW"},
      {"bitunix_spot", "BTCUSDT", false, "65000.5", "0.001",
       {{"POST", "/api/spot/v1/order/place_order", R"({"code":0,"data":{"orderId":"2047","placeCode":0}})"}},
       {{"POST", "/api/spot/v1/order/place_order", "",
         R"({"symbol":"BTCUSDT","side":1,"type":1,"volume":"0.001","price":"65000.5"})"}},
       "2047|NEW"},
      {"whitebit_spot", "BTC_USDT", true, "65000.5", "0.001",
       {{"POST", "/api/v4/order/new", R"({"orderId":4180284841,"market":"BTC_USDT"})"}},
       {{"POST", "/api/v4/order/new", "",
         R"({"amount":"0.001","market":"BTC_USDT","nonce":1700000000000,"price":"65000.5","request":"/api/v4/order/new","side":"buy"})"}},
       "4180284841|NEW"},
      {"bitfinex_spot", "tBTCUST", false, "65000.5", "0.5",
       {{"POST", "/v2/auth/w/order/submit",
         R"([1700000000000,"on-req",null,null,[[120372771542,null,1700000000000,"tBTCUST"]],null,"SUCCESS","Submitting 1 orders."])"}},
       {{"POST", "/v2/auth/w/order/submit", "",
         R"({"type":"EXCHANGE LIMIT","symbol":"tBTCUST","amount":"-0.5","price":"65000.5"})"}},
       "120372771542|NEW"},
      {"xt_spot", "btc_usdt", true, "65000.5", "0.001",
       {{"POST", "/v4/order", R"({"rc":0,"mc":"SUCCESS","ma":[],"result":{"orderId":"6216559590087220004"}})"}},
       {{"POST", "/v4/order", "",
         R"({"symbol":"btc_usdt","side":"BUY","type":"LIMIT","timeInForce":"GTC","bizType":"SPOT","price":"65000.5","quantity":"0.001"})"}},
       "6216559590087220004|NEW"},
      {"hl_spot", "PURR/USDC", true, "0.2", "100",
       {{"POST", "/exchange",
         R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":77738308}}]}}})"}},
       {{"POST", "/exchange", "",
         R"({"action":{"grouping":"na","orders":[{"a":10000,"b":true,"p":"0.2","r":false,"s":"100","t":{"limit":{"tif":"Gtc"}}}],"type":"order"},"nonce":1700000000000,"signature":{"r":"0x37912600cd0de496e48938748594ec87dcd8ab33f66fe7ad4d67eeaf98be6b71","s":"0x0ee08ec2c08c5625c6786851df8809a8f5527027088d22af2f8e7795f1c7941b","v":27},"vaultAddress":null})"}},
       "77738308|NEW"},
      {"bingx_spot", "BTC-USDT", false, "65000.5", "0.001",
       {{"POST", "/openApi/spot/v1/trade/order", R"({"code":0,"msg":"","data":{"orderId":1470120269406785536}})"}},
       {{"POST", "/openApi/spot/v1/trade/order",
         "symbol=BTC-USDT&side=SELL&type=LIMIT&quantity=0.001&price=65000.5&timeInForce=GTC&timestamp=1700000000000&"
         "signature=*",
         ""}},
       "1470120269406785536|NEW"},
  };
}

// HTX and Bitget have two entries on different paths, so registering one does not disturb the
// other.
void script(mock::MockVenue& venue, const std::vector<Scripted>& replies) {
  for (const Scripted& s : replies) venue.on(s.method, s.path, json_reply(s.body));
}

TEST(SpotLimitOrder, SendsEachVenuesOrder) {
  // The scale behind the Phemex row's size: 2.5 x 1e6 gives the 2500000 expected in its body.
  set_symbol_table_value("sSOLUSDT", 1e6);
  Runtime rt(2);
  std::set<std::string> covered;
  // The loop keeps the returned vector alive until it ends, so row and the C strings and vectors
  // in it can be used throughout the body.
  for (const OrderRow& row : order_rows()) {
    SCOPED_TRACE(row.venue);
    covered.insert(row.venue);
    // A mock per row keeps the recorded requests of one venue out of the count and the indexes of
    // the next.
    SpotHosts hosts;
    script(hosts.venue, row.replies);
    SpotSessionPtr spot = spot_session(row.venue);
    ASSERT_TRUE(spot);
    Result<SpotOrderResult> r = place(rt, spot, row.symbol, row.is_buy, row.price, row.quantity);
    EXPECT_EQ(describe(r), row.result);
    const std::vector<mock::Request> seen = hosts.venue.requests();
    // Must stop the test on a mismatch: the loop below indexes row.sent with positions of seen,
    // and an extra request would read past its end.
    ASSERT_EQ(seen.size(), row.sent.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i].method, row.sent[i].method);
      EXPECT_EQ(seen[i].path, row.sent[i].path);
      // Only the recorded side is masked, since the table already holds the masked form. An
      // unmasked difference, such as a parameter in another place, still fails.
      EXPECT_EQ(masked(seen[i].query), row.sent[i].query);
      EXPECT_EQ(masked(seen[i].body), row.sent[i].body);
    }
    // The symbol is watched from the click on: its holdings and fills are read.
    EXPECT_THAT(watched_spot_symbols(*spot), ::testing::Contains(std::string(row.symbol)));
  }
  // Every spot id of the venue table has its row.
  for (const VenueInfo& v : venue_table())
    if (v.kind == 'S' && v.tradable) {
      // Makes the table follow the venue list: a tradable venue of kind 'S' added there without a
      // row in order_rows fails here by its id.
      EXPECT_TRUE(covered.count(std::string(v.id))) << v.id;
    }
}

// Returns a reference into rows, so the vector must outlive its use and must not be empty. A venue
// without a row marks the test as failed and yields the first row, which lets the caller run on
// without a null check.
const OrderRow& row_of(const std::vector<OrderRow>& rows, std::string_view venue) {
  for (const OrderRow& r : rows)
    if (venue == r.venue) return r;
  ADD_FAILURE() << "no row for " << venue;
  return rows.front();
}

// The venue's own order row, its last reply replaced.
struct AnswerRow {
  // Shown by SCOPED_TRACE when the row fails; it also states the rule the row stands for.
  const char* name;
  const char* venue;
  std::string reply;
  const char* result;
};

TEST(SpotLimitOrder, ReadsVenueAnswers) {
  // Kept in a named vector because row_of hands out references into it for the length of the loop.
  const std::vector<OrderRow> rows = order_rows();
  const AnswerRow answers[] = {
      {"filled at once: no id to cancel", "binance_spot", R"({"orderId":1,"status":"FILLED"})", "<none>|FILLED"},
      {"no status reads as NEW", "binance_spot", R"({"orderId":2})", "2|NEW"},
      {"an empty id is none", "binance_spot", R"({"orderId":"","status":"NEW"})", "<none>|NEW"},
      {"a 2xx refusal", "binance_spot",
       R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})",
       "error: -2010: Account has insufficient balance for requested action."},
      {"a 2xx refusal on MEXC", "mexc_spot", R"({"code":30004,"msg":"Insufficient position"})",
       "error: 30004: Insufficient position"},
      {"code 200 beside no id is no refusal", "mexc_spot", R"({"code":200,"msg":"ok"})", "<none>|NEW"},
      {"code 0 is no refusal", "binance_spot", R"({"code":0,"msg":""})", "<none>|NEW"},
      {"a code text is no refusal", "binance_spot", R"({"code":"-2010","msg":"x"})", "<none>|NEW"},
      {"an id beside a code is an order", "binance_spot", R"({"code":-1,"orderId":3,"status":"NEW"})", "3|NEW"},
      {"an array", "binance_spot", R"([])", "<none>|NEW"},
      {"Bybit ids are strings", "bybit_spot", R"({"retCode":0,"retMsg":"OK","result":{"orderId":17}})",
       "<none>|NEW"},
      {"refused by placeCode", "bitunix_spot",
       R"({"code":0,"data":{"orderId":"2048","placeCode":20003,"placeMsg":"Insufficient balance"}})",
       "error: 20003: Insufficient balance"},
      {"placeCode as a text", "bitunix_spot", R"({"code":0,"data":{"placeCode":"20004","placeMsg":"Too small"}})",
       "error: 20004: Too small"},
      {"placeCode 0 as a text", "bitunix_spot", R"({"code":0,"data":{"orderId":"2049","placeCode":"0"}})",
       "2049|NEW"},
      {"an ERROR notification", "bitfinex_spot",
       R"([1700000000000,"on-req",null,null,null,null,"ERROR","Invalid order: not enough exchange balance"])",
       "error: Invalid order: not enough exchange balance"},
      {"a reply without the id member", "gate_spot", R"({"text":"t-1"})", "<none>|NEW"},
      {"OKX without rows", "okx_spot", R"({"code":"0","msg":"","data":[]})", "<none>|NEW"},
      {"Kraken without txid", "kraken_spot", R"({"error":[],"result":{"txid":[]}})", "<none>|NEW"},
      {"HTX id as a number", "htx_spot", R"({"status":"ok","data":356501383558846})", "356501383558846|NEW"},
      {"Hyperliquid filled at once", "hl_spot",
       R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":{"totalSz":"100","avgPx":"0.2","oid":1}}]}}})",
       "<none>|NEW"},
      {"Hyperliquid refusal", "hl_spot",
       R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"error":"Insufficient spot balance asset=10000"}]}}})",
       "error: Insufficient spot balance asset=10000"},
  };
  Runtime rt(2);
  for (const AnswerRow& a : answers) {
    SCOPED_TRACE(a.name);
    const OrderRow& row = row_of(rows, a.venue);
    SpotHosts hosts;
    // A copy, so the shared row keeps its good replies for the next answer about the same venue.
    std::vector<Scripted> replies = row.replies;
    // Only the answer to the order changes. HTX's account list and Bitget's market reply stay
    // good, otherwise the order would not be sent and its answer would not be read.
    replies.back().body = a.reply;
    script(hosts.venue, replies);
    Result<SpotOrderResult> r = place(rt, spot_session(row.venue), row.symbol, row.is_buy, row.price, row.quantity);
    EXPECT_EQ(describe(r), a.result);
  }
}

TEST(SpotLimitOrder, AnUnknownVenueIdIsSentTheBingxWay) {
  Runtime rt(2);
  SpotHosts hosts;
  hosts.venue.on("POST", "/openApi/spot/v1/trade/order", json_reply(R"({"code":"0","data":[{"ordId":"5"}]})"));
  // An OKX session under an id no spot branch knows: the BingX order, signed
  // by the session's own rule.
  SpotSessionPtr spot = new_spot_session(SpotVenueBackend{spot_test::spot_venue_session("okx_swap"), "okx_swap"});
  Result<SpotOrderResult> r = place(rt, spot, "BTC-USDT", true, "1.5", "2");
  EXPECT_EQ(describe(r), "<none>|NEW");
  const std::vector<mock::Request> seen = hosts.venue.requests();
  // Checked before seen[0] is touched, since indexing an empty vector is undefined.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/openApi/spot/v1/trade/order");
  // The parameters match the BingX row up to timeInForce, but no timestamp or signature follows,
  // because those come with BingX's signing and this session signs by another rule. The query is
  // compared unmasked for that reason.
  EXPECT_EQ(seen[0].query, "symbol=BTC-USDT&side=BUY&type=LIMIT&quantity=2&price=1.5&timeInForce=GTC");
}

// An order that must fail before a request leaves. The side is not a column: every row is placed
// as a buy, which is what gives the negative Bitfinex amount its meaning.
struct RefusedRow {
  const char* venue;
  const char* symbol;
  const char* price;
  const char* quantity;
  const char* error;
};

TEST(SpotLimitOrder, RefusesTextsThatWouldChangeTheRequest) {
  // The first group holds characters that would end a field or start another one in a query, such
  // as & = ? # and %, and forms like "1e5", "95,000" or an empty price. Every venue gets the same
  // check, also those that send JSON. The last group passes that check and fails on the size: with
  // 0 decimals Hyperliquid's 0.4 becomes 0, and "abc" on the same venue is reported as a zero
  // size, not as an invalid value. The Russian texts rely on the language in force when no
  // LanguageScope is set.
  const RefusedRow refused[] = {
      {"binance_spot", "BTCUSDT&side=SELL", "1", "1", "символ: недопустимое значение"},
      {"binance_spot", "BTCUSDT", "65000&quantity=9", "1", "цена: недопустимое значение"},
      {"binance_margin", "BTCUSDT", "1", "1&type=MARKET", "количество: недопустимое значение"},
      {"bybit_spot", "BTC USDT", "1", "1", "символ: недопустимое значение"},
      {"okx_spot", "BTC-USDT", "1", "0.001 ", "количество: недопустимое значение"},
      {"lbank_spot", "btc_usdt#", "1", "1", "символ: недопустимое значение"},
      {"coinw_spot", "BTC_USDT", "1e5", "1", "цена: недопустимое значение"},
      {"bingx_spot", "BTC-USDT?x=1", "1", "1", "символ: недопустимое значение"},
      {"kraken_spot", "XBT/USDT", "1", "1&pair=XBTEUR", "количество: недопустимое значение"},
      {"htx_spot", "btc%26usdt", "1", "1", "символ: недопустимое значение"},
      {"bitget_spot", "BTC=USDT", "1", "1", "символ: недопустимое значение"},
      {"gate_spot", "BTC_USDT\n", "1", "1", "символ: недопустимое значение"},
      {"whitebit_spot", "BTC_USDT", "", "1", "цена: недопустимое значение"},
      {"phemex_spot", "sBTC USDT", "1", "1", "символ: недопустимое значение"},
      {"upbit_krw", "KRW-BTC", "95,000", "1", "цена: недопустимое значение"},
      // Bitfinex would read a signed buy amount as a sell.
      {"bitfinex_spot", "tBTCUST", "65000", "-0.5", "количество: недопустимое значение"},
      {"gate_spot", "BTC_USDT", "-65000", "1", "цена: недопустимое значение"},
      // A size of 0, as written or after the venue's own rounding, is no
      // order: the venue refuses it or takes a size nobody asked for.
      {"okx_spot", "BTC-USDT", "65000", "0.000", "количество 0 после округления биржи"},
      {"kucoin_spot", "BTC-USDT", "65000", "0", "количество 0 после округления биржи"},
      {"binance_spot", "BTCUSDT", "65000", "0.00000000", "количество 0 после округления биржи"},
      {"bybit_spot", "BTCUSDT", "65000", "0", "количество 0 после округления биржи"},
      {"gate_spot", "BTC_USDT", "65000", ".0", "количество 0 после округления биржи"},
      {"hl_spot", "PURR/USDC", "0.2", "0.4", "количество 0 после округления биржи"},
      {"hl_spot", "PURR/USDC", "0.2", "abc", "количество 0 после округления биржи"},
      {"phemex_spot", "sBTCUSDT", "65000", "0.000000001", "количество 0 после округления биржи"},
  };
  Runtime rt(2);
  // One mock for the whole table with nothing scripted on it, so the single check after the loop
  // proves that no row sent a request.
  SpotHosts hosts;
  for (const RefusedRow& row : refused) {
    SCOPED_TRACE(std::string(row.venue) + " " + row.symbol + " " + row.price + " " + row.quantity);
    // A new session per row, because the check on watched symbols below needs a list that no
    // earlier row has added to.
    SpotSessionPtr spot = spot_session(row.venue);
    // PURR trades in whole coins.
    if (std::string_view(row.venue) == "hl_spot") set_hl_spot_pairs(*spot, {{"PURR/USDC", HlSpotPair{"PURR/USDC", 10000, 0}}});
    Result<SpotOrderResult> r = place(rt, spot, row.symbol, true, row.price, row.quantity);
    EXPECT_EQ(describe(r), std::string("error: ") + row.error);
    // A symbol that could not be sent is not watched either: the reads of
    // the watched symbols would send it.
    if (std::string_view(row.error).starts_with("символ")) {
      // Tied to the text of the error: only rows whose message starts with the word for symbol are
      // held to this, as a refused price or quantity says nothing against reading the symbol.
      EXPECT_TRUE(watched_spot_symbols(*spot).empty());
    }
  }
  EXPECT_TRUE(hosts.venue.requests().empty());

  // Stays in force to the end of the test, so only the order below is answered in English.
  LanguageScope english(true);
  // A lone minus sign has no digits and is refused as a price, with the same wording as the table
  // in the other language.
  Result<SpotOrderResult> r = place(rt, spot_session("xt_spot"), "btc_usdt", true, "-", "1");
  EXPECT_EQ(describe(r), "error: price: invalid value");
  EXPECT_TRUE(hosts.venue.requests().empty());
}

// The comparison binds before +=, so each request adds 1 when both the method and the path match
// and 0 otherwise. The query is not looked at.
std::size_t count_requests(const mock::MockVenue& venue, std::string_view method, std::string_view path) {
  std::size_t n = 0;
  for (const mock::Request& r : venue.requests()) n += r.method == method && r.path == path;
  return n;
}

// Puts a decoy in front: for ADAUSDT with "no" the list starts with ADAUSDTX marked "yes". Code
// that took the first row or matched by prefix would read "yes" and choose the wrong road. The
// doubled braces are fmt's escape for literal ones.
std::string instruments_reply(std::string_view symbol, std::string_view reality) {
  return fmt::format(R"({{"code":"00000","msg":"success","data":[{{"symbol":"{}X","isReality":"yes"}},)"
                     R"({{"symbol":"{}","isReality":"{}","status":"online"}}]}})",
                     symbol, symbol, reality);
}

constexpr const char* kInstruments = "/api/v3/market/instruments";
// The two order paths take different bodies: the unified one names the size qty and carries a
// category, the classic one names it size and carries force. A test can therefore tell the road
// from the path and the body alike.
constexpr const char* kUnifiedOrder = "/api/v3/trade/place-order";
constexpr const char* kClassicOrder = "/api/v2/spot/trade/place-order";
// Serves both order paths, so a result of 77|NEW does not say which road was taken; the tests
// count the requests per path for that.
const char* const kBitgetOk = R"({"code":"00000","msg":"success","data":{"orderId":"77"}})";

// The process-wide cache outlives a test: each case asks about its own symbols.
TEST(BitgetSpotMarket, AsksOncePerUpperCasedSymbolInAutoMode) {
  Runtime rt(2);
  SpotHosts hosts;
  // The row is listed in capitals only, while the first order below asks in lower case. It is
  // found because the symbol is upper-cased for the question.
  hosts.venue.on("GET", kInstruments, json_reply(instruments_reply("ETHUSDT", "yes")));
  hosts.venue.on("POST", kUnifiedOrder, json_reply(kBitgetOk));
  SpotSessionPtr spot = spot_session("bitget_spot");
  // 2 is the value a new session starts with. It turns to 1 once a unified order has gone through
  // in Auto mode, and ModesChooseTheRoad shows the cases where it stays 2.
  EXPECT_EQ(bitget_spot_mode(*spot), 2);
  EXPECT_EQ(describe(place(rt, spot, "ethusdt", true, "3000", "0.1")), "77|NEW");
  // Other letters, other side and price, same symbol after upper-casing: the stored answer serves
  // it, so the totals are one question and two orders.
  EXPECT_EQ(describe(place(rt, spot, "ETHUSDT", false, "3100", "0.1")), "77|NEW");
  EXPECT_EQ(count_requests(hosts.venue, "GET", kInstruments), 1u);
  EXPECT_EQ(count_requests(hosts.venue, "POST", kUnifiedOrder), 2u);
  const std::vector<mock::Request> seen = hosts.venue.requests();
  // One question plus two orders. The check has to stop the test here, as the lines below index
  // into seen.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].query, "category=SPOT&symbol=ETHUSDT");
  // The question is public: no key goes with it.
  EXPECT_FALSE(seen[0].has_header("ACCESS-KEY"));
  // The order carries the symbol as it was typed, unlike the question, which was upper-cased.
  // rTokenTimeInForce is there because the venue said isReality "yes"; the unified body for
  // XRPUSDT in the next test, where it said "no", lacks it.
  EXPECT_EQ(seen[1].body,
            R"({"category":"SPOT","orderType":"limit","price":"3000","qty":"0.1","rTokenTimeInForce":"gtc","side":"buy","symbol":"ethusdt","timeInForce":"gtc"})");
  // A unified order in Auto mode tells the session which API serves it.
  EXPECT_EQ(bitget_spot_mode(*spot), 1);
}

TEST(BitgetSpotMarket, ModesChooseTheRoad) {
  struct ModeRow {
    const char* name;
    BitgetMode mode;
    const char* symbol;
    const char* reality;
    // How many times the venue is asked about the market before the order: 0 or 1.
    std::size_t questions;
    const char* path;
    const char* body;
    // bitget_spot_mode after the order. All three rows expect the starting 2: the value moves only
    // when Auto itself ends on the unified API, not when Unified was set by hand.
    std::uint8_t spot_mode_after;
  };
  // The symbols differ from row to row because an answer stored for one would spare the next its
  // question and spoil the count. The classic row has reality "yes" on purpose: had the venue been
  // asked, the order would have gone the unified way. In Unified mode the answer cannot change the
  // path, only the body.
  const ModeRow rows[] = {
      {"classic never asks", BitgetMode::Classic, "SOLUSDT", "yes", 0, kClassicOrder,
       R"({"force":"gtc","orderType":"limit","price":"150","side":"buy","size":"2","symbol":"SOLUSDT"})", 2},
      {"unified asks, a classic pair keeps the unified API", BitgetMode::Unified, "XRPUSDT", "no", 1, kUnifiedOrder,
       R"({"category":"SPOT","orderType":"limit","price":"150","qty":"2","side":"buy","symbol":"XRPUSDT","timeInForce":"gtc"})",
       2},
      {"auto with a classic pair", BitgetMode::Auto, "ADAUSDT", "no", 1, kClassicOrder,
       R"({"force":"gtc","orderType":"limit","price":"150","side":"buy","size":"2","symbol":"ADAUSDT"})", 2},
  };
  Runtime rt(2);
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(row.name);
    SpotHosts hosts;
    hosts.venue.on("GET", kInstruments, json_reply(instruments_reply(row.symbol, row.reality)));
    // Only the expected road gets a reply, so an order sent to the other path does not come back
    // as 77.
    hosts.venue.on("POST", row.path, json_reply(kBitgetOk));
    SpotSessionPtr spot = spot_session("bitget_spot");
    // The mode belongs to the venue session inside the backend, not to the spot session. std::get
    // throws if the backend holds another alternative, which would show up as a failure of this
    // test. It has to be set before the order is placed, as the road is chosen then.
    set_bitget_mode(*std::get<SpotVenueBackend>(spot->backend).session, row.mode);
    EXPECT_EQ(describe(place(rt, spot, row.symbol, true, "150", "2")), "77|NEW");
    EXPECT_EQ(count_requests(hosts.venue, "GET", kInstruments), row.questions);
    // Stops the test when no order arrived; with one recorded, back() below has an element to
    // return. The order is the last request because the question comes before it.
    ASSERT_EQ(count_requests(hosts.venue, "POST", row.path), 1u);
    EXPECT_EQ(hosts.venue.requests().back().body, row.body);
    EXPECT_EQ(bitget_spot_mode(*spot), row.spot_mode_after);
  }
}

// Without a confirmed answer the code cannot tell which API and body fit, so it has to give up
// instead of guessing a road. Each row is a reply that fails for a single reason, with the rest of
// it good where possible.
TEST(BitgetSpotMarket, AnUnconfirmedMarketSendsNoOrderAndIsAskedAgain) {
  struct FailRow {
    const char* name;
    const char* symbol;
    std::string reply;
    // The text is compared only where the reply was valid JSON but did not settle the question.
    const char* error;  // nullptr: the parser's text
  };
  // Two rows look close to a good answer and still fail: a code given as the number 0 is not the
  // text "00000", and a data object is not searched even though it names the symbol with "yes".
  // LTCUSDTX does not stand in for LTCUSDT either.
  const FailRow rows[] = {
      {"another code", "DOTUSDT", R"({"code":"40034","msg":"Parameter error","data":[]})",
       "Bitget: не удалось подтвердить тип рынка DOTUSDT"},
      {"no row of the symbol", "LTCUSDT", R"({"code":"00000","data":[{"symbol":"LTCUSDTX","isReality":"yes"}]})",
       "Bitget: не удалось подтвердить тип рынка LTCUSDT"},
      {"isReality neither yes nor no", "BCHUSDT", instruments_reply("BCHUSDT", "maybe"),
       "Bitget: не удалось подтвердить тип рынка BCHUSDT"},
      {"the code as a number", "ETCUSDT", R"({"code":0,"data":[{"symbol":"ETCUSDT","isReality":"yes"}]})",
       "Bitget: не удалось подтвердить тип рынка ETCUSDT"},
      {"data not an array", "UNIUSDT", R"({"code":"00000","data":{"symbol":"UNIUSDT","isReality":"yes"}})",
       "Bitget: не удалось подтвердить тип рынка UNIUSDT"},
      {"not JSON", "AVAXUSDT", "<html>busy</html>", nullptr},
  };
  Runtime rt(2);
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.name);
    SpotHosts hosts;
    hosts.venue.on("GET", kInstruments, json_reply(row.reply));
    // Both roads would accept an order. If one were sent by mistake it would succeed, and the
    // check that the result is an error would catch it.
    hosts.venue.on("POST", kUnifiedOrder, json_reply(kBitgetOk));
    hosts.venue.on("POST", kClassicOrder, json_reply(kBitgetOk));
    SpotSessionPtr spot = spot_session("bitget_spot");
    // Two tries on one session with the same symbol: a stored failure would answer the second
    // without a request and leave the count below at 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
      Result<SpotOrderResult> r = place(rt, spot, row.symbol, true, "10", "1");
      ASSERT_FALSE(r.ok());
      if (row.error) {
        EXPECT_EQ(r.error(), row.error);
      }
    }
    // A failure is not remembered: the second order asked again.
    EXPECT_EQ(count_requests(hosts.venue, "GET", kInstruments), 2u);
    // Two requests in all, and both were questions, so neither attempt sent an order down either
    // road.
    EXPECT_EQ(hosts.venue.requests().size(), 2u);
    // A failed question teaches the session nothing: the mode is still the starting 2.
    EXPECT_EQ(bitget_spot_mode(*spot), 2);
  }
  LanguageScope english(true);
  SpotHosts hosts;
  hosts.venue.on("GET", kInstruments, json_reply(R"({"code":"00000","data":[]})"));
  // Asked in lower case, but the error names LINKUSDT: the text uses the upper-cased symbol that
  // the question was about.
  Result<SpotOrderResult> r = place(rt, spot_session("bitget_spot"), "linkusdt", true, "10", "1");
  EXPECT_EQ(describe(r), "error: Bitget: could not confirm the market type of LINKUSDT");
}

// Takes the session by value so that the coroutine frame holds its own reference while it is
// suspended. The caller passes a loop variable that is gone before the order finishes. It returns
// text so that the future below can be compared directly.
net::awaitable<std::string> place_text(SpotSessionPtr spot) {
  Result<SpotOrderResult> r = co_await place_spot_limit_order(spot, "BTCUSDT", true, "1", "1");
  co_return describe(r);
}

// Orders that leave together still carry ids the venue has not seen.
TEST(SpotLimitOrder, ClientIdsNeverRepeat) {
  // Four threads, so that orders can really overlap while they make their ids; an id taken from
  // the millisecond alone would then repeat.
  Runtime rt(4);
  SpotHosts hosts;
  hosts.venue.on("POST", "/api/v1/orders", json_reply(R"({"code":"200000","data":{"orderId":"1"}})"));
  hosts.venue.on("POST", "/spot/orders", json_reply(R"({"code":0,"data":{"orderID":"1"}})"));
  hosts.venue.on("POST", "/api/v1/private", json_reply(R"({"code":"200","data":{"orderNumber":"1"}})"));
  SpotSessionPtr kucoin = spot_session("kucoin_spot");
  SpotSessionPtr phemex = spot_session("phemex_spot");
  SpotSessionPtr coinw = spot_session("coinw_spot");
  constexpr int kEach = 6;
  std::vector<std::future<std::string>> done;
  // All 18 orders, six for each of three venues, are started before the first one is waited for.
  // Waiting inside this loop would space them out and hide a repeated id.
  for (int i = 0; i < kEach; ++i)
    for (SpotSessionPtr s : {kucoin, phemex, coinw}) done.push_back(net::co_spawn(rt.executor(), place_text(s), net::use_future));
  // Has to run before the requests are read: get() waits for each order, and only after the last
  // one is the mock's record complete. It also rethrows an exception that left the coroutine.
  for (auto& f : done) EXPECT_EQ(f.get(), "1|NEW");
  // Sets drop repeats, so two equal ids leave fewer than six entries. The ids are kept per venue:
  // the same number sent to two venues is no clash.
  std::set<std::string> kucoin_ids, phemex_ids, coinw_ids;
  // The pattern contains a parenthesis followed by a quote, which would end a raw string with the
  // plain delimiter; hence the re around it.
  static const std::regex kKucoin(R"re("clientOid":"([0-9]+)")re");
  static const std::regex kVtn(R"(vtn([0-9]+))");
  for (const mock::Request& r : hosts.venue.requests()) {
    std::smatch m;
    // CoinW carries its id in the query, KuCoin and Phemex in the body. Joining the two lets one
    // search serve all three.
    const std::string text = r.body + r.query;
    if (r.path == "/api/v1/orders" && std::regex_search(text, m, kKucoin)) kucoin_ids.insert(m[1]);
    if (r.path == "/spot/orders" && std::regex_search(text, m, kVtn)) phemex_ids.insert(m[1]);
    if (r.path == "/api/v1/private" && std::regex_search(text, m, kVtn)) coinw_ids.insert(m[1]);
  }
  // Six orders per venue must have left six different ids. A request whose id the pattern did not
  // find would also lower the size and fail here.
  EXPECT_EQ(kucoin_ids.size(), std::size_t{kEach});
  EXPECT_EQ(phemex_ids.size(), std::size_t{kEach});
  EXPECT_EQ(coinw_ids.size(), std::size_t{kEach});
}

// Every one-node damage of each venue's good answer: an order result or an
// error text, never a crash; a 2xx body that is not JSON is an error.
TEST(SpotLimitOrder, DamagedRepliesNeverCrash) {
  // Set again here, since a test can be run on its own and the Phemex row needs its size scale.
  set_symbol_table_value("sSOLUSDT", 1e6);
  Runtime rt(2);
  for (const OrderRow& row : order_rows()) {
    SCOPED_TRACE(row.venue);
    SpotHosts hosts;
    SpotSessionPtr spot = spot_session(row.venue);
    script(hosts.venue, row.replies);
    // The answer to the order. Only this one is damaged, so HTX and Bitget still get past their
    // first request and reach the code that reads it.
    const Scripted& last = row.replies.back();
    const json::value good = json::parse(last.body);
    std::size_t tried = 0;
    // One session serves all the damages of a venue. After the first order HTX's account id and
    // Bitget's market are already known, so later rounds mostly exercise the reading of the
    // order's answer.
    instrument_cases::for_each_mutation(good, [&](const json::value& damaged) {
      // Registering the same method and path again puts the damaged body in place of the reply
      // before it.
      hosts.venue.on(last.method, last.path, json_reply(json::serialize(damaged)));
      Result<SpotOrderResult> r = place(rt, spot, row.symbol, row.is_buy, row.price, row.quantity);
      // Damage may hit a member nobody reads, so success is allowed. A result must then still
      // carry a status, since callers show it; losing the id is acceptable.
      if (r) {
        EXPECT_FALSE(r->status.empty());
      }
      ++tried;
    });
    // Fails when the walk produced nothing to try, as the checks inside the callback would then
    // have been skipped unnoticed.
    EXPECT_GT(tried, 0u);
    // Sent with the mock's usual success status, so it is the body alone that has to turn this
    // into an error.
    hosts.venue.on(last.method, last.path, json_reply("<html>502 Bad Gateway</html>"));
    EXPECT_FALSE(place(rt, spot, row.symbol, row.is_buy, row.price, row.quantity).ok());
  }
}

// A venue that answers a refusal with the request it got: the error text the
// user sees must not carry the credentials.
TEST(SpotLimitOrder, ErrorTextsCarryNoCredentials) {
  Runtime rt(2);
  for (const OrderRow& row : order_rows()) {
    SCOPED_TRACE(row.venue);
    SpotHosts hosts;
    // HTX's account list and Bitget's question answer as usual; the order
    // itself is refused with an echo.
    script(hosts.venue, row.replies);
    // Captured by value below is not needed: the handler uses only the request it is given, and
    // last serves just to name the path.
    const Scripted& last = row.replies.back();
    hosts.venue.on(last.method, last.path, [](const mock::Request& req) {
      // The target holds the query as well. Several venues put the key there or in the body, such
      // as HTX's AccessKeyId and the api_key of LBank, so an error that repeated this text
      // unchanged would show it.
      const std::string said = req.target + " " + req.body;
      // One object with the error members of several venues at once: code and msg, retCode and
      // retMsg, rc with mc and ma, and an error list. Whichever of them a venue's reader picks, it
      // finds the echoed request.
      json::object echo{{"code", 400},  {"msg", said},           {"retCode", 10001}, {"retMsg", said},
                        {"rc", 1},      {"mc", said},            {"ma", json::array{said}},
                        {"error", json::array{said}}};
      return json_reply(json::serialize(echo), 400);
    });
    Result<SpotOrderResult> r = place(rt, spot_session(row.venue), row.symbol, row.is_buy, row.price, row.quantity);
    // The search below needs an error text, so a result that passed for an order ends the test.
    ASSERT_FALSE(r.ok());
    // Searches for every credential in every venue's error, whether or not that venue uses it, so
    // a row needs no list of its own.
    for (std::string_view secret : {kKey, kSecret, kPass, kBase64Secret, kHlKey})
      EXPECT_EQ(r.error().find(secret), std::string::npos) << r.error();
  }
}

TEST(PhemexScaled, RoundsAndClamps) {
  struct Row {
    const char* text;
    double scale;
    std::int64_t want;
  };
  // The limits of the returned type. Products outside them have to be clamped before the
  // conversion, because turning an out-of-range double into an integer is undefined in C++.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Rounding, not cutting, is what turns 28999999.999999996 into 29000000. Texts without a finite
  // value give 0, and 1e400 belongs to them because it does not fit a double, whereas 1e30 does
  // and its product 1e38 is clamped. The last row is the narrow case: the product is
  // 9223372036854775807 on paper, but the nearest double is 2^63, one above the limit, so it must
  // be clamped as well.
  const Row rows[] = {
      {"65000.5", 1e8, 6500050000000},
      {"0.29", 1e8, 29000000},  // 0.29 x 1e8 is 28999999.999999996
      {"2.5", 1, 3},  // halves away from zero
      {"-2.5", 1, -3},
      {"2.5", 1e6, 2500000},
      {"abc", 1e8, 0},
      {"", 1e8, 0},
      {"nan", 1e8, 0},
      {"inf", 1e8, 0},
      {"1e400", 1e8, 0},
      {"1e30", 1e8, kMax},
      {"-1e30", 1e8, kMin},
      {"92233720368.54775807", 1e8, kMax},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(phemex_scaled(r.text, r.scale), r.want);
  }
}

}  // namespace
