// Order placement against the loopback mock venue: every venue id of the
// dispatch, buy and sell, byte for byte on the wire (the golden table), the
// legs of CoinW and XT, Bitget's settings read, and the refusals: exact
// texts, and nothing sent after a failure.
#include "net/loopback.h"
#include "platform/env.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "trade/orders/placement/placement.h"
#include "trade/placement_support.h"
#include "trade/sign/grvt_sign.h"
#include "trade/wallet_vectors.h"
#include "trade/wire_record.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace placement_test;
using testing::HasSubstr;
using wire_record::Script;
using wire_record::vector_case;

// ---------------------------------------------------------------------------
// The golden table

struct GoldenRow {
  // Venue id as new_futures_session takes it. It also picks the credentials and, with " buy" or "
  // sell" added, names the row's two records in the golden file, so renaming it orphans them.
  const char* venue;
  const char* symbol;
  const char* price;
  // Size in coins, not contracts. With the default contract size of 0.001, "0.0155" is 15.5
  // contracts: one decimal holds that exactly, while a venue that takes whole contracts has to
  // round it.
  const char* qty;
  // What the mock answers, registered once for both sides. The length also serves as the expected
  // number of requests per order, so a spare reply here fails the count check.
  std::vector<Script> replies;
  const char* id;  // read from the canned reply; nullptr: none
  // Goes into a second seeding of the caches, over the default that order_session put there. A row
  // with 1.0 has its quantity read as contracts directly, so 0.01 stays 0.01.
  double contract_size = 0.001;
  std::int64_t decimals = 1;
  // The session's clock stands still at this millisecond value. Anything derived from the time,
  // such as a nonce or an expiry, therefore repeats from run to run and can be held against a
  // stored record.
  std::int64_t clock = kClock;
  // Milliseconds stored in the session's time_offset_ms before the order. A row that leaves it at
  // 0 runs on the stopped clock alone.
  std::int64_t offset = 0;
};

// One row per venue id of the dispatch. The wallet rows stand at the
// vectors' keys, clocks and nonces, so their buy requests carry the vectors'
// signatures (Lighter's is random and verified instead).
const std::vector<GoldenRow>& golden_rows() {
  // Built on the first call and kept for the process, so the returned reference stays valid. The
  // trailing members have defaults: a row that stops after its id runs with contract size 0.001,
  // one decimal, kClock and no offset.
  static const std::vector<GoldenRow> rows = {
      {"okx_swap", "BTC-USDT-SWAP", "43567.5", "0.0155",
       {{"POST", "/api/v5/trade/order",
         R"({"code":"0","msg":"","data":[{"ordId":"okx-1","clOrdId":"","sCode":"0","sMsg":""}]})"}},
       "okx-1"},
      {"cdc_perp", "BTCUSD-PERP", "43567.5", "0.0155",
       {{"POST", "/exchange/v1/private/create-order",
         R"({"id":1,"method":"private/create-order","code":0,"result":{"client_oid":"c","order_id":"5755600460443882762"}})"}},
       "5755600460443882762"},
      {"gate_usdt", "BTC_USDT", "43567.5", "0.0155",
       {{"POST", "/api/v4/futures/usdt/orders", R"({"id":15675394,"contract":"BTC_USDT","size":16,"status":"open"})"}},
       "15675394"},
      {"mexc_usdt", "BTC_USDT", "43567.5", "0.0155",
       {{"POST", "/api/v1/private/order/create", R"({"success":true,"code":0,"data":{"orderId":"739113577038255616"}})"}},
       "739113577038255616"},
      {"weex_usdt", "BTCUSDT", "43567.5", "0.0155",
       {{"POST", "/capi/v3/order", R"({"orderId":"596471064624628269","clientOrderId":"c","success":true})"}},
       "596471064624628269"},
      {"bingx_swap", "BTC-USDT", "43567.5", "0.0155",
       {{"POST", "/openApi/swap/v2/trade/order",
         R"({"code":0,"msg":"","data":{"order":{"symbol":"BTC-USDT","orderId":1735950529123455000}}})"}},
       "1735950529123455000"},
      {"htx_linear", "BTC-USDT", "43567.5", "0.0155",
       {{"POST", "/linear-swap-api/v1/swap_cross_order",
         R"({"status":"ok","data":{"order_id":784017187857760256,"order_id_str":"784017187857760256"},"ts":1})"}},
       "784017187857760256"},
      {"coinw_usdt", "BTC", "43567.5", "0.0155", {{"POST", "/v1/perpum/order", R"({"code":0,"data":{"value":"cw-1"}})"}},
       "cw-1"},
      {"bitget_usdt", "BTCUSDT", "43567.5", "0.0155",
       {{"POST", "/api/v2/mix/order/place-order",
         R"({"code":"00000","msg":"success","data":{"orderId":"1171112546523934721","clientOid":"c"}})"}},
       "1171112546523934721"},
      {"blofin_usdt", "BTC-USDT", "43567.5", "0.0155",
       {{"POST", "/api/v1/trade/order", R"({"code":"0","msg":"","data":[{"orderId":"28150801","code":"0","msg":""}]})"}},
       "28150801"},
      {"phemex_usdt", "BTCUSDT", "43567.5", "0.0155",
       {{"POST", "/g-orders", R"({"code":0,"msg":"","data":{"orderID":"ab90a08c-b728-4b6b-97c4-36fa497335bf"}})"}},
       "ab90a08c-b728-4b6b-97c4-36fa497335bf"},
      {"kraken_perp", "PF_XBTUSD", "43567.5", "0.0155",
       {{"POST", "/derivatives/api/v3/sendorder",
         R"({"result":"success","sendStatus":{"order_id":"179f9af8-e45e-469d-b3e9-2fd4675cb7d0","status":"placed"}})"}},
       "179f9af8-e45e-469d-b3e9-2fd4675cb7d0"},
      {"hyperliquid", "BTC", "43567.891", "0.01",
       {{"POST", "/exchange",
         R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":77738308}}]}}})"}},
       "77738308"},
      {"bitunix_usdt", "BTCUSDT", "43567.5", "0.0155",
       {{"POST", "/api/v1/futures/trade/place_order", R"({"code":0,"msg":"Success","data":{"orderId":"11111"}})"}},
       "11111"},
      {"lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":7})"},
        {"POST", "/api/v1/sendTx", R"({"code":200,"tx_hash":"0abc"})"}},
       nullptr},
      {"orangex_usdt", "BTC-USDT-PERPETUAL", "43567.5", "0.0155",
       {{"POST", "/api/v1/private/buy", R"({"jsonrpc":"2.0","id":1,"result":{"order":{"order_id":"ox-1"}}})"},
        {"POST", "/api/v1/private/sell", R"({"jsonrpc":"2.0","id":1,"result":{"order":{"order_id":"ox-1"}}})"}},
       "ox-1"},
      {"whitebit_usdt", "BTC_PERP", "43567.5", "0.0155",
       {{"POST", "/api/v4/order/collateral/limit", R"({"orderId":4180284841,"market":"BTC_PERP"})"}},
       "4180284841"},
      {"binance_coinm", "BTCUSD_PERP", "43567.5", "0.0155",
       {{"POST", "/dapi/v1/order", R"({"orderId":22542179,"symbol":"BTCUSD_PERP","status":"NEW"})"}},
       "22542179"},
      {"bitfinex_perp", "tBTCF0:USTF0", "43567.5", "0.0155",
       {{"POST", "/v2/auth/w/order/submit",
         R"([1575289447641,"on-req",null,null,[[54321,null,1575289447641,"tBTCF0:USTF0"]],null,"SUCCESS","Submitting 1 orders."])"}},
       "54321"},
      {"xt_usdt", "btc_usdt", "43567.5", "0.0155",
       {{"POST", "/future/trade/v1/order/create", R"({"returnCode":0,"msgInfo":"success","result":"387529580312345"})"}},
       "387529580312345"},
      {"kucoin_usdt", "XBTUSDTM", "43567.5", "0.0155",
       {{"POST", "/api/v1/orders", R"({"code":"200000","data":{"orderId":"5bd6e9286d99522a52e458de"}})"}},
       "5bd6e9286d99522a52e458de"},
      {"apex_usdt", "BTCUSDT", "43567.5", "0.01", {{"POST", "/api/v3/order", R"({"data":{"id":"ap-1"}})"}}, "ap-1",
       1.0, 3, 8123456789012345},
      {"grvt_perp", "BTC_USDT_Perp", "43567.5", "0.015",
       {{"POST", "/full/v1/create_order", R"({"result":{"order_id":"0x1028403"}})"}}, "0x1028403", 1.0, 3,
       1700000000100, 23},
      {"edgex_perp", "BTCUSD", "100.5", "0.2",
       {{"POST", "/api/v2/private/order/createOrder", R"({"code":"SUCCESS","data":{"orderId":"ex-1"}})"}}, "ex-1",
       1.0, 2},
  };
  return rows;
}

