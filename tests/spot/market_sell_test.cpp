// The spot market sell against the loopback venue: every spot venue id on
// the wire, Hyperliquid's mid-price question and its immediate-or-cancel
// order, the Phemex scaled quantity, the 2xx refusals (Binance codes,
// Bitunix's placeCode, Bitfinex's "ERROR"), the values refused before
// anything is signed, and damaged replies.
#include "spot/order_wire.h"
#include "spot/spot_orders.h"
#include "spot/spot_support.h"

#include "keys/connection.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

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

// Blocks the test thread until the sell has run to its end on `rt`, and hands back its result. The
// table helpers (`run_rows`, `run_echo_rows`, `expect_refused_unsent`, `expect_damage_survived`)
// take this function as the operation under test, so a change of its signature reaches them all.
Result<> sell(Runtime& rt, SpotSessionPtr spot, std::string symbol, std::string quantity) {
  return block_on(rt, place_spot_market_sell(std::move(spot), std::move(symbol), std::move(quantity)));
}

// Setup hook for a row: the mode is fixed on the venue session before the sell, which is why the
// Bitget row can expect the order POST and nothing ahead of it.
void classic_bitget(SpotSession& spot) { set_bitget_mode(*venue_session_of(spot), BitgetMode::Classic); }

// Setup hook that loads a single pair. BTC/USD is found and goes out as `pair=XBTUSD`, while
// ETH/USD is absent and gives the "not found" row. In the refusal test it makes the pair known, so
// the bad quantity is what gets refused.
void kraken_pair(SpotSession& spot) { set_spot_pairs(spot, {SpotPair{"BTC/USD", "XBTUSD", "XBTUSD", "XXBT", "BTC"}}); }

// Shared by the Binance-style venues. It carries an `orderId`, the field whose absence marks the
// coded 2xx reply further down as a refusal.
constexpr const char* kBinanceFilled = R"({"symbol":"BTCUSDT","orderId":28,"status":"FILLED","executedQty":"0.5"})";
// One contiguous piece of the query, so the order of its parameters is part of what is checked.
// The margin row extends the same piece with its repay parameter.
constexpr const char* kBinanceSellQuery = "symbol=BTCUSDT&side=SELL&type=MARKET&quantity=0.5";

