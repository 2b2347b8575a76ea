// Position closes against the loopback mock venue: every futures venue id,
// long and short, byte for byte on the wire (the golden file), the lookups
// that come before the request (CoinW, Bitunix, XT, Binance COIN-M,
// Hyperliquid), the reply rules that can still refuse a 200, and the local
// refusals: exact texts in both languages, and nothing sent.
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/orders/close.h"
#include "trade/placement_support.h"
#include "trade/wire_record.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace placement_test;
using testing::HasSubstr;
using wire_record::Script;

// Blocks the test thread until the close has finished, so each test reads like plain sequential
// code and may inspect the mock's request list right after the call. The arguments come in by
// value and are moved into the call, so nothing in it points at a caller's temporary, which
// matters because rows pass string literals that become temporary strings here.
Result<> close(Runtime& rt, SessionPtr session, std::string symbol, std::string quantity, bool is_long) {
  return block_on(rt, close_venue_position(std::move(session), std::move(symbol), std::move(quantity), is_long));
}

// The positions reader's state as a refresh leaves it: CoinW's ids per side,
// Bitunix's id per symbol, XT's holdings in contracts.
void seed_positions(FuturesSession& s) {
  // One map serves two venues with two key shapes: CoinW looks up "cw:", symbol and side, while
  // Bitunix looks up the bare symbol. That is why the Bitunix refusal further down empties this
  // same map to stand for positions not yet loaded.
  s.coinw_position_ids.set({{"cw:BTC:long", "cw-pos-1"}, {"cw:BTC:short", "cw-pos-2"}, {"BTCUSDT", "bx-pos-7"}});
  // The first number is the long side and the second the short. 3.4 is fractional on purpose of
  // the check: a long close must send origQty=3 and a short close origQty=2, so a mix-up of the
  // sides or a use of the caller's quantity shows on the wire.
  s.side_holdings.set({{"btc_usdt", SideHolding{3.4, 2}}});
}

// Returns a null session when order_session does, so callers assert on it before use. The seeding
// comes first and a test's own changes later: set replaces the whole map, so whatever a test sets
// afterwards wins over the values given here.
SessionPtr close_session(std::string_view venue, const std::string& symbol, bool unified = false) {
  SessionPtr s = order_session(venue, symbol);
  if (!s) return s;
  seed_caches(*s, symbol);
  seed_positions(*s);
  if (unified) set_bitget_mode(*s, BitgetMode::Unified);
  return s;
}

// ---------------------------------------------------------------------------
// The golden table

// What one side sends, as the venue's documents name it: "METHOD path" of
// every request, the start of the last one's query (signing items follow on
// some venues), and the last one's body (nullptr: the wallet venues, whose
// signed bodies are checked member by member in `check`).
struct Side {
  std::vector<std::string> lines;
  // Compared as a prefix, since a timestamp or signature that follows is not for this table to pin
  // down. Rows that stop at "timestamp=" or at "AccessKeyId=" still fix the order of the
  // parameters before it.
  const char* query;
  // Compared whole when given. It is null not just for the wallet venues but also where the signer
  // adds members of its own, as with cdc_perp and whitebit_usdt; there `check` compares the part
  // that belongs to the close.
  const char* body;
};

// Rows are filled by position, so the order of the members is part of the table's format. A row
// that sets contract_size or decimals has to write out unified and check first, as the grvt, edgeX
// and ApeX rows do.
struct GoldenRow {
  const char* name;
  const char* venue;
  const char* symbol;
  const char* qty;
  // Registered once for both directions, so the list holds whatever either side may ask for.
  // OrangeX needs two entries because a long closes through /sell and a short through /buy; edgeX
  // lists a ticker reply that just its short close uses.
  std::vector<Script> replies;
  Side long_side, short_side;
  bool unified = false;
  // Runs in addition to the body comparison, on the body of the last request. It also gets the
  // side, so one function can state what differs between closing a long and closing a short.
  std::function<void(const std::string& body, bool is_long)> check = nullptr;
  // The wallet venues trade coins: their contract entries are 1 coin.
  double contract_size = 0.001;
  // Goes to seed_caches beside the contract size. The rows that give 2 or 3 expect the size as
  // text with that many places: edgeX's 0.2 at 2 leaves as "0.20", and ApeX's 0.01 at 3 as
  // "0.010".
  std::int64_t decimals = 1;
};

