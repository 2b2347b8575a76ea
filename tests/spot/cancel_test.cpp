// The spot cancel against the loopback venue: every spot venue id on the
// wire, Bitget by its mode, Hyperliquid's cancel action, the ids that go in
// as numbers, the replies that refuse with a 2xx status (Binance codes,
// Bitfinex's "ERROR", Bitunix's failure list), the ids and symbols refused
// before anything is signed, and damaged replies.
#include "spot/order_wire.h"
#include "spot/spot_orders.h"
#include "spot/spot_support.h"

#include "keys/connection.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace spot_test;
using spot_wire::Expect;
using spot_wire::futures_id_backend;
using spot_wire::hl_pair;
using spot_wire::Row;

// Runs the cancel coroutine on the runtime and blocks until it has finished. That gives it one
// plain signature of runtime, session, symbol and id, which the table drivers below take as a
// function argument. The arguments come in by value and are moved on, so the rows the callers hold
// stay unchanged and can be used again.
Result<> cancel(Runtime& rt, SpotSessionPtr spot, std::string symbol, std::string id) {
  return block_on(rt, cancel_spot_order(std::move(spot), std::move(symbol), std::move(id)));
}

// Builds the setup step a Bitget row carries, to be run on that row's session. The captures are
// copies because the callback is stored in the row list and runs after this function has returned,
// when references to its parameters would dangle. The rows show how the two values combine:
// Unified with 2 takes the v3 path, Classic with 1 takes v2, and Auto takes v3 for 1 but v2 for 0
// and 2.
std::function<void(SpotSession&)> bitget(BitgetMode mode, std::uint8_t spot_mode) {
  return [mode, spot_mode](SpotSession& spot) {
    // The mode belongs to the venue session beneath the spot session, while the flag is set on the
    // spot session itself, so both have to be set to fix the route. The pointer is dereferenced
    // directly: the spot session must already have its venue session.
    set_bitget_mode(*venue_session_of(spot), mode);
    set_bitget_spot_mode(spot, spot_mode);
  };
}

// Shared by the five venues whose rows use the Binance order layout. The status is what confirms
// the cancel: the same symbol and order id with "NEW" is reported as not confirmed. The id is the
// number 28 here, though the caller passes the text "28".
constexpr const char* kBinanceCancelled = R"({"symbol":"BTCUSDT","orderId":28,"status":"CANCELED"})";
// Symbol first, then order id, joined as they stand in the query. The margin row appends
// "&timestamp=" without a value, which also pins that the timestamp follows straight after the id,
// whatever the time is.
constexpr const char* kBinanceCancelQuery = "symbol=BTCUSDT&orderId=28";
// "statuses" holds one entry for the one order cancelled, and the text "success" is the
// confirmation. An object with "error" there gives the venue's refusal, and another text such as
// "waitingForFill" gives "cancel not confirmed", although the outer status is "ok" in all three.
constexpr const char* kHlOk = R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})";
// The same reply serves the v2 and the v3 path, so it cannot show which road was taken. The path
// and the body expected in each row do that.
constexpr const char* kBitgetOk = R"({"code":"00000","msg":"success","data":{"orderId":"1171112546523934721"}})";
constexpr const char* kBitunixPath = "/api/spot/v1/order/cancel";
// A single cancel still goes out as a list of one, with the id as text. The reply therefore
// reports per order, and code 0 in its envelope does not settle the result: the failure list has
// to be searched for this order's id, which a venue row may give as "orderId" or as "id".
constexpr const char* kBitunixBody = R"({"orderIdList":[{"orderId":"1","symbol":"BTCUSDT"}]})";
// Replies here are arrays read by position. Counting from 0, element 6 holds "SUCCESS" or "ERROR"
// and element 7 the message, so in the refusal row "Order not found." is taken from element 7.
constexpr const char* kBitfinexPath = "/v2/auth/w/order/cancel";

