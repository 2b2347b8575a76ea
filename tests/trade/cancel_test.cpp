// Cancelling against the loopback mock venue: every venue row on the wire
// (hand-written requests, and the golden file for the signed bytes), the
// multi-step cancels (classic Bitget's open-order check, Lighter's nonce
// and transaction), the reply rules of MEXC and Bitfinex, and the refusals
// that must leave nothing at the mock.
#include "trade/orders/cancel.h"
#include "trade/orders/lighter_tx.h"
#include "trade/orders/leverage.h"
#include "trade/placement_support.h"
#include "trade/wallet_vectors.h"
#include "trade/wire_record.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace placement_test;

using wire_record::Expect;
using wire_record::Script;
using wire_record::vector_case;

// Turns a tx_info JSON object back into the struct that lighter_cancel_digest takes. The order's
// number sits under the plain key "Index", next to "MarketIndex". A missing member or a number
// that does not fit std::int64_t throws, which fails the running test instead of hashing a
// half-filled transaction.
LighterCancelTx cancel_tx_of(const json::object& o) {
  LighterCancelTx tx;
  tx.account_index = o.at("AccountIndex").to_number<std::int64_t>();
  // Read at full width first and narrowed by the cast: 3 stays 3, but 256 would silently become 0,
  // so the vectors have to keep this index within 0 to 255.
  tx.api_key_index = static_cast<std::uint8_t>(o.at("ApiKeyIndex").to_number<std::int64_t>());
  tx.market_index = o.at("MarketIndex").to_number<std::int64_t>();
  tx.order_index = o.at("Index").to_number<std::int64_t>();
  tx.expired_at = o.at("ExpiredAt").to_number<std::int64_t>();
  tx.nonce = o.at("Nonce").to_number<std::int64_t>();
  return tx;
}

// Couples the start of the form body with a way to recompute the digest from the tx_info object
// itself, so a digest can be derived from the bytes in the form and not from the values a row
// meant to send. The lambda captures nothing, so it is usable for the whole run.
const wire_record::LighterForm kCancelForm{
    "tx_type=15&tx_info=", [](const json::object& o) { return lighter_cancel_digest(cancel_tx_of(o)); }};

// Blocks the test's thread until the cancel has finished, so two calls in a row never overlap. The
// test that needs two cancels in flight has to spawn them itself.
Result<CancelOutcome> cancel(Runtime& rt, SessionPtr s, std::string symbol, std::string id) {
  return block_on(rt, cancel_venue_order(std::move(s), std::move(symbol), std::move(id)));
}

// ---------------------------------------------------------------------------
// Every row on the wire

struct WireRow {
  const char* venue;
  const char* symbol;
  const char* id;
  // One reply per request the cancel is expected to make. Lighter's row has two, the nonce read
  // and then the submission; the other rows have one.
  std::vector<Script> replies;
  // The requests as method, path, query and body, in the order they must arrive. The cdc_perp row
  // gives only a fragment of its body, without the outer braces, and passes false as the last
  // member for that reason.
  std::vector<Expect> sent;
  // A venue's acceptance alone gives Sent, even where the reply already says "finished" (Gate) or
  // "cancelled" (Kraken). Only the classic Bitget and COIN-M rows expect Confirmed.
  CancelOutcome outcome = CancelOutcome::Sent;
  // Unix time in milliseconds for the row. The default shows up as 1700000000000 in the nonce or
  // timestamp of the cdc_perp, whitebit_usdt and binance_coinm rows; rows built on a signed vector
  // give the vector's own time, because it is part of the signed bytes.
  std::int64_t clock = kClock;
  // Session changes beyond what the venue and symbol bring, such as Bitget's unified mode. Most
  // rows leave it empty, and calling an empty std::function throws, so it has to be tested before
  // use.
  std::function<void(FuturesSession&)> setup = {};
  // Needed as soon as a venue has a second row: the two Bitget rows and the wide Hyperliquid id
  // carry names so that they do not share one golden entry with their neighbour.
  const char* name = nullptr;  // the golden key; the venue id when none
};