// Each row gives venue id, symbol and quantity, then the canned replies, then the requests
// expected for them; an error text, a setup hook and a label may follow. An expected request lists
// method, path, pieces of the query, a body, and pieces of the body where the whole is not spelled
// out. The table is built anew on each call, and two tests use it.
std::vector<Row> sell_rows() {
  // Some values are derived from the "0.5" passed in. Phemex sends 0.5 x 1e8 = 50000000 as a bare
  // number. Bitfinex has no side field, so the sell is told by the sign: "-0.5". The Kraken row
  // for ETH/USD has neither replies nor requests, because the pair lookup must fail before
  // anything is sent.
  return {
      {"binance_spot", "BTCUSDT", "0.5", {{"POST", "/api/v3/order", kBinanceFilled}},
       {{"POST", "/api/v3/order", {kBinanceSellQuery}, ""}}},
      // A market sell only repays what the margin account borrowed.
      {"binance_margin", "BTCUSDT", "0.5", {{"POST", "/sapi/v1/margin/order", kBinanceFilled}},
       {{"POST", "/sapi/v1/margin/order", {std::string(kBinanceSellQuery) + "&sideEffectType=AUTO_REPAY&"}, ""}}},
      {"mexc_spot", "BTCUSDT", "0.5", {{"POST", "/api/v3/order", kBinanceFilled}},
       {{"POST", "/api/v3/order", {kBinanceSellQuery}, ""}}},
      {"aster_spot", "BTCUSDT", "0.5", {{"POST", "/api/v1/order", kBinanceFilled}},
       {{"POST", "/api/v1/order", {kBinanceSellQuery}, ""}}},
      {"ourbit_spot", "BTCUSDT", "0.5", {{"POST", "/api/v3/order", kBinanceFilled}},
       {{"POST", "/api/v3/order", {kBinanceSellQuery}, ""}}},
      // 2xx with a code and no orderId: refused, not accepted.
      {"binance_spot", "BTCUSDT", "0.5",
       {{"POST", "/api/v3/order", R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})"}},
       {{"POST", "/api/v3/order", {kBinanceSellQuery}, ""}},
       "-2010: Account has insufficient balance for requested action.", {}, "binance_spot refusal"},
      {"bybit_spot", "BTCUSDT", "0.5",
       {{"POST", "/v5/order/create", R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1"},"time":1})"}},
       {{"POST", "/v5/order/create", {},
         R"({"category":"spot","symbol":"BTCUSDT","side":"Sell","orderType":"Market","qty":"0.5","marketUnit":"baseCoin"})"}}},
      {"okx_spot", "BTC-USDT", "0.5",
       {{"POST", "/api/v5/trade/order", R"({"code":"0","msg":"","data":[{"ordId":"1","sCode":"0","sMsg":""}]})"}},
       {{"POST", "/api/v5/trade/order", {},
         R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"market","sz":"0.5","tgtCcy":"base_ccy"})"}}},
      {"cdc_spot", "BTC_USDT", "0.5",
       {{"POST", "/exchange/v1/private/create-order",
         R"({"id":1,"method":"private/create-order","code":0,"result":{"order_id":"1"}})"}},
       {{"POST", "/exchange/v1/private/create-order", {}, "",
         {R"("method":"private/create-order")",
          R"("params":{"instrument_name":"BTC_USDT","quantity":"0.5","side":"SELL","type":"MARKET"})"}}}},
      // The spot account's id first, then the order that names it.
      {"htx_spot", "btcusdt", "0.5",
       {{"GET", "/v1/account/accounts",
         R"({"status":"ok","data":[{"id":100009,"type":"margin","state":"working"},{"id":100011,"type":"spot","state":"working"}]})"},
        {"POST", "/v1/order/orders/place", R"({"status":"ok","data":"356501383558845"})"}},
       {{"GET", "/v1/account/accounts", {"AccessKeyId="}, ""},
        {"POST", "/v1/order/orders/place", {"AccessKeyId="},
         R"({"account-id":"100011","symbol":"btcusdt","type":"sell-market","amount":"0.5"})"}}},
      {"gate_spot", "BTC_USDT", "0.5", {{"POST", "/api/v4/spot/orders", R"({"id":"1","status":"closed"})", 201}},
       {{"POST", "/api/v4/spot/orders", {},
         R"({"currency_pair":"BTC_USDT","type":"market","side":"sell","amount":"0.5","time_in_force":"ioc"})"}}},
      {"weex_spot", "BTCUSDT", "0.5", {{"POST", "/api/v3/order", R"({"orderId":"1","clientOrderId":"c"})"}},
       {{"POST", "/api/v3/order", {}, R"({"symbol":"BTCUSDT","side":"SELL","type":"MARKET","quantity":"0.5"})"}}},
      {"upbit_krw", "KRW-BTC", "0.5", {{"POST", "/v1/orders", R"({"uuid":"cdd92199-2897-4e14-9448-f923320408ad"})", 201}},
       {{"POST", "/v1/orders", {}, R"({"market":"KRW-BTC","side":"ask","volume":"0.5","ord_type":"market"})"}}},
      // Bithumb's terminal symbol is "BTC_KRW"; its order API names the market "KRW-BTC".
      {"bithumb_krw", "BTC_KRW", "0.5", {{"POST", "/v1/orders", R"({"uuid":"C0101000000001"})", 201}},
       {{"POST", "/v1/orders", {}, R"({"market":"KRW-BTC","side":"ask","volume":"0.5","ord_type":"market"})"}}},
      {"xt_spot", "btc_usdt", "0.5", {{"POST", "/v4/order", R"({"rc":0,"mc":"SUCCESS","ma":[],"result":{"orderId":"1"}})"}},
       {{"POST", "/v4/order", {},
         R"({"symbol":"btc_usdt","side":"SELL","type":"MARKET","timeInForce":"IOC","bizType":"SPOT","quantity":"0.5"})"}}},
      {"kucoin_spot", "BTC-USDT", "0.5", {{"POST", "/api/v1/orders", R"({"code":"200000","data":{"orderId":"1"}})"}},
       {{"POST", "/api/v1/orders", {},
         R"({"clientOid":"{ms}","side":"sell","symbol":"BTC-USDT","type":"market","size":"0.5"})"}}},
      // An instrument-less symbol takes Phemex's default scale of 1e8.
      {"phemex_spot", "sNOSCALEUSDT", "0.5", {{"POST", "/spot/orders", R"({"code":0,"msg":"","data":{"orderID":"1"}})"}},
       {{"POST", "/spot/orders", {},
         R"({"symbol":"sNOSCALEUSDT","clOrdID":"vtn{ms}","side":"Sell","qtyType":"ByBase","baseQtyEv":50000000,"ordType":"Market"})"}}},
      {"whitebit_spot", "BTC_USDT", "0.5", {{"POST", "/api/v4/order/stock_market", R"({"orderId":1,"market":"BTC_USDT"})"}},
       {{"POST", "/api/v4/order/stock_market", {},
         R"({"amount":"0.5","market":"BTC_USDT","nonce":1700000000000,"request":"/api/v4/order/stock_market","side":"sell"})"}}},
      {"bitfinex_spot", "tBTCUST", "0.5",
       {{"POST", "/v2/auth/w/order/submit",
         R"([1700000000000,"on-req",null,null,[[1747566428,null,1,"tBTCUST",1,1,-0.5,-0.5,"EXCHANGE MARKET"]],null,"SUCCESS","Submitting 1 orders."])"}},
       {{"POST", "/v2/auth/w/order/submit", {}, R"({"type":"EXCHANGE MARKET","symbol":"tBTCUST","amount":"-0.5"})"}}},
      {"bitfinex_spot", "tBTCUST", "0.5",
       {{"POST", "/v2/auth/w/order/submit",
         R"([1700000000000,"on-req",null,null,null,null,"ERROR","Invalid order: not enough exchange balance for -0.5 tBTCUST at 60000"])"}},
       {{"POST", "/v2/auth/w/order/submit", {}, R"({"type":"EXCHANGE MARKET","symbol":"tBTCUST","amount":"-0.5"})"}},
       "Invalid order: not enough exchange balance for -0.5 tBTCUST at 60000", {}, "bitfinex_spot ERROR"},
      // Six elements cannot carry the notification's status.
      {"bitfinex_spot", "tBTCUST", "0.5", {{"POST", "/v2/auth/w/order/submit", R"([1,"on-req",null,null,null,"ERROR"])"}},
       {{"POST", "/v2/auth/w/order/submit", {}, R"({"type":"EXCHANGE MARKET","symbol":"tBTCUST","amount":"-0.5"})"}}, "",
       {}, "bitfinex_spot short reply"},
      {"bitunix_spot", "BTCUSDT", "0.5",
       {{"POST", "/api/spot/v1/order/place_order", R"({"code":0,"data":{"orderId":"1","placeCode":0},"msg":"Success"})"}},
       {{"POST", "/api/spot/v1/order/place_order", {}, R"({"symbol":"BTCUSDT","side":1,"type":2,"volume":"0.5","price":0})"}}},
      // The envelope says success; the order was refused.
      {"bitunix_spot", "BTCUSDT", "0.5",
       {{"POST", "/api/spot/v1/order/place_order",
         R"({"code":0,"data":{"orderId":"","placeCode":"20003","placeMsg":"Insufficient balance"},"msg":"Success"})"}},
       {{"POST", "/api/spot/v1/order/place_order", {}, R"({"symbol":"BTCUSDT","side":1,"type":2,"volume":"0.5","price":0})"}},
       "20003: Insufficient balance", {}, "bitunix_spot placeCode"},
      {"lbank_spot", "btc_usdt", "0.5",
       {{"POST", "/v2/supplement/create_order.do", R"({"result":true,"data":{"order_id":"1"},"error_code":0})"}},
       {{"POST", "/v2/supplement/create_order.do", {}, "", {"symbol=btc_usdt", "type=sell_market", "amount=0.5"}}}},
      {"coinw_spot", "BTC_USDT", "0.5", {{"POST", "/api/v1/private", R"({"code":"200","data":{"orderNumber":1}})"}},
       {{"POST", "/api/v1/private",
         {"command=doTrade", "symbol=BTC_USDT", "type=1", "isMarket=true", "amount=0.5", "out_trade_no=vtn{ms}"}, ""}}},
      {"kraken_spot", "BTC/USD", "0.5", {{"POST", "/0/private/AddOrder", R"({"error":[],"result":{"txid":["OQCLML-BW3P3-BUCMWZ"]}})"}},
       {{"POST", "/0/private/AddOrder", {}, "", {"&ordertype=market&type=sell&volume=0.5&pair=XBTUSD"}}}, "", kraken_pair},
      {"kraken_spot", "ETH/USD", "0.5", {}, {}, "Kraken: pair ETH/USD not found", kraken_pair, "kraken_spot no pair"},
      // Classic: no market question, the classic API, keys ascending.
      {"bitget_spot", "BTCUSDT", "0.5",
       {{"POST", "/api/v2/spot/trade/place-order", R"({"code":"00000","msg":"success","data":{"orderId":"1"}})"}},
       {{"POST", "/api/v2/spot/trade/place-order", {},
         R"({"orderType":"market","side":"sell","size":"0.5","symbol":"BTCUSDT"})"}}, "", classic_bitget},
      {"bingx_spot", "BTC-USDT", "0.5", {{"POST", "/openApi/spot/v1/trade/order", R"({"code":0,"msg":"","data":{"orderId":1}})"}},
       {{"POST", "/openApi/spot/v1/trade/order", {"symbol=BTC-USDT&side=SELL&type=MARKET&quantity=0.5"}, ""}}},
      {"bingx_spot", "BTC-USDT", "0.5", {{"POST", "/openApi/spot/v1/trade/order", R"({"code":0,"msg":"","data":{"orderId":1}})"}},
       {{"POST", "/openApi/spot/v1/trade/order", {"symbol=BTC-USDT&side=SELL&type=MARKET&quantity=0.5"}, ""}}, "",
       futures_id_backend, "a futures id takes the BingX road"},
  };
}

// Checks the table for completeness before running it, so a venue id added to `spot_venue_ids()`
// without a row here fails by name instead of going untested.
TEST(SpotMarketSell, EveryVenueOnTheWire) {
  const std::vector<Row> rows = sell_rows();
  // Every spot venue id has its row.
  std::set<std::string_view> covered;
  // Venues with several rows, such as binance_spot with its accepted and refused replies, collapse
  // into one entry. The set holds views, so the text they point at has to outlive it; looping by
  // reference avoids taking a view into a copied row.
  for (const Row& row : rows) covered.insert(row.venue);
  // Entered by hand because its sell needs a price question first and has a test of its own. If
  // that test is removed, this line must go too, or the loop below would still count the venue as
  // covered.
  covered.insert("hl_spot");  // HyperliquidSellsAtMidMinusFivePercent
  // EXPECT, not ASSERT, so one run names all the missing ids. The check goes one way: a row whose
  // id is not in `spot_venue_ids()` is not noticed here.
  for (std::string_view id : spot_venue_ids()) EXPECT_TRUE(covered.contains(id)) << id;
  spot_wire::run_rows(rows, sell);
}

// A refused order is used on purpose: it shows that joining the watched symbols does not depend on
// the venue accepting the sell.
TEST(SpotMarketSell, SymbolJoinsTheWatchedSymbols) {
  SpotHosts hosts;
  Runtime rt(2);
  // The envelope's own `msg` is empty, so the error text has to come from `sCode` and `sMsg` of
  // the first entry in `data`.
  hosts.venue.on("POST", "/api/v5/trade/order",
                 json_reply(R"({"code":"1","msg":"","data":[{"ordId":"","sCode":"51008","sMsg":"Insufficient balance"}]})"));
  // Kept in a variable, unlike the sessions other tests create inside the call, because the
  // watched symbols are read from this same session after the sell.
  SpotSessionPtr spot = spot_session("okx_spot");
  const Result<> r = sell(rt, spot, "ETH-USDT", "1");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), testing::HasSubstr("51008: Insufficient balance"));
  // Watched even though the venue refused: its holdings are read from now on.
  EXPECT_EQ(watched_spot_symbols(*spot), std::vector<std::string>{"ETH-USDT"});
}