// A long is closed by selling and a short by buying. With a contract of 0.001 coins, 0.0155 coins
// are 15.5 contracts: Kraken, MEXC, OrangeX and Bitfinex send 15.5, HTX sends the whole number 16,
// and CoinW turns 0.005 into closeNum=5. Venues that close by symbol or position id, such as OKX,
// WEEX or Bitunix, send no size taken from the quantity. The table is built once, on the first
// call.
const std::vector<GoldenRow>& golden_rows() {
  static const std::vector<GoldenRow> rows = {
      {"okx_swap", "okx_swap", "BTC-USDT-SWAP", "0.0155",
       {{"POST", "/api/v5/trade/close-position", R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","posSide":"net"}]})"}},
       {{"POST /api/v5/trade/close-position"}, "", R"({"instId":"BTC-USDT-SWAP","mgnMode":"cross"})"},
       {{"POST /api/v5/trade/close-position"}, "", R"({"instId":"BTC-USDT-SWAP","mgnMode":"cross"})"}},
      {"cdc_perp", "cdc_perp", "BTCUSD-PERP", "0.0155",
       {{"POST", "/exchange/v1/private/close-position", R"({"id":1,"method":"private/close-position","code":0,"result":{}})"}},
       {{"POST /exchange/v1/private/close-position"}, "", nullptr},
       {{"POST /exchange/v1/private/close-position"}, "", nullptr},
       false,
       [](const std::string& body, bool) {
         // The JSON-RPC envelope carries the params as the close's own.
         const json::value v = json::parse(body);
         EXPECT_EQ(v.at("method"), "private/close-position");
         // The params are compared as one text, so an extra member such as a side or a quantity
         // would fail as surely as a missing one. The envelope's other members are left out of
         // this check.
         EXPECT_EQ(write_json(v.at("params")), R"({"instrument_name":"BTCUSD-PERP","type":"MARKET"})");
       }},
      {"gate_usdt", "gate_usdt", "BTC_USDT", "0.0155",
       {{"POST", "/api/v4/futures/usdt/orders", R"({"id":1,"contract":"BTC_USDT","size":0,"status":"finished"})"}},
       {{"POST /api/v4/futures/usdt/orders"}, "", R"({"close":true,"contract":"BTC_USDT","price":"0","size":0,"tif":"ioc"})"},
       {{"POST /api/v4/futures/usdt/orders"}, "", R"({"close":true,"contract":"BTC_USDT","price":"0","size":0,"tif":"ioc"})"}},
      {"weex_usdt", "weex_usdt", "BTCUSDT", "0.0155",
       {{"POST", "/capi/v3/closePositions", R"([{"positionId":1,"success":true,"errorMessage":""}])"}},
       {{"POST /capi/v3/closePositions"}, "", R"({"symbol":"BTCUSDT"})"},
       {{"POST /capi/v3/closePositions"}, "", R"({"symbol":"BTCUSDT"})"}},
      {"bingx_swap", "bingx_swap", "BTC-USDT", "0.0155",
       {{"POST", "/openApi/swap/v2/trade/closeAllPositions", R"({"code":0,"msg":"","data":{"success":["1"],"failed":null}})"}},
       {{"POST /openApi/swap/v2/trade/closeAllPositions"}, "symbol=BTC-USDT&", ""},
       {{"POST /openApi/swap/v2/trade/closeAllPositions"}, "symbol=BTC-USDT&", ""}},
      {"htx_linear", "htx_linear", "BTC-USDT", "0.0155",
       {{"POST", "/linear-swap-api/v1/swap_cross_lightning_close_position",
         R"({"status":"ok","data":{"order_id":1,"order_id_str":"1"},"ts":1})"}},
       {{"POST /linear-swap-api/v1/swap_cross_lightning_close_position"}, "AccessKeyId=",
        R"({"contract_code":"BTC-USDT","direction":"sell","volume":16})"},
       {{"POST /linear-swap-api/v1/swap_cross_lightning_close_position"}, "AccessKeyId=",
        R"({"contract_code":"BTC-USDT","direction":"buy","volume":16})"}},
      {"bitget_usdt classic", "bitget_usdt", "BTCUSDT", "0.0155",
       {{"POST", "/api/v2/mix/order/close-positions",
         R"({"code":"00000","msg":"success","data":{"successList":[{"orderId":"1"}],"failureList":[]}})"}},
       {{"POST /api/v2/mix/order/close-positions"}, "", R"({"productType":"USDT-FUTURES","symbol":"BTCUSDT"})"},
       {{"POST /api/v2/mix/order/close-positions"}, "", R"({"productType":"USDT-FUTURES","symbol":"BTCUSDT"})"}},
      {"bitget_usdt unified", "bitget_usdt", "BTCUSDT", "0.0155",
       {{"POST", "/api/v3/trade/close-positions",
         R"({"code":"00000","msg":"success","data":{"list":[{"orderId":"1","code":"00000","msg":"success"}]}})"}},
       {{"POST /api/v3/trade/close-positions"}, "", R"({"category":"USDT-FUTURES","posSide":"long","symbol":"BTCUSDT"})"},
       {{"POST /api/v3/trade/close-positions"}, "", R"({"category":"USDT-FUTURES","posSide":"short","symbol":"BTCUSDT"})"},
       true},
      {"blofin_usdt", "blofin_usdt", "BTC-USDT", "0.0155",
       {{"POST", "/api/v1/trade/close-position", R"({"code":"0","msg":"success","data":[{"instId":"BTC-USDT"}]})"}},
       {{"POST /api/v1/trade/close-position"}, "", R"({"instId":"BTC-USDT","marginMode":"cross","positionSide":"net"})"},
       {{"POST /api/v1/trade/close-position"}, "", R"({"instId":"BTC-USDT","marginMode":"cross","positionSide":"net"})"}},
      {"phemex_usdt", "phemex_usdt", "BTCUSDT", "0.0155",
       {{"POST", "/g-orders", R"({"code":0,"msg":"","data":{"orderID":"p-1"}})"}},
       {{"POST /g-orders"}, "",
        R"({"clOrdID":"0000018bcfe568009e3779b97f4a7c15","ordType":"Market","orderQtyRq":"0.0155","posSide":"Merged","reduceOnly":true,"side":"Sell","symbol":"BTCUSDT","timeInForce":"ImmediateOrCancel"})"},
       {{"POST /g-orders"}, "",
        R"({"clOrdID":"0000018bcfe568009e3779b97f4a7c15","ordType":"Market","orderQtyRq":"0.0155","posSide":"Merged","reduceOnly":true,"side":"Buy","symbol":"BTCUSDT","timeInForce":"ImmediateOrCancel"})"}},
      {"kraken_perp", "kraken_perp", "PF_XBTUSD", "0.0155",
       {{"POST", "/derivatives/api/v3/sendorder", R"({"result":"success","sendStatus":{"order_id":"k-1","status":"placed"}})"}},
       {{"POST /derivatives/api/v3/sendorder"}, "", "orderType=mkt&symbol=PF_XBTUSD&side=sell&size=15.5&reduceOnly=true"},
       {{"POST /derivatives/api/v3/sendorder"}, "", "orderType=mkt&symbol=PF_XBTUSD&side=buy&size=15.5&reduceOnly=true"}},
      {"mexc_usdt", "mexc_usdt", "BTC_USDT", "0.0155",
       {{"POST", "/api/v1/private/order/create", R"({"success":true,"code":0,"data":{"orderId":"1"}})"}},
       {{"POST /api/v1/private/order/create"}, "",
        R"({"openType":2,"positionType":"both","price":0,"reduceOnly":true,"side":4,"sideType":"sell","symbol":"BTC_USDT","type":5,"vol":15.5})"},
       {{"POST /api/v1/private/order/create"}, "",
        R"({"openType":2,"positionType":"both","price":0,"reduceOnly":true,"side":2,"sideType":"buy","symbol":"BTC_USDT","type":5,"vol":15.5})"}},
      {"orangex_usdt", "orangex_usdt", "BTC-USDT-PERPETUAL", "0.0155",
       {{"POST", "/api/v1/private/sell", R"({"jsonrpc":"2.0","id":1,"result":{"order":{"order_id":"ox-1"}}})"},
        {"POST", "/api/v1/private/buy", R"({"jsonrpc":"2.0","id":1,"result":{"order":{"order_id":"ox-2"}}})"}},
       // The signer wraps the order in its JSON-RPC envelope.
       {{"POST /api/v1/private/sell"}, "",
        R"({"id":1,"jsonrpc":"2.0","method":"/private/sell","params":{"amount":"15.5","instrument_name":"BTC-USDT-PERPETUAL","position_side":"BOTH","reduce_only":true,"type":"market"}})"},
       {{"POST /api/v1/private/buy"}, "",
        R"({"id":1,"jsonrpc":"2.0","method":"/private/buy","params":{"amount":"15.5","instrument_name":"BTC-USDT-PERPETUAL","position_side":"BOTH","reduce_only":true,"type":"market"}})"}},
      {"whitebit_usdt", "whitebit_usdt", "BTC_PERP", "0.0155",
       {{"POST", "/api/v4/order/collateral/market", R"({"orderId":4180284841,"market":"BTC_PERP","status":"FILLED"})"}},
       {{"POST /api/v4/order/collateral/market"}, "", nullptr},
       {{"POST /api/v4/order/collateral/market"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         // The signer adds its request path and nonce to the body it signs.
         json::object v = json::parse(body).as_object();
         // Read before the erase below, because the signed path has to match the path the request
         // is posted to, and after the erase it can no longer be checked.
         EXPECT_EQ(v.at("request"), "/api/v4/order/collateral/market");
         v.erase("request");
         v.erase("nonce");
         // With the two signer members gone, the whole remaining object is compared, so exactly
         // amount, market and side may be left. Erasing needs a mutable object, which is why the
         // parsed value is copied into v.
         EXPECT_EQ(write_json(json::value(v)), is_long ? R"({"amount":"0.0155","market":"BTC_PERP","side":"sell"})"
                                                       : R"({"amount":"0.0155","market":"BTC_PERP","side":"buy"})");
       }},
      {"bitfinex_perp", "bitfinex_perp", "tBTCF0:USTF0", "0.0155",
       {{"POST", "/v2/auth/w/order/submit",
         R"([1,"on-req",null,null,[[1,null,1,"tBTCF0:USTF0"]],null,"SUCCESS","Submitting 1 orders."])"}},
       {{"POST /v2/auth/w/order/submit"}, "", R"({"amount":"-15.5","flags":1024,"symbol":"tBTCF0:USTF0","type":"MARKET"})"},
       {{"POST /v2/auth/w/order/submit"}, "", R"({"amount":"15.5","flags":1024,"symbol":"tBTCF0:USTF0","type":"MARKET"})"}},
      {"xt_usdt", "xt_usdt", "btc_usdt", "0.0155",
       {{"POST", "/future/trade/v1/order/create", R"({"returnCode":0,"msgInfo":"success","result":"1"})"}},
       // The holdings are 3.4 long and 2 short: the venue's own count, not
       // the caller's quantity.
       {{"POST /future/trade/v1/order/create"}, "",
        "orderSide=SELL&orderType=MARKET&origQty=3&positionSide=LONG&symbol=btc_usdt"},
       {{"POST /future/trade/v1/order/create"}, "",
        "orderSide=BUY&orderType=MARKET&origQty=2&positionSide=SHORT&symbol=btc_usdt"}},
      {"kucoin_usdt", "kucoin_usdt", "XBTUSDTM", "0.0155",
       {{"POST", "/api/v1/orders", R"({"code":"200000","data":{"orderId":"k-1"}})"}},
       {{"POST /api/v1/orders"}, "",
        R"({"clientOid":"0000018bcfe568009e3779b97f4a7c15","closeOrder":true,"symbol":"XBTUSDTM","type":"market"})"},
       {{"POST /api/v1/orders"}, "",
        R"({"clientOid":"0000018bcfe568009e3779b97f4a7c15","closeOrder":true,"symbol":"XBTUSDTM","type":"market"})"}},
      // The lookups.
      {"coinw_usdt", "coinw_usdt", "BTC", "0.005",
       {{"DELETE", "/v1/perpum/positions", R"({"code":0,"data":{"value":"cw-close-1"}})"}},
       {{"DELETE /v1/perpum/positions"}, "id=cw-pos-1&positionType=execute&closeNum=5", ""},
       {{"DELETE /v1/perpum/positions"}, "id=cw-pos-2&positionType=execute&closeNum=5", ""}},
      {"bitunix_usdt", "bitunix_usdt", "BTCUSDT", "0.0155",
       {{"POST", "/api/v1/futures/trade/flash_close_position", R"({"code":0,"msg":"Success","data":{}})"}},
       {{"POST /api/v1/futures/trade/flash_close_position"}, "", R"({"positionId":"bx-pos-7"})"},
       {{"POST /api/v1/futures/trade/flash_close_position"}, "", R"({"positionId":"bx-pos-7"})"}},
      {"binance_coinm", "binance_coinm", "BTCUSD_PERP", "0.0155",
       {{"GET", "/dapi/v1/positionRisk",
         R"([{"symbol":"ETHUSD_PERP","positionSide":"BOTH","positionAmt":"-9"},{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"3","entryPrice":"43000"}])"},
        {"POST", "/dapi/v1/order", R"({"orderId":1,"symbol":"BTCUSD_PERP","status":"NEW"})"}},
       // The venue's amount is long, so both closes sell it.
       {{"GET /dapi/v1/positionRisk", "POST /dapi/v1/order"},
        "symbol=BTCUSD_PERP&side=SELL&type=MARKET&quantity=3&reduceOnly=true&timestamp=", ""},
       {{"GET /dapi/v1/positionRisk", "POST /dapi/v1/order"},
        "symbol=BTCUSD_PERP&side=SELL&type=MARKET&quantity=3&reduceOnly=true&timestamp=", ""}},
      {"hyperliquid", "hyperliquid", "BTC", "0.01",
       {{"POST", "/info", R"({"BTC":"43567.5","ETH":"2300.1"})"},
        {"POST", "/exchange", R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":{"oid":1}}]}}})"}},
       {{"POST /info", "POST /exchange"}, "", nullptr},
       {{"POST /info", "POST /exchange"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         // 43567.5 x 0.95 = 41389.125 and x 1.05 = 45745.875, at five
         // significant digits.
         const json::value v = json::parse(body);
         // Only the action is compared, not what is added around it for signing. The sell's limit
         // lies below the mid and the buy's above it, so an immediate-or-cancel limit order can
         // fill at once like a market order; "b" is true for the buy that closes a short, and "r"
         // marks both as reduce-only.
         EXPECT_EQ(write_json(v.at("action")),
                   is_long ? R"({"grouping":"na","orders":[{"a":0,"b":false,"p":"41389","r":true,"s":"0.01","t":{"limit":{"tif":"Ioc"}}}],"type":"order"})"
                           : R"({"grouping":"na","orders":[{"a":0,"b":true,"p":"45746","r":true,"s":"0.01","t":{"limit":{"tif":"Ioc"}}}],"type":"order"})");
       }},
      // The wallet venues: the builders' market orders, reduce-only.
      {"lighter_perp", "lighter_perp", "BTC", "0.15",
       {{"GET", "/api/v1/orderBookDetails", R"({"code":200,"order_book_details":[{"market_id":1,"last_trade_price":"200"}]})"},
        {"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":7})"},
        {"POST", "/api/v1/sendTx", R"({"code":200,"tx_hash":"0abc"})"}},
       {{"GET /api/v1/orderBookDetails", "GET /api/v1/nextNonce", "POST /api/v1/sendTx"}, "", nullptr},
       {{"GET /api/v1/orderBookDetails", "GET /api/v1/nextNonce", "POST /api/v1/sendTx"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         json::object tx;
         // Fills tx with the transaction's members taken from the form body, which the
         // expectations below then read. The same form description is handed to records_since in
         // the golden test, so both read the body alike.
         wire_record::verified_lighter_form(body, wire_record::lighter_order_form(), tx);
         EXPECT_EQ(tx.at("ReduceOnly"), 1);
         EXPECT_EQ(tx.at("Type"), 1);
         EXPECT_EQ(tx.at("TimeInForce"), 0);
         // Closing a long is an ask and closing a short is a bid, so the flag follows is_long
         // directly, unlike the buy flags of the other venues, which are its opposite.
         EXPECT_EQ(tx.at("IsAsk"), is_long ? 1 : 0);
         // Sizes travel as integers here: 0.15 coins become 1500, that is, the quantity times
         // 10000.
         EXPECT_EQ(tx.at("BaseAmount"), 1500);
         // The scripted last trade is 200. The sell is bounded at 190 and the buy at 210, and with
         // prices sent as integers in hundredths that makes 19000 and 21000.
         EXPECT_EQ(tx.at("Price"), is_long ? 19000 : 21000);  // 5 % through the last trade
         // The 7 is the value scripted for nextNonce, which shows that the nonce read from the
         // venue is the one that goes into the transaction.
         EXPECT_EQ(tx.at("Nonce"), 7);
       }},
      {"grvt_perp", "grvt_perp", "BTC_USDT_Perp", "0.015",
       {{"POST", "/full/v1/create_order", R"({"result":{"order_id":"0x1"}})"}},
       {{"POST /full/v1/create_order"}, "", nullptr},
       {{"POST /full/v1/create_order"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         const json::value v = json::parse(body);
         EXPECT_EQ(v.at("order").at("is_market"), true);
         EXPECT_EQ(v.at("order").at("reduce_only"), true);
         // The flag is the opposite of is_long, as the close trades against the position: a held
         // short is closed by buying the asset back.
         EXPECT_EQ(v.at("order").at("legs").at(0).at("is_buying_asset"), !is_long);
         EXPECT_EQ(v.at("order").at("legs").at(0).at("size"), "0.015");
       },
       1.0, 3},
      {"edgex_perp", "edgex_perp", "BTCUSD", "0.2",
       {{"GET", "/api/v2/public/quote/getTicker", R"({"code":"SUCCESS","data":[{"oraclePrice":"100.5"}]})"},
        {"POST", "/api/v2/private/order/createOrder", R"({"code":"SUCCESS","data":{"orderId":"ex-1"}})"}},
       // A market sell is bounded by one tick; only a buy reads the oracle.
       {{"POST /api/v2/private/order/createOrder"}, "", nullptr},
       {{"GET /api/v2/public/quote/getTicker", "POST /api/v2/private/order/createOrder"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         const json::value v = json::parse(body);
         EXPECT_EQ(v.at("reduceOnly"), true);
         EXPECT_EQ(v.at("type"), "MARKET");
         EXPECT_EQ(v.at("side"), is_long ? "SELL" : "BUY");
         // The price stays "0" on both sides, even for the buy, which has read an oracle price of
         // 100.5 first. A bound taken from that price must therefore not turn up in this member.
         EXPECT_EQ(v.at("price"), "0");
         EXPECT_EQ(v.at("size"), "0.20");
       },
       1.0, 2},
      {"apex_usdt", "apex_usdt", "BTCUSDT", "0.01",
       {{"GET", "/api/v3/get-worst-price", R"({"data":{"worstPrice":"43500.5"}})"},
        {"POST", "/api/v3/order", R"({"data":{"id":"ap-1"}})"}},
       {{"GET /api/v3/get-worst-price", "POST /api/v3/order"}, "", nullptr},
       {{"GET /api/v3/get-worst-price", "POST /api/v3/order"}, "", nullptr},
       false,
       [](const std::string& body, bool is_long) {
         // The order form is text, so the order of its fields is checked too. The symbol the
         // caller gives, BTCUSDT, has to leave in the dashed form BTC-USDT.
         EXPECT_TRUE(body.starts_with(fmt::format(
             "symbol=BTC-USDT&side={}&type=MARKET&timeInForce=IMMEDIATE_OR_CANCEL&size=", is_long ? "SELL" : "BUY")))
             << body;
         // The price is the text the worst-price lookup returned, passed on unchanged. What stands
         // between it and the last field is left to the golden file.
         EXPECT_THAT(body, HasSubstr("&size=0.010&price=43500.5&"));
         // The value is written with a capital T, and the field comes last in the form.
         EXPECT_TRUE(body.ends_with("&reduceOnly=True")) << body;
       },
       1.0, 3},
  };
  return rows;
}

// Set VANTREL_WRITE_CLOSE_GOLDEN to write the file from this run instead of
// comparing (after a deliberate change to the wire, read the diff).
TEST(CloseGolden, EveryVenueLongAndShortOnTheWire) {
  // False selects Russian, as in the refusal tests, where the flag is named english. The scope
  // object holds the language for the whole test, so the errors printed on a failed close do not
  // depend on what ran before.
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  wire_record::Golden golden("close_golden.json", "VANTREL_WRITE_CLOSE_GOLDEN");
  // Collects venue ids and not row names, because bitget_usdt has a classic and a unified row. The
  // 25 rows therefore come to the 24 distinct ids expected at the end, and a new futures venue
  // needs both a row and a higher count.
  std::set<std::string> venues;
  for (const GoldenRow& row : golden_rows()) {
    for (const Script& s : row.replies) hosts.venue.on(s.method, s.path, json_reply(s.body));
    for (bool is_long : {true, false}) {
      // This name is also the key of the entry in the golden file, such as "okx_swap long".
      // Renaming a row therefore changes the file as well as the trace.
      const std::string name = std::string(row.name) + (is_long ? " long" : " short");
      SCOPED_TRACE(name);
      venues.insert(row.venue);
      // Each direction gets a session of its own. A second close in one session draws a different
      // client id, as CloseIds shows, but the Phemex and KuCoin rows expect the same id for long
      // and short, so a shared session would break the second direction.
      SessionPtr session = close_session(row.venue, row.symbol, row.unified);
      ASSERT_TRUE(session);
      // Seeds the caches a second time, now with the row's contract size and decimals. It has to
      // follow close_session, which has just seeded them with its defaults, and to precede the
      // close, which sizes the order from them.
      seed_caches(*session, row.symbol, row.contract_size, row.decimals);
      // The mock keeps requests from all earlier rows, so this count marks where the current close
      // begins. Everything from this index on belongs to it, lookups included.
      const std::size_t before = hosts.venue.requests().size();
      Result<> closed = close(rt, session, row.symbol, row.qty, is_long);
      ASSERT_TRUE(closed) << closed.error();

      const std::vector<mock::Request> all = hosts.venue.requests();
      const Side& want_side = is_long ? row.long_side : row.short_side;
      std::vector<std::string> lines;
      // Method and path are compared as a full list, so an extra lookup, a missing one or a change
      // of order fails, not just a wrong final request. The query is left out here and checked on
      // the last request alone.
      for (std::size_t i = before; i < all.size(); ++i) lines.push_back(all[i].method + " " + all[i].path);
      const bool lighter = std::string_view(row.venue) == "lighter_perp";
      // Lighter's body is a form holding a transaction, so its description is passed along for
      // turning the request into a record; for the other venues the pointer is null.
      json::array requests =
          wire_record::records_since(all, before, lighter ? &wire_record::lighter_order_form() : nullptr);
      EXPECT_EQ(lines, want_side.lines);
      // Stops the test here, since all.back() below would otherwise be a request of an earlier
      // row, or undefined on an empty list.
      ASSERT_FALSE(lines.empty());
      const mock::Request& last = all.back();
      EXPECT_TRUE(last.query.starts_with(want_side.query)) << last.query;
      if (want_side.body) {
        EXPECT_EQ(last.body, want_side.body);
      }
      if (row.check) row.check(last.body, is_long);
      golden.check(name, std::move(requests));
    }
  }
  // Counted after the loop, so a row that stopped the test early by a failed assertion does not
  // also report a wrong count.
  EXPECT_EQ(venues.size(), 24u) << "every futures venue id of a session";
}

// ---------------------------------------------------------------------------
// Refusals before anything is sent, and failures passed on

struct Refusal {
  // Shown in the trace together with the venue and the language, which tells apart the several
  // rows of one venue.
  const char* name;
  const char* venue;
  const char* symbol;
  const char* qty;
  bool is_long;
  std::function<void(FuturesSession&)> seed;  // after the usual seeding; nullptr: none
  // Plain pointers that own nothing. String literals live long enough by themselves, but text
  // built at run time must stay in place until run_refusals has returned.
  const char* ru;
  const char* en;  // nullptr: the same text
};

// Runs each row once per language with a fresh session, so one row's seeding cannot reach the
// next. No replies are registered here, and the request count must not move at all: the refusal
// has to come before any price or position lookup goes to the venue, not merely before the order.
void run_refusals(const std::vector<Refusal>& rows) {
  OrderHosts hosts;
  Runtime rt(2);
  for (const Refusal& r : rows) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(r.venue) + ": " + r.name + (english ? " (en)" : " (ru)"));
      // Has to be alive during the close, because the error text is produced in the language in
      // force at that time and compared exactly afterwards.
      LanguageScope language(english);
      SessionPtr s = close_session(r.venue, r.symbol);
      ASSERT_TRUE(s);
      // Runs after the usual seeding, so it replaces just the entry under test and leaves the rest
      // of the session as a working one. The refusal can then be blamed on that single change.
      if (r.seed) r.seed(*s);
      const std::size_t before = hosts.venue.requests().size();
      Result<> closed = close(rt, s, r.symbol, r.qty, r.is_long);
      ASSERT_FALSE(closed);
      // The Russian text doubles as the expected English one when the row has no English text, for
      // messages that are the same in both languages.
      EXPECT_EQ(closed.error(), english && r.en ? r.en : r.ru);
      EXPECT_EQ(hosts.venue.requests().size(), before) << "nothing sent";
    }
  }
}

TEST(CloseRefusals, LookupsThatFindNothingSendNothing) {
  // Builds a seeding step for a given lot size, to use as a row's seed. The size is captured by
  // value because the returned function is called long after lot has returned.
  auto lot = [](double size) { return [size](FuturesSession& s) { s.coinw_lot_sizes.set({{"BTC", size}}); }; };
  // Rows without a seed fail on their own input: XT's eth_usdt has no entry in the seeded
  // holdings, which name only btc_usdt. A quantity that rounds to nothing counts as no position:
  // at a lot of 0.001, CoinW's 0.0004 is 0.4 of a lot, and XT's short holding of 0.4 likewise
  // rounds to 0. XT's long close is refused although 4 are held short, so the sides are not added
  // together.
  run_refusals({
      {"CoinW without the side's position id", "coinw_usdt", "BTC", "0.005", true,
       [](FuturesSession& s) { s.coinw_position_ids.set({{"cw:BTC:short", "cw-pos-2"}}); },
       "CoinW: позиция не найдена — обнови", "CoinW: position not found — refresh"},
      // Before: a lot of 0 sent closeNum=9223372036854775807.
      {"CoinW with a lot size of 0", "coinw_usdt", "BTC", "0.005", true, lot(0), "CoinW: BTC не найден",
       "CoinW: BTC not found"},
      {"CoinW with a negative lot size", "coinw_usdt", "BTC", "0.005", false, lot(-0.001), "CoinW: BTC не найден",
       "CoinW: BTC not found"},
      {"CoinW: below half a lot", "coinw_usdt", "BTC", "0.0004", true, nullptr, "BTC: нет открытой позиции",
       "BTC: no open position"},
      {"CoinW: an id that would add parameters", "coinw_usdt", "BTC", "0.005", true,
       [](FuturesSession& s) { s.coinw_position_ids.set({{"cw:BTC:long", "1&closeNum=99"}}); },
       "недопустимое значение «1&closeNum=99»", "invalid value \"1&closeNum=99\""},
      {"Bitunix before the positions are read", "bitunix_usdt", "BTCUSDT", "0.0155", true,
       [](FuturesSession& s) { s.coinw_position_ids.set({}); }, "позиция ещё не загружена, повтори через секунду",
       "position not loaded yet, try again in a second"},
      // Before: origQty=0 went out.
      {"XT without a holdings entry", "xt_usdt", "eth_usdt", "0.0155", true, nullptr, "eth_usdt: нет открытой позиции",
       "eth_usdt: no open position"},
      {"XT: a long close with only a short held", "xt_usdt", "btc_usdt", "0.0155", true,
       [](FuturesSession& s) { s.side_holdings.set({{"btc_usdt", SideHolding{0, 4}}}); },
       "btc_usdt: нет открытой позиции", "btc_usdt: no open position"},
      {"XT: a holding that rounds to 0", "xt_usdt", "btc_usdt", "0.0155", false,
       [](FuturesSession& s) { s.side_holdings.set({{"btc_usdt", SideHolding{3, 0.4}}}); },
       "btc_usdt: нет открытой позиции", "btc_usdt: no open position"},
      {"Bitget unified with a blank symbol", "bitget_usdt", "\xC2\xA0 \t\xE3\x80\x80", "0.0155", true,
       [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); }, "Bitget: нужен тикер позиции",
       "Bitget: position symbol required"},
      {"a spot market", "bitget_spot", "BTCUSDT", "0.0155", true, nullptr,
       "Bitget Spot: закрытие позиций на этой бирже не поддерживается",
       "Bitget Spot: closing positions is not supported on this exchange"},
  });
}

