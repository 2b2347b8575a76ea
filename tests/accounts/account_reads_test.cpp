// The account reads at the loopback mock, per kind: the connection check's
// texts in both languages, the direct clients' open orders, positions,
// USDT balance and fills (requests, windows, pages), the hand-over of the
// Venue kind, and the script balance cell.
#include "accounts/account_reads.h"

#include "client_mock.h"
#include "trade/placement_support.h"
#include "trade/sign/hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace client_test;
using placement_test::LanguageScope;
namespace json = boost::json;

constexpr std::int64_t kDay = 86400000;

AccountClient binance() { return AccountClient(stopped(binance_client_for("binance_usdm", "bn-key", "bn-secret"))); }
AccountClient bybit() { return AccountClient(stopped(new_bybit_client("bybit_linear", "by-key", "by-secret"))); }
AccountClient lbank() { return AccountClient(stopped(lbank_session_from_paste("lb-token", "lb-uid", "lb-device"))); }
AccountClient okx() {
  SessionPtr s = new_futures_session("okx_swap", "okx-key", "okx-secret", "okx-pass");
  s->clock = [] { return kClock; };
  return AccountClient(s);
}

// The requests at the mock since `from`, as "METHOD path?query" with the
// signing parameters cut off (they are the clients' own tests' business).
std::vector<std::string> seen(const mock::MockVenue& venue, std::size_t from = 0) {
  std::vector<std::string> out;
  const std::vector<mock::Request> all = venue.requests();
  for (std::size_t i = from; i < all.size(); ++i) {
    std::string query = all[i].query;
    if (std::size_t cut = query.find("timestamp="); cut != std::string::npos)
      query.erase(cut == 0 ? 0 : cut - 1);
    out.push_back(all[i].method + " " + all[i].path + (query.empty() ? "" : "?" + query));
  }
  return out;
}