// Each row gives venue, symbol, order id, the replies the mock serves, the requests expected, the
// expected error, a session setup and a label. An empty error means the cancel must succeed. An
// expected request lists method, path, pieces of the query and the whole body; where only pieces
// of the body can be pinned, as with Crypto.com, the whole body is left empty and the pieces
// follow it. The wire test and the echo test both build their list here, so a new row takes part
// in both.
std::vector<Row> cancel_rows() {
  // Some results are easy to misread. Ids sent as numbers must be integers from end to end: "1.5"
  // becomes 0, not 1, and so does "0x1f". The "hl_spot no pair" row has no reply and no request,
  // because the pair lookup fails before anything is sent. Text after "cancel not confirmed:" is
  // the parsed reply written out again with sorted keys, so Binance's symbol, orderId, status
  // comes back as orderId, status, symbol. WhiteBIT's request body has sorted keys too: market,
  // nonce, orderId, request.
  return {
      {"binance_spot", "BTCUSDT", "28", {{"DELETE", "/api/v3/order", kBinanceCancelled}},
       {{"DELETE", "/api/v3/order", {kBinanceCancelQuery}, ""}}},
      {"binance_margin", "BTCUSDT", "28", {{"DELETE", "/sapi/v1/margin/order", kBinanceCancelled}},
       {{"DELETE", "/sapi/v1/margin/order", {std::string(kBinanceCancelQuery) + "&timestamp="}, ""}}},
      {"mexc_spot", "BTCUSDT", "28", {{"DELETE", "/api/v3/order", kBinanceCancelled}},
       {{"DELETE", "/api/v3/order", {kBinanceCancelQuery}, ""}}},
      {"aster_spot", "BTCUSDT", "28", {{"DELETE", "/api/v1/order", kBinanceCancelled}},
       {{"DELETE", "/api/v1/order", {kBinanceCancelQuery}, ""}}},
      {"ourbit_spot", "BTCUSDT", "28", {{"DELETE", "/api/v3/order", kBinanceCancelled}},
       {{"DELETE", "/api/v3/order", {kBinanceCancelQuery}, ""}}},
      // An order that is gone answers 2xx with a code: the cancel failed.
      {"binance_spot", "BTCUSDT", "28", {{"DELETE", "/api/v3/order", R"({"code":-2011,"msg":"Unknown order sent."})"}},
       {{"DELETE", "/api/v3/order", {kBinanceCancelQuery}, ""}}, "-2011: Unknown order sent.", {},
       "binance_spot -2011"},
      {"bybit_spot", "BTCUSDT", "1", {{"POST", "/v5/order/cancel", R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1"}})"}},
       {{"POST", "/v5/order/cancel", {}, R"({"category":"spot","symbol":"BTCUSDT","orderId":"1"})"}}},
      {"okx_spot", "BTC-USDT", "590908157585625111",
       {{"POST", "/api/v5/trade/cancel-order",
         R"({"code":"0","msg":"","data":[{"ordId":"590908157585625111","sCode":"0","sMsg":""}]})"}},
       {{"POST", "/api/v5/trade/cancel-order", {}, R"({"instId":"BTC-USDT","ordId":"590908157585625111"})"}}},
      {"cdc_spot", "BTC_USDT", "5755600460443882762",
       {{"POST", "/exchange/v1/private/cancel-order", R"({"id":1,"method":"private/cancel-order","code":0})"}},
       {{"POST", "/exchange/v1/private/cancel-order", {}, "",
         {R"("params":{"instrument_name":"BTC_USDT","order_id":"5755600460443882762"})"}}}},
      {"htx_spot", "btcusdt", "59378",
       {{"POST", "/v1/order/orders/59378/submitcancel", R"({"status":"ok","data":"59378"})"}},
       {{"POST", "/v1/order/orders/59378/submitcancel", {"AccessKeyId="}, "{}"}}},
      {"gate_spot", "BTC_USDT", "1852454420", {{"DELETE", "/api/v4/spot/orders/1852454420", R"({"id":"1852454420","status":"cancelled"})"}},
       {{"DELETE", "/api/v4/spot/orders/1852454420", {"currency_pair=BTC_USDT"}, ""}}},
      {"weex_spot", "BTCUSDT", "596471064624628269", {{"DELETE", "/api/v3/order", R"({"orderId":"596471064624628269"})"}},
       {{"DELETE", "/api/v3/order", {"symbol=BTCUSDT&orderId=596471064624628269"}, ""}}},
      {"lbank_spot", "btc_usdt", "24f7ce27-af1d-4dca-a8c1-ef1cbeec1b23",
       {{"POST", "/v2/supplement/cancel_order.do", R"({"result":true,"data":{},"error_code":0})"}},
       {{"POST", "/v2/supplement/cancel_order.do", {}, "",
         {"symbol=btc_usdt", "orderId=24f7ce27-af1d-4dca-a8c1-ef1cbeec1b23"}}}},
      {"coinw_spot", "BTC_USDT", "1001", {{"POST", "/api/v1/private", R"({"code":"200","data":{}})"}},
       {{"POST", "/api/v1/private", {"command=cancelOrder", "orderNumber=1001"}, ""}}},
      {"kraken_spot", "BTC/USD", "OQCLML-BW3P3-BUCMWZ", {{"POST", "/0/private/CancelOrder", R"({"error":[],"result":{"count":1}})"}},
       {{"POST", "/0/private/CancelOrder", {}, "", {"&txid=OQCLML-BW3P3-BUCMWZ"}}}},
      {"phemex_spot", "sBTCUSDT", "d1ea4b4b-9e1a-4a5c-9e8c-2d4a3b1c0f1e", {{"DELETE", "/spot/orders", R"({"code":0,"msg":"","data":{}})"}},
       {{"DELETE", "/spot/orders", {"symbol=sBTCUSDT&orderID=d1ea4b4b-9e1a-4a5c-9e8c-2d4a3b1c0f1e"}, ""}}},
      {"upbit_krw", "KRW-BTC", "cdd92199-2897-4e14-9448-f923320408ad",
       {{"DELETE", "/v1/order", R"({"uuid":"cdd92199-2897-4e14-9448-f923320408ad","state":"wait"})"}},
       {{"DELETE", "/v1/order", {"uuid=cdd92199-2897-4e14-9448-f923320408ad"}, ""}}},
      {"bithumb_krw", "BTC_KRW", "C0101000000001", {{"DELETE", "/v1/order", R"({"uuid":"C0101000000001"})"}},
       {{"DELETE", "/v1/order", {"uuid=C0101000000001"}, ""}}},
      {"kucoin_spot", "BTC-USDT", "5bd6e9286d99522a52e458de",
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de",
         R"({"code":"200000","data":{"cancelledOrderIds":["5bd6e9286d99522a52e458de"]}})"}},
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de", {}, ""}}},
      {"xt_spot", "btc_usdt", "6216559590087220004",
       {{"DELETE", "/v4/order/6216559590087220004", R"({"rc":0,"mc":"SUCCESS","ma":[],"result":{"cancelId":"1"}})"}},
       {{"DELETE", "/v4/order/6216559590087220004", {}, ""}}},
      {"bitunix_spot", "BTCUSDT", "1",
       {{"POST", kBitunixPath, R"({"code":0,"data":{"successList":[{"orderId":"1"}],"failureList":[]},"msg":"Success"})"}},
       {{"POST", kBitunixPath, {}, kBitunixBody}}},
      // The envelope says success; the order is in the failure list.
      {"bitunix_spot", "BTCUSDT", "1",
       {{"POST", kBitunixPath,
         R"({"code":0,"data":{"successList":[],"failureList":[{"orderId":"1","errorMsg":"Order status error","errorCode":10013}]},"msg":"Success"})"}},
       {{"POST", kBitunixPath, {}, kBitunixBody}}, "10013: Order status error", {}, "bitunix_spot failure list"},
      {"bitunix_spot", "BTCUSDT", "1",
       {{"POST", kBitunixPath, R"({"code":0,"data":{"failureList":[{"id":"1","errorMsg":"Order not found"}]},"msg":"Success"})"}},
       {{"POST", kBitunixPath, {}, kBitunixBody}}, "Order not found", {}, "bitunix_spot failure without a code"},
      // Another order's failure is not this one's.
      {"bitunix_spot", "BTCUSDT", "1",
       {{"POST", kBitunixPath,
         R"({"code":0,"data":{"successList":[{"orderId":"1"}],"failureList":[{"orderId":"2","errorMsg":"x","errorCode":1}]},"msg":"Success"})"}},
       {{"POST", kBitunixPath, {}, kBitunixBody}}, "", {}, "bitunix_spot another order failed"},
      {"whitebit_spot", "BTC_USDT", "4180284841",
       {{"POST", "/api/v4/order/cancel", R"({"orderId":4180284841,"market":"BTC_USDT"})"}},
       {{"POST", "/api/v4/order/cancel", {},
         R"({"market":"BTC_USDT","nonce":1700000000000,"orderId":4180284841,"request":"/api/v4/order/cancel"})"}}},
      // An id that is no integer goes in as order 0.
      {"whitebit_spot", "BTC_USDT", "pending-1", {{"POST", "/api/v4/order/cancel", R"({"orderId":0})"}},
       {{"POST", "/api/v4/order/cancel", {},
         R"({"market":"BTC_USDT","nonce":1700000000000,"orderId":0,"request":"/api/v4/order/cancel"})"}},
       "", {}, "whitebit_spot id not a number"},
      {"bitfinex_spot", "tBTCUST", "1747566428",
       {{"POST", kBitfinexPath, R"([1700000000000,"oc-req",null,null,[1747566428],null,"SUCCESS","Submitted for cancellation."])"}},
       {{"POST", kBitfinexPath, {}, R"({"id":1747566428})"}}},
      {"bitfinex_spot", "tBTCUST", "1.5", {{"POST", kBitfinexPath, R"([1,"oc-req",null,null,null,null,"SUCCESS","ok"])"}},
       {{"POST", kBitfinexPath, {}, R"({"id":0})"}}, "", {}, "bitfinex_spot id not a number"},
      {"bitfinex_spot", "tBTCUST", "1747566428",
       {{"POST", kBitfinexPath, R"([1700000000000,"oc-req",null,null,null,null,"ERROR","Order not found."])"}},
       {{"POST", kBitfinexPath, {}, R"({"id":1747566428})"}}, "Order not found.", {}, "bitfinex_spot ERROR"},
      // Bitget by the connection's mode, Auto by where this session's orders went.
      {"bitget_spot", "BTCUSDT", "1171112546523934721", {{"POST", "/api/v3/trade/cancel-order", kBitgetOk}},
       {{"POST", "/api/v3/trade/cancel-order", {}, R"({"category":"SPOT","orderId":"1171112546523934721"})"}}, "",
       bitget(BitgetMode::Unified, 2), "bitget_spot unified"},
      {"bitget_spot", "BTCUSDT", "1171112546523934721", {{"POST", "/api/v2/spot/trade/cancel-order", kBitgetOk}},
       {{"POST", "/api/v2/spot/trade/cancel-order", {}, R"({"symbol":"BTCUSDT","orderId":"1171112546523934721"})"}}, "",
       bitget(BitgetMode::Classic, 1), "bitget_spot classic, even with the unified flag"},
      {"bitget_spot", "BTCUSDT", "1171112546523934721", {{"POST", "/api/v3/trade/cancel-order", kBitgetOk}},
       {{"POST", "/api/v3/trade/cancel-order", {},
         R"({"symbol":"BTCUSDT","orderId":"1171112546523934721","category":"SPOT"})"}},
       "", bitget(BitgetMode::Auto, 1), "bitget_spot auto after a unified order"},
      {"bitget_spot", "BTCUSDT", "1171112546523934721", {{"POST", "/api/v2/spot/trade/cancel-order", kBitgetOk}},
       {{"POST", "/api/v2/spot/trade/cancel-order", {}, R"({"symbol":"BTCUSDT","orderId":"1171112546523934721"})"}}, "",
       bitget(BitgetMode::Auto, 2), "bitget_spot auto, not yet known"},
      {"bitget_spot", "BTCUSDT", "1171112546523934721", {{"POST", "/api/v2/spot/trade/cancel-order", kBitgetOk}},
       {{"POST", "/api/v2/spot/trade/cancel-order", {}, R"({"symbol":"BTCUSDT","orderId":"1171112546523934721"})"}}, "",
       bitget(BitgetMode::Auto, 0), "bitget_spot auto, classic"},
      {"hl_spot", "HYPEUSDC", "91490942", {{"POST", "/exchange", kHlOk}},
       {{"POST", "/exchange", {}, "", {R"("action":{"cancels":[{"a":10107,"o":91490942}],"type":"cancel"})"}}}, "",
       hl_pair},
      {"hl_spot", "HYPEUSDC", "0x1f", {{"POST", "/exchange", kHlOk}},
       {{"POST", "/exchange", {}, "", {R"("cancels":[{"a":10107,"o":0}])"}}}, "", hl_pair, "hl_spot id not a number"},
      {"hl_spot", "HYPEUSDC", "91490942", {}, {}, "HyperLiquid: pair HYPEUSDC not found", {}, "hl_spot no pair"},
      {"hl_spot", "HYPEUSDC", "91490942",
       {{"POST", "/exchange", R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"Order was never placed, already canceled, or filled."}]}}})"}},
       {{"POST", "/exchange", {}, "", {R"("o":91490942)"}}}, "Order was never placed, already canceled, or filled.",
       hl_pair, "hl_spot refused"},
      // A success envelope that does not say the order is cancelled leaves
      // it resting for all the terminal knows: no cancel is counted.
      {"okx_spot", "BTC-USDT", "590908157585625111",
       {{"POST", "/api/v5/trade/cancel-order", R"({"code":"0","msg":"","data":{"x":1}})"}},
       {{"POST", "/api/v5/trade/cancel-order", {}, R"({"instId":"BTC-USDT","ordId":"590908157585625111"})"}},
       "OKX Spot: cancel not confirmed: {\"x\":1}", {}, "okx_spot envelope without the order"},
      {"kucoin_spot", "BTC-USDT", "5bd6e9286d99522a52e458de",
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de", R"({"code":"200000","data":{"cancelledOrderIds":[]}})"}},
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de", {}, ""}},
       "KuCoin Spot: cancel not confirmed: {\"cancelledOrderIds\":[]}", {}, "kucoin_spot another order's list"},
      {"bybit_spot", "BTCUSDT", "1", {{"POST", "/v5/order/cancel", R"({"retCode":0,"retMsg":"OK","result":{}})"}},
       {{"POST", "/v5/order/cancel", {}, R"({"category":"spot","symbol":"BTCUSDT","orderId":"1"})"}},
       "Bybit Spot: cancel not confirmed: {}", {}, "bybit_spot result without the order"},
      {"binance_spot", "BTCUSDT", "28", {{"DELETE", "/api/v3/order", R"({"symbol":"BTCUSDT","orderId":28,"status":"NEW"})"}},
       {{"DELETE", "/api/v3/order", {kBinanceCancelQuery}, ""}},
       R"(Binance Spot: cancel not confirmed: {"orderId":28,"status":"NEW","symbol":"BTCUSDT"})", {},
       "binance_spot still NEW"},
      {"gate_spot", "BTC_USDT", "1852454420",
       {{"DELETE", "/api/v4/spot/orders/1852454420", R"({"id":"1852454420","status":"open"})"}},
       {{"DELETE", "/api/v4/spot/orders/1852454420", {"currency_pair=BTC_USDT"}, ""}},
       R"(Gate Spot: cancel not confirmed: {"id":"1852454420","status":"open"})", {}, "gate_spot still open"},
      // Gate's refusals with a 2xx status, and 2xx bodies that are no answer.
      {"gate_spot", "BTC_USDT", "1852454420",
       {{"DELETE", "/api/v4/spot/orders/1852454420", R"({"label":"ORDER_NOT_FOUND","message":"Order not found"})"}},
       {{"DELETE", "/api/v4/spot/orders/1852454420", {"currency_pair=BTC_USDT"}, ""}},
       "ORDER_NOT_FOUND: Order not found (HTTP 200 OK)", {}, "gate_spot label inside a 200"},
      {"gate_spot", "BTC_USDT", "1852454420", {{"DELETE", "/api/v4/spot/orders/1852454420", ""}},
       {{"DELETE", "/api/v4/spot/orders/1852454420", {"currency_pair=BTC_USDT"}, ""}},
       "empty reply (HTTP 200 OK)", {}, "gate_spot empty 200"},
      {"hl_spot", "HYPEUSDC", "91490942",
       {{"POST", "/exchange", R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["waitingForFill"]}}})"}},
       {{"POST", "/exchange", {}, "", {R"("o":91490942)"}}},
       R"(HyperLiquid Spot: cancel not confirmed: {"statuses":["waitingForFill"]})", hl_pair, "hl_spot no success"},
      {"bingx_spot", "BTC-USDT", "1", {{"POST", "/openApi/spot/v1/trade/cancel", R"({"code":0,"msg":"","data":{"orderId":1}})"}},
       {{"POST", "/openApi/spot/v1/trade/cancel", {"symbol=BTC-USDT&orderId=1"}, ""}}},
      {"bingx_spot", "BTC-USDT", "1", {{"POST", "/openApi/spot/v1/trade/cancel", R"({"code":0,"msg":"","data":{"orderId":1}})"}},
       {{"POST", "/openApi/spot/v1/trade/cancel", {"symbol=BTC-USDT&orderId=1"}, ""}}, "", futures_id_backend,
       "a futures id takes the BingX road"},
  };
}

