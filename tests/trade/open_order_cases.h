// The canned open-order replies of every futures venue: for each venue id a
// reply shaped as the venue sends it (a limit buy, a limit sell and a row the
// venue's test refuses, extra fields kept), the session caches connecting
// would have filled, the records the reply must give and the requests the
// read must send. The loopback table and the fuzz read the same fixtures.
#pragma once

#include "trade/reads/open_order.h"
#include "trade/session/reply.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <ostream>

// A record in a failure message: its fields, not its bytes.
inline void PrintTo(const OpenOrder& o, std::ostream* os) {
  *os << o.id << '|' << o.symbol << '|' << o.side << '|' << o.quantity << '|' << o.price << '|' << o.connection;
}

namespace open_order_cases {

namespace json = boost::json;

// Every session of these cases runs on a clock stopped here.
constexpr std::int64_t kClock = 1700000000123;

// Credentials whose every appearance in a record or an error text is a leak.
constexpr const char* kSecret = "c2IodlD2AIBotMAfCEZdMq==";
// Fills the pass slot of the fixtures whose venue needs nothing special there. Others put working
// data in that slot: grvt_perp has its sub account "42", lighter_perp has "3", and apex_usdt and
// edgex_perp pack several parts joined by '|'.
constexpr const char* kPass = "Pass-Phrase-9";
// A 0x prefix and 64 hex digits, the form of a 32-byte key. It is the secret of grvt_perp and
// hyperliquid, and also the third '|' part of the edgex_perp pass, so a change here reaches three
// fixtures through two different slots.
constexpr const char* kWallet = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// 80 hex digits without a 0x prefix, so 40 bytes, where kWallet carries 32. The two differ in both
// length and prefix, so keep the shape when replacing the value.
constexpr const char* kLighterSecret =
    "1f2e3d4c5b6a798801f2e3d4c5b6a798801f2e3d4c5b6a798801f2e3d4c5b6a798801f2e3d4c5b6a";
// The text starts with 1700000600, the same number set_lighter_token stores beside it, and goes on
// with 7 and 3, the key and pass of the lighter_perp fixture. Change these together, or the cached
// token no longer agrees with the session it is put in.
constexpr const char* kLighterToken = "1700000600:7:3:read-token-signature";
constexpr const char* kGrvtCookie = "gravity=c00kie-secret-77";
constexpr const char* kOrangexToken = "ox-token-secret-5";
// The secret slot of orangex_usdt. That venue's read logs in before it asks for orders, so its
// fixture expects two requests, and this value must not show up in what the read returns.
constexpr const char* kOrangexSecret = "ox-client-secret-1";

// How much of a recorded request is compared.
enum class Check {
  // Byte for byte makes the order of JSON keys and query items part of the expectation:
  // whitebit_usdt wants nonce before request, mexc_usdt wants page_num before page_size.
  exact,         // method, path, query and body byte for byte
  // Taken by bingx_swap, htx_linear and binance_coinm. Their expected query is written as "",
  // which here means not compared, not that the request goes out without a query.
  signed_query,  // the signer appends its items to the query: path and body only
  // Taken by cdc_perp alone. The rest of its body can still be pinned, nonce included, because the
  // clock is stopped and the key's request stamp starts from 0.
  unsigned_sig,  // the body without its "sig" member (Crypto.com signs its JSON-RPC body)
  // Taken by the first request of grvt_perp and of orangex_usdt. Query and body are left empty in
  // those entries because they are not compared; the entry still holds the login's place ahead of
  // the order request.
  path_only,     // a login the signing layer sends first: its own tests read it
};

// One request the read is expected to make. It is an aggregate filled by position, so a new field
// belongs at the end with a default, or the strings of the existing entries shift into the wrong
// members.
struct Sent {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
  // Exact by default, so an entry that leaves out the fifth value gets the strictest comparison
  // and a looser one has to be asked for by name.
  Check check = Check::exact;
};

// One venue's case, filled by position in fixtures(). The parts depend on each other: the
// quantities and symbols in want follow from reply together with what seed puts in the caches, and
// the bodies and queries in sent follow from the credentials and the clock. Changing one usually
// means working out the others again.
struct Fixture {
  // Used twice: fixture_session opens the session by it and fixture_payload hands it to the reply
  // checker. kucoin_usdt and kucoin_spot share method and path, so the id is what tells them
  // apart.
  const char* id;
  // Some of these values come back in the expected requests. The lighter_perp key "7" is sent as
  // account_index=7, the grvt_perp pass "42" as sub_account_id, the middle part of the edgex_perp
  // pass as accountId=7, and the mixed-case hyperliquid key is expected in lower case as user.
  std::string key, secret, pass;
  std::string method, path;  // the order list at the mock
  // Each reply has three rows and the third must give no record. What rules it out differs by
  // venue: an order type such as post_only, market or a stop, a spot instrument such as CRO_USD,
  // or only letter case. weex_usdt takes "LIMIT" and drops "limit", while orangex_usdt takes
  // "limit" and drops "LIMIT", so matching without regard to case would break both.
  std::string reply;
  // nullptr where the reply can be read without a cache. That leaves the function empty, and
  // calling an empty std::function throws, so it has to be tested before use as fixture_session
  // does.
  std::function<void(FuturesSession&)> seed;
  // The buy, then the sell, in reply order. Quantity is what is still open, not the original size:
  // cdc_perp has 2 with 0.5 filled, giving 1.5. Sides come out as BUY or SELL whatever the venue
  // writes, and Kraken's pf_xbtusd comes out in upper case. For binance_coinm the contracts are
  // worth a fixed dollar amount, so the price enters: 3 - 1 = 2 contracts of 100 USD at 50000 give
  // 200 / 50000 = 0.004.
  std::vector<OpenOrder> want;  // with connection 0
  // The last entry has the same method and path as the fixture itself. Only grvt_perp and
  // orangex_usdt have one before it, the login, because their sessions start without anything
  // cached from an earlier one.
  std::vector<Sent> sent;       // everything the read sends, in order
};

// Caches the size of one contract per symbol, for venues that count orders in contracts. The
// expected quantity is the open contracts times this size: in okx_swap, 5 - 2 = 3 contracts at
// 0.01 give "0.03".
inline void set_contracts(FuturesSession& s, std::initializer_list<std::pair<const char*, double>> sizes) {
  // The lambda holds sizes by reference and the list lives only as long as this call, so the edit
  // has to run before set_contracts returns and must not be kept for later.
  s.contract_specs.edit([&](TextMap<ContractSpec>& m) {
    // A symbol listed twice keeps its last size, and entries already in the map under other
    // symbols stay. The first member is the same 3 for each symbol; the fixtures vary only the
    // size.
    for (const auto& [symbol, size] : sizes) m[symbol] = ContractSpec{3, size};
  });
}

// For venues whose request names one instrument. The watched symbol is what ends up in the query:
// coinw_usdt sends instrument=BTC and phemex_usdt sends symbol=BTCUSDT, one request for the one
// symbol watched.
inline void set_watched(FuturesSession& s, std::initializer_list<const char*> symbols) {
  s.watched_symbols.edit([&](auto& set) {
    // Adds to the symbols already watched and removes none. Each further symbol in a fixture
    // should be expected to change what the read sends, so look at its sent list too.
    for (const char* symbol : symbols) set.insert(symbol);
  });
}

// Lighter's rows name a market by number only, so without this cache there is no symbol to put in
// a record.
inline void set_lighter_markets(FuturesSession& s) {
  s.lighter_markets.edit([](TextMap<LighterMarket>& m) {
    // The first member is the number the reply carries as market_index: 1 gives BTC here and 0
    // gives ETH below. Zero is therefore a real market and must not be taken for a missing value.
    m["BTC"] = LighterMarket{1, 1, 5};
    m["ETH"] = LighterMarket{0, 2, 4};
  });
}

// A read token that stays good on the stopped clock.
inline void set_lighter_token(FuturesSession& s) { s.lighter_token.set(LighterToken{kLighterToken, 1700000600}); }

// Builds an expected record on connection 0. Quantity is given as text, so the digits themselves
// are the expectation, "0.003" and not "0.0030", while price is a number. The id is text as well:
// bingx_swap sends 1735950529123455000 and 1735950529123455001 as JSON numbers, which a double
// could not tell apart, so they must be read as integers.
inline OpenOrder order(const char* id, const char* symbol, const char* side, const char* quantity, double price) {
  return OpenOrder{id, symbol, side, quantity, price, 0};
}

// Builds the whole table anew on each call and returns it by value, so a caller may alter its
// copy, for instance to mangle a reply, without touching another's. The seed lambdas capture
// nothing and stay valid after the function returns. The replies are adjacent raw literals joined
// without a separator, so the comma between two rows or members has to stand inside one of the
// pieces.
inline std::vector<Fixture> fixtures() {
  // The key most fixtures share. cdc_perp spells it out again as api_key in its expected body, so
  // changing it here means changing it there. Because it is shared, fixture_session also has to
  // give each session a request stamp of its own.
  const std::string k = "ok-key-1";
  return {
      {"okx_swap",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v5/trade/orders-pending",
       R"({"code":"0","msg":"","data":[)"
       R"({"instType":"SWAP","instId":"BTC-USDT-SWAP","ordId":"680800019749904384","clOrdId":"","px":"60000.5",)"
       R"("sz":"5","accFillSz":"2","ordType":"limit","side":"buy","posSide":"net","state":"partially_filled"},)"
       R"({"instType":"SWAP","instId":"ETH-USDT-SWAP","ordId":"680800019749904385","px":"3100","sz":"3",)"
       R"("accFillSz":"0","ordType":"limit","side":"sell","posSide":"net","state":"live"},)"
       R"({"instType":"SWAP","instId":"BTC-USDT-SWAP","ordId":"680800019749904386","px":"61000","sz":"1",)"
       R"("accFillSz":"0","ordType":"post_only","side":"sell","state":"live"}]})",
       [](FuturesSession& s) {
         // Two sizes, so a reader that applied one symbol's size to the other would be caught: 3
         // open contracts give 0.03 for BTC but 0.3 for ETH.
         set_contracts(s, {{"BTC-USDT-SWAP", 0.01}, {"ETH-USDT-SWAP", 0.1}});
       },
       {order("680800019749904384", "BTC-USDT-SWAP", "BUY", "0.03", 60000.5),
        order("680800019749904385", "ETH-USDT-SWAP", "SELL", "0.3", 3100)},
       {{"GET", "/api/v5/trade/orders-pending", "instType=SWAP", ""}}},

      {"cdc_perp",
       k,
       kSecret,
       kPass,
       "POST",
       "/exchange/v1/private/get-open-orders",
       R"({"id":1,"method":"private/get-open-orders","code":0,"result":{"data":[)"
       R"({"account_id":"52e7c00f","order_id":"6530219599901","client_oid":"","order_type":"LIMIT",)"
       R"("time_in_force":"GOOD_TILL_CANCEL","side":"BUY","exec_inst":[],"quantity":"2","limit_price":"59000",)"
       R"("cumulative_quantity":"0.5","instrument_name":"BTCUSD-PERP","status":"ACTIVE"},)"
       R"({"order_id":"6530219599902","order_type":"LIMIT","side":"SELL","quantity":"1","limit_price":"3200.5",)"
       R"("cumulative_quantity":"0","instrument_name":"ETHUSD-PERP","status":"ACTIVE"},)"
       R"({"order_id":"6530219599903","order_type":"LIMIT","side":"BUY","quantity":"10","limit_price":"1",)"
       R"("cumulative_quantity":"0","instrument_name":"CRO_USD","status":"ACTIVE"}]}})",
       nullptr,
       {order("6530219599901", "BTCUSD-PERP", "BUY", "1.5", 59000),
        order("6530219599902", "ETHUSD-PERP", "SELL", "1", 3200.5)},
       {{"POST", "/exchange/v1/private/get-open-orders", "",
         R"({"api_key":"ok-key-1","id":1,"method":"private/get-open-orders","nonce":1700000000123,"params":{}})",
         Check::unsigned_sig}}},

      {"gate_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v4/futures/usdt/orders",
       R"([{"id":58828203,"user":1,"contract":"BTC_USDT","create_time":1700000000.1,"size":10,"left":6,)"
       R"("price":"59500","status":"open","tif":"gtc","text":"api"},)"
       R"({"id":58828204,"contract":"BTC_USDT","size":-3,"left":-3,"price":"61000.1","status":"open"},)"
       R"({"id":58828205,"contract":"ETH_USDT","size":0,"left":0,"price":"3000","status":"open"}])",
       [](FuturesSession& s) {
         // Gate puts the side in the sign: left 6 is a buy of 6 * 0.0001 = 0.0006, left -3 a sell
         // of 0.0003 with the sign dropped. The ETH_USDT row has size 0, so no side, and no
         // contract size is cached for it either.
         set_contracts(s, {{"BTC_USDT", 0.0001}});
       },
       {order("58828203", "BTC_USDT", "BUY", "0.0006", 59500),
        order("58828204", "BTC_USDT", "SELL", "0.0003", 61000.1)},
       {{"GET", "/api/v4/futures/usdt/orders", "status=open", ""}}},

      {"mexc_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v1/private/order/list/open_orders",
       R"({"success":true,"code":0,"data":[)"
       R"({"orderId":"739113577038255616","symbol":"BTC_USDT","positionId":0,"price":58000,"vol":10,)"
       R"("leverage":20,"side":1,"category":1,"orderType":1,"dealAvgPrice":0,"dealVol":4,"state":2},)"
       R"({"orderId":"739113577038255617","symbol":"BTC_USDT","price":62000.5,"vol":5,"side":4,"orderType":2,)"
       R"("dealVol":0,"state":2},)"
       R"({"orderId":"739113577038255618","symbol":"BTC_USDT","price":60000,"vol":1,"side":1,"orderType":5,)"
       R"("dealVol":0,"state":2}]})",
       [](FuturesSession& s) {
         // The open part is vol less dealVol: 10 - 4 = 6 contracts, so 0.0006. Side is a number in
         // this reply, with 1 expected as BUY and 4 as SELL, and the orderType values 1 and 2 are
         // accepted while 5 is dropped.
         set_contracts(s, {{"BTC_USDT", 0.0001}});
       },
       {order("739113577038255616", "BTC_USDT", "BUY", "0.0006", 58000),
        order("739113577038255617", "BTC_USDT", "SELL", "0.0005", 62000.5)},
       {{"GET", "/api/v1/private/order/list/open_orders", "page_num=1&page_size=100", ""}}},

      {"weex_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/capi/v3/openOrders",
       R"([{"orderId":"596471064624628269","symbol":"BTCUSDT","side":"BUY","positionSide":"LONG","type":"LIMIT",)"
       R"("price":"57000","origQty":"0.5","executedQty":"0.2","status":"NEW","time":1700000000000},)"
       R"({"orderId":"596471064624628270","symbol":"ETHUSDT","side":"SELL","type":"LIMIT","price":"3300",)"
       R"("origQty":"2","executedQty":"0","status":"NEW"},)"
       R"({"orderId":"596471064624628271","symbol":"BTCUSDT","side":"BUY","type":"limit","price":"1",)"
       R"("origQty":"1","executedQty":"0","status":"NEW"}])",
       nullptr,
       {order("596471064624628269", "BTCUSDT", "BUY", "0.3", 57000),
        order("596471064624628270", "ETHUSDT", "SELL", "2", 3300)},
       {{"GET", "/capi/v3/openOrders", "", ""}}},

      {"apex_usdt",
       k,
       kSecret,
       "omni-pass|0xseedseed",
       "GET",
       "/api/v3/open-orders",
       R"({"data":[{"id":"1234","clientId":"c1","accountId":"5","symbol":"BTC-USDT","side":"BUY",)"
       R"("price":"56000","size":"0.01","type":"LIMIT","status":"OPEN","cumSuccessFillSize":"0.004"},)"
       R"({"id":"1235","symbol":"PEPE-USDT","side":"SELL","price":"0.0000123","size":"1000","type":"LIMIT",)"
       R"("cumSuccessFillSize":"0"},)"
       R"({"id":"1236","symbol":"BTC-USDT","side":"BUY","price":"1","size":"1","type":"STOP_LIMIT",)"
       R"("cumSuccessFillSize":"0"}],"timeCost":12})",
       [](FuturesSession& s) {
         // Only the symbol whose two names differ by more than the dash is configured. BTC-USDT is
         // not in the list and is still expected as BTCUSDT, so the fixture covers both the lookup
         // and the plain removal of the dash.
         ApexConfig config;
         // Turns the reply's PEPE-USDT into 1000PEPEUSDT. Only the name changes: the size "1000"
         // and the price 0.0000123 are expected just as the venue sent them, with no scaling by
         // the 1000 in the name.
         config.symbols.push_back(ApexSymbol{"1000PEPEUSDT", "PEPE-USDT", 9, "0.0000001"});
         s.apex_config.set(config);
       },
       {order("1234", "BTCUSDT", "BUY", "0.006", 56000), order("1235", "1000PEPEUSDT", "SELL", "1000", 0.0000123)},
       {{"GET", "/api/v3/open-orders", "", ""}}},

      {"grvt_perp",
       "grvt-key",
       kWallet,
       "42",
       "POST",
       "/full/v1/open_orders",
       R"({"result":[{"order_id":"0x01","sub_account_id":"42","is_market":false,"time_in_force":"GOOD_TILL_TIME",)"
       R"("legs":[{"instrument":"BTC_USDT_Perp","size":"0.5","limit_price":"55000.5","is_buying_asset":true}],)"
       R"("state":{"status":"OPEN","book_size":["0.3"],"traded_size":["0.2"]}},)"
       R"({"order_id":"0x02","is_market":false,"legs":[{"instrument":"ETH_USDT_Perp","size":"2",)"
       R"("limit_price":"3400","is_buying_asset":false}],"state":{"status":"OPEN","book_size":["2"]}},)"
       R"({"order_id":"0x03","is_market":true,"legs":[{"instrument":"BTC_USDT_Perp","size":"1",)"
       R"("limit_price":"0","is_buying_asset":true}],"state":{"status":"OPEN","book_size":["1"]}}]})",
       nullptr,
       {order("0x01", "BTC_USDT_Perp", "BUY", "0.3", 55000.5), order("0x02", "ETH_USDT_Perp", "SELL", "2", 3400)},
       {{"POST", "/auth/api_key/login", "", "", Check::path_only},
        {"POST", "/full/v1/open_orders", "", R"({"kind":["PERPETUAL"],"sub_account_id":"42"})"}}},

      {"bingx_swap",
       k,
       kSecret,
       kPass,
       "GET",
       "/openApi/swap/v2/trade/openOrders",
       R"({"code":0,"msg":"","data":{"orders":[)"
       R"({"symbol":"BTC-USDT","orderId":1735950529123455000,"side":"BUY","positionSide":"LONG","type":"LIMIT",)"
       R"("origQty":"0.5","price":"54000","executedQty":"0.2","status":"PARTIALLY_FILLED"},)"
       R"({"symbol":"ETH-USDT","orderId":1735950529123455001,"side":"SELL","positionSide":"SHORT","type":"LIMIT",)"
       R"("origQty":"1","price":"3500","executedQty":"0","status":"NEW"},)"
       R"({"symbol":"BTC-USDT","orderId":1735950529123455002,"side":"BUY","type":"TRIGGER_LIMIT","origQty":"1",)"
       R"("price":"1","executedQty":"0","status":"NEW"}]}})",
       nullptr,
       {order("1735950529123455000", "BTC-USDT", "BUY", "0.3", 54000),
        order("1735950529123455001", "ETH-USDT", "SELL", "1", 3500)},
       {{"GET", "/openApi/swap/v2/trade/openOrders", "", "", Check::signed_query}}},

      {"htx_linear",
       k,
       kSecret,
       kPass,
       "POST",
       "/linear-swap-api/v1/swap_cross_openorders",
       R"({"status":"ok","data":{"orders":[)"
       R"({"symbol":"BTC","contract_code":"BTC-USDT","volume":5,"price":53000,"order_price_type":"limit",)"
       R"("order_type":1,"direction":"buy","offset":"open","lever_rate":5,"order_id":1181418150963658752,)"
       R"("order_id_str":"1181418150963658752","trade_volume":2,"status":4},)"
       R"({"contract_code":"BTC-USDT","volume":3,"price":63000.5,"order_price_type":"limit","direction":"sell",)"
       R"("order_id_str":"1181418150963658753","trade_volume":0,"status":3},)"
       R"({"contract_code":"BTC-USDT","volume":1,"price":60000,"order_price_type":"post_only","direction":"sell",)"
       R"("order_id_str":"1181418150963658754","trade_volume":0,"status":3}],)"
       R"("total_page":1,"current_page":1,"total_size":3},"ts":1700000000000})",
       [](FuturesSession& s) {
         // Volume 5 less trade_volume 2 leaves 3 contracts, or 0.003. The sell has 3 with none
         // traded and so gives the same text, which means the two records differ by id, side and
         // price but not by quantity.
         set_contracts(s, {{"BTC-USDT", 0.001}});
       },
       {order("1181418150963658752", "BTC-USDT", "BUY", "0.003", 53000),
        order("1181418150963658753", "BTC-USDT", "SELL", "0.003", 63000.5)},
       {{"POST", "/linear-swap-api/v1/swap_cross_openorders", "", R"({"page_size":50})", Check::signed_query}}},

      {"coinw_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/v1/perpum/orders/open",
       R"({"code":0,"data":{"nextId":0,"prevId":0,"rows":[)"
       R"({"id":2435521222638707872,"instrument":"BTC","direction":"long","originalType":"plan","posType":"plan",)"
       R"("orderPrice":"52000","currentPiece":"3","totalPiece":"3","leverage":10},)"
       R"({"id":2435521222638707873,"instrument":"BTC","direction":"short","originalType":"plan","posType":"plan",)"
       R"("orderPrice":"64000","currentPiece":"2","totalPiece":"2"},)"
       R"({"id":2435521222638707874,"instrument":"BTC","direction":"both","originalType":"plan","orderPrice":"1",)"
       R"("currentPiece":"1"}]},"msg":""})",
       [](FuturesSession& s) {
         // Without a watched symbol there would be nothing to fill instrument= in the expected
         // query.
         set_watched(s, {"BTC"});
         // CoinW counts in pieces and has a cache of its own instead of contract_specs.
         // currentPiece 3 at 0.001 gives 0.003, and 2 gives 0.002. Direction long is expected as
         // BUY and short as SELL; the row with "both" has no side to map to and is dropped.
         s.coinw_lot_sizes.edit([](TextMap<double>& m) { m["BTC"] = 0.001; });
       },
       {order("2435521222638707872", "BTC", "BUY", "0.003", 52000),
        order("2435521222638707873", "BTC", "SELL", "0.002", 64000)},
       {{"GET", "/v1/perpum/orders/open", "instrument=BTC&positionType=plan", ""}}},

      {"edgex_perp",
       k,
       kSecret,
       std::string("ed-pass|7|") + kWallet,
       "GET",
       "/api/v2/private/order/getActiveOrderPage",
       R"({"code":"SUCCESS","data":{"dataList":[)"
       R"({"id":"564815695875932430","accountId":"7","contractId":"10000001","side":"BUY","type":"LIMIT",)"
       R"("price":"51000","size":"0.1","cumFillSize":"0.04","status":"OPEN"},)"
       R"({"id":"564815695875932431","accountId":"7","contractId":"10000002","side":"SELL","type":"LIMIT",)"
       R"("price":"3600","size":"1.5","cumFillSize":"0","status":"OPEN"},)"
       R"({"id":"564815695875932432","accountId":"7","contractId":"10000001","side":"BUY","type":"MARKET",)"
       R"("price":"0","size":"1","cumFillSize":"0","status":"OPEN"}],"nextPageOffsetData":""},)"
       R"("msg":null,"errorParam":null})",
       [](FuturesSession& s) {
         // edgeX rows carry a contract id and no name. Only 10000001 is described here; 10000002
         // is left out on purpose of the test, as its order is still expected, with the bare id as
         // its symbol. An unknown contract must not make an order vanish.
         EdgexMetadata meta;
         meta.contracts.emplace_back().contract_id = "10000001";
         // back() is the contract that emplace_back added on the line before, so id and name land
         // in the same entry. Keep the two lines together if more contracts are added.
         meta.contracts.back().contract_name = "BTCUSD";
         s.edgex_meta.set(meta);
       },
       {order("564815695875932430", "BTCUSD", "BUY", "0.06", 51000),
        order("564815695875932431", "10000002", "SELL", "1.5", 3600)},
       {{"GET", "/api/v2/private/order/getActiveOrderPage", "accountId=7&size=200", ""}}},

      {"bitget_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v2/mix/order/orders-pending",
       R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":{"entrustedList":[)"
       R"({"symbol":"BTCUSDT","size":"1.5","orderId":"1121111111111111111","clientOid":"x","baseVolume":"0.5",)"
       R"("price":"50000","side":"buy","orderType":"limit","status":"partially_filled","marginMode":"crossed"},)"
       R"({"symbol":"ETHUSDT","size":"2","orderId":"1121111111111111112","baseVolume":"0","price":"3700",)"
       R"("side":"sell","orderType":"limit","status":"live"},)"
       R"({"symbol":"BTCUSDT","size":"1","orderId":"1121111111111111113","baseVolume":"0","price":"0",)"
       R"("side":"buy","orderType":"market","status":"live"}],"endId":"1121111111111111113"}})",
       nullptr,
       {order("1121111111111111111", "BTCUSDT", "BUY", "1", 50000),
        order("1121111111111111112", "ETHUSDT", "SELL", "2", 3700)},
       {{"GET", "/api/v2/mix/order/orders-pending", "productType=USDT-FUTURES", ""}}},

      {"blofin_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v1/trade/orders-pending",
       R"({"code":"0","msg":"success","data":[)"
       R"({"orderId":"28150801","clientOrderId":"","instId":"BTC-USDT","marginMode":"cross","positionSide":"net",)"
       R"("side":"buy","orderType":"limit","price":"49000","size":"10","filledSize":"4","state":"partially_filled"},)"
       R"({"orderId":"28150802","instId":"BTC-USDT","side":"sell","orderType":"limit","price":"65000","size":"3",)"
       R"("filledSize":"0","state":"live"},)"
       R"({"orderId":"28150803","instId":"BTC-USDT","side":"sell","orderType":"post_only","price":"65000",)"
       R"("size":"3","filledSize":"0","state":"live"}]})",
       [](FuturesSession& s) {
         // Size 10 less filledSize 4 leaves 6 contracts, so 0.006, and the untouched sell of 3
         // gives 0.003. The post_only row matches the sell in price and size, so only its order
         // type can keep it out.
         set_contracts(s, {{"BTC-USDT", 0.001}});
       },
       {order("28150801", "BTC-USDT", "BUY", "0.006", 49000), order("28150802", "BTC-USDT", "SELL", "0.003", 65000)},
       {{"GET", "/api/v1/trade/orders-pending", "", ""}}},

      {"phemex_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/g-orders/activeList",
       R"({"code":0,"msg":"","data":{"rows":[)"
       R"({"orderID":"ab-1","clOrdID":"","symbol":"BTCUSDT","side":"Buy","ordType":"Limit","priceRp":"48000",)"
       R"("orderQtyRq":"0.5","cumQtyRq":"0.1","ordStatus":"PartiallyFilled","posSide":"Long"},)"
       R"({"orderID":"ab-2","symbol":"BTCUSDT","side":"Sell","ordType":"Limit","priceRp":"66000",)"
       R"("orderQtyRq":"0.2","cumQtyRq":"0","ordStatus":"New"},)"
       R"({"orderID":"ab-3","symbol":"BTCUSDT","side":"Sell","ordType":"Stop","priceRp":"1","orderQtyRq":"1",)"
       R"("cumQtyRq":"0","ordStatus":"Untriggered"}]}})",
       [](FuturesSession& s) { set_watched(s, {"BTCUSDT"}); },
       {order("ab-1", "BTCUSDT", "BUY", "0.4", 48000), order("ab-2", "BTCUSDT", "SELL", "0.2", 66000)},
       {{"GET", "/g-orders/activeList", "symbol=BTCUSDT", ""}}},

      {"kraken_perp",
       k,
       kSecret,
       kPass,
       "GET",
       "/derivatives/api/v3/openorders",
       R"({"result":"success","openOrders":[)"
       R"({"order_id":"59302619-41d2-4f0b-941f-7e7914760ad3","symbol":"pf_xbtusd","side":"buy","orderType":"lmt",)"
       R"("limitPrice":47000,"unfilledSize":0.25,"receivedTime":"2023-11-14T22:13:20.123Z","status":"partiallyFilled",)"
       R"("filledSize":0.75,"reduceOnly":false},)"
       R"({"order_id":"59302619-41d2-4f0b-941f-7e7914760ad4","symbol":"pf_ethusd","side":"sell","orderType":"lmt",)"
       R"("limitPrice":3800.5,"unfilledSize":1,"filledSize":0},)"
       R"({"order_id":"59302619-41d2-4f0b-941f-7e7914760ad5","symbol":"pf_xbtusd","side":"sell","orderType":"stp",)"
       R"("stopPrice":40000,"unfilledSize":1,"filledSize":0}],"serverTime":"2023-11-14T22:13:20.123Z"})",
       nullptr,
       {order("59302619-41d2-4f0b-941f-7e7914760ad3", "PF_XBTUSD", "BUY", "0.25", 47000),
        order("59302619-41d2-4f0b-941f-7e7914760ad4", "PF_ETHUSD", "SELL", "1", 3800.5)},
       {{"GET", "/derivatives/api/v3/openorders", "", ""}}},

      {"hyperliquid",
       "0xAbCdEf0123456789aBcDeF0123456789AbCdEf01",
       kWallet,
       "",
       "POST",
       "/info",
       R"([{"coin":"BTC","limitPx":"46000.0","oid":91490942,"side":"B","sz":"0.02","timestamp":1700000000000},)"
       R"({"coin":"ETH","limitPx":"3900","oid":91490943,"side":"A","sz":"0.5","timestamp":1700000000001},)"
       R"({"coin":"@107","limitPx":"10","oid":91490944,"side":"B","sz":"1","timestamp":1700000000002}])",
       nullptr,
       {order("91490942", "BTC", "BUY", "0.02", 46000), order("91490943", "ETH", "SELL", "0.5", 3900)},
       {{"POST", "/info", "", R"({"type":"openOrders","user":"0xabcdef0123456789abcdef0123456789abcdef01"})"}}},

      {"bitunix_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v1/futures/trade/get_pending_orders",
       R"({"code":0,"msg":"Success","data":{"orderList":[)"
       R"({"orderId":"11111","symbol":"BTCUSDT","qty":"10","tradeQty":"4","positionMode":"HEDGE",)"
       R"("marginMode":"CROSS","leverage":20,"price":"45000","side":"BUY","orderType":"LIMIT","status":"NEW_"},)"
       R"({"orderId":"11112","symbol":"ETHUSDT","qty":"0.5","tradeQty":"0","price":"4000","side":"SELL",)"
       R"("orderType":"LIMIT"},)"
       R"({"orderId":"11113","symbol":"BTCUSDT","qty":"1","tradeQty":"0","price":"0","side":"BUY",)"
       R"("orderType":"MARKET"}],"total":"3"}})",
       nullptr,
       {order("11111", "BTCUSDT", "BUY", "6", 45000), order("11112", "ETHUSDT", "SELL", "0.5", 4000)},
       {{"GET", "/api/v1/futures/trade/get_pending_orders", "", ""}}},

      {"lighter_perp",
       "7",
       kLighterSecret,
       "3",
       "GET",
       "/api/v1/accountActiveOrders",
       R"({"code":200,"next_cursor":"","orders":[)"
       R"({"order_index":281474976710657,"client_order_index":0,"market_index":1,"owner_account_index":7,)"
       R"("initial_base_amount":"0.02","price":"44000.5","remaining_base_amount":"0.015","is_ask":false,)"
       R"("type":"limit","time_in_force":"good-till-time","status":"open"},)"
       R"({"order_index":281474976710658,"market_index":0,"initial_base_amount":"1.2","price":"4100",)"
       R"("remaining_base_amount":"1.2","is_ask":true,"type":"limit","status":"open"},)"
       R"({"order_index":281474976710659,"market_index":1,"initial_base_amount":"1","price":"1",)"
       R"("remaining_base_amount":"1","is_ask":false,"type":"market","status":"open"}]})",
       [](FuturesSession& s) {
         // Lets market_index 1 and 0 in the reply be named BTC and ETH. The amounts are already in
         // coins, so remaining_base_amount "0.015" is expected unchanged.
         set_lighter_markets(s);
         // With a token already cached the read is expected to send the order request alone. It
         // ends at 1700000600 s and the clock stands at 1700000000.123 s, so just under 600
         // seconds remain.
         set_lighter_token(s);
       },
       {order("281474976710657", "BTC", "BUY", "0.015", 44000.5), order("281474976710658", "ETH", "SELL", "1.2", 4100)},
       {{"GET", "/api/v1/accountActiveOrders", "account_index=7", ""}}},

      {"orangex_usdt",
       "ox-key",
       kOrangexSecret,
       "",
       "POST",
       "/api/v1/private/get_open_orders_by_currency",
       R"({"jsonrpc":"2.0","id":1,"result":[)"
       R"({"order_id":"1677211227540123","instrument_name":"BTC-USDT-PERPETUAL","direction":"buy",)"
       R"("order_type":"limit","price":"43000","amount":"5","filled_amount":"2","order_state":"open"},)"
       R"({"order_id":"1677211227540124","instrument_name":"ETH-USDT-PERPETUAL","direction":"sell",)"
       R"("order_type":"limit","price":"4200","amount":"1","filled_amount":"0","order_state":"open"},)"
       R"({"order_id":"1677211227540125","instrument_name":"BTC-USDT-PERPETUAL","direction":"buy",)"
       R"("order_type":"LIMIT","price":"1","amount":"1","filled_amount":"0","order_state":"open"}],)"
       R"("usIn":1,"usOut":2})",
       nullptr,
       {order("1677211227540123", "BTC-USDT-PERPETUAL", "BUY", "3", 43000),
        order("1677211227540124", "ETH-USDT-PERPETUAL", "SELL", "1", 4200)},
       {{"POST", "/api/v1/public/auth", "", "", Check::path_only},
        {"POST", "/api/v1/private/get_open_orders_by_currency", "",
         R"({"id":1,"jsonrpc":"2.0","method":"/private/get_open_orders_by_currency",)"
         R"("params":{"currency":"PERPETUAL","kind":"perpetual"}})"}}},

      {"whitebit_usdt",
       k,
       kSecret,
       kPass,
       "POST",
       "/api/v4/orders",
       R"([{"orderId":4180284841,"clientOrderId":"","market":"BTC_PERP","side":"buy","type":"margin_limit",)"
       R"("timestamp":1595792396.165973,"dealMoney":"0","dealStock":"0","amount":"0.01","left":"0.007",)"
       R"("dealFee":"0","price":"42000"},)"
       R"({"orderId":4180284842,"market":"ETH_PERP","side":"sell","type":"limit","amount":"1","left":"1",)"
       R"("price":"4300"},)"
       R"({"orderId":4180284843,"market":"BTC_PERP","side":"sell","type":"stop limit","amount":"1","left":"1",)"
       R"("price":"40000","activation_price":"41000"}])",
       nullptr,
       {order("4180284841", "BTC_PERP", "BUY", "0.007", 42000), order("4180284842", "ETH_PERP", "SELL", "1", 4300)},
       {{"POST", "/api/v4/orders", "", R"({"nonce":1700000000123,"request":"/api/v4/orders"})"}}},

      {"binance_coinm",
       k,
       kSecret,
       kPass,
       "GET",
       "/dapi/v1/openOrders",
       R"([{"orderId":1917641,"symbol":"BTCUSD_PERP","pair":"BTCUSD","price":"50000","origQty":"3",)"
       R"("executedQty":"1","side":"BUY","positionSide":"BOTH","type":"LIMIT","status":"NEW","timeInForce":"GTC"},)"
       R"({"orderId":1917642,"symbol":"ETHUSD_PERP","price":"2000","origQty":"2","executedQty":"0","side":"SELL",)"
       R"("type":"LIMIT","status":"NEW"},)"
       R"({"orderId":1917643,"symbol":"BTCUSD_PERP","price":"0","origQty":"1","executedQty":"0","side":"SELL",)"
       R"("type":"STOP_MARKET","status":"NEW"}])",
       nullptr,
       {order("1917641", "BTCUSD_PERP", "BUY", "0.004", 50000), order("1917642", "ETHUSD_PERP", "SELL", "0.01", 2000)},
       {{"GET", "/dapi/v1/openOrders", "", "", Check::signed_query}}},

      {"bitfinex_perp",
       k,
       kSecret,
       kPass,
       "POST",
       "/v2/auth/r/orders",
       R"([[123456789,null,1700000000001,"tBTCF0:USTF0",1700000000000,1700000000000,0.02,0.05,"LIMIT",null,null,)"
       R"(null,0,"PARTIALLY FILLED",null,null,41000,0,0,0,null,null,null,0,0,null,null,null,"API>BFX",null,null,{}],)"
       R"([123456790,null,1700000000002,"tETHF0:USTF0",1700000000000,1700000000000,-0.5,-0.5,"LIMIT",null,null,)"
       R"(null,0,"ACTIVE",null,null,4400,0,0,0],)"
       R"([123456791,null,1700000000003,"tBTCUST",1700000000000,1700000000000,0.1,0.1,"EXCHANGE LIMIT",null,null,)"
       R"(null,0,"ACTIVE",null,null,40000,0,0,0]])",
       nullptr,
       {order("123456789", "tBTCF0:USTF0", "BUY", "0.02", 41000),
        order("123456790", "tETHF0:USTF0", "SELL", "0.5", 4400)},
       {{"POST", "/v2/auth/r/orders", "", "{}"}}},

      {"xt_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/future/trade/v1/order/list",
       R"({"returnCode":0,"msgInfo":"success","error":null,"result":{"page":1,"ps":100,"total":3,"items":[)"
       R"({"orderId":"3214566542215","clientOrderId":null,"symbol":"btc_usdt","orderType":"LIMIT",)"
       R"("orderSide":"BUY","positionSide":"LONG","price":"40000","origQty":"5","executedQty":"2",)"
       R"("state":"PARTIALLY_FILLED"},)"
       R"({"orderId":"3214566542216","symbol":"btc_usdt","orderType":"LIMIT","orderSide":"SELL",)"
       R"("positionSide":"SHORT","price":"70000","origQty":"30","executedQty":"0","state":"NEW"},)"
       R"({"orderId":"3214566542217","symbol":"btc_usdt","orderType":"MARKET","orderSide":"BUY","price":"0",)"
       R"("origQty":"1","executedQty":"0","state":"NEW"}]}})",
       [](FuturesSession& s) {
         // The open parts are 5 - 2 = 3 and 30 - 0 = 30 contracts. At 0.0001 they give "0.0003"
         // and "0.003", the second of which checks that no trailing zero is left in the text.
         set_contracts(s, {{"btc_usdt", 0.0001}});
       },
       {order("3214566542215", "btc_usdt", "BUY", "0.0003", 40000),
        order("3214566542216", "btc_usdt", "SELL", "0.003", 70000)},
       // XT signs its query items in key order and sends them so.
       {{"GET", "/future/trade/v1/order/list", "size=100&state=UNFINISHED", ""}}},

      {"kucoin_usdt",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v1/orders",
       R"({"code":"200000","data":{"currentPage":1,"pageSize":50,"totalNum":3,"totalPage":1,"items":[)"
       R"({"id":"5cdfc138b21023a909e5ad55","symbol":"XBTUSDTM","type":"limit","side":"buy","price":"39000",)"
       R"("size":10,"value":"0.39","dealSize":4,"filledSize":4,"leverage":"5","status":"open"},)"
       R"({"id":"5cdfc138b21023a909e5ad56","symbol":"XBTUSDTM","type":"limit","side":"sell","price":"71000",)"
       R"("size":2,"filledSize":0,"status":"open"},)"
       R"({"id":"5cdfc138b21023a909e5ad57","symbol":"XBTUSDTM","type":"market","side":"buy","price":"0",)"
       R"("size":1,"filledSize":0,"status":"open"}]}})",
       [](FuturesSession& s) {
         // Sizes are JSON numbers in this reply: 10 less filledSize 4 leaves 6 contracts, and 6 *
         // 0.001 gives 0.006. The row also has dealSize 4, which must not be taken off a second
         // time.
         set_contracts(s, {{"XBTUSDTM", 0.001}});
       },
       {order("5cdfc138b21023a909e5ad55", "XBTUSDTM", "BUY", "0.006", 39000),
        order("5cdfc138b21023a909e5ad56", "XBTUSDTM", "SELL", "0.002", 71000)},
       {{"GET", "/api/v1/orders", "status=active", ""}}},

      // No branch names kucoin_spot: it reads as KuCoin futures, on its own host.
      {"kucoin_spot",
       k,
       kSecret,
       kPass,
       "GET",
       "/api/v1/orders",
       R"({"code":"200000","data":{"currentPage":1,"items":[)"
       R"({"id":"65a1","symbol":"BTC-USDT","type":"limit","side":"buy","price":"38000","size":"0.5",)"
       R"("filledSize":"0.1","isActive":true},)"
       R"({"id":"65a2","symbol":"BTC-USDT","type":"limit","side":"sell","price":"72000","size":"0.2",)"
       R"("filledSize":"0","isActive":true},)"
       R"({"id":"65a3","symbol":"BTC-USDT","type":"market","side":"buy","price":"0","size":"1",)"
       R"("filledSize":"0","isActive":true}]}})",
       [](FuturesSession& s) {
         // A size of 1 leaves amounts as they are, so 0.5 - 0.1 gives 0.4. The entry is still
         // needed because these rows go through the same contract lookup as the futures ones. Here
         // the sizes are strings, where kucoin_usdt has numbers.
         set_contracts(s, {{"BTC-USDT", 1}});
       },
       {order("65a1", "BTC-USDT", "BUY", "0.4", 38000), order("65a2", "BTC-USDT", "SELL", "0.2", 72000)},
       {{"GET", "/api/v1/orders", "status=active", ""}}},
  };
}

// The session of a fixture: its credentials, the stopped clock and the
// caches connecting would have filled.
inline SessionPtr fixture_session(const Fixture& f) {
  // Each call opens a new session, so what one case caches or sends does not carry over to the
  // next through the session object.
  SessionPtr s = new_futures_session(f.id, f.key, f.secret, f.pass);
  // A null session is handed back untouched, so the caller has to test the result before using it;
  // the lines below all write through the pointer.
  if (!s) return s;
  // The stopped clock gives the nonce 1700000000123 that cdc_perp and whitebit_usdt expect in
  // their bodies, and it keeps the cached Lighter token from running out however late the test
  // runs.
  s->clock = [] { return kClock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  // Runs last, on a session that already has its clock and stamp, so a seed may rely on both and
  // may also replace them.
  if (f.seed) f.seed(*s);
  // The session is ready to read but has sent nothing: the logins of grvt_perp and orangex_usdt
  // are left to the read, which is why they appear in sent.
  return s;
}

// The payload the reader gets from the fixture's reply: what the reply
// checker hands on, the whole reply for Hyperliquid.
inline Result<json::value> fixture_payload(const Fixture& f, const FuturesSession& s) {
  // Hyperliquid's reply is a bare array with no status wrapper to check or strip. json::parse
  // without an error code throws on malformed text, so in this branch a broken reply leaves as an
  // exception and not as a failed Result; a caller that feeds altered replies has to allow for
  // that.
  if (s.venue == Venue::hyperliquid) return json::parse(f.reply);
  // The session must be the one made from the same fixture, since its family goes to the checker
  // beside the fixture's id. The status is fixed at 200, so the cases differ only in their bodies.
  return check_venue_reply(f.id, s.family, 200, f.reply);
}

}  // namespace open_order_cases