// Built at run time because three expected bodies are read from the vector files. A new venue
// needs a row here and a higher count in the test below.
std::vector<WireRow> wire_rows() {
  // The whole expected sendTx form, signature included, so account, key, market, nonce and clock
  // of the Lighter row must all equal the vector's; a change to one of them changes the signature
  // too.
  const std::string lighter_form = wire_record::vector_lighter_form("tx_type=15&tx_info=", "lighter_cancel_order_key1");
  const std::string hl_body =
      std::string(vector_case("hyperliquid.json", "hyperliquid_cancel_small_oid").at("expected").at("request_body").as_string());
  // The second id, 91490942117, lies above 2^32 = 4294967296. Cut to 32 bits it would become
  // 1296628901, a different order, and both the body and its signature would differ from this
  // text.
  const std::string hl_wide_body = std::string(
      vector_case("hyperliquid.json", "hyperliquid_cancel_oid_above_2_32").at("expected").at("request_body").as_string());
  return {
      {"xt_usdt", "btc_usdt", "387529580312345",
       {{"POST", "/future/trade/v1/order/cancel", R"({"returnCode":0,"msgInfo":"success","result":"387529580312345"})"}},
       {{"POST", "/future/trade/v1/order/cancel", "", "orderId=387529580312345"}}},
      {"okx_swap", "BTC-USDT-SWAP", "590908157585625111",
       {{"POST", "/api/v5/trade/cancel-order",
         R"({"code":"0","msg":"","data":[{"clOrdId":"","ordId":"590908157585625111","sCode":"0","sMsg":""}]})"}},
       {{"POST", "/api/v5/trade/cancel-order", "", R"({"instId":"BTC-USDT-SWAP","ordId":"590908157585625111"})"}}},
      {"cdc_perp", "BTCUSD-PERP", "5755600460443882762",
       {{"POST", "/exchange/v1/private/cancel-order", R"({"id":1,"method":"private/cancel-order","code":0})"}},
       {{"POST", "/exchange/v1/private/cancel-order", "",
         R"("method":"private/cancel-order","nonce":1700000000000,"params":{"instrument_name":"BTCUSD-PERP","order_id":"5755600460443882762"})",
         false}}},
      {"gate_usdt", "BTC_USDT", "15675394",
       {{"DELETE", "/api/v4/futures/usdt/orders/15675394", R"({"id":15675394,"contract":"BTC_USDT","status":"finished"})"}},
       {{"DELETE", "/api/v4/futures/usdt/orders/15675394", "", ""}}},
      {"mexc_usdt", "BTC_USDT", "739113577038255616",
       {{"POST", "/api/v1/private/order/cancel",
         R"({"success":true,"code":0,"data":[{"orderId":"739113577038255616","errorCode":0,"errorMsg":"success"}]})"}},
       {{"POST", "/api/v1/private/order/cancel", "", "[739113577038255616]"}}},
      {"apex_usdt", "BTCUSDT", "584276918236201",
       {{"POST", "/api/v3/delete-order", R"({"data":"584276918236201","timeCost":1})"}},
       {{"POST", "/api/v3/delete-order", "", "id=584276918236201"}}},
      {"grvt_perp", "BTC_USDT_Perp", "0x1028403",
       {{"POST", "/full/v1/cancel_order", R"({"result":{"ack":true}})"}},
       {{"POST", "/full/v1/cancel_order", "", R"({"order_id":"0x1028403","sub_account_id":"123456789012"})"}}},
      {"weex_usdt", "BTCUSDT", "596471064624628269",
       {{"DELETE", "/capi/v3/order", R"({"orderId":"596471064624628269","success":true})"}},
       {{"DELETE", "/capi/v3/order", "orderId=596471064624628269", ""}}},
      {"bingx_swap", "BTC-USDT", "1735950529123455000",
       {{"DELETE", "/openApi/swap/v2/trade/order",
         R"({"code":0,"msg":"","data":{"order":{"symbol":"BTC-USDT","orderId":1735950529123455000}}})"}},
       {{"DELETE", "/openApi/swap/v2/trade/order", "symbol=BTC-USDT&orderId=1735950529123455000&", ""}}},
      {"htx_linear", "BTC-USDT", "784017187857760256",
       {{"POST", "/linear-swap-api/v1/swap_cross_cancel",
         R"({"status":"ok","data":{"errors":[],"successes":"784017187857760256"},"ts":1})"}},
       {{"POST", "/linear-swap-api/v1/swap_cross_cancel", "AccessKeyId=",
         R"({"contract_code":"BTC-USDT","order_id":"784017187857760256"})"}}},
      {"coinw_usdt", "BTC", "cw-1", {{"DELETE", "/v1/perpum/order", R"({"code":0,"data":{"value":"cw-1"}})"}},
       {{"DELETE", "/v1/perpum/order", "id=cw-1", ""}}},
      {"edgex_perp", "BTCUSD", "ex-1",
       {{"POST", "/api/v2/private/order/cancelOrderById", R"({"code":"SUCCESS","data":{"cancelResultMap":{"ex-1":"SUCCESS"}}})"}},
       {{"POST", "/api/v2/private/order/cancelOrderById", "", R"({"accountId":"543210987654321","orderIdList":["ex-1"]})"}}},
      {"bitget_usdt", "BTCUSDT", "1171112546523934721",
       {{"POST", "/api/v3/trade/cancel-order",
         R"({"code":"00000","msg":"success","data":{"orderId":"1171112546523934721","clientOid":"c"}})"}},
       {{"POST", "/api/v3/trade/cancel-order", "", R"({"category":"USDT-FUTURES","orderId":"1171112546523934721"})"}},
       CancelOutcome::Sent, kClock, [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); },
       "bitget_usdt unified"},
      {"bitget_usdt", "BTCUSDT", "1171112546523934721",
       {{"POST", "/api/v2/mix/order/cancel-order",
         R"({"code":"00000","msg":"success","data":{"orderId":"1171112546523934721","clientOid":"c"}})"}},
       {{"POST", "/api/v2/mix/order/cancel-order", "",
         R"({"orderId":"1171112546523934721","productType":"USDT-FUTURES","symbol":"BTCUSDT"})"}},
       CancelOutcome::Confirmed, kClock, {}, "bitget_usdt classic"},
      {"blofin_usdt", "BTC-USDT", "28150801",
       {{"POST", "/api/v1/trade/cancel-order", R"({"code":"0","msg":"","data":[{"orderId":"28150801","code":"0","msg":""}]})"}},
       {{"POST", "/api/v1/trade/cancel-order", "", R"({"orderId":"28150801"})"}}},
      {"phemex_usdt", "BTCUSDT", "ab90a08c-b728-4b6b-97c4-36fa497335bf",
       {{"DELETE", "/g-orders/cancel", R"({"code":0,"msg":"","data":{"orderID":"ab90a08c-b728-4b6b-97c4-36fa497335bf"}})"}},
       {{"DELETE", "/g-orders/cancel", "orderID=ab90a08c-b728-4b6b-97c4-36fa497335bf&posSide=Merged&symbol=BTCUSDT", ""}}},
      {"kraken_perp", "PF_XBTUSD", "179f9af8-e45e-469d-b3e9-2fd4675cb7d0",
       {{"POST", "/derivatives/api/v3/cancelorder",
         R"({"result":"success","cancelStatus":{"status":"cancelled","order_id":"179f9af8-e45e-469d-b3e9-2fd4675cb7d0"}})"}},
       {{"POST", "/derivatives/api/v3/cancelorder", "", "order_id=179f9af8-e45e-469d-b3e9-2fd4675cb7d0"}}},
      // The vector's key, nonce and asset: the body is the vector's, byte for byte.
      {"hyperliquid", "BTC", "12345",
       {{"POST", "/exchange", R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})"}},
       {{"POST", "/exchange", "", hl_body}}, CancelOutcome::Sent, 1700000000002},
      // An order id past 32 bits keeps its 64-bit MessagePack form.
      {"hyperliquid", "ETH", "91490942117",
       {{"POST", "/exchange", R"({"status":"ok","response":{"type":"cancel","data":{"statuses":["success"]}}})"}},
       {{"POST", "/exchange", "", hl_wide_body}}, CancelOutcome::Sent, 1715000000000,
       [](FuturesSession& s) {
         // The key signs the action and the ETH entry supplies the asset in it, so both must be
         // the second vector's before the cancel runs. With the session's usual values the body
         // could not match hl_wide_body.
         s.wallet_key = wallet_vectors::key_of("0x82c087e98d9f368e3e628934d546b1dece0e987320b7a566f357e135055c4346");
         s.hl_assets.set({{"ETH", HlAsset{3, 4}}});
       },
       "hyperliquid oid above 2^32"},
      {"bitunix_usdt", "BTCUSDT", "11111",
       {{"POST", "/api/v1/futures/trade/cancel_orders",
         R"({"code":0,"msg":"Success","data":{"successList":[{"orderId":"11111"}],"failureList":[]}})"}},
       {{"POST", "/api/v1/futures/trade/cancel_orders", "", R"({"orderList":[{"orderId":"11111"}],"symbol":"BTCUSDT"})"}}},
      {"orangex_usdt", "BTC-USDT-PERPETUAL", "ox-1",
       {{"POST", "/api/v1/private/cancel", R"({"jsonrpc":"2.0","id":1,"result":{"order_id":"ox-1"}})"}},
       {{"POST", "/api/v1/private/cancel", "",
         R"({"id":1,"jsonrpc":"2.0","method":"/private/cancel","params":{"order_id":"ox-1"}})"}}},
      // The vector's account, key, market, index, nonce and clock.
      {"lighter_perp", "BTC", "281474976723001",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":9})"},
        {"POST", "/api/v1/sendTx", R"({"code":200,"tx_hash":"0abc"})"}},
       {{"GET", "/api/v1/nextNonce", "account_index=12345&api_key_index=3", ""},
        {"POST", "/api/v1/sendTx", "", lighter_form}},
       CancelOutcome::Sent, 1700000003000},
      {"whitebit_usdt", "BTC_PERP", "4180284841",
       {{"POST", "/api/v4/order/cancel", R"({"orderId":4180284841,"market":"BTC_PERP"})"}},
       {{"POST", "/api/v4/order/cancel", "",
         R"({"market":"BTC_PERP","nonce":1700000000000,"orderId":4180284841,"request":"/api/v4/order/cancel"})"}}},
      {"binance_coinm", "BTCUSD_PERP", "22542179",
       {{"DELETE", "/dapi/v1/order", R"({"orderId":22542179,"symbol":"BTCUSD_PERP","status":"CANCELED"})"}},
       {{"DELETE", "/dapi/v1/order", "symbol=BTCUSD_PERP&orderId=22542179&timestamp=1700000000000&", ""}},
       CancelOutcome::Confirmed},
      {"bitfinex_perp", "tBTCF0:USTF0", "54321",
       {{"POST", "/v2/auth/w/order/cancel",
         R"([1575289447641,"oc-req",null,null,[54321,null,1575289447641,"tBTCF0:USTF0"],null,"SUCCESS","Submitted for cancellation"])"}},
       {{"POST", "/v2/auth/w/order/cancel", "", R"({"id":54321})"}}},
      {"kucoin_usdt", "XBTUSDTM", "5bd6e9286d99522a52e458de",
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de",
         R"({"code":"200000","data":{"cancelledOrderIds":["5bd6e9286d99522a52e458de"]}})"}},
       {{"DELETE", "/api/v1/orders/5bd6e9286d99522a52e458de", "", ""}}},
  };
}