// The wallet rows' buys stand at the vectors' inputs: the bodies carry the
// vectors' signatures and fields.
void check_wallet_vector(std::string_view venue, const std::string& body) {
  // A venue with no branch here passes through without a check and relies on the golden file
  // alone. Lighter is one of those: its transaction is compared in the test itself.
  if (venue == "hyperliquid") {
    const json::object& c = vector_case("hyperliquid.json", "hyperliquid_order_buy_limit_gtc");
    // The whole body is compared as text, so member order and number formatting count here as well
    // as the values.
    EXPECT_EQ(body, c.at("expected").at("request_body").as_string());
  } else if (venue == "grvt_perp") {
    const json::object& c = vector_case("grvt.json", "grvt_order_limit_buy_one_leg");
    const json::value sent = json::parse(body);
    // Only the signature object is compared. It goes through write_json first because the vector
    // stores it as serialized text, not as a JSON object.
    EXPECT_EQ(write_json(sent.at("order").at("signature")), c.at("expected").at("signature_with_nonce_json").as_string());
  } else if (venue == "edgex_perp") {
    const json::object& c = vector_case("edgex.json", "edgex_order_buy_price_100_5_size_0_20");
    const json::object& want = c.at("expected").as_object();
    const json::object& derived = want.at("derived").as_object();
    const json::value sent = json::parse(body);
    // These four are computed from the order, not copied from the input, so a mismatch here shows
    // which part of the hashed data went wrong before the signature check below reports it.
    for (const char* k : {"l2Size", "l2Value", "l2LimitFee", "l2Nonce"}) EXPECT_EQ(sent.at(k), derived.at(k)) << k;
    EXPECT_EQ(sent.at("expireTime"), derived.at("expireTime_ms"));
    EXPECT_EQ(sent.at("l2ExpireTime"), c.at("input").at("expiry_ms"));
    EXPECT_EQ(sent.at("clientOrderId"), c.at("input").at("client_order_id"));
    EXPECT_EQ(sent.at("l2Signature"), want.at("l2Signature"));
  } else if (venue == "apex_usdt") {
    const json::object& c = vector_case("zklink.json", "zklink_order_buy_btc");
    // The body is a form, not JSON. The "&" on both ends makes the match cover the whole value,
    // which also means the signature may be neither the first nor the last field of the form.
    const std::string sig = "&signature=" + std::string(c.at("expected").at("signature").as_string()) + "&";
    EXPECT_THAT(body, HasSubstr(sig));
    EXPECT_THAT(body, HasSubstr("&clientId=" + std::string(c.at("input").at("order").at("client_id").as_string())));
  }
}

// Set VANTREL_WRITE_PLACEMENT_GOLDEN to write the file from this run instead
// of comparing (after a deliberate change to the wire, read the diff).
TEST(PlacementGolden, EveryVenueBuyAndSellOnTheWire) {
  // Must outlive the orders below: error texts follow the process-wide flag, and the destructor
  // puts the earlier value back even when an ASSERT leaves the test early.
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  wire_record::Golden golden("placement_golden.json", "VANTREL_WRITE_PLACEMENT_GOLDEN");
  // Index of the first request not yet looked at. The mock keeps one growing log for the whole
  // test, so each order's requests are the ones from here to the end.
  std::size_t seen = 0;
  std::set<std::string> venues;
  for (const GoldenRow& row : golden_rows()) {
    for (const Script& s : row.replies) hosts.venue.on(s.method, s.path, json_reply(s.body));
    for (bool is_buy : {true, false}) {
      const std::string name = std::string(row.venue) + (is_buy ? " buy" : " sell");
      SCOPED_TRACE(name);
      venues.insert(row.venue);
      // A new session for each side, so the sell does not inherit a nonce or request stamp moved
      // on by the buy. Both sides start from the same clock and the same fresh state.
      SessionPtr session = order_session(row.venue, row.symbol, row.clock);
      // order_session reports an unknown venue with EXPECT and returns null, so the pointer has to
      // be checked before the dereference below.
      ASSERT_TRUE(session);
      // order_session has already seeded the default contract size; this overwrites it with the
      // row's. It has to come after the session is made and before the order reads the caches.
      seed_caches(*session, row.symbol, row.contract_size, row.decimals);
      session->time_offset_ms.store(row.offset);
      Result<OrderId> placed = place(rt, session, row.symbol, row.price, row.qty, is_buy);
      ASSERT_TRUE(placed) << placed.error();
      EXPECT_EQ(placed->value_or("<none>"), row.id ? row.id : "<none>");

      const std::vector<mock::Request> all = hosts.venue.requests();
      // Lighter's signature differs on every run, so its transaction needs the special form passed
      // to records_since; for the other venues the form is null.
      const bool lighter = std::string_view(row.venue) == "lighter_perp";
      json::object lighter_tx;
      json::array requests =
          wire_record::records_since(all, seen, lighter ? &wire_record::lighter_order_form() : nullptr, &lighter_tx);
      // The size check matters twice: back() on an empty log is undefined, and with no new request
      // it would return the previous order's body. For a venue with two requests, back() is the
      // last one, the order itself.
      if (is_buy && seen < all.size()) check_wallet_vector(row.venue, all.back().body);
      // Moved on only after records_since and the vector check have used the old value. Earlier,
      // this order's requests would count as already seen.
      seen = all.size();
      // OrangeX scripts two replies because buy and sell go to different paths, yet one order uses
      // only one of them: 2 - 1 = 1. Lighter really sends two, the nonce read and the submission.
      EXPECT_EQ(requests.size(), row.replies.size() - (std::string_view(row.venue) == "orangex_usdt" ? 1 : 0));
      if (lighter && is_buy) {
        // The vector's transaction member by member, but for its signature.
        const json::object& c = vector_case("lighter.json", "lighter_create_order_limit_buy_key1");
        // The vector keeps the transaction as JSON text, so it is parsed first. "Sig" is then
        // dropped from both objects, since a random signature cannot equal the stored one.
        json::object want = json::parse(c.at("expected").at("tx_info_sorted_members").as_string()).as_object();
        want.erase("Sig");
        lighter_tx.erase("Sig");
        EXPECT_EQ(write_json(json::value(lighter_tx)), write_json(json::value(want)));
      }
      // Hands the records over by move, so the count check on them has to stay above this line.
      golden.check(name, std::move(requests));
    }
  }
  // A set, so a venue listed twice counts once. Adding a venue to the table means raising this
  // number as well.
  EXPECT_EQ(venues.size(), 24u) << "every venue id of the dispatch";
}