// Before: a quantity that did not read, or that came out as 0 contracts,
// closed with size 0 on these venues.
TEST(CloseRefusals, ASizeOfZeroIsNeverSent) {
  std::vector<Refusal> rows;
  struct VenueRow {
    const char* id;
    const char* symbol;
    // The venue's name as it appears in the message about the step. It is used only for the venues
    // sized in contracts; the other messages name the symbol.
    const char* short_name;
    bool contracts;  // sized in contracts: 0.00001 coins is below one step
  };
  const VenueRow venues[] = {
      {"htx_linear", "BTC-USDT", "HTX", true},         {"kraken_perp", "PF_XBTUSD", "Kraken Futures", true},
      {"mexc_usdt", "BTC_USDT", "MEXC", true},         {"orangex_usdt", "BTC-USDT-PERPETUAL", "OrangeX", true},
      {"bitfinex_perp", "tBTCF0:USTF0", "Bitfinex", true}, {"phemex_usdt", "BTCUSDT", "Phemex", false},
      {"whitebit_usdt", "BTC_PERP", "WhiteBIT", false}, {"coinw_usdt", "BTC", "CoinW", false},
      {"hyperliquid", "BTC", "HyperLiquid", false},    {"lighter_perp", "BTC", "Lighter", false},
      {"grvt_perp", "BTC_USDT_Perp", "GRVT", false},    {"edgex_perp", "BTCUSD", "edgeX", false},
      {"apex_usdt", "BTCUSDT", "ApexOmni", false},
  };
  // The rows keep c_str() pointers, so the strings must neither move nor die before run_refusals
  // returns. Being static settles the lifetime, and the reserve below keeps push_back from
  // reallocating, which would move short strings and leave the pointers dangling.
  static std::vector<std::string> texts;  // the rows point into it
  // Needed when the test runs more than once in a process, since a static vector would still hold
  // the strings of the last run and grow past the reserved room.
  texts.clear();
  // Room for all texts: 13 venues with two each make 26, and the five sized in contracts add two
  // each, 36 in all. Whoever adds venues has to keep the total within the reserve.
  texts.reserve(64);
  for (const VenueRow& v : venues) {
    texts.push_back(fmt::format("{}: нет открытой позиции", v.symbol));
    texts.push_back(fmt::format("{}: no open position", v.symbol));
    // The last two strings pushed are the Russian and then the English text, so size() - 2 is the
    // Russian one. The order of the two push_back calls above matters for that reason.
    rows.push_back({"0", v.id, v.symbol, "0", true, nullptr, texts[texts.size() - 2].c_str(), texts.back().c_str()});
    // Closes a short where the row before closes a long, so both directions meet a bad quantity.
    // The texts are literals and need no place in the vector.
    rows.push_back({"not a number", v.id, v.symbol, "abc", false, nullptr, "недопустимое значение «abc»",
                    "invalid value \"abc\""});
    // At 0.001 coins per contract, 0.00001 coins are 0.01 of a contract, which comes out as no
    // contracts at all. The caller did ask for a size, so the message names the step and the size,
    // unlike the plain "0" above, which reads as no open position.
    if (v.contracts) {
      texts.push_back(fmt::format("{}: размер 0.00001 меньше шага биржи", v.short_name));
      texts.push_back(fmt::format("{}: size 0.00001 is below the venue's step", v.short_name));
      rows.push_back({"below one contract step", v.id, v.symbol, "0.00001", true, nullptr,
                      texts[texts.size() - 2].c_str(), texts.back().c_str()});
    }
  }
  run_refusals(rows);
}