// Sends each row's cancel through the real code path and lets the table runner compare what the
// mock received with the row and with the golden file. The lambda only performs the cancel, checks
// its outcome and reports whether it succeeded.
TEST(CancelWire, EveryVenueRowAsTheVenueReceivesIt) {
  // The argument says whether the language is English, so false selects Russian. The object must
  // stay alive for the whole test, as error texts follow the language in force.
  LanguageScope russian(false);
  // Declared before the runtime, and so destroyed after it: the mock hosts are still there while
  // the runtime and its coroutines shut down. The other tests keep the same order.
  OrderHosts hosts;
  Runtime rt(2);
  wire_record::Golden golden("cancel_golden.json", "VANTREL_WRITE_CANCEL_GOLDEN");
  std::set<std::string> venues;
  wire_record::run_wire_table(
      hosts, wire_rows(), golden, kCancelForm, "lighter_cancel_order_key1",
      [&](SessionPtr session, const WireRow& row) {
        Result<CancelOutcome> done = cancel(rt, session, row.symbol, row.id);
        // EXPECT and not ASSERT, because ASSERT returns void and would not compile in a lambda
        // that returns bool. The error text after << is evaluated only when the check fails, so
        // error() is not called on a success.
        EXPECT_TRUE(done) << done.error();
        // EXPECT does not stop the lambda, so the value must be guarded before it is dereferenced.
        if (done) {
          EXPECT_EQ(*done, row.outcome);
        }
        return done.ok();
      },
      venues);
  // There are 26 rows but 24 ids: bitget_usdt and hyperliquid each appear twice and count once in
  // the set.
  EXPECT_EQ(venues.size(), 24u) << "every futures venue id of the Venue kind";
}