// ---------------------------------------------------------------------------
// The two-leg venues

// The requests sent since `from`, as "METHOD path?query" with the query's
// signature items cut off, and their bodies.
struct Sent {
  // Runs parallel to bodies: the same index in both is the same request, in the order the mock
  // received them.
  std::vector<std::string> lines;
  std::vector<std::string> bodies;
};
// Pass the log's size from just before the order as `from`. If nothing was sent since, the loop
// does not run and both lists come back empty.
Sent sent_since(const OrderHosts& hosts, std::size_t from) {
  Sent out;
  const std::vector<mock::Request> all = hosts.venue.requests();
  for (std::size_t i = from; i < all.size(); ++i) {
    // The "?" is added only when there is a query, so a request without one compares equal to a
    // plain "POST /path".
    out.lines.push_back(all[i].method + " " + all[i].path + (all[i].query.empty() ? "" : "?" + all[i].query));
    out.bodies.push_back(all[i].body);
  }
  return out;
}

// An order against an opposite holding is split: min(order, opposite holding) is closed first by
// position id, and only the remainder is opened. The rows cover both legs, either leg alone, a
// failure of each leg, and refusals before the first request.
TEST(PlacementLegs, CoinwClosesTheOppositeSideThenOpensTheRest) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  const std::string kOpen = "/v1/perpum/order", kClose = "/v1/perpum/positions";
  // Builds the exact opening body. The doubled braces are fmt's escape for literal ones. Quantity
  // is in lots of 0.001 coin, and the price is fixed because the rows all order at 43567.5.
  auto open_body = [](const char* direction, int quantity, int leverage) {
    return fmt::format(
        R"({{"direction":"{}","instrument":"BTC","leverage":{},"openPrice":"43567.5","positionModel":1,"positionType":"plan","quantity":{},"quantityUnit":1}})",
        direction, leverage, quantity);
  };
  struct Row {
    const char* name;
    // In coins, like held. With the seeded lot size of 0.001, "0.005" is 5 lots.
    const char* qty;
    bool is_buy;
    // Long amount first, then short: {0, 0.002} is a short of 2 lots. Only the side opposite to
    // the order can be closed by it.
    SideHolding held;
    const char* position_id;  // under the opposite side's key; nullptr: none
    std::uint32_t leverage;
    // Each status selects both the HTTP code and the body of that leg's reply: 200 gives an id,
    // anything else the venue's error object.
    int close_status, open_status;
    // Expected beginnings of the request lines, not whole ones; see the starts_with below. An
    // empty list means that the order must be refused before anything is sent.
    std::vector<std::string> lines;
    std::vector<std::string> bodies;
    // The opening leg's id when there is one, otherwise the closing leg's. It is null in the rows
    // that expect an error.
    const char* id;
    const char* error;
  };
  // First row traced: 0.005 / 0.001 = 5 lots to buy, 0.002 / 0.001 = 2 lots short. min(5, 2) = 2
  // are closed, 5 - 2 = 3 opened. In the second, min(2, 5) = 2 leaves 0, so no opening order
  // follows. In the last, 0.0004 / 0.001 = 0.4 rounds to 0 lots. When the opening leg fails, the
  // error must still tell the user that 2 lots were already sent to close.
  const Row rows[] = {
      {"buy 5 against 2 short: close 2, open 3", "0.005", true, {0, 0.002}, "pos-77", 10, 200, 200,
       {"DELETE " + kClose + "?id=pos-77&positionType=plan&closeNum=2&orderPrice=43567.5", "POST " + kOpen},
       {"", open_body("long", 3, 10)}, "open-1", nullptr},
      {"buy 2 against 5 short: the close alone", "0.002", true, {0, 0.005}, "pos-77", 10, 200, 200,
       {"DELETE " + kClose + "?id=pos-77&positionType=plan&closeNum=2&orderPrice=43567.5"}, {""}, "close-1", nullptr},
      {"sell 3 against 1 long", "0.003", false, {0.001, 0}, "pos-9", 5, 200, 200,
       {"DELETE " + kClose + "?id=pos-9&positionType=plan&closeNum=1&orderPrice=43567.5", "POST " + kOpen},
       {"", open_body("short", 2, 5)}, "open-1", nullptr},
      {"nothing held: one opening order, leverage 0 sent as 1", "0.004", true, {0, 0}, nullptr, 0, 200, 200,
       {"POST " + kOpen}, {open_body("long", 4, 1)}, "open-1", nullptr},
      {"a long held does not close a buy", "0.004", true, {0.004, 0}, "pos-1", 3, 200, 200, {"POST " + kOpen},
       {open_body("long", 4, 3)}, "open-1", nullptr},
      {"the opening leg fails after the close", "0.005", true, {0, 0.002}, "pos-77", 10, 200, 400,
       {"DELETE " + kClose + "?id=pos-77&positionType=plan&closeNum=2&orderPrice=43567.5", "POST " + kOpen},
       {"", open_body("long", 3, 10)}, nullptr,
       "9012: margin insufficient (HTTP 400 Bad Request); закрывающая часть 2 уже отправлена"},
      {"the close fails: no opening order", "0.005", true, {0, 0.002}, "pos-77", 10, 400, 200,
       {"DELETE " + kClose + "?id=pos-77&positionType=plan&closeNum=2&orderPrice=43567.5"}, {""}, nullptr,
       "9013: position locked (HTTP 400 Bad Request)"},
      {"a short held without its id: nothing sent", "0.005", true, {0, 0.002}, nullptr, 10, 200, 200, {}, {}, nullptr,
       "CoinW: позиция BTC не найдена — обнови"},
      {"an id that would add parameters: nothing sent", "0.005", true, {0, 0.002}, "1&closeNum=99", 10, 200, 200, {},
       {}, nullptr, "недопустимое значение «1&closeNum=99»"},
      {"below half a unit: nothing sent, nothing placed", "0.0004", true, {0, 0}, nullptr, 10, 200, 200, {}, {},
       nullptr, "CoinW: размер 0.0004 меньше шага биржи"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Registered again for each row, because the status and with it the body change from row to
    // row.
    hosts.venue.on("DELETE", kClose,
                   json_reply(r.close_status == 200 ? R"({"code":0,"data":{"value":"close-1"}})"
                                                    : R"({"code":9013,"msg":"position locked"})",
                              r.close_status));
    hosts.venue.on("POST", kOpen,
                   json_reply(r.open_status == 200 ? R"({"code":0,"data":{"value":"open-1"}})"
                                                   : R"({"code":9012,"msg":"margin insufficient"})",
                              r.open_status));
    SessionPtr s = order_session("coinw_usdt", "BTC");
    // CoinW holdings are kept under "cw:" plus the coin, unlike XT's, which use the bare symbol.
    // With the wrong key the order would look as if nothing were held and go out as a single
    // opening leg.
    s->side_holdings.set({{"cw:BTC", r.held}});
    // The id belongs to the side being closed, so a buy files it under ":short" and a sell under
    // ":long". When the row has none the map is left alone, which is how a holding without an id
    // is set up.
    if (r.position_id) s->coinw_position_ids.set({{r.is_buy ? "cw:BTC:short" : "cw:BTC:long", r.position_id}});
    const std::size_t before = hosts.venue.requests().size();
    Result<OrderId> placed = place(rt, s, "BTC", "43567.5", r.qty, r.is_buy, r.leverage);
    const Sent sent = sent_since(hosts, before);
    EXPECT_EQ(sent.lines.size(), r.lines.size());
    // The count above is only an EXPECT, so the test goes on after a mismatch; the shorter length
    // keeps both indexes in range.
    for (std::size_t i = 0; i < std::min(sent.lines.size(), r.lines.size()); ++i) {
      // Only the beginning is compared, so anything the request adds to the query after orderPrice
      // passes unchecked. The body on the next line is compared in full.
      EXPECT_TRUE(sent.lines[i].starts_with(r.lines[i])) << sent.lines[i];
      EXPECT_EQ(sent.bodies[i], r.bodies[i]);
    }
    if (r.error) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), r.error);
    } else {
      ASSERT_TRUE(placed) << placed.error();
      EXPECT_EQ(placed->value_or("<none>"), r.id);
    }
  }
}