TEST(CloseRefusals, OutsideTextNeverReachesASignedQueryOrForm) {
  // Each symbol would change the meaning of a request if put into it as it is: "&" begins another
  // parameter, "../" climbs in a path, and "#" begins a fragment.
  const char* hostile[] = {"BTC-USDT&side=BUY", "../BTC", "BTC#x"};
  std::vector<Refusal> rows;
  static std::vector<std::string> texts;
  texts.clear();
  // Four venues times three symbols times two languages make 24 strings, which fit. As in the test
  // above, a reallocation would break the pointers held by the rows.
  texts.reserve(32);
  // These venues carry the symbol in a query string or a form body, where no JSON quoting keeps it
  // apart from its neighbours. For Binance COIN-M the refusal must also come before the position
  // read, as nothing may be sent.
  for (const char* venue : {"bingx_swap", "kraken_perp", "xt_usdt", "binance_coinm"}) {
    for (const char* symbol : hostile) {
      texts.push_back(fmt::format("недопустимое значение «{}»", symbol));
      texts.push_back(fmt::format("invalid value \"{}\"", symbol));
      rows.push_back({venue, venue, symbol, "0.0155", true,
                      [symbol](FuturesSession& s) { s.side_holdings.set({{symbol, SideHolding{3, 3}}}); },
                      texts[texts.size() - 2].c_str(), texts.back().c_str()});
    }
  }
  run_refusals(rows);
}