// ---------------------------------------------------------------------------
// Classic Bitget: the venue's "no such order"

TEST(CancelBitgetClassic, NoSuchOrderIsGoneOnlyWhenNeitherOpenListHoldsIt) {
  // Code 43001 alone does not prove that the order is gone. The cancel then asks for the order
  // among the live ones and after that among the partially filled ones, and reports AlreadyGone
  // only if both lists come back empty. An order found, or a list that can't be read, keeps the
  // first error.
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  const std::string kCancel = "/api/v2/mix/order/cancel-order", kPending = "/api/v2/mix/order/orders-pending";
  // This comes with HTTP 400, so the code has to be read from the body of a failed reply.
  const std::string kGone = R"({"code":"43001","msg":"The order does not exist","requestTime":1,"data":null})";
  // The first refusal as the user sees it: code, message, then the HTTP status. The rows keep
  // pointers into this string, so it must be declared before them and stay unchanged.
  const std::string kFirst = "43001: The order does not exist (HTTP 400 Bad Request)";
  // Puts a piece of raw JSON in place of the list, so "null" and "[]" give two different replies
  // that both mean an empty list. The doubled braces are fmt's escape for single ones.
  auto listed = [](const char* list) {
    return fmt::format(R"({{"code":"00000","msg":"success","data":{{"entrustedList":{},"endId":null}}}})", list);
  };
  struct Row {
    const char* name;
    const char* id;
    // The path stays empty in the rows because the loop registers kCancel itself; only the body
    // and the status are used.
    Script cancel;
    std::vector<Script> lookups;  // the replies to the lookups, in order
    // Also fixes how many requests are allowed: the cancel plus one lookup per entry, no more and
    // no fewer.
    std::vector<std::string> queries;
    const char* error;  // nullptr: AlreadyGone, unless `outcome` says otherwise
    CancelOutcome outcome = CancelOutcome::AlreadyGone;
  };
  // Two rows mark the edges of the rule. Code 430011 begins with the digits of 43001 but is
  // another code, so it must start no lookup. A reply without entrustedList is not an empty list:
  // treating it as one would report an order as gone that may still be open.
  const Row rows[] = {
      {"both lists empty (null, then [])", "1171112546523934721", {"POST", "", kGone, 400},
       {{"GET", "", listed("null")}, {"GET", "", listed("[]")}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=live",
        "productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=partially_filled"},
       nullptr},
      {"still live: the first error, no second lookup", "1171112546523934721", {"POST", "", kGone, 400},
       {{"GET", "", listed(R"([{"orderId":"1171112546523934721","status":"live"}])")}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=live"}, kFirst.c_str()},
      {"partially filled: the first error", "1171112546523934721", {"POST", "", kGone, 400},
       {{"GET", "", listed("[]")}, {"GET", "", listed(R"([{"orderId":"1171112546523934721"}])")}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=live",
        "productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=partially_filled"},
       kFirst.c_str()},
      {"no entrustedList member: the first error", "1171112546523934721", {"POST", "", kGone, 400},
       {{"GET", "", R"({"code":"00000","msg":"success","data":{}})"}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=live"}, kFirst.c_str()},
      {"the lookup fails: both texts, no second lookup", "1171112546523934721", {"POST", "", kGone, 400},
       {{"GET", "", R"({"code":"40014","msg":"Incorrect permissions","data":null})", 403}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1171112546523934721&status=live"},
       "43001: The order does not exist (HTTP 400 Bad Request) | open-order check: 40014: Incorrect permissions (HTTP "
       "403 Forbidden)"},
      // Percent-encoding is the lookup's alone: the cancel sent "1:2" as it is.
      {"the lookup's query is percent-encoded", "1:2", {"POST", "", kGone, 400},
       {{"GET", "", listed("[]")}, {"GET", "", listed("[]")}},
       {"productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1%3A2&status=live",
        "productType=USDT-FUTURES&symbol=BTCUSDT&orderId=1%3A2&status=partially_filled"},
       nullptr},
      {"another code is returned as it is", "1171112546523934721",
       {"POST", "", R"({"code":"430011","msg":"Other","requestTime":1,"data":null})", 400}, {}, {},
       "430011: Other (HTTP 400 Bad Request)"},
      {"an echo of another id is only Sent", "1171112546523934721",
       {"POST", "", R"({"code":"00000","msg":"success","data":{"orderId":"99","clientOid":"c"}})"}, {}, {}, nullptr,
       CancelOutcome::Sent},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hosts.venue.on("POST", kCancel, json_reply(r.cancel.body, r.cancel.status));
    std::vector<mock::Reply> lookups;
    for (const Script& s : r.lookups) lookups.push_back(json_reply(s.body, s.status));
    // Rows without lookups register nothing here, and a handler from an earlier row may still
    // answer. A stray lookup is caught by the request count below, not by a missing route.
    if (!lookups.empty()) hosts.venue.on("GET", kPending, std::move(lookups));
    // A new session for each row, with no mode set, which takes the classic path. Nothing learned
    // in one row can carry over into the next.
    SessionPtr s = order_session("bitget_usdt", "BTCUSDT");
    // The mock keeps the requests of all rows, so this row's own begin at this index.
    const std::size_t before = hosts.venue.requests().size();
    Result<CancelOutcome> done = cancel(rt, s, "BTCUSDT", r.id);
    const std::vector<mock::Request> all = hosts.venue.requests();
    // The first row makes 1 + 2 = 3 requests, the "still live" row 1 + 1 = 2. It is an ASSERT
    // because the indexing below would run past the end if a request were missing.
    ASSERT_EQ(all.size() - before, 1 + r.queries.size());
    // The id must arrive in the cancel as a JSON string, exactly as given; as_string throws if it
    // was sent as a number.
    EXPECT_EQ(json::parse(all[before].body).at("orderId").as_string(), r.id);
    for (std::size_t i = 0; i < r.queries.size(); ++i) {
      // The cancel sits at `before`, so lookup i is at before + 1 + i. Comparing the whole target
      // pins the order of the parameters, the order of the two statuses and the escaping, such as
      // "1:2" becoming "1%3A2".
      EXPECT_EQ(all[before + 1 + i].method + " " + all[before + 1 + i].target, "GET " + kPending + "?" + r.queries[i]);
    }
    if (r.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), r.error);
    } else {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(*done, r.outcome);
    }
  }
}

// ---------------------------------------------------------------------------
// The reply rules of MEXC, Bitfinex and Binance COIN-M

TEST(CancelReplies, MexcErrorCodeBitfinexReasonAndBinanceConfirmation) {
  // All these replies come with HTTP 200, so success or refusal has to be found in the body.
  // Russian is needed for the row whose error is the program's own text and not the venue's.
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* name;
    const char* venue;
    const char* symbol;
    const char* path;
    const char* reply;
    const char* error;  // nullptr: success
    CancelOutcome outcome = CancelOutcome::Sent;
  };
  // MEXC's outer "success":true and "code":0 don't settle the matter: the first entry's errorCode
  // does, as a number or as text, and an empty list counts as accepted. Bitfinex is judged by the
  // status text near the end of its array, and its message alone becomes the error.
  const Row rows[] = {
      {"MEXC errorCode 0", "mexc_usdt", "BTC_USDT", "/api/v1/private/order/cancel",
       R"({"success":true,"code":0,"data":[{"orderId":"7","errorCode":0,"errorMsg":"success"}]})", nullptr},
      {"MEXC errorCode \"0\" as a text", "mexc_usdt", "BTC_USDT", "/api/v1/private/order/cancel",
       R"({"success":true,"code":0,"data":[{"orderId":"7","errorCode":"0","errorMsg":"success"}]})", nullptr},
      {"MEXC a refused id", "mexc_usdt", "BTC_USDT", "/api/v1/private/order/cancel",
       R"({"success":true,"code":0,"data":[{"orderId":"7","errorCode":2040,"errorMsg":"order does not exist"}]})",
       "2040: order does not exist"},
      {"MEXC only the first result counts", "mexc_usdt", "BTC_USDT", "/api/v1/private/order/cancel",
       R"({"success":true,"code":0,"data":[{"orderId":"7","errorCode":"2041","errorMsg":"order state cannot be cancelled"},{"orderId":"8","errorCode":0}]})",
       "2041: order state cannot be cancelled"},
      {"MEXC an empty result list", "mexc_usdt", "BTC_USDT", "/api/v1/private/order/cancel",
       R"({"success":true,"code":0,"data":[]})", nullptr},
      {"Bitfinex SUCCESS", "bitfinex_perp", "tBTCF0:USTF0", "/v2/auth/w/order/cancel",
       R"([1,"oc-req",null,null,[7],null,"SUCCESS","Submitted for cancellation"])", nullptr},
      {"Bitfinex ERROR", "bitfinex_perp", "tBTCF0:USTF0", "/v2/auth/w/order/cancel",
       R"([1,"oc-req",null,null,null,null,"ERROR","Order not found."])", "Order not found."},
      {"Bitfinex FAILURE", "bitfinex_perp", "tBTCF0:USTF0", "/v2/auth/w/order/cancel",
       R"([1,"oc-req",null,null,null,null,"FAILURE","Order is not cancelable."])", "Order is not cancelable."},
      // Binance answers with the order: only this order, CANCELED, confirms.
      {"COIN-M the order CANCELED", "binance_coinm", "BTCUSD_PERP", "/dapi/v1/order",
       R"({"orderId":7,"symbol":"BTCUSD_PERP","status":"CANCELED"})", nullptr, CancelOutcome::Confirmed},
      {"COIN-M another order's echo is only sent", "binance_coinm", "BTCUSD_PERP", "/dapi/v1/order",
       R"({"orderId":8,"symbol":"BTCUSD_PERP","status":"CANCELED"})", nullptr},
      {"COIN-M a code beside a 200", "binance_coinm", "BTCUSD_PERP", "/dapi/v1/order",
       R"({"code":-2011,"msg":"Unknown order sent."})", "-2011: Unknown order sent. (HTTP 200 OK)"},
      {"COIN-M an object that names no order", "binance_coinm", "BTCUSD_PERP", "/dapi/v1/order", "{}",
       "в ответе биржи нет orderId/status: {}"},
      {"COIN-M a portal page", "binance_coinm", "BTCUSD_PERP", "/dapi/v1/order", "<html>Sign in to Wi-Fi</html>",
       "<html>Sign in to Wi-Fi</html> (HTTP 200 OK)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The method is derived from the venue and is not a member of the row, so a row for another
    // venue that cancels with DELETE needs a change here. The string_view makes the comparison one
    // of text; two plain pointers would be compared by address.
    hosts.venue.on(std::string_view(r.venue) == "binance_coinm" ? "DELETE" : "POST", r.path, json_reply(r.reply));
    // Each row cancels order 7. That is why the COIN-M reply naming order 7 confirms, while the
    // same reply naming order 8 gives only Sent.
    Result<CancelOutcome> done = cancel(rt, order_session(r.venue, r.symbol), r.symbol, "7");
    if (r.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), r.error);
    } else {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(*done, r.outcome);
    }
  }
}

// ---------------------------------------------------------------------------
// Refused before anything is sent

TEST(CancelRefusals, UnsafeTextsAndIdsThatAreNoNumberSendNothing) {
  // Each row is refused on its text alone, so no route is registered at the mock. For Lighter this
  // means the id is checked before the nonce is read, since that read would already count as a
  // request.
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* venue;
    const char* symbol;
    // The number cases sit on limits: 18446744073709551616 is 2^64, one more than an unsigned
    // 64-bit integer holds, and would wrap to 0, while "12.5" cut short would name order 12. Gate
    // and KuCoin put the id into the path, where ".." could lead to another endpoint.
    const char* id;
    // Venues that need a numeric id name themselves and the id; the others quote the offending
    // value. In the BingX row that value is the symbol, because the id "1" is fine.
    const char* russian;
    const char* english;
  };
  // "pending-…" is the screen's placeholder of an order not yet placed:
  // read as a number it would cancel order 0.
  const Row rows[] = {
      {"mexc_usdt", "BTC_USDT", "pending-1700000000000-1", "MEXC: номер ордера pending-1700000000000-1",
       "MEXC: order ID pending-1700000000000-1"},
      {"whitebit_usdt", "BTC_PERP", "pending-1700000000000-1", "Whitebit: номер ордера pending-1700000000000-1",
       "Whitebit: order ID pending-1700000000000-1"},
      {"bitfinex_perp", "tBTCF0:USTF0", "12.5", "Bitfinex: номер ордера 12.5", "Bitfinex: order ID 12.5"},
      {"hyperliquid", "BTC", "-5", "HyperLiquid: номер ордера -5", "HyperLiquid: order ID -5"},
      {"hyperliquid", "BTC", "18446744073709551616", "HyperLiquid: номер ордера 18446744073709551616",
       "HyperLiquid: order ID 18446744073709551616"},
      {"lighter_perp", "BTC", "pending-1", "Lighter: номер ордера pending-1", "Lighter: order ID pending-1"},
      {"okx_swap", "BTC-USDT-SWAP", "1&side=SELL", "недопустимое значение «1&side=SELL»",
       "invalid value \"1&side=SELL\""},
      {"gate_usdt", "BTC_USDT", "..", "недопустимое значение «..»", "invalid value \"..\""},
      {"kucoin_usdt", "XBTUSDTM", "1/../../api/v1/withdrawals", "недопустимое значение «1/../../api/v1/withdrawals»",
       "invalid value \"1/../../api/v1/withdrawals\""},
      {"bingx_swap", "BTC-USDT&recvWindow=1", "1", "недопустимое значение «BTC-USDT&recvWindow=1»",
       "invalid value \"BTC-USDT&recvWindow=1\""},
      {"phemex_usdt", "BTCUSDT", "", "недопустимое значение «»", "invalid value \"\""},
  };
  for (bool english : {false, true}) {
    // The cancel has to run inside this scope, because the text is chosen when the error is made,
    // not when it is compared.
    LanguageScope language(english);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.venue) + " " + r.id + (english ? " en" : " ru"));
      Result<CancelOutcome> done = cancel(rt, order_session(r.venue, r.symbol), r.symbol, r.id);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), english ? r.english : r.russian);
    }
  }
  // Checked once after both loops, so it covers all 22 cancels: 11 rows in two languages.
  EXPECT_TRUE(hosts.venue.requests().empty()) << "nothing reached the venue";
}