TEST(SpotMarketSell, HyperliquidSellsAtMidMinusFivePercent) {
  LanguageScope english(true);
  SpotHosts hosts;
  Runtime rt(2);
  // "BTC" is there as a wrong answer to pick: priced from it, the order would go out near 57000
  // instead of 1.9.
  hosts.venue.on("POST", "/info", json_reply(R"({"@107":"2.0","BTC":"60000.5"})"));
  hosts.venue.on("POST", "/exchange",
                 json_reply(R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"filled":{"totalSz":"1.23","avgPx":"1.95","oid":77}}]}}})"));
  SpotSessionPtr spot = spot_session("hl_spot");
  // The pair has to be loaded before the sell. Without it the lookup fails and not even the mid
  // price is asked for, as a later test shows.
  hl_pair(*spot);

  // Three decimals against a pair that takes two. Flooring gives 1.23, where rounding to nearest
  // would give 1.24 and sell more than was asked.
  const Result<> r = sell(rt, spot, "HYPEUSDC", "1.239");
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<mock::Request> seen = hosts.venue.requests();
  // Stops the test here if a request is missing, since the lines below index both entries. The
  // order matters as well: the price question must come before the order that is computed from its
  // answer.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/info");
  EXPECT_EQ(seen[0].body, R"({"type":"allMids"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].path, "/exchange");
  // 0.95 x 2.0 is 1.9 (1.8999999999999999 as a double); the size floors to
  // the pair's two decimals; an immediate-or-cancel sell of asset 10107.
  for (const char* part : {R"("a":10107)", R"("b":false)", R"("p":"1.9")", R"("s":"1.23")", R"("tif":"Ioc")"})
    EXPECT_THAT(seen[1].body, testing::HasSubstr(part));
}