TEST(AccountReads, TheConnectionCheckOfEachKindInBothLanguages) {
  ClientHosts hosts({url_base(private_rest_base(Venue::okx_swap))});
  Runtime rt(2);
  const std::string refused = R"({"code":-2015,"msg":"Invalid API-key"})";
  const std::string bybit_refused = R"({"retCode":10003,"retMsg":"API key is invalid."})";
  struct Case {
    const char* name;
    AccountClient (*client)();
    const char* path;
    mock::Reply reply;
    std::string ru, en;
  };
  const std::string hedge_ru =
      "Binance: включён хедж-режим — переключи на односторонний (настройки фьючерсов → режим позиции), иначе ордера "
      "будут отклонены";
  const std::string hedge_en =
      "Binance: hedge mode enabled — switch to one-way (futures settings → position mode), otherwise orders will be "
      "rejected";
  const Case rows[] = {
      {"Binance hedge", binance, "/fapi/v1/positionSide/dual", {.body = R"({"dualSidePosition":true})"}, hedge_ru,
       hedge_en},
      {"Binance one-way", binance, "/fapi/v1/positionSide/dual", {.body = R"({"dualSidePosition":false})"},
       "Binance: ключи приняты, режим позиций односторонний", "Binance: keys accepted, one-way position mode"},
      {"Binance: the text true is no hedge flag", binance, "/fapi/v1/positionSide/dual",
       {.body = R"({"dualSidePosition":"true"})"}, "Binance: ключи приняты, режим позиций односторонний",
       "Binance: keys accepted, one-way position mode"},
      {"Binance: a body that is no JSON", binance, "/fapi/v1/positionSide/dual", {.body = "ok"},
       "Binance: ключи приняты, режим позиций односторонний", "Binance: keys accepted, one-way position mode"},
      {"Binance refused", binance, "/fapi/v1/positionSide/dual", {.status = 401, .body = refused},
       "Binance: ключи не подошли: HTTP 401 Unauthorized: " + refused,
       "Binance: keys rejected: HTTP 401 Unauthorized: " + refused},
      {"Bybit one-way rows", bybit, "/v5/position/list",
       {.body = R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT","positionIdx":0,"size":"0"}]}})"},
       "Bybit: ключи приняты", "Bybit: keys accepted"},
      {"Bybit: a hedge row", bybit, "/v5/position/list",
       {.body = R"({"retCode":0,"result":{"list":[{"symbol":"A","positionIdx":0},{"symbol":"B","positionIdx":2}]}})"},
       "Bybit: ключи приняты, хедж-режим поддерживается; режим определяется отдельно для каждого контракта",
       "Bybit: keys accepted, hedge mode supported; position mode is resolved per contract"},
      {"Bybit refused", bybit, "/v5/position/list", {.body = bybit_refused},
       "Bybit: ключи не подошли: 10003: API key is invalid.", "Bybit: keys rejected: 10003: API key is invalid."},
      {"LBank accepted", lbank, "/cfd/query/v1.0/Position", {.body = R"({"code":200,"data":[]})"},
       "LBank Futures: сессия принята", "LBank Futures: session accepted"},
      {"LBank refused", lbank, "/cfd/query/v1.0/Position", {.body = R"({"code":10001,"message":"bad"})"},
       "LBank Futures: сессия не подошла: 10001 bad", "LBank Futures: session rejected: 10001 bad"},
      {"a futures venue says what connecting says", okx, "/api/v5/account/config",
       {.body = R"({"code":"0","data":[{"posMode":"net_mode"}]})"}, "OKX: ключи приняты", "OKX: keys accepted"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    hosts.venue.on("GET", c.path, c.reply);
    for (bool english : {false, true}) {
      LanguageScope language(english);
      EXPECT_EQ(block_on(rt, check_account_connection(c.client())), english ? c.en : c.ru);
    }
  }
}

// A venue that does not answer at all is said to be out of reach, with the
// transport's error; its keys are not blamed.
TEST(AccountReads, AVenueOutOfReachIsNotReportedAsRefusedKeys) {
  Runtime rt(2);
  // Port 1 on loopback: nothing listens there.
  BinanceClientPtr bn = stopped(binance_client_for("binance_usdm", "bn-key", "bn-secret"));
  bn->base_url = "http://127.0.0.1:1";
  BybitClientPtr by = stopped(new_bybit_client("bybit_linear", "by-key", "by-secret"));
  by->base_url = "http://127.0.0.1:1";
  for (bool english : {false, true}) {
    LanguageScope language(english);
    for (const auto& [client, name] : {std::pair{AccountClient(bn), "Binance"}, std::pair{AccountClient(by), "Bybit"}}) {
      SCOPED_TRACE(name);
      const std::string text = block_on(rt, check_account_connection(client));
      EXPECT_THAT(text, testing::StartsWith(std::string(name) + (english ? ": the exchange cannot be reached: "
                                                                          : ": биржа недоступна: ")));
      EXPECT_THAT(text, testing::Not(testing::HasSubstr(english ? "rejected" : "ключи")));
    }
  }
}

std::string describe(const std::vector<OpenOrder>& orders) {
  std::string out;
  for (const OpenOrder& o : orders)
    out += fmt::format("{}|{}|{}|{}|{}|{};", o.id, o.symbol, o.side, o.quantity, o.price, o.connection);
  return out;
}

std::string describe(const std::vector<Position>& positions) {
  std::string out;
  for (const Position& p : positions)
    out += fmt::format("{}|{}|{}|{}|{}|{}|{};", p.symbol, p.leverage, p.quantity_coins, p.available_coins,
                       p.entry_price, p.connection, p.is_long ? "long" : "short");
  return out;
}

TEST(AccountReads, OpenOrdersAndPositionsOfTheDirectClients) {
  ClientHosts hosts({url_base(private_rest_base(Venue::okx_swap))});
  Runtime rt(2);
  // Binance: a bare value in the list is no order.
  hosts.venue.on("GET", "/fapi/v1/openOrders",
                 mock::Reply{.body = R"([{"orderId":11,"symbol":"BTCUSDT","side":"BUY","origQty":"0.5",)"
                                     R"("executedQty":"0.2","price":"100","type":"LIMIT"},7])"});
  hosts.venue.on("GET", "/fapi/v2/positionRisk",
                 mock::Reply{.body = R"([{"symbol":"BTCUSDT","positionAmt":"-0.5","entryPrice":"60000","leverage":"20"},)"
                                     R"({"symbol":"ETHUSDT","positionAmt":"0.000"}])"});
  hosts.venue.on("GET", "/v5/order/realtime",
                 mock::Reply{.body = R"({"retCode":0,"result":{"list":[{"orderId":"b1","symbol":"ETHUSDT",)"
                                     R"("side":"Sell","qty":"2","cumExecQty":"0.5","price":"3000"}]}})"});
  hosts.venue.on("GET", "/v5/position/list",
                 mock::Reply{.body = R"({"retCode":0,"result":{"list":[{"symbol":"ETHUSDT","size":"1","side":"Buy",)"
                                     R"("positionIdx":0,"avgPrice":"3000","leverage":"5"}]}})"});
  hosts.venue.on("GET", "/cfd/query/v1.0/Order",
                 mock::Reply{.body = R"({"code":200,"data":{"data":[{"OrderSysID":"L1","InstrumentID":"BTCUSDT",)"
                                     R"("Direction":"1","VolumeRemain":"0.1","Price":"70000"},{"Volume":1}]}})"});
  hosts.venue.on("GET", "/cfd/query/v1.0/Position",
                 mock::Reply{.body = R"({"code":200,"data":[{"InstrumentID":"BTCUSDT","Position":"-2",)"
                                     R"("ShortFrozen":"0.5","Leverage":"10","OpenPrice":"65000"}]})"});
  hosts.venue.on("GET", "/api/v5/trade/orders-pending",
                 mock::Reply{.body = R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","ordId":"o1","px":"1",)"
                                     R"("sz":"1","accFillSz":"0","ordType":"limit","side":"buy"}]})"});
  struct Case {
    const char* name;
    AccountClient (*client)();
    const char* orders;
    const char* positions;  // null: not asked here
  };
  const Case rows[] = {
      {"Binance", binance, "11|BTCUSDT|BUY|0.3|100|6;", "BTCUSDT|20|0.5|0.5|60000|6|short;"},
      {"Bybit", bybit, "b1|ETHUSDT|SELL|1.5|3000|6;", "ETHUSDT|5|1|1|3000|6|long;"},
      {"LBank", lbank, "L1|BTCUSDT|SELL|0.1|70000|6;", "BTCUSDT|10|2|1.5|65000|6|short;"},
      // Without a contract list the size stays in contracts.
      {"a futures venue's own reader", okx, "o1|BTC-USDT-SWAP|BUY||1|6;", nullptr},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    Result<std::vector<OpenOrder>> orders = block_on(rt, fetch_account_open_orders(c.client(), 6));
    ASSERT_TRUE(orders.ok()) << orders.error();
    EXPECT_EQ(describe(*orders), c.orders);
    if (!c.positions) continue;
    Result<std::vector<Position>> positions = block_on(rt, fetch_account_positions(c.client(), 6));
    ASSERT_TRUE(positions.ok()) << positions.error();
    EXPECT_EQ(describe(*positions), c.positions);
  }
  const std::vector<std::string> sent = seen(hosts.venue);
  EXPECT_NE(std::find(sent.begin(), sent.end(), "GET /v5/order/realtime?category=linear&settleCoin=USDT&limit=50"),
            sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      "GET /cfd/query/v1.0/Order?ExchangeID=Exchange&ProductGroup=SwapU&pageIndex=1&pageSize=1000"),
            sent.end());
}