// XT sends both legs to one path, so they are told apart by body and by order of arrival. The
// closing leg keeps the order's side but names the position held: selling against a long is SELL
// with LONG, and the rest is SELL with SHORT.
TEST(PlacementLegs, XtClosingLegThenOpeningLeg) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  const std::string kPath = "/future/trade/v1/order/create";
  // The fields stand in alphabetical order, and the whole string is compared, so a change in the
  // order the form is written in fails here too.
  auto leg = [](const char* side, int n, const char* position) {
    return fmt::format("orderSide={}&orderType=LIMIT&origQty={}&positionSide={}&price=43567.5&symbol=btc_usdt&timeInForce=GTC",
                       side, n, position);
  };
  struct Row {
    const char* name;
    const char* qty;
    bool is_buy;
    SideHolding held;
    // Status of the second reply in the queue. It matters only to rows that send two legs.
    int second_status;
    std::vector<std::string> bodies;
    // "xt-2" shows that the opening leg's id wins when two legs went out; a single leg of either
    // kind gets the first reply and so "xt-1".
    const char* id;
    const char* error;
  };
  // Sizes are whole contracts. Selling 4 against 1.4 long closes 1 and opens 4 - 1 = 3. Buying 2
  // against 3.6 short fits inside the holding, so one closing leg of 2 is enough. A held 0.4
  // counts as 0 contracts and the full 3 are opened, while an order of 0.4 is itself 0 and is
  // refused.
  const Row rows[] = {
      {"sell 4 against 1.4 long", "4", false, {1.4, 0}, 200, {leg("SELL", 1, "LONG"), leg("SELL", 3, "SHORT")}, "xt-2",
       nullptr},
      {"nothing held: one opening leg", "4", false, {0, 0}, 200, {leg("SELL", 4, "SHORT")}, "xt-1", nullptr},
      {"buy 2 against 3.6 short: the closing leg alone", "2", true, {0, 3.6}, 200, {leg("BUY", 2, "SHORT")}, "xt-1",
       nullptr},
      {"a held 0.4 rounds to no closing leg", "3", true, {0, 0.4}, 200, {leg("BUY", 3, "LONG")}, "xt-1", nullptr},
      {"the opening leg fails", "4", false, {1.4, 0}, 400, {leg("SELL", 1, "LONG"), leg("SELL", 3, "SHORT")}, nullptr,
       "101: order too small (HTTP 400 Bad Request); закрывающая часть 1 уже отправлена"},
      {"N = 0: nothing sent, nothing placed", "0.4", true, {0, 0}, 200, {}, nullptr, "XT: размер 0.4 меньше шага биржи"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Two replies on one path, used up in order: the first leg gets "xt-1", the second "xt-2" or
    // the error. Registering them afresh for each row keeps a one-leg row from leaving its unused
    // reply to the next.
    hosts.venue.on("POST", kPath,
                   std::vector<mock::Reply>{
                       json_reply(R"({"returnCode":0,"result":"xt-1"})"),
                       json_reply(r.second_status == 200 ? R"({"returnCode":0,"result":"xt-2"})"
                                                         : R"({"returnCode":1,"error":{"code":"101","msg":"order too small"}})",
                                  r.second_status)});
    SessionPtr s = order_session("xt_usdt", "btc_usdt");
    // Replaces the default contract size of 0.001 with 1 and no decimals, so that a quantity of
    // "4" means 4 contracts and not 4000.
    seed_caches(*s, "btc_usdt", 1.0, 0);
    s->side_holdings.set({{"btc_usdt", r.held}});
    const std::size_t before = hosts.venue.requests().size();
    Result<OrderId> placed = place(rt, s, "btc_usdt", "43567.5", r.qty, r.is_buy);
    const Sent sent = sent_since(hosts, before);
    // Compares the whole list, so a missing, extra or swapped leg fails along with a wrong field.
    EXPECT_EQ(sent.bodies, r.bodies);
    if (r.error) {
      ASSERT_FALSE(placed);
      EXPECT_EQ(placed.error(), r.error);
    } else {
      ASSERT_TRUE(placed) << placed.error();
      EXPECT_EQ(placed->value_or("<none>"), r.id);
    }
  }
}

// ---------------------------------------------------------------------------
// Bitget's settings read