// ---------------------------------------------------------------------------
// Binance COIN-M: the one-way row decides

TEST(CloseCoinm, TheSideAndCountComeFromTheVenuesSignedAmount) {
  // The caller's side and quantity must have no influence: the rows pass 0.0155 throughout, and
  // some pass a side that contradicts the venue. The sign of positionAmt picks the side and its
  // magnitude the count, so -2 becomes a BUY of 2 even when the caller believes the position is
  // long.
  OrderHosts hosts;
  Runtime rt(2);
  // Registered once, as the order reply is the same for the whole table; the position reply is set
  // anew for each row.
  hosts.venue.on("POST", "/dapi/v1/order", json_reply(R"({"orderId":1,"status":"NEW"})"));
  struct Row {
    const char* name;
    const char* risk;  // the positionRisk reply
    int status;
    bool is_long;      // what the caller believes
    const char* order; // the order's query up to the timestamp; nullptr: no order
    // Together with order this gives three outcomes: an order and success, no order and success
    // when the account is flat, and no order with an error. A null order alone therefore does not
    // mean that the close failed.
    const char* error; // nullptr: success
  };
  // The hedge rows show why a one-way row of 0 is not enough to report a flat position: with BOTH
  // at 0 and LONG at 4, something is still open, so the close must fail instead of reporting
  // success. When LONG and SHORT are both 0 there is nothing to close and it succeeds. The amount
  // may arrive as a JSON number or as text.
  const Row rows[] = {
      {"a short amount as a number buys, whatever the caller says", R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":-2}])",
       200, true, "symbol=BTCUSD_PERP&side=BUY&type=MARKET&quantity=2&reduceOnly=true&timestamp=", nullptr},
      {"a long amount as a text", R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"7"}])", 200, false,
       "symbol=BTCUSD_PERP&side=SELL&type=MARKET&quantity=7&reduceOnly=true&timestamp=", nullptr},
      {"the first one-way row of the symbol", R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"1"},{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"5"}])",
       200, true, "symbol=BTCUSD_PERP&side=SELL&type=MARKET&quantity=1&reduceOnly=true&timestamp=", nullptr},
      {"flat: nothing to send", R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"0"}])", 200, true,
       nullptr, nullptr},
      {"no row of the symbol", R"([{"symbol":"ETHUSD_PERP","positionSide":"BOTH","positionAmt":"4"}])", 200, true,
       nullptr, nullptr},
      {"hedge mode, flat sides", R"([{"symbol":"BTCUSD_PERP","positionSide":"LONG","positionAmt":"0"},{"symbol":"BTCUSD_PERP","positionSide":"SHORT","positionAmt":"0"}])",
       200, true, nullptr, nullptr},
      // Before: success with nothing sent.
      {"hedge mode with a long held", R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"0"},{"symbol":"BTCUSD_PERP","positionSide":"LONG","positionAmt":"4"}])",
       200, true, nullptr, "Binance COIN-M: хедж-режим — закрытие не отправлено"},
      {"hedge mode with a short held, no one-way row", R"([{"symbol":"BTCUSD_PERP","positionSide":"SHORT","positionAmt":-3}])",
       200, false, nullptr, "Binance COIN-M: хедж-режим — закрытие не отправлено"},
      {"the read fails", R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})", 401, true, nullptr,
       "-2015: Invalid API-key, IP, or permissions for action. (HTTP 401 Unauthorized)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LanguageScope russian(false);
    // Replaces the reply of the row before, with the row's own status, so the 401 row makes the
    // read itself fail.
    hosts.venue.on("GET", "/dapi/v1/positionRisk", json_reply(r.risk, r.status));
    SessionPtr s = close_session("binance_coinm", "BTCUSD_PERP");
    const std::size_t before = hosts.venue.requests().size();
    Result<> closed = close(rt, s, "BTCUSD_PERP", "0.0155", r.is_long);
    const std::vector<mock::Request> all = hosts.venue.requests();
    // Guards the index below, and shows that the position read goes out in each row, even where
    // nothing is ordered.
    ASSERT_GT(all.size(), before);
    EXPECT_EQ(all[before].path, "/dapi/v1/positionRisk");
    if (r.error) {
      ASSERT_FALSE(closed);
      EXPECT_EQ(closed.error(), r.error);
    } else {
      ASSERT_TRUE(closed) << closed.error();
    }
    if (!r.order) {
      // Exactly one request beyond the mark means the position read alone; an order would make it
      // two.
      EXPECT_EQ(all.size(), before + 1) << "no order";
      continue;
    }
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all.back().path, "/dapi/v1/order");
    // Compared up to the timestamp, which pins the side, the count and reduceOnly; what follows
    // the timestamp is not looked at.
    EXPECT_TRUE(all.back().query.starts_with(r.order)) << all.back().query;
  }
  // The Russian scopes of the loop have ended with its iterations. This one lasts to the end of
  // the test, so the refusals further down are expected in English as well.
  LanguageScope english(true);
  hosts.venue.on("GET", "/dapi/v1/positionRisk",
                 json_reply(R"([{"symbol":"BTCUSD_PERP","positionSide":"LONG","positionAmt":"4"}])"));
  Result<> closed = close(rt, close_session("binance_coinm", "BTCUSD_PERP"), "BTCUSD_PERP", "0.0155", true);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Binance COIN-M: hedge mode — close not sent");

  // The order's 200 is read too: a refusal inside it, or a body that names no
  // order, is no close.
  hosts.venue.on("GET", "/dapi/v1/positionRisk",
                 json_reply(R"([{"symbol":"BTCUSD_PERP","positionSide":"BOTH","positionAmt":"2"}])"));
  // Three ways a 200 is still no close: an error code in the body is shown as code, message and
  // status; an object without the order's members is reported by their names with the body quoted;
  // and a body that is not JSON is passed on as it came, with the status.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"code":-2022,"msg":"ReduceOnly Order is rejected."})", "-2022: ReduceOnly Order is rejected. (HTTP 200 OK)"},
      {"{}", "no orderId/status in the venue's reply: {}"},
      {"<html>portal</html>", "<html>portal</html> (HTTP 200 OK)"},
  };
  for (const auto& [body, error] : refused) {
    SCOPED_TRACE(body);
    hosts.venue.on("POST", "/dapi/v1/order", json_reply(body));
    // The position reply set above stands for all three passes, so each close gets as far as
    // sending its order and fails on the order's reply.
    Result<> refused_close = close(rt, close_session("binance_coinm", "BTCUSD_PERP"), "BTCUSD_PERP", "0.0155", true);
    ASSERT_FALSE(refused_close);
    EXPECT_EQ(refused_close.error(), error);
  }
}