// A 2xx reply that is no list of rows (an error object, a proxy's page) used
// to read as "no orders, no positions", and the refresh emptied the screen's
// lists. It is now an error, and the lists keep what they showed.
TEST(AccountReads, AReplyThatIsNoRowListIsAnError) {
  ClientHosts hosts;
  Runtime rt(2);
  LanguageScope english(true);
  struct Case {
    const char* name;
    AccountClient (*client)();
    const char* path;
    const char* body;
    bool positions;
    const char* error;
  };
  const Case rows[] = {
      {"Binance orders: an object", binance, "/fapi/v1/openOrders", R"({"code":-1,"msg":"busy"})", false,
       "Binance: invalid open orders response"},
      {"Binance orders: no JSON", binance, "/fapi/v1/openOrders", "<html>", false,
       "Binance: invalid open orders response"},
      {"Binance positions: a text", binance, "/fapi/v2/positionRisk", R"("maintenance")", true,
       "Binance: invalid positions response"},
      // Binance sends [] for none: an empty body, or a null, is no list.
      {"Binance orders: an empty body", binance, "/fapi/v1/openOrders", "", false,
       "Binance: invalid open orders response"},
      {"Binance orders: null", binance, "/fapi/v1/openOrders", "null", false, "Binance: invalid open orders response"},
      {"Binance positions: an empty body", binance, "/fapi/v2/positionRisk", "", true,
       "Binance: invalid positions response"},
      {"Binance positions: blanks", binance, "/fapi/v2/positionRisk", " \r\n", true,
       "Binance: invalid positions response"},
      {"Bybit orders: a list that is an object", bybit, "/v5/order/realtime",
       R"({"retCode":0,"result":{"list":{"orderId":"1"}}})", false, "Bybit: invalid open orders response"},
      {"Bybit positions: a result that is a number", bybit, "/v5/position/list", R"({"retCode":0,"result":5})", true,
       "Bybit: invalid positions response"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    hosts.venue.on("GET", c.path, mock::Reply{.body = c.body});
    if (c.positions) {
      Result<std::vector<Position>> got = block_on(rt, fetch_account_positions(c.client(), 1));
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    } else {
      Result<std::vector<OpenOrder>> got = block_on(rt, fetch_account_open_orders(c.client(), 1));
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // An empty list is no order.
  hosts.venue.on("GET", "/fapi/v1/openOrders", mock::Reply{.body = "[]"});
  EXPECT_TRUE(block_on(rt, fetch_account_open_orders(binance(), 1))->empty());
  hosts.venue.on("GET", "/fapi/v2/positionRisk", mock::Reply{.body = "[]"});
  EXPECT_TRUE(block_on(rt, fetch_account_positions(binance(), 1))->empty());
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = R"({"retCode":0,"result":{}})"});
  EXPECT_TRUE(block_on(rt, fetch_account_positions(bybit(), 1))->empty());
}

TEST(AccountReads, UsdtBalanceOfEachKind) {
  ClientHosts hosts({url_base(private_rest_base(Venue::okx_swap))});
  Runtime rt(2);
  const std::string refused = R"({"retCode":10001,"retMsg":"accountType only support UNIFIED"})";
  struct Case {
    const char* name;
    AccountClient (*client)();
    std::vector<std::pair<std::string, std::vector<mock::Reply>>> script;  // "METHOD /path"
    std::vector<std::string> sent;
    MarginSummary want;
    const char* error = nullptr;
  };
  const Case rows[] = {
      {"Binance: the USDT row, texts",
       binance,
       {{"GET /fapi/v2/balance",
         {{.body = R"([{"asset":"BNB","balance":"1"},{"asset":"USDT","balance":"100","crossUnPnl":"-5",)"
                   R"("availableBalance":"80"}])"}}}},
       {"GET /fapi/v2/balance"},
       {95, 80, 15}},
      {"Binance: numbers read as the texts would",
       binance,
       {{"GET /fapi/v2/balance", {{.body = R"([{"asset":"USDT","balance":100,"availableBalance":80}])"}}}},
       {"GET /fapi/v2/balance"},
       {100, 80, 20}},
      {"Binance: lower-case usdt is no USDT row",
       binance,
       {{"GET /fapi/v2/balance", {{.body = R"([{"asset":"usdt","balance":"1"}])"}}}},
       {"GET /fapi/v2/balance"},
       {},
       "нет USDT в балансе"},
      {"Bybit: the unified wallet",
       bybit,
       {{"GET /v5/account/wallet-balance",
         {{.body = R"({"retCode":0,"result":{"list":[{"totalEquity":"100","totalAvailableBalance":"120"}]}})"}}}},
       {"GET /v5/account/wallet-balance?accountType=UNIFIED"},
       {100, 120, 0}},
      {"Bybit: an empty unified list is no money, and no second request",
       bybit,
       {{"GET /v5/account/wallet-balance", {{.body = R"({"retCode":0,"result":{"list":[]}})"}}}},
       {"GET /v5/account/wallet-balance?accountType=UNIFIED"},
       {0, 0, 0}},
      {"Bybit: the contract wallet after a refusal",
       bybit,
       {{"GET /v5/account/wallet-balance",
         {{.body = refused},
          {.body = R"({"retCode":0,"result":{"list":[{"coin":[{"coin":"USDT","equity":"50",)"
                   R"("availableToWithdraw":"40"}]}]}})"}}}},
       {"GET /v5/account/wallet-balance?accountType=UNIFIED",
        "GET /v5/account/wallet-balance?accountType=CONTRACT&coin=USDT"},
       {50, 40, 10}},
      {"Bybit: both refused give the second text",
       bybit,
       {{"GET /v5/account/wallet-balance", {{.body = refused}, {.body = R"({"retCode":10003,"retMsg":"bad key"})"}}}},
       {"GET /v5/account/wallet-balance?accountType=UNIFIED",
        "GET /v5/account/wallet-balance?accountType=CONTRACT&coin=USDT"},
       {},
       "10003: bad key"},
      {"LBank: one account object, padded texts",
       lbank,
       {{"GET /cfd/query/v1.0/Account", {{.body = R"({"code":200,"data":{"TotalBalance":" 12.5 ","CanUse":"10"}})"}}}},
       {"GET /cfd/query/v1.0/Account?Currency=USDT&SettlementGroup=SwapU"},
       {12.5, 10, 2.5}},
      {"LBank: the usdt row of a list",
       lbank,
       {{"GET /cfd/query/v1.0/Account",
         {{.body = R"({"code":200,"data":[{"Currency":"BTC","Balance":1},{"Currency":"usdt","Balance":30,)"
                   R"("Available":"20","TotalBalance":99}]})"}}}},
       {"GET /cfd/query/v1.0/Account?Currency=USDT&SettlementGroup=SwapU"},
       {30, 20, 10}},
      // A present figure that is no finite number fails the read, as on
      // every futures venue.
      {"Binance: NaN",
       binance,
       {{"GET /fapi/v2/balance", {{.body = R"([{"asset":"USDT","balance":"NaN","availableBalance":"80"}])"}}}},
       {"GET /fapi/v2/balance"},
       {},
       "Binance: некорректный баланс"},
      {"Binance: past the double range",
       binance,
       {{"GET /fapi/v2/balance", {{.body = R"([{"asset":"USDT","balance":"1","availableBalance":"1e400"}])"}}}},
       {"GET /fapi/v2/balance"},
       {},
       "Binance: некорректный баланс"},
      {"Bybit: a word",
       bybit,
       {{"GET /v5/account/wallet-balance",
         {{.body = R"({"retCode":0,"result":{"list":[{"totalEquity":"lots","totalAvailableBalance":"1"}]}})"}}}},
       {"GET /v5/account/wallet-balance?accountType=UNIFIED"},
       {},
       "Bybit: некорректный баланс"},
      {"LBank: infinity",
       lbank,
       {{"GET /cfd/query/v1.0/Account",
         {{.body = R"({"code":200,"data":{"Currency":"USDT","Balance":"inf","Available":"1"}})"}}}},
       {"GET /cfd/query/v1.0/Account?Currency=USDT&SettlementGroup=SwapU"},
       {},
       "LBank Futures: некорректный баланс"},
      {"a futures venue's own balance",
       okx,
       {{"GET /api/v5/account/balance",
         {{.body = R"({"code":"0","data":[{"details":[{"ccy":"USDT","eq":"10","availBal":"4"}]}]})"}}}},
       {"GET /api/v5/account/balance?ccy=USDT"},
       {10, 4, 6}},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    for (const auto& [target, replies] : c.script) {
      const std::size_t blank = target.find(' ');
      hosts.venue.on(target.substr(0, blank), target.substr(blank + 1), replies);
    }
    const std::size_t before = hosts.venue.requests().size();
    Result<MarginSummary> got = block_on(rt, fetch_account_usdt_balance(c.client()));
    EXPECT_EQ(seen(hosts.venue, before), c.sent);
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.want) << got->total << " " << got->available << " " << got->used_margin;
  }
}