TEST(PlacementBitget, AUnifiedAccountOfUnknownModeReadsItsSettingsOnce) {
  OrderHosts hosts;
  Runtime rt(2);
  const std::string kSettings = "/api/v3/account/settings", kOrder = "/api/v3/trade/place-order";
  hosts.venue.on("POST", kOrder, json_reply(R"({"code":"00000","data":{"orderId":"u-1"}})"));
  // A new session for each case: the mode learned from the settings is stored in the session, and
  // a shared one would carry the first case's answer into the next.
  auto unified = [] {
    SessionPtr s = order_session("bitget_usdt", "BTCUSDT");
    set_bitget_mode(*s, BitgetMode::Unified);
    return s;
  };
  // Places n orders one after another on the same session and returns what they sent together.
  // EXPECT is used because gtest's ASSERT macros work only in functions that return void.
  auto orders = [&](SessionPtr s, int n) {
    const std::size_t before = hosts.venue.requests().size();
    for (int i = 0; i < n; ++i) {
      Result<OrderId> placed = place(rt, s, "BTCUSDT", "43567.5", "0.0155", true);
      EXPECT_TRUE(placed) << placed.error();
    }
    return sent_since(hosts, before);
  };

  {
    SCOPED_TRACE("hedge_mode: read once, then posSide");
    hosts.venue.on("GET", kSettings, json_reply(R"({"code":"00000","data":{"holdMode":"hedge_mode","assetMode":"x"}})"));
    SessionPtr s = unified();
    const Sent sent = orders(s, 2);
    // One GET and two POSTs for two orders. ASSERT, since the lines below index into the list and
    // would run past its end if a request were missing.
    ASSERT_EQ(sent.lines.size(), 3u);
    EXPECT_EQ(sent.lines[0], "GET " + kSettings);
    EXPECT_EQ(sent.lines[1], "POST " + kOrder);
    EXPECT_EQ(sent.lines[2], "POST " + kOrder);
    EXPECT_THAT(sent.bodies[1], HasSubstr(R"("posSide":"long")"));
    // The stored mode is what spares the second order its own read.
    EXPECT_EQ(s->position_mode.get(), PositionMode::hedge);
  }
  {
    SCOPED_TRACE("no holdMode: one-way this time, read again next time");
    hosts.venue.on("GET", kSettings, json_reply(R"({"code":"00000","data":{"assetMode":"x"}})"));
    SessionPtr s = unified();
    const Sent sent = orders(s, 2);
    // GET, POST, GET, POST: an answer without holdMode lets the order through as one-way but is
    // not remembered, so the second order asks again.
    ASSERT_EQ(sent.lines.size(), 4u);
    EXPECT_EQ(sent.lines[0], "GET " + kSettings);
    EXPECT_EQ(sent.lines[2], "GET " + kSettings);
    // Index 1 is the first order's body. A one-way order must leave posSide out altogether.
    EXPECT_THAT(sent.bodies[1], testing::Not(HasSubstr("posSide")));
  }
  {
    SCOPED_TRACE("a failed read sends no order");
    hosts.venue.on("GET", kSettings, json_reply(R"({"code":"40014","msg":"Incorrect permissions"})", 400));
    SessionPtr s = unified();
    const std::size_t before = hosts.venue.requests().size();
    Result<OrderId> placed = place(rt, s, "BTCUSDT", "43567.5", "0.0155", true);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "40014: Incorrect permissions (HTTP 400 Bad Request)");
    // The single GET proves that the order stopped there. Sending it anyway would mean guessing
    // between a body with posSide and one without.
    EXPECT_EQ(sent_since(hosts, before).lines, std::vector<std::string>{"GET " + kSettings});
    // A failure must not settle the mode; any other value here would be taken as known by the next
    // order of this session.
    EXPECT_EQ(s->position_mode.get(), PositionMode::unknown);
  }
  {
    SCOPED_TRACE("a classic account never reads them");
    hosts.venue.on("POST", "/api/v2/mix/order/place-order", json_reply(R"({"code":"00000","data":{"orderId":7}})"));
    SessionPtr s = order_session("bitget_usdt", "BTCUSDT");
    set_bitget_mode(*s, BitgetMode::Classic);
    const std::size_t before = hosts.venue.requests().size();
    Result<OrderId> placed = place(rt, s, "BTCUSDT", "43567.5", "0.0155", true);
    ASSERT_TRUE(placed) << placed.error();
    // The order counts as placed although the id is empty: a 7 given as a number instead of text
    // is dropped, not converted, and does not turn the success into an error.
    EXPECT_EQ(*placed, std::nullopt) << "a numeric orderId is no id";
    EXPECT_EQ(sent_since(hosts, before).lines, std::vector<std::string>{"POST /api/v2/mix/order/place-order"});
  }
}

// ---------------------------------------------------------------------------
// Refusals: exact texts, no placement, and nothing sent after the failure

struct BadRow {
  const char* name;
  const char* venue;
  const char* symbol;
  const char* price;
  const char* qty;
  // Replies needed to get as far as the failure. Rows refused before any request leave it empty.
  std::vector<Script> replies;
  // Run on the seeded session just before the order to break one thing, such as emptying a cache
  // or dropping a key. nullptr leaves the session as seeded.
  std::function<void(FuturesSession&)> tweak;
  std::size_t sent;  // requests that reach the mock before the failure
  // Compared in full and not as a fragment, so a change to the wording, the punctuation or the
  // HTTP suffix has to be made here too.
  std::string error;
  int status = 200;  // of the scripted replies
};