// ---------------------------------------------------------------------------
// Hyperliquid: the mid price

TEST(CloseHyperliquid, NoMidPriceNoOrder) {
  // The limit price is worked out from the mid, so without a usable mid no order may be built. A
  // missing coin, a mid of 0 and a text that is no number all give the same message, while a
  // failed request shows the venue's own body and status, which do not change with the language.
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* name;
    const char* mids;
    int status;
    const char* ru;
    const char* en;
  };
  const Row rows[] = {
      {"the coin is missing", R"({"ETH":"2300.1"})", 200, "нет цены BTC", "no price for BTC"},
      {"a mid of 0", R"({"BTC":"0"})", 200, "нет цены BTC", "no price for BTC"},
      {"a mid that is no number", R"({"BTC":"n/a"})", 200, "нет цены BTC", "no price for BTC"},
      {"the info request fails", R"({"error":"busy"})", 500, R"({"error":"busy"} (HTTP 500))",
       R"({"error":"busy"} (HTTP 500))"},
  };
  for (const Row& r : rows) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (english ? " (en)" : " (ru)"));
      LanguageScope language(english);
      hosts.venue.on("POST", "/info", json_reply(r.mids, r.status));
      const std::size_t before = hosts.venue.requests().size();
      Result<> closed = close(rt, close_session("hyperliquid", "BTC"), "BTC", "0.01", true);
      ASSERT_FALSE(closed);
      EXPECT_EQ(closed.error(), english ? r.en : r.ru);
      const std::vector<mock::Request> all = hosts.venue.requests();
      // The one request is the price read. A second one would be the order, sent without a valid
      // price.
      ASSERT_EQ(all.size(), before + 1) << "no exchange action";
      EXPECT_EQ(all.back().path, "/info");
      // The request asks for the mids of all coins and does not name the one being closed, so the
      // coin has to be found in the reply, and its absence shows up only there.
      EXPECT_EQ(all.back().body, R"({"type":"allMids"})");
    }
  }
}