TEST(AccountReads, TheScriptCellKeepsItsValueAfterAFailure) {
  ClientHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/fapi/v2/balance",
                 std::vector<mock::Reply>{{.body = R"([{"asset":"USDT","balance":"10","availableBalance":"7.5"}])"},
                                          {.status = 503, .body = "busy"},
                                          {.body = R"([{"asset":"USDT","balance":"10","availableBalance":"NaN"}])"}});
  Shared<std::optional<double>> cell = make_shared_slot<std::optional<double>>();
  block_on(rt, refresh_script_balance(binance(), cell));
  EXPECT_EQ(cell->get(), 7.5);
  block_on(rt, refresh_script_balance(binance(), cell));
  EXPECT_EQ(cell->get(), 7.5);
  block_on(rt, refresh_script_balance(binance(), cell));
  EXPECT_EQ(cell->get(), 7.5) << "a NaN balance is no balance";
}

TEST(AccountReads, BinanceFillsBySymbolAndSevenDayWindow) {
  ClientHosts hosts;
  Runtime rt(2);
  // Both income types name BTCUSDT; an empty symbol is no symbol; a symbol
  // holding "&" must reach the venue encoded, not as a second parameter.
  hosts.venue.on("GET", "/fapi/v1/income", [](const mock::Request& r) {
    if (r.query.starts_with("incomeType=REALIZED_PNL"))
      return mock::Reply{.body = R"([{"symbol":"BTCUSDT","income":"1"},{"symbol":"","income":"2"}])"};
    return mock::Reply{.body = R"([{"symbol":"BTCUSDT"},{"symbol":"A&B=1"}])"};
  });
  hosts.venue.on("GET", "/fapi/v1/userTrades", [](const mock::Request& r) {
    if (!r.query.starts_with("symbol=BTCUSDT&startTime=" + std::to_string(kClock - 20 * kDay) + "&"))
      return mock::Reply{.body = "[]"};
    return mock::Reply{.body = R"([{"symbol":"BTCUSDT","side":"SELL","price":"60000","qty":"0.01",)"
                               R"("commission":"-0.012","time":1700000000000}])"};
  });
  const std::int64_t since = kClock - 20 * kDay;
  Result<AccountFills> got = block_on(rt, fetch_account_fills(binance(), since));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got->spot_mode);
  ASSERT_EQ(got->fills.size(), 1u);
  EXPECT_EQ(got->fills[0], (Fill{"BTCUSDT", 1700000000000, 0.01, 60000, 0.012, false}));

  std::vector<std::string> want = {
      fmt::format("GET /fapi/v1/income?incomeType=REALIZED_PNL&startTime={}&limit=1000", since),
      fmt::format("GET /fapi/v1/income?incomeType=COMMISSION&startTime={}&limit=1000", since)};
  // Symbols in byte order, three windows each: 7 days, 7 days, the 6 left.
  for (const char* symbol : {"A%26B%3D1", "BTCUSDT"}) {
    want.push_back(fmt::format("GET /fapi/v1/userTrades?symbol={}&startTime={}&endTime={}&limit=1000", symbol, since,
                               since + 604799999));
    want.push_back(fmt::format("GET /fapi/v1/userTrades?symbol={}&startTime={}&endTime={}&limit=1000", symbol,
                               since + 604800000, since + 1209599999));
    want.push_back(fmt::format("GET /fapi/v1/userTrades?symbol={}&startTime={}&endTime={}&limit=1000", symbol,
                               since + 1209600000, kClock));
  }
  EXPECT_EQ(seen(hosts.venue), want);

  // From now on there is nothing to ask but the two income lists.
  const std::size_t before = hosts.venue.requests().size();
  ASSERT_TRUE(block_on(rt, fetch_account_fills(binance(), kClock)).ok());
  EXPECT_EQ(seen(hosts.venue, before).size(), 2u);

  // A failed trades request fails the whole read.
  hosts.venue.on("GET", "/fapi/v1/userTrades", mock::Reply{.status = 429, .body = "slow down"});
  Result<AccountFills> failed = block_on(rt, fetch_account_fills(binance(), since));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "HTTP 429 Too Many Requests: slow down");
}