// Used by two tests: one checks the texts and the request counts, the other searches the same
// failures for credentials. A new row is covered by both.
std::vector<BadRow> bad_rows() {
  // 55 characters of opening tags, 250 dashes and 14 of closing tags make 319. That is longer than
  // either cut expected below, 300 characters in general and 200 for Hyperliquid, so both cuts
  // really happen.
  const std::string page = "<html><head><title>502 Bad Gateway</title></head><body>" + std::string(250, '-') +
                           "</body></html>";
  // The rows also fix the order of the checks. Lighter's size check comes before its keys: 0.00004
  // is under one step at the 4 decimals seeded, and the size error wins although the key is bad as
  // well. With a good size, the same key fails before the nonce is read. For the nonce,
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and text or 5.0 is refused
  // just like it. On OKX, 0.00001 / 0.001 = 0.01 contracts, which is 0 at one decimal.
  return {
      {"an id without an order road", "okx_spot", "BTC-USDT", "1", "1", {}, nullptr, 0,
       "OKX Spot: заявки на эту биржу не поддерживаются"},
      {"a spot id of a family with an order road", "kucoin_spot", "BTC-USDT", "1", "1", {}, nullptr, 0,
       "KuCoin Spot: заявки на эту биржу не поддерживаются"},
      {"\"&\" in the symbol", "okx_swap", "BTC&side=SELL", "1", "1", {}, nullptr, 0,
       "недопустимое значение «BTC&side=SELL»"},
      {"a parameter in the price", "bingx_swap", "BTC-USDT", "1&side=SELL", "1", {}, nullptr, 0,
       "недопустимое значение «1&side=SELL»"},
      {"a limit price of 0", "hyperliquid", "BTC", "0", "1", {}, nullptr, 0, "недопустимое значение «0»"},
      {"no contract data", "okx_swap", "BTC-USDT-SWAP", "1", "1", {},
       [](FuturesSession& s) { s.contract_specs.set({}); }, 0, "нет данных контракта BTC-USDT-SWAP на okx_swap"},
      {"no contract data on an integer venue", "kucoin_usdt", "XBTUSDTM", "1", "1", {},
       [](FuturesSession& s) { s.contract_specs.set({}); }, 0, "нет данных контракта XBTUSDTM на kucoin_usdt"},
      {"a size of 0 contracts", "okx_swap", "BTC-USDT-SWAP", "1", "0.00001", {}, nullptr, 0,
       "OKX: размер 0.00001 меньше шага биржи"},
      {"a size of 0 whole contracts", "gate_usdt", "BTC_USDT", "1", "0.0004", {}, nullptr, 0,
       "Gate: размер 0.0004 меньше шага биржи"},
      {"a size that rounds to 0 on Hyperliquid", "hyperliquid", "BTC", "1", "0.000001", {}, nullptr, 0,
       "HyperLiquid: размер 0.000001 меньше шага биржи"},
      {"the venue's refusal unchanged", "okx_swap", "BTC-USDT-SWAP", "1", "1",
       {{"POST", "/api/v5/trade/order",
         R"({"code":"1","msg":"All operations failed","data":[{"ordId":"","sCode":"51008","sMsg":"Order failed. Insufficient USDT margin in account"}]})"}},
       nullptr, 1, "51008: Order failed. Insufficient USDT margin in account (HTTP 200 OK)"},
      {"a proxy's page", "okx_swap", "BTC-USDT-SWAP", "1", "1", {{"POST", "/api/v5/trade/order", page}}, nullptr, 1,
       page.substr(0, 300) + " (HTTP 502 Bad Gateway)", 502},
      {"OKX behind a portal page at 200", "okx_swap", "BTC-USDT-SWAP", "1", "1",
       {{"POST", "/api/v5/trade/order", "<html><body>Please sign in</body></html>"}}, nullptr, 1,
       "<html><body>Please sign in</body></html> (HTTP 200 OK)"},
      {"Hyperliquid's page", "hyperliquid", "BTC", "1", "1", {{"POST", "/exchange", page}}, nullptr, 1,
       page.substr(0, 200) + " (HTTP 502)", 502},
      {"Hyperliquid's first status error", "hyperliquid", "BTC", "1", "1",
       {{"POST", "/exchange",
         R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"error":"Order has invalid price."}]}}})"}},
       nullptr, 1, "Order has invalid price."},
      {"Hyperliquid: an unknown coin", "hyperliquid", "BTC", "1", "1", {},
       [](FuturesSession& s) { s.hl_assets.set({{"ETH", HlAsset{1, 4}}}); }, 0, "HyperLiquid: монета BTC не найдена"},
      {"Hyperliquid: no wallet key", "hyperliquid", "BTC", "1", "1", {}, [](FuturesSession& s) { s.wallet_key.reset(); },
       0, "ключ API-кошелька должен быть 64 hex-символа (0x…)"},
      {"Kraken: a status that is no placement", "kraken_perp", "PF_XBTUSD", "1", "1",
       {{"POST", "/derivatives/api/v3/sendorder",
         R"({"result":"success","sendStatus":{"status":"insufficientAvailableFunds"}})"}},
       nullptr, 1, "ордер отклонён: insufficientAvailableFunds"},
      {"Bitfinex: ERROR with its text", "bitfinex_perp", "tBTCF0:USTF0", "1", "1",
       {{"POST", "/v2/auth/w/order/submit", R"([1,"on-req",null,null,[],null,"ERROR","Invalid order: minimum size"])"}},
       nullptr, 1, "Invalid order: minimum size"},
      {"Gate: an empty 2xx body", "gate_usdt", "BTC_USDT", "1", "1", {{"POST", "/api/v4/futures/usdt/orders", ""}},
       nullptr, 1, "Gate: ответ биржи не прочитан — проверь открытые ордера"},
      {"Binance COIN-M: an empty 2xx body", "binance_coinm", "BTCUSD_PERP", "50000", "1",
       {{"POST", "/dapi/v1/order", ""}}, nullptr, 1,
       "Binance COIN-M: ответ биржи не прочитан — проверь открытые ордера"},
      {"Binance COIN-M: a refusal beside a 200", "binance_coinm", "BTCUSD_PERP", "50000", "1",
       {{"POST", "/dapi/v1/order", R"({"code":-2019,"msg":"Margin is insufficient."})"}}, nullptr, 1,
       "-2019: Margin is insufficient. (HTTP 200 OK)"},
      {"Binance COIN-M: an object that names no order", "binance_coinm", "BTCUSD_PERP", "50000", "1",
       {{"POST", "/dapi/v1/order", R"({"symbol":"BTCUSD_PERP"})"}}, nullptr, 1,
       R"(в ответе биржи нет orderId/status: {"symbol":"BTCUSD_PERP"})"},
      {"Binance COIN-M: below one contract", "binance_coinm", "BTCUSD_PERP", "50000", "0.0009", {}, nullptr, 0,
       "на COIN-M минимум 1 контракт = $100"},
      {"Bitget: 40084 with its hint", "bitget_usdt", "BTCUSDT", "1", "1",
       {{"POST", "/api/v2/mix/order/place-order", R"({"code":"40084","msg":"You are in unified account mode"})"}},
       nullptr, 1,
       "40084: You are in unified account mode. Для аккаунта Classic выбери Classic в настройках подключения Bitget. "
       "(HTTP 200 OK)"},
      {"Lighter: a nonce given as text", "lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":"5"})"}}, nullptr, 1, "Lighter: нет nonce"},
      {"Lighter: a nonce given as 5.0", "lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":5.0})"}}, nullptr, 1, "Lighter: нет nonce"},
      {"Lighter: a nonce of 2^63", "lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":9223372036854775808})"}}, nullptr, 1,
       "Lighter: нет nonce"},
      {"Lighter: the nonce request refused", "lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":21100,"message":"invalid account index"})"}}, nullptr, 1,
       "21100: invalid account index (HTTP 200 OK)"},
      {"Lighter: the submission refused", "lighter_perp", "BTC", "43567", "0.15",
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":7})"},
        {"POST", "/api/v1/sendTx", R"({"code":21120,"message":"invalid signature"})"}},
       nullptr, 2, "21120: invalid signature (HTTP 200 OK)"},
      {"Lighter: below one size step, before keys and nonce", "lighter_perp", "BTC", "43567", "0.00004", {},
       [](FuturesSession& s) { s.api_key = "not a number"; }, 0, "Lighter: размер меньше шага"},
      {"Lighter: bad keys, no nonce read", "lighter_perp", "BTC", "43567", "0.15", {},
       [](FuturesSession& s) { s.api_key = "not a number"; }, 0,
       "Account index должен быть числом (Lighter → API keys)"},
      {"Lighter: an unknown market", "lighter_perp", "BTC", "1", "1",
       {{"GET", "/api/v1/orderBookDetails", R"({"code":200,"order_book_details":[]})"}},
       [](FuturesSession& s) { s.lighter_markets.set({}); }, 1, "Lighter: рынок BTC не найден"},
      {"GRVT: no wallet key", "grvt_perp", "BTC_USDT_Perp", "1", "1", {}, [](FuturesSession& s) { s.wallet_key.reset(); },
       0, "приватный ключ ключа API должен быть 64 hex-символа (0x…)"},
      {"GRVT: an unknown instrument", "grvt_perp", "BTC_USDT_Perp", "1", "1", {},
       [](FuturesSession& s) { s.grvt_instruments.set({}); }, 0, "Grvt: инструмент BTC_USDT_Perp не найден"},
      {"GRVT: an account id that is no number", "grvt_perp", "BTC_USDT_Perp", "1", "1", {},
       [](FuturesSession& s) { s.api_pass = "main"; }, 0, "Trading account ID должен быть числом (Grvt → API keys)"},
      {"edgeX: no trading key", "edgex_perp", "BTCUSD", "1", "1", {}, [](FuturesSession& s) { s.wallet_key.reset(); }, 0,
       "приватный ключ торговли должен быть 64 hex-символа (0x…)"},
      {"edgeX: no metadata", "edgex_perp", "BTCUSD", "1", "1", {}, [](FuturesSession& s) { s.edgex_meta.set({}); }, 0,
       "EdgeX: метаданные не загружены — примени ключи ещё раз"},
      {"edgeX: an unknown contract", "edgex_perp", "BTCUSD", "1", "1", {},
       [](FuturesSession& s) { s.edgex_meta.edit([](auto& m) { m->contracts.clear(); }); }, 0,
       "EdgeX: контракт BTCUSD не найден"},
      {"ApexOmni: seeds that are no hex", "apex_usdt", "BTCUSDT", "1", "1", {},
       [](FuturesSession& s) { s.api_pass = "omni-pass|0xnothex"; }, 0,
       "Omni key seeds: нужна hex-строка из ApexOmni → API (не короче 64 символов)"},
      {"ApexOmni: an unknown symbol", "apex_usdt", "BTCUSDT", "1", "1", {},
       [](FuturesSession& s) { s.apex_config.edit([](auto& c) { c->symbols.clear(); }); }, 0,
       "ApexOmni: BTCUSDT не найден"},
      {"CoinW: an unknown coin", "coinw_usdt", "DOGE", "1", "1",
       {{"GET", "/v1/perpum/instruments", R"({"code":0,"data":[{"base":"btc","oneLotSize":0.001}]})"}},
       [](FuturesSession& s) { s.coinw_lot_sizes.set({}); }, 1, "CoinW: DOGE не найден"},
  };
}

