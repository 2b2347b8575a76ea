// The spot open-order read against the loopback venue: per spot venue id the
// requests on the wire and the records of a canned reply; the per-symbol
// venues, which ask once per watched symbol and nothing without one; the
// first failure, which ends the read with its text; Bitget's choice between
// its unified and classic lists and the answer it keeps; and every one-node
// damage of the canned replies.
#include "spot/spot_open_orders.h"
#include "spot/spot_balances.h"
#include "spot/spot_fills.h"

#include "spot/order_wire.h"
#include "spot/spot_support.h"
#include "trade/session/reply.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace spot_test;
using spot_wire::expect_no_secret;

// Ends the expected lines as "|5". The damaged-reply test also checks it on each record, which
// shows that the fetch hands its argument on to the readers.
constexpr std::uint32_t kConnection = 5;

// Gives the line form of the tables' want. The quantity is what is left to fill, so the Bybit row
// with qty 0.5 and cumExecQty 0.2 shows as 0.3.
std::vector<std::string> describe(const std::vector<OpenOrder>& orders) {
  std::vector<std::string> out;
  for (const OpenOrder& o : orders)
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", o.id, o.symbol, o.side, o.quantity, o.price, o.connection));
  return out;
}

// Runs the read on rt and blocks until its result is there. The session pointer is taken by value
// and moved on, so a caller that passes a copy can still look at the session afterwards, as the
// Bitget tests do with the stored mode.
Result<std::vector<OpenOrder>> fetch(Runtime& rt, SpotSessionPtr spot) {
  return block_on(rt, fetch_spot_open_orders(std::move(spot), kConnection));
}

// One request as it must reach the venue: the wire path, texts its query
// must hold (the signers add their own items around ours), and its body:
// exact, or texts it must hold where a signer builds it.
struct Sent {
  const char* method;
  const char* path;
  // Matched as substrings. A longer text also pins the order of the items:
  // "symbol=BTCUSDT&timestamp=" demands the symbol directly before the timestamp.
  std::vector<std::string> query_has;
  // Compared exactly, but just when body_has is empty. A GET row that names neither therefore
  // demands a request without a body.
  std::string body = {};
  // For bodies with parts that change from call to call, such as Kraken's nonce. Once it holds a
  // text, the member above is not compared at all.
  std::vector<std::string> body_has = {};
};

struct Scripted {
  const char* method;
  const char* path;
  std::vector<std::string> bodies;  // successive replies; the last repeats
  // One status for all bodies of the path, so a good reply followed by an HTTP error cannot be
  // scripted with this type. LBank's refusal after a good reply is therefore a body with result
  // false under the same 200.
  int status = 200;
};

// A venue's whole exchange: what the session is given first, what the mock answers, what must go
// out and what must come back. The rows also seed the damaged-reply test, so the last body of the
// last reply has to be the order list.
struct FetchRow {
  const char* venue;
  // Put on the session's watch list before the read. The venues asked by symbol send nothing
  // without it. Binance's row watches BTCUSDT, yet its single request still lists an LTCBTC order.
  std::vector<std::string> watched;
  std::vector<Scripted> replies;
  // Complete and in the order of arrival: a request too many or too few fails the row.
  std::vector<Sent> sent;
  std::vector<std::string> want;
  // Further preparation, run after the symbols are watched, for knowledge the read relies on but
  // does not fetch: Kraken's pairs, Phemex's quantity scale, Bitget's account mode.
  std::function<void(SpotSession&)> setup = {};
};

void script(mock::MockVenue& venue, const std::vector<Scripted>& replies) {
  for (const Scripted& s : replies) {
    std::vector<mock::Reply> queue;
    for (const std::string& body : s.bodies) queue.push_back(json_reply(body, s.status));
    // Several rows script the same path with different replies, /api/v3/openOrders for one, so the
    // tests count on a new script taking over from the previous one.
    venue.on(s.method, s.path, queue);
  }
}

// The mock keeps one growing list of requests; from is its length before the read, and the entries
// behind it belong to that read. An ASSERT in here leaves this helper, not the calling test.
void expect_sent(const std::vector<mock::Request>& all, std::size_t from, const std::vector<Sent>& want) {
  // The count comes first because the loop below indexes all[from + i]. The lambda that lists the
  // requests belongs to the failure message and runs only when the counts differ.
  ASSERT_EQ(all.size() - from, want.size()) << [&] {
    std::string text;
    for (std::size_t i = from; i < all.size(); ++i) text += all[i].method + " " + all[i].target + "\n";
    return text;
  }();
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const mock::Request& r = all[from + i];
    EXPECT_EQ(r.method, want[i].method);
    EXPECT_EQ(r.path, want[i].path);
    for (const std::string& q : want[i].query_has) EXPECT_THAT(r.query, testing::HasSubstr(q));
    if (want[i].body_has.empty()) {
      EXPECT_EQ(r.body, want[i].body);
    }
    for (const std::string& b : want[i].body_has) EXPECT_THAT(r.body, testing::HasSubstr(b));
  }
}

SpotSessionPtr prepared(const FetchRow& row) {
  SpotSessionPtr spot = spot_session(row.venue);
  // Returned as null before the lines below dereference it; callers stop on it with ASSERT_TRUE.
  if (!spot) return spot;
  for (const std::string& s : row.watched) watch_spot_symbol(*spot, s);
  // Calling an empty std::function throws, so rows without a setup must not reach the call.
  if (row.setup) row.setup(*spot);
  return spot;
}

// Lets the read go straight to the classic list. In Auto mode with nothing known yet, the unified
// list would be asked first and the row would see a request it does not expect.
void classic_bitget(SpotSession& spot) { set_bitget_mode(*venue_session_of(spot), BitgetMode::Classic); }