TEST(AccountReads, BybitFillsFollowTheCursorTwentyPagesAWindow) {
  ClientHosts hosts;
  Runtime rt(2);
  int pages = 0;
  hosts.venue.on("GET", "/v5/execution/list", [&pages](const mock::Request&) {
    ++pages;
    return mock::Reply{.body = fmt::format(
                           R"({{"retCode":0,"result":{{"nextPageCursor":"p%3A{}","list":[)"
                           R"({{"symbol":"BTCUSDT","execType":"Trade","side":"Buy","execQty":"0.1","execPrice":"1",)"
                           R"("execFee":"-0.5","execTime":"1700000000000"}},{{"symbol":"BTCUSDT","execType":"Funding",)"
                           R"("execQty":"0","execPrice":"0"}}]}}}})",
                           pages)};
  });
  const std::int64_t since = kClock - kDay;
  Result<AccountFills> got = block_on(rt, fetch_account_fills(bybit(), since));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(pages, 20) << "a window that keeps sending cursors stops after 20 pages";
  ASSERT_EQ(got->fills.size(), 20u);
  EXPECT_EQ(got->fills[0], (Fill{"BTCUSDT", 1700000000000, 0.1, 1, -0.5, true}));
  const std::vector<std::string> sent = seen(hosts.venue);
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent[0], fmt::format("GET /v5/execution/list?category=linear&startTime={}&endTime={}&limit=100", since,
                                 kClock));
  EXPECT_EQ(sent[1], fmt::format("GET /v5/execution/list?category=linear&startTime={}&endTime={}&limit=100&cursor=p%3A1",
                                 since, kClock))
      << "the cursor goes back as Bybit sent it";

  // A cursor that could add a parameter of its own is not sent.
  hosts.venue.on("GET", "/v5/execution/list",
                 mock::Reply{.body = R"({"retCode":0,"result":{"nextPageCursor":"1&category=spot","list":[]}})"});
  const std::size_t before = hosts.venue.requests().size();
  for (bool english : {false, true}) {
    LanguageScope language(english);
    Result<AccountFills> bad = block_on(rt, fetch_account_fills(bybit(), since));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), english ? "Bybit: invalid page cursor" : "Bybit: некорректный курсор страницы");
  }
  EXPECT_EQ(hosts.venue.requests().size() - before, 2u);

  // An empty cursor ends the window after one page; no window from now on.
  hosts.venue.on("GET", "/v5/execution/list",
                 mock::Reply{.body = R"({"retCode":0,"result":{"nextPageCursor":"","list":[]}})"});
  const std::size_t start = hosts.venue.requests().size();
  ASSERT_TRUE(block_on(rt, fetch_account_fills(bybit(), kClock - 8 * kDay)).ok());
  EXPECT_EQ(hosts.venue.requests().size() - start, 2u) << "two windows, one page each";
  ASSERT_TRUE(block_on(rt, fetch_account_fills(bybit(), kClock)).ok());
  EXPECT_EQ(hosts.venue.requests().size() - start, 2u);
}