// Each row must fail with its exact text after exactly the stated number of requests. The count
// catches an order that reports an error but goes on sending.
TEST(PlacementRefusals, ExactTextsAndNothingSentAfter) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  for (const BadRow& r : bad_rows()) {
    SCOPED_TRACE(r.name);
    for (const Script& s : r.replies) hosts.venue.on(s.method, s.path, json_reply(s.body, r.status));
    SessionPtr s = order_session(r.venue, r.symbol);
    ASSERT_TRUE(s);
    // Has to follow order_session, which fills the caches; run earlier, the seeding would undo
    // what the row breaks.
    if (r.tweak) r.tweak(*s);
    const std::size_t before = hosts.venue.requests().size();
    Result<OrderId> placed = place(rt, s, r.symbol, r.price, r.qty, true);
    ASSERT_FALSE(placed) << "placed: " << placed->value_or("<none>");
    EXPECT_EQ(placed.error(), r.error);
    // For a venue that first reads something, the number shows where it stopped: 1 for Lighter is
    // the nonce read without a submission, 2 is a submission that was refused.
    EXPECT_EQ(sent_since(hosts, before).lines.size(), r.sent) << testing::PrintToString(sent_since(hosts, before).lines);
  }
}

// The same refusals with the flag turned to English. None of these rows scripts a reply, because
// each one has to fail before a request goes out.
TEST(PlacementRefusals, EnglishTexts) {
  LanguageScope english(true);
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* venue;
    const char* symbol;
    const char* price;
    const char* qty;
    std::function<void(FuturesSession&)> tweak;
    const char* error;
  };
  const Row rows[] = {
      {"okx_spot", "BTC-USDT", "1", "1", nullptr, "OKX Spot: orders on this venue are not supported"},
      {"okx_swap", "BTC&X", "1", "1", nullptr, "invalid value \"BTC&X\""},
      {"okx_swap", "BTC-USDT-SWAP", "1", "1", [](FuturesSession& s) { s.contract_specs.set({}); },
       "no contract data for BTC-USDT-SWAP on okx_swap"},
      {"okx_swap", "BTC-USDT-SWAP", "1", "0.00001", nullptr, "OKX: size 0.00001 is below the venue's step"},
      {"lighter_perp", "BTC", "1", "0.00004", nullptr, "Lighter: size below step"},
      {"hyperliquid", "BTC", "1", "1", [](FuturesSession& s) { s.hl_assets.set({}); },
       "HyperLiquid: coin BTC not found"},
      {"grvt_perp", "BTC_USDT_Perp", "1", "1", [](FuturesSession& s) { s.grvt_instruments.set({}); },
       "Grvt: instrument BTC_USDT_Perp not found"},
      {"apex_usdt", "BTCUSDT", "1", "1", [](FuturesSession& s) { s.apex_config.edit([](auto& c) { c->symbols.clear(); }); },
       "ApexOmni: BTCUSDT not found"},
      {"hyperliquid", "BTC", "1", "1", [](FuturesSession& s) { s.wallet_key.reset(); },
       "API wallet key must contain 64 hex characters (0x…)"},
  };
  for (const Row& r : rows) {
    // Several rows share a venue, so the expected error is added to the trace to tell them apart.
    SCOPED_TRACE(std::string(r.venue) + " " + r.error);
    SessionPtr s = order_session(r.venue, r.symbol);
    if (r.tweak) r.tweak(*s);
    Result<OrderId> placed = place(rt, s, r.symbol, r.price, r.qty, true);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), r.error);
  }
  // One check after the loop is enough, since no row may send anything. It covers the whole log,
  // with no starting index.
  EXPECT_TRUE(hosts.venue.requests().empty());
}

// ---------------------------------------------------------------------------
// The mended faults

TEST(PlacementMends, WeexAndKucoinClientIdsDifferWithinOneMillisecond) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/capi/v3/order", json_reply(R"({"orderId":"w"})"));
  hosts.venue.on("POST", "/api/v1/orders", json_reply(R"({"code":"200000","data":{"orderId":"k"}})"));
  struct Row {
    const char* venue;
    const char* symbol;
    // Name of the body member that carries the client's own order id; the two venues call it
    // differently.
    const char* member;
  };
  for (const Row& r : {Row{"weex_usdt", "BTCUSDT", "newClientOrderId"}, Row{"kucoin_usdt", "XBTUSDTM", "clientOid"}}) {
    SCOPED_TRACE(r.venue);
    SessionPtr s = order_session(r.venue, r.symbol);  // the clock stands still
    std::set<std::string> ids;
    const std::size_t before = hosts.venue.requests().size();
    // One session and one stopped clock for four orders, so an id built from the time alone would
    // come out the same four times.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(place(rt, s, r.symbol, "1", "0.005", true));
    for (const std::string& body : sent_since(hosts, before).bodies) {
      // at() throws when the member is missing, so a renamed field fails the test instead of being
      // skipped.
      const std::string id(json::parse(body).at(r.member).as_string());
      EXPECT_EQ(id.size(), 32u) << id;
      ids.insert(id);
    }
    // Equal ids collapse in the set, so 4 means that no two orders shared one.
    EXPECT_EQ(ids.size(), 4u);
  }
}

// Price and size appear twice in a GRVT order, as text in the leg and as integers under the
// signature. The test signs the cut size on its own and expects the same signature, which fails if
// the text and the signed integer come from different roundings.
TEST(PlacementMends, GrvtSendsTheSizeItSigns) {
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/full/v1/create_order", json_reply(R"({"result":{"order_id":"0x01"}})"));
  SessionPtr s = order_session("grvt_perp", "BTC_USDT_Perp");
  // Seven decimals let 0.0123456 through the contract size step untouched, so the only cut left is
  // the one made for the instrument below.
  seed_caches(*s, "BTC_USDT_Perp", 1.0, 7);
  // The second number is the count of size decimals, lowered here from the seeded 9 to 3. That
  // makes 0.0123456 a size the venue's step cannot hold.
  s->grvt_instruments.set({{"BTC_USDT_Perp", GrvtInstrument{197889, 3}}});
  Result<OrderId> placed = place(rt, s, "BTC_USDT_Perp", "65000.5", "0.0123456", true);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, "0x01");
  const json::value body = json::parse(hosts.venue.requests().back().body);
  const json::object& order = body.at("order").as_object();
  EXPECT_EQ(order.at("legs").at(0).at("size"), "0.012") << "0.0123456 cut to 3 decimals";
  EXPECT_EQ(order.at("legs").at(0).at("limit_price"), "65000.5");

  // The signature over 12 units at 65000.5 (65,000,500,000,000 at 9 digits).
  const std::uint32_t nonce = static_cast<std::uint32_t>(kClock % 4294967295);
  // Nanoseconds: the clock's milliseconds times 1,000,000, plus 604,800 seconds, which is 7 days.
  // The sum is 1700604800000000000 and still fits a signed 64-bit integer.
  const std::int64_t expiration = kClock * 1000000 + 604800000000000;
  // The size is 0.012 at 3 decimals, so 12. Signing 0.0123456 without the cut would give another
  // integer and another signature.
  const GrvtOrderLeg leg{197889, 12, 65000500000000, true};
  // The account number is the api-pass that credentials_for gives GRVT. Comparing r and s directly
  // relies on the signing being deterministic: the same key and order give the same pair.
  const json::object want = grvt_sign_order(wallet_vectors::key_of(kGrvtKey), 123456789012, false, 1, false, false,
                                            {&leg, 1}, nonce, expiration);
  const json::object& sig = order.at("signature").as_object();
  EXPECT_EQ(sig.at("r"), want.at("r"));
  EXPECT_EQ(sig.at("s"), want.at("s"));
  // 1700000000000 modulo 4294967295 is 3487918475, which fits 32 bits only when unsigned. The
  // nonce is sent as a number, whereas the expiration next to it is sent as text.
  EXPECT_EQ(sig.at("nonce"), nonce);
  EXPECT_EQ(sig.at("expiration").as_string(), std::to_string(expiration));
  // One above the clock, with the top bit set: 1700000000001 + 2^63 = 9223373736854775809. That is
  // beyond a signed 64-bit integer, hence the unsigned arithmetic and the text form.
  EXPECT_EQ(order.at("metadata").at("client_order_id").as_string(),
            std::to_string(static_cast<std::uint64_t>(kClock + 1) | (std::uint64_t{1} << 63)));
}