// A price that is missing, zero, negative or unreadable must end the sell after the question. Five
// percent below 0 is still 0, and below "-1.5" it is -1.425, so neither can become a limit price.
TEST(SpotMarketSell, HyperliquidWithoutMidPostsNothing) {
  struct Case {
    const char* mids;
    // Picks the language the error is expected in: true for English, false for Russian.
    bool english;
    const char* error;
  };
  const Case cases[] = {
      {R"({"BTC":"60000"})", true, "no price for HYPEUSDC"},  // no mid of the pair
      {R"({"@107":"0"})", true, "no price for HYPEUSDC"},
      {R"({"@107":"-1.5"})", true, "no price for HYPEUSDC"},
      {R"({"@107":"abc"})", false, "нет цены HYPEUSDC"},
      {R"({"@107":null})", false, "нет цены HYPEUSDC"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mids);
    // Set before the sell, because the error text is made while it runs. The scope ends with the
    // iteration, so one case's language does not carry over to the next.
    LanguageScope language(c.english);
    // New for each case, so the list of seen requests checked at the end holds this case's traffic
    // alone.
    SpotHosts hosts;
    hosts.venue.on("POST", "/info", json_reply(c.mids));
    SpotSessionPtr spot = spot_session("hl_spot");
    hl_pair(*spot);
    const Result<> r = sell(rt, spot, "HYPEUSDC", "1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // Comparing the whole list proves two things: the price was asked for once, and no order
    // followed.
    EXPECT_EQ(hosts.seen(), std::vector<std::string>{"POST /info"});
  }
}

// Each block has its own hosts, so the request counts do not mix. The first fails at the pair
// lookup, the second at the price question.
TEST(SpotMarketSell, HyperliquidPairAndInfoFailuresComeBackUnchanged) {
  LanguageScope english(true);
  Runtime rt(2);
  {
    SpotHosts hosts;
    SpotSessionPtr spot = spot_session("hl_spot");  // no pairs loaded
    const Result<> r = sell(rt, spot, "HYPEUSDC", "1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "HyperLiquid: pair HYPEUSDC not found");
    // The lookup works from pairs already in the session, so an unknown symbol costs no request at
    // all.
    EXPECT_TRUE(hosts.venue.requests().empty());
  }
  {
    SpotHosts hosts;
    // The body is plain text, not JSON. It must reach the caller as the message, with the status
    // added behind it.
    hosts.venue.on("POST", "/info", json_reply("Too many requests", 429));
    SpotSessionPtr spot = spot_session("hl_spot");
    hl_pair(*spot);
    const Result<> r = sell(rt, spot, "HYPEUSDC", "1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Too many requests (HTTP 429)");
    // One entry only: a 429 is not tried again within the sell, and no order is posted without a
    // price.
    EXPECT_EQ(hosts.seen(), std::vector<std::string>{"POST /info"});
  }
}

TEST(SpotMarketSell, PhemexScalesTheQuantity) {
  // The scale of a symbol the instrument load filled; halves go away from
  // zero; what does not fit saturates; what does not read, or scales to 0,
  // is refused and nothing is sent.
  set_symbol_table_value("sSELLSCALEUSDT", 1e6);
  struct Case {
    const char* symbol;
    const char* quantity;
    // The integer expected on the wire, as text. "0" doubles as the mark for a case that must be
    // refused.
    const char* ev;
  };
  // With scale 1e6, "1.5" gives 1500000, "0.0000025" gives 2.5 and goes up to 3, and "0.0000004"
  // gives 0.4, which rounds to 0 and is refused. "1e300" stops at the largest signed 64-bit value.
  // The last case uses the default scale: 0.00000001 x 1e8 = 1.
  const Case cases[] = {
      {"sSELLSCALEUSDT", "1.5", "1500000"},
      {"sSELLSCALEUSDT", "0.0000025", "3"},
      {"sSELLSCALEUSDT", "abc", "0"},
      {"sSELLSCALEUSDT", "", "0"},
      {"sSELLSCALEUSDT", "1e300", "9223372036854775807"},
      {"sSELLSCALEUSDT", "nan", "0"},
      {"sSELLSCALEUSDT", "0.0000004", "0"},
      {"sNOSCALEUSDT", "0.00000001", "1"},
  };
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " " + c.quantity);
    SpotHosts hosts;
    // `data` is empty, so the sells that pass also show that code 0 is enough for Phemex, without
    // an order id in the reply.
    hosts.venue.on("POST", "/spot/orders", json_reply(R"({"code":0,"msg":"","data":{}})"));
    const Result<> r = sell(rt, spot_session("phemex_spot"), c.symbol, c.quantity);
    if (std::string_view(c.ev) == "0") {
      ASSERT_FALSE(r.ok());
      // Goes through `tr` because this test fixes no language; the expected text follows whichever
      // one is current.
      EXPECT_EQ(r.error(), tr("количество 0 после округления биржи"));
      EXPECT_TRUE(hosts.venue.requests().empty());
      continue;
    }
    EXPECT_TRUE(r.ok()) << r.error();
    const std::vector<mock::Request> seen = hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The piece runs on into the next key so that the number is matched to its last digit. Without
    // that, an expected 3 would also match 30.
    EXPECT_THAT(seen[0].body, testing::HasSubstr(fmt::format(R"("baseQtyEv":{},"ordType")", c.ev)));
  }
}