// A Bybit cursor that comes back again would page the same fills twenty
// times: the window ends at the repeat, and a fill counts once by its id.
TEST(AccountReads, BybitFillsStopAtARepeatedCursorAndCountEachFillOnce) {
  ClientHosts hosts;
  Runtime rt(2);
  std::string rows;
  for (int i = 0; i < 6; ++i) {
    if (i) rows += ",";
    rows += fmt::format(R"({{"symbol":"BTCUSDT","execType":"Trade","execId":"e{}","side":"{}","execQty":"0.1",)"
                        R"("execPrice":"{}","execFee":"0.01","execTime":"{}"}})",
                        i, i % 2 ? "Sell" : "Buy", 100 + i, 1700000000000 + i);
  }
  hosts.venue.on("GET", "/v5/execution/list",
                 mock::Reply{.body = fmt::format(R"({{"retCode":0,"result":{{"nextPageCursor":"p%3A1","list":[{}]}}}})",
                                                 rows)});
  Result<AccountFills> got = block_on(rt, fetch_account_fills(bybit(), kClock - kDay));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->fills.size(), 6u);
  EXPECT_EQ(seen(hosts.venue).size(), 2u) << "the first page, and the one its cursor named";
}

TEST(AccountReads, LBankFillsAskForTheNextPageOnlyAfterAnExtraRow) {
  ClientHosts hosts;
  Runtime rt(2);
  auto page_of = [](std::size_t rows) {
    json::array list;
    for (std::size_t i = 0; i < rows; ++i)
      list.push_back(json::object{{"InstrumentID", "BTCUSDT"}, {"Price", "1"}, {"Volume", "1"},
                                  {"TradeTime", 1700000000 + static_cast<std::int64_t>(i)}, {"Direction", "0"}});
    return mock::Reply{.body = json::serialize(json::object{{"code", 200}, {"data", json::object{{"data", list}}}})};
  };
  hosts.venue.on("GET", "/cfd/query/v1.0/Trade", std::vector<mock::Reply>{page_of(101), page_of(100), page_of(5)});
  Result<AccountFills> got = block_on(rt, fetch_account_fills(lbank(), 1690000000000));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->fills.size(), 200u) << "the extra row of a full page is the next page's first";
  EXPECT_EQ(got->fills[0].time_ms, 1700000000000);
  EXPECT_EQ(seen(hosts.venue),
            (std::vector<std::string>{
                fmt::format("GET /cfd/query/v1.0/Trade?ProductGroup=SwapU&endTime={}&fakeOnePage=1&orderType=price&"
                            "pageNo=1&pageSize=100&startTime=1690000000000",
                            kClock),
                fmt::format("GET /cfd/query/v1.0/Trade?ProductGroup=SwapU&endTime={}&fakeOnePage=1&orderType=price&"
                            "pageNo=2&pageSize=100&startTime=1690000000000",
                            kClock)}));
}

}  // namespace