// ---------------------------------------------------------------------------
// Replies that still refuse the close

TEST(CloseReplies, RefusalsInsideAnAcceptedReply) {
  // Every reply here arrives with the mock's default status, so the verdict rests on the body
  // alone. The errors come from the element that refuses, not from the envelope, which in the
  // Bitget and Kraken rows reports success.
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* name;
    const char* venue;
    const char* symbol;
    bool unified;
    const char* method;
    const char* path;
    const char* reply;
    // Decides the outcome for both languages; when it is null, the English text is not looked at.
    const char* ru;  // nullptr: the close succeeds
    const char* en;
  };
  // The details matter here. WEEX refuses only on a boolean false, so the text "false" passes, and
  // a refused element without a message still fails the close. For Bitget an empty or absent list
  // confirms nothing and counts as a failure; otherwise the first element whose code differs from
  // 00000 is reported, so 22002 wins over the later 1. A code without a message leaves the
  // trailing space after 40774.
  const Row rows[] = {
      {"WEEX: the first refused element", "weex_usdt", "BTCUSDT", false, "POST", "/capi/v3/closePositions",
       R"([{"positionId":1,"success":true},{"positionId":2,"success":false,"errorMessage":"position is closing"},{"success":false,"errorMessage":"later"}])",
       "position is closing", "position is closing"},
      {"WEEX: a refused element without a message", "weex_usdt", "BTCUSDT", false, "POST", "/capi/v3/closePositions",
       R"([{"positionId":2,"success":false}])", "", ""},
      {"WEEX: success as a text is no refusal", "weex_usdt", "BTCUSDT", false, "POST", "/capi/v3/closePositions",
       R"([{"positionId":2,"success":"false"}])", nullptr, nullptr},
      {"WEEX: an object counts as success", "weex_usdt", "BTCUSDT", false, "POST", "/capi/v3/closePositions",
       R"({"positionId":2})", nullptr, nullptr},
      {"Bitget unified: an empty list", "bitget_usdt", "BTCUSDT", true, "POST", "/api/v3/trade/close-positions",
       R"({"code":"00000","msg":"success","data":{"list":[]}})", "Bitget: закрытие позиции не подтверждено",
       "Bitget: position close unconfirmed"},
      {"Bitget unified: no list", "bitget_usdt", "BTCUSDT", true, "POST", "/api/v3/trade/close-positions",
       R"({"code":"00000","msg":"success","data":{}})", "Bitget: закрытие позиции не подтверждено",
       "Bitget: position close unconfirmed"},
      {"Bitget unified: the first element with another code", "bitget_usdt", "BTCUSDT", true, "POST",
       "/api/v3/trade/close-positions",
       R"({"code":"00000","msg":"success","data":{"list":[{"code":"00000"},{"code":"22002","msg":"No position to close"},{"code":"1"}]}})",
       "Bitget: 22002 No position to close", "Bitget: 22002 No position to close"},
      {"Bitget unified: a numeric code is read as its text", "bitget_usdt", "BTCUSDT", true, "POST",
       "/api/v3/trade/close-positions", R"({"code":"00000","msg":"success","data":{"list":[{"code":40774}]}})",
       "Bitget: 40774 ", "Bitget: 40774 "},
      {"Kraken Futures: a status that places nothing", "kraken_perp", "PF_XBTUSD", false, "POST",
       "/derivatives/api/v3/sendorder", R"({"result":"success","sendStatus":{"status":"wouldNotReducePosition"}})",
       "ордер отклонён: wouldNotReducePosition", "order rejected: wouldNotReducePosition"},
      {"Kraken Futures: filled at once", "kraken_perp", "PF_XBTUSD", false, "POST", "/derivatives/api/v3/sendorder",
       R"({"result":"success","sendStatus":{"status":"filled"}})", nullptr, nullptr},
      {"Bitfinex: the notification's ERROR", "bitfinex_perp", "tBTCF0:USTF0", false, "POST", "/v2/auth/w/order/submit",
       R"([1,"on-req",null,null,[],null,"ERROR","Invalid order: not enough margin"])",
       "Invalid order: not enough margin", "Invalid order: not enough margin"},
  };
  for (const Row& r : rows) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (english ? " (en)" : " (ru)"));
      LanguageScope language(english);
      hosts.venue.on(r.method, r.path, json_reply(r.reply));
      SessionPtr s = close_session(r.venue, r.symbol, r.unified);
      const std::size_t before = hosts.venue.requests().size();
      Result<> closed = close(rt, s, r.symbol, "0.0155", true);
      // Checked before the outcome, for successes and failures alike: sending a close again after
      // an unclear reply could act on the position twice.
      EXPECT_EQ(hosts.venue.requests().size(), before + 1) << "one request, not retried";
      // A row that expects success ends here, as there is no error to compare.
      if (!r.ru) {
        EXPECT_TRUE(closed) << closed.error();
        continue;
      }
      ASSERT_FALSE(closed);
      EXPECT_EQ(closed.error(), english ? r.en : r.ru);
    }
  }
}