TEST(SpotMarketSell, ClientIdsNeverRepeat) {
  // Two sells in one millisecond (the session's clock is stopped; the ids
  // come from the process-wide counter).
  SpotHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/spot/orders", json_reply(R"({"code":0,"msg":"","data":{}})"));
  hosts.venue.on("POST", "/api/v1/orders", json_reply(R"({"code":"200000","data":{"orderId":"1"}})"));
  // A new session for each sell, so a counter kept in the session would start over and repeat
  // itself. The two venues are each asked twice because the repeat to fear is between orders of
  // the same venue.
  for (const char* venue : {"phemex_spot", "phemex_spot", "kucoin_spot", "kucoin_spot"})
    EXPECT_TRUE(sell(rt, spot_session(venue), venue == std::string("kucoin_spot") ? "BTC-USDT" : "sBTCUSDT", "1").ok());
  std::set<std::string> ids;
  for (const mock::Request& r : hosts.venue.requests()) {
    const json::value body = json::parse(r.body);
    // The two venues name the field differently, so the path decides which key to read.
    const json::value* id = body.as_object().if_contains(r.path == "/spot/orders" ? "clOrdID" : "clientOid");
    ASSERT_TRUE(id && id->is_string()) << r.body;
    ids.insert(std::string(id->as_string()));
  }
  // The set drops duplicates, so a size of 4 means that four orders arrived and no two shared an
  // id.
  EXPECT_EQ(ids.size(), 4u);
}