// ---------------------------------------------------------------------------
// Lighter: the nonce and the transaction lock

TEST(LighterTransactions, ANonceThatIsNoJsonIntegerStopsBeforeTheSubmission) {
  // Runs each bad nonce reply through a cancel and a leverage change, as both read a nonce before
  // they submit. Both must end with the same error after exactly one request.
  LanguageScope english(true);
  OrderHosts hosts;
  Runtime rt(2);
  // Registered although it must not be reached: a submission would then succeed and show up
  // plainly in the checks below, instead of failing for lack of a route.
  hosts.venue.on("POST", "/api/v1/sendTx", json_reply(R"({"code":200,"tx_hash":"h"})"));
  // A text, a fraction, no member at all, and 9223372036854775808, which is 2^63 and one above the
  // largest std::int64_t. Boost.JSON parses that last one as an unsigned integer, so it is a whole
  // number and still not acceptable.
  const char* replies[] = {
      R"({"code":200,"nonce":"5"})",
      R"({"code":200,"nonce":1.5})",
      R"({"code":200})",
      R"({"code":200,"nonce":9223372036854775808})",
  };
  for (const char* reply : replies) {
    for (bool leverage : {false, true}) {
      SCOPED_TRACE(std::string(reply) + (leverage ? " leverage" : " cancel"));
      hosts.venue.on("GET", "/api/v1/nextNonce", json_reply(reply));
      SessionPtr s = order_session("lighter_perp", "BTC");
      const std::size_t before = hosts.venue.requests().size();
      // The two operations return different Result types, so the text is copied out here and
      // checked in one place.
      std::string error;
      if (leverage) {
        Result<> set = block_on(rt, set_venue_leverage(s, "BTC", 5));
        ASSERT_FALSE(set);
        error = set.error();
      } else {
        Result<CancelOutcome> done = cancel(rt, s, "BTC", "77");
        ASSERT_FALSE(done);
        error = done.error();
      }
      EXPECT_EQ(error, "Lighter: no nonce");
      const std::vector<mock::Request> all = hosts.venue.requests();
      // The single request is the nonce read. A second one would be a transaction sent with an
      // invented nonce.
      ASSERT_EQ(all.size() - before, 1u) << "no sendTx";
      EXPECT_EQ(all[before].target, "/api/v1/nextNonce?account_index=12345&api_key_index=3");
    }
  }
}