TEST(SpotCancel, EveryVenueOnTheWire) {
  // Kept in a local for the whole test because the set below stores views of the venue names and
  // not copies.
  const std::vector<Row> rows = cancel_rows();
  std::set<std::string_view> covered;
  for (const Row& row : rows) covered.insert(row.venue);
  // A venue id added to the program without a row here fails with its name. EXPECT lets the loop
  // go on, so one run lists all the ids that lack a row and the existing rows are still run. The
  // check goes one way: it does not look for rows whose venue is missing from the id list.
  for (std::string_view id : spot_venue_ids()) EXPECT_TRUE(covered.contains(id)) << id;
  spot_wire::run_rows(rows, cancel);
}

// Ids and symbols are pasted into paths, queries and bodies that are then signed, so a separator
// inside one would change the request's meaning. With id "28&symbol=ETHUSDT" the Binance query
// would read symbol=BTCUSDT&orderId=28&symbol=ETHUSDT. With "1?currency_pair=ETH_USDT" Gate's path
// would end early and a second pair would open the query. "BTC%55SDT" decodes to BTCUSDT, since
// %55 is "U", so a percent sign is refused as well. An empty id is refused too.
TEST(SpotCancel, UnsafeIdsAndSymbolsAreRefusedBeforeSigning) {
  // Each case has one bad value: the id rows carry a good symbol and the symbol rows a good id, so
  // the field named in the error is unambiguous. The rule for ids can depend on the venue: Bitget
  // refuses "1.5" here, while Bitfinex accepts it and sends order 0.
  const spot_wire::Refusal cases[] = {
      // Ids in the path.
      {"htx_spot", "btcusdt", "1/../../v1/account/accounts", "order ID: invalid value"},
      {"gate_spot", "BTC_USDT", "1?currency_pair=ETH_USDT", "order ID: invalid value"},
      {"kucoin_spot", "BTC-USDT", "..", "order ID: invalid value"},
      {"xt_spot", "btc_usdt", "1#", "order ID: invalid value"},
      // Ids in signed queries, forms and bodies.
      {"binance_spot", "BTCUSDT", "28&symbol=ETHUSDT", "order ID: invalid value"},
      {"bybit_spot", "BTCUSDT", "1 2", "order ID: invalid value"},
      {"coinw_spot", "BTC_USDT", "1&command=doTrade", "order ID: invalid value"},
      {"kraken_spot", "BTC/USD", "O1&txid=O2", "order ID: invalid value"},
      {"upbit_krw", "KRW-BTC", "", "order ID: invalid value"},
      {"bitget_spot", "BTCUSDT", "1.5", "order ID: invalid value"},
      // Symbols.
      {"gate_spot", "BTC_USDT&currency_pair=ETH_USDT", "1", "symbol: invalid value"},
      {"binance_spot", "BTC%55SDT", "1", "symbol: invalid value"},
      {"okx_spot", "BTC-USDT\t", "1", "symbol: invalid value"},
      {"whitebit_spot", "BTC=USDT", "1", "symbol: invalid value"},
  };
  spot_wire::expect_refused_unsent(cases, cancel);
  // The refusal text follows the interface language, and false selects Russian. The scope opens
  // after the table above, whose expected texts are English, and has to stay alive while the
  // cancel builds its message.
  LanguageScope russian(false);
  Runtime rt(2);
  SpotHosts hosts;
  // XT puts the id at the end of /v4/order/, so "../1" would lead out of that folder to /v4/1.
  const Result<> r = cancel(rt, spot_session("xt_spot"), "btc_usdt", "../1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "номер ордера: недопустимое значение");
}

// The starting replies are refusals, because there the reader has to look past the HTTP status: a
// top-level code, a list of failed orders, an array read by position and a nested list of
// statuses. Hyperliquid also needs its pair set up; without it the cancel stops at the pair lookup
// and the damaged reply would not be read at all.
TEST(SpotCancel, DamagedRepliesNeverCrash) {
  const spot_wire::Damage cases[] = {
      {"binance_spot", "BTCUSDT", "DELETE", "/api/v3/order", R"({"code":-2011,"msg":"Unknown order sent."})"},
      {"bitunix_spot", "BTCUSDT", "POST", kBitunixPath,
       R"({"code":0,"data":{"successList":[],"failureList":[{"orderId":"1","errorMsg":"Order status error","errorCode":10013}]},"msg":"Success"})"},
      {"bitfinex_spot", "tBTCUST", "POST", kBitfinexPath,
       R"([1700000000000,"oc-req",null,null,null,null,"ERROR","Order not found."])"},
      {"hl_spot", "HYPEUSDC", "POST", "/exchange",
       R"({"status":"ok","response":{"type":"cancel","data":{"statuses":[{"error":"Order was never placed"}]}}})",
       hl_pair},
  };
  spot_wire::expect_damage_survived(cases, cancel);
}

// A failure message can quote the venue's reply, as the "cancel not confirmed" rows show. A venue
// that sends the request back in its reply could thus carry a key or a signature into text meant
// for the user, so the same rows are run again against such replies.
TEST(SpotCancel, EchoedRequestsLeakNoCredential) { spot_wire::run_echo_rows(cancel_rows(), cancel); }

}  // namespace