TEST(SpotMarketSell, UnsafeValuesAreRefusedBeforeSigning) {
  // Characters such as "&", "=", "#" and "%" have a meaning in a query or form body:
  // "BTCUSDT&side=BUY" would put a second side into the request. "1e3" is refused though it reads
  // as a number, while Phemex, which scales the value itself, takes "1e300" in the test above. An
  // empty quantity is an invalid value, but "0.000000" is well formed and gets the rounding
  // message instead.
  const spot_wire::Refusal cases[] = {
      {"binance_spot", "BTCUSDT&side=BUY", "1", "symbol: invalid value"},
      {"binance_spot", "BTCUSDT", "1&type=LIMIT", "quantity: invalid value"},
      {"bybit_spot", "BTCUSDT", "1e3", "quantity: invalid value"},
      {"okx_spot", "BTC USDT", "1", "symbol: invalid value"},
      {"lbank_spot", "btc_usdt#", "1", "symbol: invalid value"},
      {"coinw_spot", "BTC_USDT", "0.5&out_trade_no=1", "quantity: invalid value"},
      {"bingx_spot", "BTC-USDT=", "1", "symbol: invalid value"},
      {"gate_spot", "BTC_USDT%26", "1", "symbol: invalid value"},
      {"kraken_spot", "BTC/USD", "0.5&type=buy", "quantity: invalid value"},
      {"htx_spot", "btcusdt", "", "quantity: invalid value"},
      {"upbit_krw", "KRW-BTC\n", "1", "symbol: invalid value"},
      {"okx_spot", "BTC-USDT", "0.000000", "the quantity is 0 after the exchange's rounding"},
      {"kucoin_spot", "BTC-USDT", "0", "the quantity is 0 after the exchange's rounding"},
      {"binance_spot", "BTCUSDT", "0", "the quantity is 0 after the exchange's rounding"},
      {"bybit_spot", "BTCUSDT", "0.0", "the quantity is 0 after the exchange's rounding"},
  };
  spot_wire::expect_refused_unsent(cases, sell, kraken_pair);
  // The refusal speaks the language of the moment.
  LanguageScope russian(false);
  Runtime rt(2);
  SpotHosts hosts;
  // The same kind of refusal as okx_spot's "BTC USDT" above, so only the language of the text
  // differs.
  const Result<> r = sell(rt, spot_session("okx_spot"), "BTC?USDT", "1");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "символ: недопустимое значение");
}