// Reading the nonce and submitting with it have to be one step per session. If both orders read
// before either submits, both get 10 and the set at the end holds one value instead of two.
TEST(PlacementMends, TwoLighterOrdersInFlightTakeConsecutiveNonces) {
  OrderHosts hosts;
  Runtime rt(4);
  // Atomic because the mock's handlers read and change it while two orders are in flight.
  std::atomic<int> submitted{0};
  // Answers like a venue that counts submissions: 10 before the first one, 11 after it.
  hosts.venue.on("GET", "/api/v1/nextNonce", [&](const mock::Request&) {
    return json_reply(fmt::format(R"({{"code":200,"nonce":{}}})", 10 + submitted.load()));
  });
  // The venue takes its time over each submission: without the lock the
  // second order would read the nonce meanwhile.
  hosts.venue.on("POST", "/api/v1/sendTx", [&](const mock::Request&) {
    mock::Reply r = json_reply(R"({"code":200,"tx_hash":"h"})");
    r.delay_ms = 150;
    // Counted when the submission arrives, before its delayed reply, so a nonce read from then on
    // gives the next number.
    ++submitted;
    return r;
  });
  SessionPtr s = order_session("lighter_perp", "BTC");
  // launch::async puts each order on a thread of its own; a deferred one would not start until
  // get() and the two would never overlap. The captures are references, which holds because a
  // future from std::async waits for its task when destroyed, and both futures go before rt and s.
  auto order = [&] { return std::async(std::launch::async, [&] { return place(rt, s, "BTC", "43567", "0.15", true); }); };
  std::future<Result<OrderId>> a = order();
  std::future<Result<OrderId>> b = order();
  ASSERT_TRUE(a.get());
  ASSERT_TRUE(b.get());
  std::set<std::int64_t> nonces;
  for (const mock::Request& r : hosts.venue.requests()) {
    if (r.path != "/api/v1/sendTx") continue;
    // The body is a form: the fixed prefix is cut off first, then the percent escapes are undone,
    // and what remains is the transaction as JSON.
    const std::string text =
        wire_record::percent_decoded(std::string_view(r.body).substr(wire_record::lighter_order_form().prefix.size()));
    nonces.insert(json::parse(text).at("Nonce").to_number<std::int64_t>());
  }
  // A set, since either thread may get there first. It says that both numbers were used, not which
  // order took which.
  EXPECT_EQ(nonces, (std::set<std::int64_t>{10, 11}));
}

// The clock does not move between the two orders, so the second nonce must come from the last one
// used: clock, then clock + 1. Taken from the clock alone, both would be equal.
TEST(PlacementMends, HyperliquidNoncesRiseWithinOneMillisecond) {
  OrderHosts hosts;
  Runtime rt(2);
  // The first status is "filled" and has no oid. The order still counts as placed, only without an
  // id.
  hosts.venue.on("POST", "/exchange", json_reply(R"({"status":"ok","response":{"data":{"statuses":[{"filled":{}}]}}})"));
  SessionPtr s = order_session("hyperliquid", "BTC");
  for (int i = 0; i < 2; ++i) {
    Result<OrderId> placed = place(rt, s, "BTC", "43567", "0.01", true);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, std::nullopt) << "filled at once: no id";
  }
  const std::vector<mock::Request> sent = hosts.venue.requests();
  // Stops before the indexing below if an order sent more or less than its single request.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[0].body).at("nonce"), kClock);
  EXPECT_EQ(json::parse(sent[1].body).at("nonce"), kClock + 1);
  // A whole price stays whole.
  EXPECT_EQ(json::parse(sent[0].body).at("action").at("orders").at(0).at("p"), "43567");
}

TEST(PlacementMends, PhemexKeepsTheSymbolWatchedWhenTheOrderFails) {
  OrderHosts hosts;
  Runtime rt(2);
  // HTTP status 200 with a non-zero code: the refusal is in the body only, so the status alone
  // cannot decide whether the order was placed.
  hosts.venue.on("POST", "/g-orders", json_reply(R"({"code":11001,"msg":"TE_NO_ENOUGH_AVAILABLE_BALANCE"})"));
  SessionPtr s = order_session("phemex_usdt", "BTCUSDT");
  Result<OrderId> placed = place(rt, s, "BTCUSDT", "1", "1", true);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "11001: TE_NO_ENOUGH_AVAILABLE_BALANCE (HTTP 200 OK)");
  // The failed order must leave the symbol in the session's watched set, the same as a placed one
  // would need it.
  EXPECT_TRUE(s->watched_symbols.get().contains("BTCUSDT"));
}

// ---------------------------------------------------------------------------
// Secrets

TEST(PlacementSecrets, NoCredentialReachesATextALogLineOrTheErrorStream) {
  LanguageScope russian(false);
  loopback::ScopedEnv debug("REVIDE_DEBUG", "1");
  OrderHosts hosts;
  Runtime rt(2);
  app_log().set_file(std::nullopt);
  // The log belongs to the process and may hold lines from earlier tests, so only those added
  // after this point are searched.
  const std::size_t log_before = app_log().lines().size();
  std::vector<std::string> texts;
  // Nothing between here and GetCapturedStderr may leave the test, or the capture stays open for
  // the tests that follow. That is why the loop uses continue and not an ASSERT.
  testing::internal::CaptureStderr();
  for (const BadRow& r : bad_rows()) {
    for (const Script& sc : r.replies) hosts.venue.on(sc.method, sc.path, json_reply(sc.body, r.status));
    SessionPtr s = order_session(r.venue, r.symbol);
    if (!s) continue;
    if (r.tweak) r.tweak(*s);
    Result<OrderId> placed = place(rt, s, r.symbol, r.price, r.qty, true);
    // Only the errors are collected; the exact texts and the request counts are the concern of the
    // refusals test.
    if (!placed) texts.push_back(placed.error());
  }
  texts.push_back(testing::internal::GetCapturedStderr());
  const std::vector<std::string> lines = app_log().lines();
  // Starts at the earlier line count, so the first element copied is the first line this test
  // logged.
  texts.insert(texts.end(), lines.begin() + static_cast<std::ptrdiff_t>(log_before), lines.end());
  // Guards the search itself: with few or no texts collected, the loops below would pass without
  // having looked at anything.
  ASSERT_GT(texts.size(), 20u);
  // The leading 0x is cut off so that a key printed without it is found too; with the prefix it
  // still contains the shorter string. Of the long seeds, the first 64 digits are enough to find a
  // text that was cut short. "ed-pass" and "omni-pass" are the first parts of passes that hold
  // several values joined by "|".
  const std::string secrets[] = {std::string(kSecret), std::string(kPass), std::string(kBase64Secret),
                                 std::string(kHlKey).substr(2), std::string(kGrvtKey).substr(2),
                                 std::string(kEdgexKey).substr(2), std::string(kLighterKey),
                                 std::string(kZklinkSeeds).substr(2, 64), "ed-pass", "omni-pass"};
  for (const std::string& text : texts) {
    // A plain substring search over errors, stderr and log lines alike, so a secret is also found
    // in the middle of a longer message, such as an echoed request.
    for (const std::string& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  }
}

}  // namespace