// The venue hands out the next nonce of the key until a transaction spends
// it. Two cancels started together must not both read it: the second one
// waits for the first submission's reply and reads the next.
TEST(LighterTransactions, TwoCancelsAtOnceTakeConsecutiveNonces) {
  OrderHosts hosts;
  Runtime rt(4);
  // Counts the submissions and so decides the next nonce, 40 + spent. It is atomic because the
  // mock's handlers need not run on one thread.
  std::atomic<int> spent{0};
  hosts.venue.on("GET", "/api/v1/nextNonce", [&](const mock::Request&) {
    // The nonce is fixed when the read arrives, before the delay. Two overlapping reads would both
    // be given 40, which is the failure this test is meant to expose.
    mock::Reply r = json_reply(fmt::format(R"({{"code":200,"nonce":{}}})", 40 + spent.load()));
    r.delay_ms = 150;  // a slow venue: both would be waiting here at once
    return r;
  });
  hosts.venue.on("POST", "/api/v1/sendTx", [&](const mock::Request&) {
    // Spent before the reply goes out, so a cancel that waits for this reply and only then reads
    // is sure to get 41.
    ++spent;
    return json_reply(R"({"code":200,"tx_hash":"h"})");
  });
  SessionPtr s = order_session("lighter_perp", "BTC");
  auto spawn = [&](std::string id) {
    // The session and the id are parameters, not captures: parameters live in the coroutine's
    // frame, while captures would die with this local lambda as soon as spawn returns. The
    // optional gives co_spawn an empty value to hand over beside an exception, even if Result has
    // no default constructor.
    auto body = [](SessionPtr session, std::string order) -> net::awaitable<std::optional<Result<CancelOutcome>>> {
      net::awaitable<Result<CancelOutcome>> cancelling = cancel_venue_order(session, "BTC", std::move(order));
      co_return co_await std::move(cancelling);
    };
    return net::co_spawn(rt.executor(), body(s, std::move(id)), net::use_future);
  };
  std::future<std::optional<Result<CancelOutcome>>> first = spawn("101");
  // Started before the first future is waited on. A get() between the two would run them one after
  // the other and the test would prove nothing.
  std::future<std::optional<Result<CancelOutcome>>> second = spawn("102");
  // get() rethrows whatever the coroutine threw, and it may be called only once per future, so
  // both results are kept.
  const std::optional<Result<CancelOutcome>> a = first.get(), b = second.get();
  // Two things must hold: the optional has a value and the Result in it is a success. The message
  // repeats the first test because error() can't be reached through an empty optional.
  ASSERT_TRUE(a && *a) << (a ? a->error() : "");
  ASSERT_TRUE(b && *b) << (b ? b->error() : "");

  std::vector<std::string> order;
  std::set<std::int64_t> nonces;
  for (const mock::Request& r : hosts.venue.requests()) {
    // Recorded for each request before the path is looked at, since the nonce reads belong to the
    // sequence too.
    order.push_back(r.method);
    if (r.path != "/api/v1/sendTx") continue;
    // Drops the 19 characters of the fixed start and decodes the rest. The remainder is parsed as
    // one JSON text, so tx_info has to stay the last field of the form.
    const std::string text = wire_record::percent_decoded(std::string_view(r.body).substr(std::string("tx_type=15&tx_info=").size()));
    nonces.insert(json::parse(text).at("Nonce").as_int64());
  }
  // Without the wait the mock would see GET, GET, POST, POST, as the second read would arrive
  // during the first one's delay.
  EXPECT_EQ(order, (std::vector<std::string>{"GET", "POST", "GET", "POST"})) << "each nonce read waits for the submission before it";
  // A set, because either cancel may come first and take 40. A nonce used twice would collapse
  // into one element and fail the comparison.
  EXPECT_EQ(nonces, (std::set<std::int64_t>{40, 41}));
}