// clang-format off
std::vector<FetchRow> fetch_rows() {
  // One body for binance_spot, binance_margin and aster_spot, which read the same shape from
  // different paths. The LIMIT row gives 1.0 - 0.25 = 0.75; the MARKET row must not be listed.
  const std::string binance_rows =
      R"([{"orderId":28,"symbol":"LTCBTC","side":"BUY","type":"LIMIT","price":"0.1","origQty":"1.0","executedQty":"0.25"},)"
      R"({"orderId":29,"symbol":"LTCBTC","side":"SELL","type":"MARKET","price":"0","origQty":"1","executedQty":"0"}])";
  // Three rows to trace. HTX lists its accounts first, and the second query must carry 100009, the
  // spot one, not the margin account 100001. Phemex gives (30000 - 10000) / 1e4 = 2 at
  // 2500000000000 / 1e8 = 25000. MEXC watches MXUSDT before BTCUSDT but must ask for BTCUSDT
  // first, so its two bodies are scripted in sorted order.
  return {
      {"bybit_spot", {},
       {{"GET", "/v5/order/realtime", {R"({"retCode":0,"retMsg":"OK","result":{"list":[{"orderId":"1","symbol":"BTCUSDT","side":"Sell","orderType":"Limit","price":"70000","qty":"0.5","cumExecQty":"0.2"}],"nextPageCursor":"","category":"spot"}})"}}},
       {{"GET", "/v5/order/realtime", {"category=spot&limit=50"}}},
       {"1|BTCUSDT|SELL|0.3|70000|5"}},
      {"binance_spot", {"BTCUSDT"},
       {{"GET", "/api/v3/openOrders", {binance_rows}}},
       {{"GET", "/api/v3/openOrders", {"timestamp=1700000000000&recvWindow=5000&signature="}}},
       {"28|LTCBTC|BUY|0.75|0.1|5"}},
      {"binance_margin", {},
       {{"GET", "/sapi/v1/margin/openOrders", {binance_rows}}},
       {{"GET", "/sapi/v1/margin/openOrders", {"timestamp="}}},
       {"28|LTCBTC|BUY|0.75|0.1|5"}},
      {"aster_spot", {},
       {{"GET", "/api/v1/openOrders", {binance_rows}}},
       {{"GET", "/api/v1/openOrders", {"timestamp="}}},
       {"28|LTCBTC|BUY|0.75|0.1|5"}},
      // Sorted, one request each, the rows joined in that order.
      {"mexc_spot", {"MXUSDT", "BTCUSDT"},
       {{"GET", "/api/v3/openOrders",
         {R"([{"orderId":"C02__1","symbol":"BTCUSDT","side":"BUY","type":"LIMIT","price":"60000","origQty":"1","executedQty":"0"}])",
          R"([{"orderId":"C02__2","symbol":"MXUSDT","side":"SELL","type":"LIMIT","price":"3","origQty":"10","executedQty":"4"}])"}}},
       {{"GET", "/api/v3/openOrders", {"symbol=BTCUSDT&timestamp="}}, {"GET", "/api/v3/openOrders", {"symbol=MXUSDT&timestamp="}}},
       {"C02__1|BTCUSDT|BUY|1|60000|5", "C02__2|MXUSDT|SELL|6|3|5"}},
      {"ourbit_spot", {"BTCUSDT"},
       {{"GET", "/api/v3/openOrders",
         {R"([{"orderId":"C02__9","symbol":"BTCUSDT","side":"BUY","type":"LIMIT","price":"60000","origQty":"1","executedQty":"0"}])"}}},
       {{"GET", "/api/v3/openOrders", {"symbol=BTCUSDT&"}}},
       {"C02__9|BTCUSDT|BUY|1|60000|5"}},
      {"okx_spot", {},
       {{"GET", "/api/v5/trade/orders-pending", {R"({"code":"0","msg":"","data":[{"ordId":"312","instId":"BTC-USDT","side":"buy","ordType":"limit","px":"42000","sz":"0.02","accFillSz":"0.01"}]})"}}},
       {{"GET", "/api/v5/trade/orders-pending", {"instType=SPOT"}}},
       {"312|BTC-USDT|BUY|0.01|42000|5"}},
      {"htx_spot", {},
       {{"GET", "/v1/account/accounts", {R"({"status":"ok","data":[{"id":100001,"type":"margin"},{"id":100009,"type":"spot"}]})"}},
        {"GET", "/v1/order/openOrders", {R"({"status":"ok","data":[{"id":59378,"symbol":"ethusdt","type":"sell-limit","price":"2000","amount":"1.5","filled-amount":"0.5"}]})"}}},
       {{"GET", "/v1/account/accounts", {}}, {"GET", "/v1/order/openOrders", {"account-id=100009&size=500"}}},
       {"59378|ethusdt|SELL|1|2000|5"}},
      {"cdc_spot", {},
       {{"POST", "/exchange/v1/private/get-open-orders", {R"({"id":1,"method":"private/get-open-orders","code":0,"result":{"data":[{"order_id":"1938","instrument_name":"BTC_USD","side":"SELL","order_type":"LIMIT","limit_price":"50000","quantity":"0.3","cumulative_quantity":"0"}]}})"}}},
       {{"POST", "/exchange/v1/private/get-open-orders", {}, "", {R"("method":"private/get-open-orders")"}}},
       {"1938|BTC_USD|SELL|0.3|50000|5"}},
      {"gate_spot", {},
       {{"GET", "/api/v4/spot/open_orders", {R"([{"currency_pair":"BTC_USDT","total":1,"orders":[{"id":"1852454420","currency_pair":"BTC_USDT","type":"limit","side":"buy","price":"30000","amount":"1","left":"0.5"}]}])"}}},
       {{"GET", "/api/v4/spot/open_orders", {}}},
       {"1852454420|BTC_USDT|BUY|0.5|30000|5"}},
      {"upbit_krw", {},
       {{"GET", "/v1/orders", {R"([{"uuid":"9ca023a5","market":"KRW-BTC","side":"bid","ord_type":"limit","price":"50000000","remaining_volume":"0.01"}])"}}},
       {{"GET", "/v1/orders", {"state=wait"}}},
       {"9ca023a5|KRW-BTC|BUY|0.01|50000000|5"}},
      {"bithumb_krw", {},
       {{"GET", "/v1/orders", {R"([{"uuid":"C0101","market":"KRW-BTC","side":"ask","ord_type":"limit","price":"50000000","remaining_volume":"0.02"}])"}}},
       {{"GET", "/v1/orders", {"state=wait"}}},
       {"C0101|BTC_KRW|SELL|0.02|50000000|5"}},
      {"weex_spot", {},
       {{"GET", "/api/v3/openOrders", {R"([{"orderId":"5964","symbol":"BTCUSDT","side":"BUY","type":"LIMIT","price":"65000","origQty":"0.1","executedQty":"0"}])"}}},
       {{"GET", "/api/v3/openOrders", {}}},
       {"5964|BTCUSDT|BUY|0.1|65000|5"}},
      {"lbank_spot", {"btc_usdt"},
       {{"POST", "/v2/supplement/orders_info_no_deal.do", {R"({"result":true,"data":{"total":1,"orders":[{"orderId":"24f7","symbol":"btc_usdt","type":"buy","price":"25000","origQty":"0.5","executedQty":"0.25"}]},"error_code":0})"}}},
       {{"POST", "/v2/supplement/orders_info_no_deal.do", {}, "",
         {"current_page=1&", "page_length=100&signature_method=HmacSHA256&symbol=btc_usdt&timestamp="}}},
       {"24f7|btc_usdt|BUY|0.25|25000|5"}},
      {"coinw_spot", {"BTC_USDT"},
       {{"POST", "/api/v1/private", {R"({"code":"200","data":[{"orderNumber":"1001","type":0,"prize":"1.5","startingAmount":"10","success_count":"4"}],"msg":"SUCCESS"})"}}},
       {{"POST", "/api/v1/private", {"command=returnOpenOrders&api_key=", "&currencyPair=BTC_USDT&sign="}}},
       {"1001|BTC_USDT|BUY|6|1.5|5"}},
      {"bitget_spot", {},
       {{"GET", "/api/v2/spot/trade/unfilled-orders", {R"({"code":"00000","msg":"success","data":[{"orderId":"1","symbol":"BTCUSDT","side":"sell","orderType":"limit","priceAvg":"0","price":"61000","size":"1","baseVolume":"0.5"}]})"}}},
       {{"GET", "/api/v2/spot/trade/unfilled-orders", {}}},
       {"1|BTCUSDT|SELL|0.5|61000|5"}, classic_bitget},
      {"kucoin_spot", {},
       {{"GET", "/api/v1/orders", {R"({"code":"200000","data":{"currentPage":1,"items":[{"id":"5c35","symbol":"BTC-USDT","side":"buy","type":"limit","price":"30000","size":"0.3","dealSize":"0.1"}]}})"}}},
       {{"GET", "/api/v1/orders", {"status=active&tradeType=TRADE"}}},
       {"5c35|BTC-USDT|BUY|0.2|30000|5"}},
      {"phemex_spot", {"sVTNUSDT"},
       {{"GET", "/spot/orders", {R"({"code":0,"msg":"","data":{"rows":[{"orderID":"d1d0","symbol":"sVTNUSDT","side":"Sell","ordType":"Limit","priceEp":2500000000000,"baseQtyEv":30000,"cumBaseQtyEv":10000}]}})"}}},
       {{"GET", "/spot/orders", {"symbol=sVTNUSDT"}}},
       {"d1d0|sVTNUSDT|SELL|2|25000|5"},
       [](SpotSession&) { set_symbol_table_value("sVTNUSDT", 1e4); }},
      {"kraken_spot", {},
       {{"POST", "/0/private/OpenOrders", {R"({"error":[],"result":{"open":{"OQCLML-BW3P3":{"descr":{"pair":"XBTUSDT","type":"sell","ordertype":"limit","price":"65000.5"},"vol":"0.5","vol_exec":"0.1"},"O2":{"descr":{"pair":"DOTUSD","type":"buy","ordertype":"limit","price":"5"},"vol":"1","vol_exec":"0"}}}})"}}},
       {{"POST", "/0/private/OpenOrders", {}, "", {"nonce="}}},
       {"OQCLML-BW3P3|XBT/USDT|SELL|0.4|65000.5|5"},
       [](SpotSession& s) { set_spot_pairs(s, {{"XBT/USDT", "XBTUSDT", "XXBTUSDT", "XXBT", "BTC"}}); }},
      {"bitunix_spot", {"BTCUSDT"},
       {{"POST", "/api/spot/v1/order/pending/list", {R"({"code":0,"msg":"","data":[{"orderId":"2047","side":2,"orderType":1,"price":"64000","volume":"1","dealVolume":"0.2","leftVolume":null}]})"}}},
       {{"POST", "/api/spot/v1/order/pending/list", {}, R"({"symbol":"BTCUSDT"})"}},
       {"2047|BTCUSDT|BUY|0.8|64000|5"}},
      {"whitebit_spot", {},
       {{"POST", "/api/v4/orders", {R"([{"orderId":4986126152,"market":"BTC_USDT","side":"sell","type":"limit","price":"40000","amount":"1","left":"0.3"}])"}}},
       {{"POST", "/api/v4/orders", {}, "", {R"("request":"/api/v4/orders")"}}},
       {"4986126152|BTC_USDT|SELL|0.3|40000|5"}},
      {"bitfinex_spot", {},
       {{"POST", "/v2/auth/r/orders", {R"([[101,null,1,"tBTCUSD",1,1,-0.25,-0.25,"EXCHANGE LIMIT",null,null,null,0,"ACTIVE",null,null,65000.5,0]])"}}},
       {{"POST", "/v2/auth/r/orders", {}, "{}"}},
       {"101|tBTCUSD|SELL|0.25|65000.5|5"}},
      {"xt_spot", {},
       {{"GET", "/v4/open-order", {R"({"rc":0,"mc":"SUCCESS","ma":[],"result":[{"orderId":"6216","symbol":"btc_usdt","side":"SELL","type":"LIMIT","price":"70000","origQty":"2","executedQty":"0.5"}]})"}}},
       {{"GET", "/v4/open-order", {"bizType=SPOT"}}},
       {"6216|btc_usdt|SELL|1.5|70000|5"}},
      // The user in lower case; a coin the session has no pair for (a
      // perpetual's) is not listed.
      {"hl_spot", {},
       {{"POST", "/info", {R"([{"coin":"@107","side":"B","limitPx":"21.5","sz":"3.10","oid":91490942,"timestamp":1},{"coin":"BTC","side":"A","limitPx":"60000","sz":"1","oid":2}])"}}},
       {{"POST", "/info", {}, R"({"type":"openOrders","user":"0x18c8aab6ef53a25908da82fadc19306c2bbe404a"})"}},
       {"91490942|HYPE/USDC|BUY|3.1|21.5|5"},
       [](SpotSession& s) {
         // Replaces the whole backend with one whose user has capitals in it. The request body
         // wanted above is in lower case, so the row proves that the read converts it.
         s.backend = SpotVenueBackend{new_futures_session("hl_spot", "0x18C8AAB6EF53A25908DA82FADC19306C2BBE404A", kHlKey, ""),
                                      "hl_spot"};
         // One known pair, under the coin "@107". The reply has two rows and one line is wanted,
         // as the BTC row finds no pair.
         set_hl_spot_pairs(s, {{"HYPE/USDC", HlSpotPair{"@107", 10107, 2}}});
       }},
      {"bingx_spot", {},
       {{"GET", "/openApi/spot/v1/trade/openOrders", {R"({"code":0,"msg":"","data":{"orders":[{"orderId":1470,"symbol":"BTC-USDT","side":"BUY","type":"LIMIT","price":"64000","origQty":"0.001","executedQty":"0"}]}})"}}},
       {{"GET", "/openApi/spot/v1/trade/openOrders", {}}},
       {"1470|BTC-USDT|BUY|0.001|64000|5"}},
  };
}
// clang-format on