// ---------------------------------------------------------------------------
// Ids drawn per close

TEST(CloseIds, TwoClosesInOneMillisecondCarryDifferentClientIds) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/api/v1/orders", json_reply(R"({"code":"200000","data":{"orderId":"k"}})"));
  // Both closes must share this session. With a new one for each, the ids would start over and
  // come out equal, as the golden rows for long and short show.
  SessionPtr s = close_session("kucoin_usdt", "XBTUSDTM");  // its clock stands still
  ASSERT_TRUE(close(rt, s, "XBTUSDTM", "0.0155", true));
  ASSERT_TRUE(close(rt, s, "XBTUSDTM", "0.0155", true));
  const std::vector<mock::Request> all = hosts.venue.requests();
  // The mock is new in this test, so the count starts at zero and indexes 0 and 1 are the two
  // closes in order.
  ASSERT_EQ(all.size(), 2u);
  const json::value a = json::parse(all[0].body), b = json::parse(all[1].body);
  // With the clock still, a client id made from the time alone would be the same twice, so
  // something besides the clock has to enter it.
  EXPECT_NE(a.at("clientOid"), b.at("clientOid"));
  EXPECT_NE(a.at("clientOid"), json::value(std::to_string(kClock))) << "no longer the millisecond text";
}

}  // namespace