// Checks the hashing and the text form apart from any session or network. Each transaction is
// rebuilt from the vector's own tx_info, its digest is compared, and it is then written out again
// with the vector's signature, so nothing is signed here.
TEST(LighterCancelVector, DigestAndTxInfoOfEveryCancelCase) {
  // The kind is tested first, so a case of another kind, which may have no tx_type, is skipped
  // before at() could throw. 15 is the same type the cancel form sends.
  auto cancel_tx = [](const json::object& c) {
    return wallet_vectors::text(c, "kind") == "transaction" && c.at("input").at("tx_type").to_number<int>() == 15;
  };
  for (const json::object& c : wallet_vectors::cases_of("lighter.json", cancel_tx)) {
    const std::string name = wallet_vectors::text(c, "name");
    SCOPED_TRACE(name);
    const json::object& want = c.at("expected").as_object();
    // The parsed document is a temporary that lives until the end of this statement; that is
    // enough, because cancel_tx_of copies plain numbers and keeps no reference.
    const LighterCancelTx tx = cancel_tx_of(json::parse(want.at("tx_info").as_string()).as_object());
    EXPECT_EQ(wire_record::digest_hex(lighter_cancel_digest(tx)), wire_record::vector_digest_hex(c));
    // Compared as text and not as parsed JSON, so the order and the spelling of the members count
    // as well as their values.
    EXPECT_EQ(lighter_cancel_tx_info(tx, wire_record::vector_signature(want)),
              want.at("tx_info_sorted_members").as_string());
  }
}

}  // namespace