// A refusal inside a 2xx, or a body of another shape inside a success
// envelope, is the read's error with the venue's text: never no open
// orders, no fills or 0 USDT.
TEST(SpotReads, RefusalsAndOtherShapesAreErrorsNotAnEmptyAccount) {
  // Picks the read a case runs. The three return different types, so each has its own branch below
  // and leaves just its error text behind for the common comparison.
  enum class Read { orders, fills, quote };
  struct Case {
    const char* venue;
    Read read;
    const char* method;
    const char* path;
    const char* reply;
    // Compared for equality. A refusal reads as code and message; a wrong shape reads as the
    // venue's name followed by the JSON that did not fit.
    const char* error;
  };
  // The refusal shows in the body alone. It is an object where a list or an account is due, so a
  // reader that merely found no rows in it would report an empty account.
  constexpr const char* kRefusal = R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})";
  constexpr const char* kRefusalText = "-2010: Account has insufficient balance for requested action.";
  // The code 0 in Ourbit's reply is no refusal, so that case must fail on its shape. Where the
  // venue wraps its data, the error quotes the inner part: Bybit's text ends in {"x":1} and leaves
  // out the retCode envelope.
  const Case cases[] = {
      {"binance_spot", Read::orders, "GET", "/api/v3/openOrders", kRefusal, kRefusalText},
      {"binance_spot", Read::fills, "GET", "/api/v3/myTrades", kRefusal, kRefusalText},
      {"binance_spot", Read::quote, "GET", "/api/v3/account", kRefusal, kRefusalText},
      {"ourbit_spot", Read::orders, "GET", "/api/v3/openOrders", R"({"code":0,"msg":"not a list"})",
       R"(Ourbit Spot: invalid response: {"code":0,"msg":"not a list"})"},
      {"mexc_spot", Read::quote, "GET", "/api/v3/account", R"({"balances":{}})",
       R"(MEXC Spot: invalid response: {"balances":{}})"},
      {"bybit_spot", Read::orders, "GET", "/v5/order/realtime", R"({"retCode":0,"retMsg":"OK","result":{"x":1}})",
       R"(Bybit Spot: invalid response: {"x":1})"},
      {"bybit_spot", Read::fills, "GET", "/v5/execution/list", R"({"retCode":0,"retMsg":"OK","result":{}})",
       "Bybit Spot: invalid response: {}"},
      {"bybit_spot", Read::quote, "GET", "/v5/account/wallet-balance", R"({"retCode":0,"retMsg":"OK","result":{}})",
       "Bybit Spot: invalid response: {}"},
      {"okx_spot", Read::orders, "GET", "/api/v5/trade/orders-pending", R"({"code":"0","msg":"","data":{"x":1}})",
       R"(OKX Spot: invalid response: {"x":1})"},
      {"okx_spot", Read::fills, "GET", "/api/v5/trade/fills", R"({"code":"0","msg":"","data":{"x":1}})",
       R"(OKX Spot: invalid response: {"x":1})"},
      {"kucoin_spot", Read::orders, "GET", "/api/v1/orders", R"({"code":"200000","data":{"x":1}})",
       R"(KuCoin Spot: invalid response: {"x":1})"},
      {"gate_spot", Read::fills, "GET", "/api/v4/spot/my_trades", R"({"x":1})",
       R"(Gate Spot: invalid response: {"x":1})"},
  };
  // Set before the first read, since the error texts are made during the reads and the wanted ones
  // are in English.
  LanguageScope english(true);
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.venue, c.path, c.reply));
    // New hosts for each case, so a reply scripted for one cannot answer another on the same path.
    SpotHosts hosts;
    hosts.venue.on(c.method, c.path, json_reply(c.reply));
    SpotSessionPtr spot = spot_session(c.venue);
    ASSERT_TRUE(spot);
    std::string error;
    switch (c.read) {
      case Read::orders: {
        // Ourbit is asked by watched symbol. Without one its read would send nothing and succeed
        // with no orders, and the case would not reach its reply.
        watch_spot_symbol(*spot, "BTCUSDT");
        Result<std::vector<OpenOrder>> r = fetch(rt, spot);
        // The dereference in the message is evaluated only when the assertion fails, which is
        // exactly when r holds a value.
        ASSERT_FALSE(r.ok()) << describe(*r).size();
        error = r.error();
        break;
      }
      case Read::fills: {
        // Fills are asked by symbol in the venue's own spelling: BTC-USDT for OKX, BTC_USDT for
        // Gate, and BTCUSDT for the Binance and Bybit cases.
        const std::string symbol = std::string_view(c.venue).starts_with("okx") || std::string_view(c.venue).starts_with("gate")
                                       ? (std::string_view(c.venue) == "okx_spot" ? "BTC-USDT" : "BTC_USDT")
                                       : "BTCUSDT";
        Result<std::vector<SpotFill>> r = block_on(rt, fetch_spot_fills(spot, symbol));
        ASSERT_FALSE(r.ok()) << r->size();
        error = r.error();
        break;
      }
      case Read::quote: {
        Result<MarginSummary> r = block_on(rt, fetch_spot_quote_balance(spot));
        ASSERT_FALSE(r.ok()) << r->total;
        error = r.error();
        break;
      }
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST(SpotOpenOrders, EachVenueSendsItsRequestAndReadsItsRows) {
  SpotHosts hosts;
  Runtime rt(2);
  // Collects the ids covered, for the loop at the end. A spot venue added to the venue table fails
  // this test until fetch_rows has a row for it.
  std::set<std::string> venues;
  for (const FetchRow& row : fetch_rows()) {
    SCOPED_TRACE(row.venue);
    venues.insert(row.venue);
    SpotSessionPtr spot = prepared(row);
    ASSERT_TRUE(spot);
    script(hosts.venue, row.replies);
    // Marks the end of the earlier rows' requests, as hosts is shared by the whole loop.
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = fetch(rt, spot);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(describe(*got), row.want);
    expect_sent(hosts.venue.requests(), before, row.sent);
    // Records are held to the same rule as error texts: no secret of the session may turn up in
    // them.
    for (const std::string& line : describe(*got)) expect_no_secret(line);
  }
  // Every spot id of the venue table has its row.
  for (std::string_view id : spot_venue_ids()) EXPECT_TRUE(venues.contains(std::string(id))) << id;
}

// The readers of the venues listed by symbol (and Kraken's map) list only
// rows whose id, price and size read; a damaged figure or a missing id is no
// order of the account, while a filled amount left out means none filled.
TEST(SpotOpenOrders, RowsWithoutASoundIdPriceOrSizeAreNeverListed) {
  SpotHosts hosts;
  Runtime rt(2);
  // clang-format off
  const FetchRow rows[] = {
      {"lbank_spot", {"btc_usdt"},
       {{"POST", "/v2/supplement/orders_info_no_deal.do", {R"({"result":true,"data":{"total":4,"orders":[{"orderId":"1","type":"buy","price":"nan","origQty":"1","executedQty":"0"},{"orderId":"","type":"buy","price":"1","origQty":"1","executedQty":"0"},{"orderId":"3","type":"buy","price":"1","origQty":"1","executedQty":"1e400"},{"orderId":"4","type":"sell","price":"2","origQty":"1"}]},"error_code":0})"}}},
       {}, {"4|btc_usdt|SELL|1|2|5"}},
      {"coinw_spot", {"BTC_USDT"},
       {{"POST", "/api/v1/private", {R"({"code":"200","data":[{"orderNumber":"1","type":0,"prize":"inf","startingAmount":"10"},{"type":0,"prize":"1","startingAmount":"10"},{"orderNumber":"4","type":1,"prize":"1.5","startingAmount":"10","success_count":"4"}],"msg":"SUCCESS"})"}}},
       {}, {"4|BTC_USDT|SELL|6|1.5|5"}},
      {"phemex_spot", {"sVTNUSDT"},
       {{"GET", "/spot/orders", {R"({"code":0,"msg":"","data":{"rows":[{"orderID":"1","side":"Sell","ordType":"Limit","priceEp":"abc","baseQtyEv":30000},{"orderID":"4","side":"Sell","ordType":"Limit","priceEp":2500000000000,"baseQtyEv":30000,"cumBaseQtyEv":10000}]}})"}}},
       {}, {"4|sVTNUSDT|SELL|2|25000|5"},
       [](SpotSession&) { set_symbol_table_value("sVTNUSDT", 1e4); }},
      {"kraken_spot", {},
       {{"POST", "/0/private/OpenOrders", {R"({"error":[],"result":{"open":{"O1":{"descr":{"pair":"XBTUSDT","type":"sell","ordertype":"limit","price":"NaN"},"vol":"0.5","vol_exec":"0"},"O4":{"descr":{"pair":"XBTUSDT","type":"sell","ordertype":"limit","price":"65000.5"},"vol":"0.5"}}}})"}}},
       {}, {"O4|XBT/USDT|SELL|0.5|65000.5|5"},
       [](SpotSession& s) { set_spot_pairs(s, {{"XBT/USDT", "XBTUSDT", "XXBTUSDT", "XXBT", "BTC"}}); }},
      {"bitunix_spot", {"BTCUSDT"},
       {{"POST", "/api/spot/v1/order/pending/list", {R"({"code":0,"msg":"","data":[{"orderId":"1","side":2,"orderType":1,"price":"64000","leftVolume":"x"},{"orderId":"4","side":2,"orderType":1,"price":"64000","volume":"1","dealVolume":"0.2","leftVolume":null}]})"}}},
       {}, {"4|BTCUSDT|BUY|0.8|64000|5"}},
  };
  // clang-format on
  for (const FetchRow& row : rows) {
    // Present but unreadable differs from absent. LBank's order 3 is dropped for an executedQty of
    // 1e400, while order 4 has none and keeps 1 - 0 = 1. Bitunix's order 1 is dropped for a
    // leftVolume of "x", while order 4's null falls back to volume less dealVolume, 1 - 0.2 = 0.8.
    SCOPED_TRACE(row.venue);
    SpotSessionPtr spot = prepared(row);
    ASSERT_TRUE(spot);
    script(hosts.venue, row.replies);
    Result<std::vector<OpenOrder>> got = fetch(rt, spot);
    // A row that cannot be used costs itself and not the read, which still succeeds with the
    // others. The requests are not compared in this test, so the rows leave sent empty.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(describe(*got), row.want);
  }
}

TEST(SpotOpenOrders, PerSymbolVenuesWithoutAWatchedSymbolSendNothing) {
  SpotHosts hosts;
  Runtime rt(2);
  // The ids that make one request per watched symbol. A session straight from spot_session watches
  // none, and that has to be a success with no orders, not an error.
  for (const char* id : {"mexc_spot", "ourbit_spot", "lbank_spot", "coinw_spot", "phemex_spot", "bitunix_spot"}) {
    SCOPED_TRACE(id);
    Result<std::vector<OpenOrder>> got = fetch(rt, spot_session(id));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_TRUE(got->empty());
  }
  // front() stands in the failure message, so it is reached only when there is at least one
  // request to show.
  EXPECT_TRUE(hosts.venue.requests().empty()) << hosts.seen().front();
}

TEST(SpotOpenOrders, ASymbolThatWouldChangeTheQueryIsRefusedBeforeAnythingIsSent) {
  SpotHosts hosts;
  Runtime rt(2);
  struct Case {
    const char* venue;
    const char* symbol;
    const char* error;
  };
  // Each symbol holds a character that would alter a query or form text: "&" starts another
  // parameter, "#" ends the query, "%" starts an escape, and a blank does not belong in one. The
  // wanted texts are Russian; no LanguageScope is set here.
  const Case cases[] = {
      {"mexc_spot", "BTCUSDT&symbol=ETHUSDT", "MEXC Spot: BTCUSDT&symbol=ETHUSDT: недопустимое значение"},
      {"ourbit_spot", "BTC USDT", "Ourbit Spot: BTC USDT: недопустимое значение"},
      {"lbank_spot", "btc_usdt#", "LBank Spot: btc_usdt#: недопустимое значение"},
      {"coinw_spot", "BTC_USDT&command=doTrade", "CoinW Spot: BTC_USDT&command=doTrade: недопустимое значение"},
      {"phemex_spot", "sBTC%26USDT", "Phemex Spot: sBTC%26USDT: недопустимое значение"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    SpotSessionPtr spot = spot_session(c.venue);
    ASSERT_TRUE(spot);
    // A good symbol sorted first is not asked either: the read stops before
    // its first request.
    watch_spot_symbol(*spot, "AAAUSDT");
    // In byte order AAAUSDT comes before the B and the lower-case symbols. With it on the list, a
    // check made at each symbol's own turn would send one request first, so the whole list has to
    // be checked before anything goes out.
    watch_spot_symbol(*spot, c.symbol);
    Result<std::vector<OpenOrder>> got = fetch(rt, spot);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_TRUE(hosts.venue.requests().empty()) << hosts.seen().front();
  // Bitunix sends the symbol as a JSON text, escaped by the writer.
  SpotSessionPtr bitunix = spot_session("bitunix_spot");
  // Within a JSON string "&" and "=" have no meaning and the quote can be escaped, so this symbol
  // is sent and not refused.
  watch_spot_symbol(*bitunix, "BTC\"USDT&x=1");
  hosts.venue.on("POST", "/api/spot/v1/order/pending/list", json_reply(R"({"code":0,"data":[]})"));
  Result<std::vector<OpenOrder>> got = fetch(rt, bitunix);
  ASSERT_TRUE(got.ok()) << got.error();
  // One request in the whole test, as the loop above sent none. That is also why index 0 below is
  // Bitunix's.
  ASSERT_EQ(hosts.venue.requests().size(), 1u);
  EXPECT_EQ(hosts.venue.requests()[0].body, R"({"symbol":"BTC\"USDT&x=1"})");
}

TEST(SpotOpenOrders, TheFirstFailedRequestEndsTheReadWithItsText) {
  SpotHosts hosts;
  Runtime rt(2);
  // Refused by result false in the body, under a 200. A read that looked at the HTTP status alone
  // would take it for a success.
  const std::string lbank_refused = R"({"result":false,"error_code":10008,"msg":"invalid symbol"})";
  // A valid order for the first symbol, so that the case shows it is given up when the second
  // request fails and not returned as a partial list.
  const std::string lbank_rows =
      R"({"result":true,"data":{"orders":[{"orderId":"1","type":"buy","price":"1","origQty":"1","executedQty":"0"}]}})";
  struct Case {
    const char* name;
    const char* venue;
    std::vector<std::string> watched;
    std::vector<Scripted> replies;
    // The requests allowed before the read ends. MEXC has two watched symbols and a count of 1:
    // after the first refusal the second symbol is not asked. LBank's 2 means that the failure
    // came with the second.
    std::size_t requests;
    // An owned string, because some texts are made at run time by check_venue_reply or
    // format_bybit_error. Those cases demand that the read passes on the very text the shared
    // function gives for the same body.
    std::string error;
  };
  // In HTX's first case the request itself succeeds, but the account list holds a margin account
  // alone. There is no spot id to ask with, so the read must end with its own text after one
  // request.
  const Case cases[] = {
      {"Binance family, the first symbol refused",
       "mexc_spot",
       {"AUSDT", "BUSDT"},
       {{"GET", "/api/v3/openOrders", {R"({"code":-1121,"msg":"Invalid symbol."})"}, 400}},
       1,
       R"(HTTP 400 Bad Request: {"code":-1121,"msg":"Invalid symbol."})"},
      {"a venue, the second symbol refused: the first symbol's rows are dropped",
       "lbank_spot",
       {"a_usdt", "b_usdt"},
       {{"POST", "/v2/supplement/orders_info_no_deal.do", {lbank_rows, lbank_refused}}},
       2,
       check_venue_reply("lbank_spot", Venue::lbank_spot, 200, lbank_refused).error()},
      {"Bybit",
       "bybit_spot",
       {},
       {{"GET", "/v5/order/realtime", {R"({"retCode":10003,"retMsg":"API key is invalid.","result":{}})"}}},
       1,
       format_bybit_error(10003, "API key is invalid.")},
      {"HTX without a spot account asks no list",
       "htx_spot",
       {},
       {{"GET", "/v1/account/accounts", {R"({"status":"ok","data":[{"id":1,"type":"margin"}]})"}}},
       1,
       "HTX: нет спотового счёта"},
      {"HTX, the list refused",
       "htx_spot",
       {},
       {{"GET", "/v1/account/accounts", {R"({"status":"ok","data":[{"id":7,"type":"spot"}]})"}},
        {"GET", "/v1/order/openOrders", {R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid"})"}}},
       2,
       check_venue_reply("htx_spot", Venue::htx_linear, 200,
                         R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid"})")
           .error()},
      {"Hyperliquid", "hl_spot", {}, {{"POST", "/info", {"Internal Server Error"}, 500}}, 1,
       "Internal Server Error (HTTP 500)"},
      {"a 2xx body that is no JSON",
       "okx_spot",
       {},
       {{"GET", "/api/v5/trade/orders-pending", {"<html>maintenance</html>"}}},
       1,
       check_venue_reply("okx_spot", Venue::okx_swap, 200, "<html>maintenance</html>").error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr spot = spot_session(c.venue);
    ASSERT_TRUE(spot);
    for (const std::string& s : c.watched) watch_spot_symbol(*spot, s);
    script(hosts.venue, c.replies);
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = fetch(rt, spot);
    // EXPECT, so that a wrong count and a wrong error text are both reported for the same case.
    EXPECT_EQ(hosts.venue.requests().size() - before, c.requests);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    expect_no_secret(got.error());
  }
}

// ---- Bitget: the unified or the classic list ------------------------------------

constexpr const char* kUnified = "/api/v3/trade/unfilled-orders";
// The two paths tell the lists apart: the cases below compare which were asked, and in what order.
constexpr const char* kClassic = "/api/v2/spot/trade/unfilled-orders";

// Differs from the classic order in id, side, size and price, so the record shows which list it
// came from: u1, BUY, 0.5 - 0.1 = 0.4, at 50000.
mock::Reply unified_page() {
  return json_reply(
      R"({"code":"00000","msg":"success","data":{"list":[{"orderId":"u1","symbol":"BTCUSDT","category":"SPOT",)"
      R"("orderType":"limit","side":"buy","price":"50000","qty":"0.5","cumExecQty":"0.1","status":"live"}],"cursor":""}})");
}

// The counterpart of unified_page: c1, SELL, 1 - 0 = 1. Its priceAvg gives no price, so the record
// takes 61000 from price.
mock::Reply classic_list() {
  return json_reply(R"({"code":"00000","msg":"success","data":[{"orderId":"c1","symbol":"BTCUSDT","side":"sell",)"
                    R"("orderType":"limit","priceAvg":"","price":"61000","size":"1","baseVolume":"0"}]})");
}

// The venue's answer to a unified request from a classic account.
mock::Reply refused() {
  // A code of the venue under HTTP 400. This counts as a real answer about the account, unlike a
  // lost reply, and is what permits the read to store the classic mode.
  return json_reply(R"({"code":"40084","msg":"You are in Classic Account mode","requestTime":1,"data":null})", 400);
}

// A reply cut short: the connection closes before the announced body ends.
mock::Reply cut_short() {
  mock::Reply r;
  r.pieces = {{0, R"({"code":"00000","data":{"li)"}};
  // The client ends with a transfer error although the part that arrived starts with the success
  // code. Such a failure says nothing about the kind of account, so the read may not store
  // anything from it.
  r.short_by = 200;
  return r;
}

TEST(SpotOpenOrders, BitgetReadsTheUnifiedOrTheClassicListAndPinsOnlyOnARefusal) {
  SpotHosts hosts;
  Runtime rt(2);
  const std::string unified_order = "u1|BTCUSDT|BUY|0.4|50000|5";
  const std::string classic_order = "c1|BTCUSDT|SELL|1|61000|5";
  struct Case {
    const char* name;
    // The account's setting: Classic and Unified fix the list to read, Auto leaves it to the read
    // to find out.
    BitgetMode account;
    // What earlier reads have learned: 2 for not known, 1 for unified, 0 for classic. In the cases
    // with a Classic or Unified account it starts at 2 and must stay there.
    std::uint8_t mode_before;
    std::vector<mock::Reply> unified;
    std::vector<mock::Reply> classic;
    // The requests in order. Both paths together mean that the unified list gave no rows and the
    // classic list was tried after it.
    std::vector<std::string> paths;
    std::vector<std::string> want;  // when no error
    // A null pointer marks a case that must succeed; otherwise this is matched as a part of the
    // error text, not the whole.
    const char* error_like;         // a text the error holds; none when the read succeeds
    // What the read has stored. From 2 it goes to 1 when the unified list answers, and to 0 when
    // the venue refuses the unified request and the classic list then reads. A lost reply, a
    // time-out, a 429 or a 503 leaves 2, and so does a refusal when the classic list fails as
    // well.
    int mode_after;
    bool short_timeout = false;
  };
  // Storing classic after a passing failure would keep a unified account's orders out of the later
  // reads, hence the cases that pin nothing. Once unified is known or set, a failure is returned
  // as the error and the classic list is not asked in its place.
  const Case cases[] = {
      {"Auto, not known: the unified list answers", BitgetMode::Auto, 2, {unified_page()}, {classic_list()},
       {kUnified}, {unified_order}, nullptr, 1},
      {"Auto, not known: a refusal reads classic and pins it", BitgetMode::Auto, 2, {refused()}, {classic_list()},
       {kUnified, kClassic}, {classic_order}, nullptr, 0},
      {"Auto, not known: a lost reply reads classic and pins nothing", BitgetMode::Auto, 2, {cut_short()},
       {classic_list()}, {kUnified, kClassic}, {classic_order}, nullptr, 2},
      {"Auto, not known: a time-out reads classic and pins nothing", BitgetMode::Auto, 2,
       {mock::Reply{.body = "{}", .delay_ms = 1500}}, {classic_list()}, {kUnified, kClassic}, {classic_order},
       nullptr, 2, true},
      {"Auto, not known: a rate limit pins nothing", BitgetMode::Auto, 2,
       {json_reply(R"({"code":"429","msg":"Too Many Requests"})", 429)}, {classic_list()}, {kUnified, kClassic},
       {classic_order}, nullptr, 2},
      {"Auto, not known: a server fault pins nothing", BitgetMode::Auto, 2,
       {json_reply(R"({"code":"50001","msg":"system busy"})", 503)}, {classic_list()}, {kUnified, kClassic},
       {classic_order}, nullptr, 2},
      {"Auto, not known: refused, and the classic list fails too", BitgetMode::Auto, 2, {refused()},
       {json_reply(R"({"code":"40037","msg":"Apikey does not exist"})", 400)}, {kUnified, kClassic}, {},
       "40037: Apikey does not exist", 2},
      {"Auto, known unified: a failure is the error", BitgetMode::Auto, 1, {cut_short()}, {classic_list()},
       {kUnified}, {}, "", 1},
      {"Auto, known unified: still unified", BitgetMode::Auto, 1, {unified_page()}, {classic_list()}, {kUnified},
       {unified_order}, nullptr, 1},
      {"Auto, known classic", BitgetMode::Auto, 0, {unified_page()}, {classic_list()}, {kClassic}, {classic_order},
       nullptr, 0},
      {"Classic account, never asked", BitgetMode::Classic, 2, {unified_page()}, {classic_list()}, {kClassic},
       {classic_order}, nullptr, 2},
      {"Unified account", BitgetMode::Unified, 2, {unified_page()}, {classic_list()}, {kUnified}, {unified_order},
       nullptr, 2},
      {"Unified account, refused: no classic read", BitgetMode::Unified, 2, {refused()}, {classic_list()},
       {kUnified}, {}, "40084: You are in Classic Account mode", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpotSessionPtr spot = spot_session("bitget_spot");
    ASSERT_TRUE(spot);
    // Bitget's mode has two homes: the account's setting is kept with this venue session, what a
    // read has learned with the spot session. Both are set before the fetch.
    SessionPtr session = venue_session_of(*spot);
    set_bitget_mode(*session, c.account);
    set_bitget_spot_mode(*spot, c.mode_before);
    if (c.short_timeout) {
      HttpOptions options;
      // 300 ms lies well below the 1500 ms the mock waits, so this case fails by its time limit.
      // The new client goes into this case's session alone, and the others keep the usual limit.
      options.total_timeout = std::chrono::milliseconds(300);
      session->http = std::make_shared<HttpClient>(std::nullopt, options);
    }
    hosts.venue.on("GET", kUnified, c.unified);
    hosts.venue.on("GET", kClassic, c.classic);
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = fetch(rt, spot);
    std::vector<std::string> paths;
    const std::vector<mock::Request> all = hosts.venue.requests();
    // Taken from a snapshot and starting at before, so the paths are this case's own and not those
    // of earlier ones.
    for (std::size_t i = before; i < all.size(); ++i) paths.push_back(all[i].path);
    EXPECT_EQ(paths, c.paths);
    if (c.error_like) {
      ASSERT_FALSE(got.ok());
      EXPECT_THAT(got.error(), testing::HasSubstr(c.error_like));
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(describe(*got), c.want);
    }
    EXPECT_EQ(int{bitget_spot_mode(*spot)}, c.mode_after);
  }
}

TEST(SpotOpenOrders, BitgetAsksTheUnifiedListAgainAfterALostReply) {
  SpotHosts hosts;
  Runtime rt(2);
  SpotSessionPtr spot = spot_session("bitget_spot");
  ASSERT_TRUE(spot);
  // The first unified request gets the cut reply and later ones the full page. The second read can
  // find u1 only by asking the unified list again.
  hosts.venue.on("GET", kUnified, std::vector<mock::Reply>{cut_short(), unified_page()});
  hosts.venue.on("GET", kClassic, classic_list());
  Result<std::vector<OpenOrder>> first = fetch(rt, spot);
  // The lost unified reply is not reported as an error, because the classic list answered in its
  // place.
  ASSERT_TRUE(first.ok()) << first.error();
  Result<std::vector<OpenOrder>> second = fetch(rt, spot);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(describe(*second), std::vector<std::string>{"u1|BTCUSDT|BUY|0.4|50000|5"})
      << "a unified account's orders are listed once its venue answers";
  // The unified answer of the second read is what gets stored; after the first read the mode had
  // to be still open, or the second would not have asked this list.
  EXPECT_EQ(int{bitget_spot_mode(*spot)}, 1);
  // Three requests for two reads: unified and then classic in the first, unified alone in the
  // second.
  EXPECT_EQ(hosts.seen(), (std::vector<std::string>{"GET /api/v3/trade/unfilled-orders?category=SPOT&limit=100",
                                                    "GET /api/v2/spot/trade/unfilled-orders",
                                                    "GET /api/v3/trade/unfilled-orders?category=SPOT&limit=100"}));
}

TEST(SpotOpenOrders, TheRefusalTestReadsTheVenuesCode) {
  struct Case {
    const char* text;
    bool want;
  };
  // A refusal starts with a venue code and ends with an HTTP status that is neither a rate limit
  // nor a server error: 40084 with 400 and 22002 with 200 count, 429 with 429 and 50001 with 503
  // do not. Texts without a code, from the HTTP client or a gateway, say no, and so does one cut
  // off inside its status.
  const Case cases[] = {
      {"40084: You are in Classic Account mode (HTTP 400 Bad Request)", true},
      {"40084: msg. For a Classic account, select Classic in the Bitget connection settings. (HTTP 400 Bad Request)",
       true},
      {"22002: No position (HTTP 200 OK)", true},
      {"429: Too Many Requests (HTTP 429 Too Many Requests)", false},
      {"50001: system busy (HTTP 503 Service Unavailable)", false},
      {": <html>bad gateway</html> (HTTP 502 Bad Gateway)", false},
      {"transfer closed with 200 bytes remaining to read", false},
      {"Operation timed out after 300 milliseconds with 0 bytes received", false},
      {"Failed to connect to 127.0.0.1 port 9: Connection refused", false},
      {"Bitget UTA: некорректный список ордеров", false},
      {"40084: cut (HTTP ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_bitget_refusal(c.text), c.want);
  }
}

// ---- Damaged replies --------------------------------------------------------------

// Every one-node damage of each row's last reply (the rows' list) comes back
// as records or an error text, never a crash, and no text holds a key.
TEST(SpotOpenOrders, DamagedRepliesGiveRecordsOrATextNeverACrash) {
  SpotHosts hosts;
  Runtime rt(2);
  std::size_t tried = 0;
  for (const FetchRow& row : fetch_rows()) {
    SCOPED_TRACE(row.venue);
    // Just the last reply is damaged. HTX's account list, for one, stays whole, so the read gets
    // as far as the orders.
    const Scripted& last = row.replies.back();
    for (const std::string& body : spot_wire::damaged_bodies(last.bodies.back())) {
      // Copied for each damage, so the other replies stay as the row scripted them.
      std::vector<Scripted> replies = row.replies;
      // A single body repeats for as long as requests come, so MEXC's two symbols both get the
      // same damaged list.
      replies.back().bodies = {body};
      script(hosts.venue, replies);
      // A new session for each body, so that nothing one read stored can steer the next.
      SpotSessionPtr spot = prepared(row);
      ASSERT_TRUE(spot);
      Result<std::vector<OpenOrder>> got = fetch(rt, spot);
      ++tried;
      // An error is a fair outcome here, but its text may quote the reply or the request, so it is
      // searched for secrets. There are no records to check after it.
      if (!got) {
        expect_no_secret(got.error());
        continue;
      }
      // A loose ceiling and not a count, since a damage may drop rows and one body may answer
      // several requests. MEXC wants 2 rows, so up to 2 * 2 + 2 = 6 pass.
      EXPECT_LE(got->size(), 2 * row.want.size() + 2) << body;
      for (const OpenOrder& o : *got) {
        EXPECT_TRUE(o.side == "BUY" || o.side == "SELL");
        // Even from a damaged row the connection has to be the caller's number, as it does not
        // come from the reply.
        EXPECT_EQ(o.connection, kConnection);
      }
    }
  }
  // Guards against a pass with nothing tried, should damaged_bodies return few bodies or none.
  EXPECT_GT(tried, 500u);
}

}  // namespace