TEST(SpotMarketSell, DamagedRepliesNeverCrash) {
  // The replies differ in shape: a flat object, a refusal nested in `data`, an array read by
  // position, and a map of prices. The Hyperliquid case needs its pair loaded, or the sell would
  // end before the damaged reply is ever requested.
  const spot_wire::Damage cases[] = {
      {"binance_spot", "BTCUSDT", "POST", "/api/v3/order", kBinanceFilled},
      {"bitunix_spot", "BTCUSDT", "POST", "/api/spot/v1/order/place_order",
       R"({"code":0,"data":{"orderId":"","placeCode":"20003","placeMsg":"Insufficient balance"},"msg":"Success"})"},
      {"bitfinex_spot", "tBTCUST", "POST", "/v2/auth/w/order/submit",
       R"([1700000000000,"on-req",null,null,null,null,"ERROR","Invalid order"])"},
      {"hl_spot", "HYPEUSDC", "POST", "/info", R"({"@107":"2.0","BTC":"60000.5"})", hl_pair},
  };
  // The extra reply serves the Hyperliquid case: a damaged price list may still hold a usable mid,
  // and then the sell goes on to `/exchange` and needs an answer there.
  spot_wire::expect_damage_survived(
      cases, sell, {{"POST", "/exchange", R"({"status":"ok","response":{"type":"order","data":{"statuses":[]}}})"}});
}

// Reuses the wire table, so a venue added to `sell_rows()` is covered here as well. Hyperliquid
// has no row and is therefore not part of this check.
TEST(SpotMarketSell, EchoedRequestsLeakNoCredential) { spot_wire::run_echo_rows(sell_rows(), sell); }

}  // namespace
