// The fills and results of WhiteBIT, Crypto.com, Bitunix, OrangeX,
// Hyperliquid, Lighter, GRVT, edgeX, ApexOmni and Binance COIN-M against the
// loopback mock: what each read sends, byte for byte after the logins, the
// Fill records and sums of replies shaped as the venues send them, the
// pagers' stop rules, failures on a later page, and the readers under every
// one-node mutation of their fixtures.
#include "results/venue_readers.h"

#include "net/http_client.h"
#include "results/fill_rows.h"
#include "results/fills.h"
#include "results/income.h"
#include "results_support.h"
#include "shell/json_writer.h"
#include "trade/session/reply.h"
#include "trade/sign/sign.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace results_test;

// Ten days before the stopped clock, 1700000000000 - 864000000 = 1699136000000. The expected
// queries and bodies below spell that number out, so moving kNow or the ten days means changing
// those literals too.
constexpr std::int64_t kSince = kNow - 10 * kDayMs;
// The leading 1700000600 is also seeded as the token's second member. In seconds it lies 600 after
// kNow, so change the two together.
constexpr const char* kLighterToken = "1700000600:12345:3:read-token-sig";
// Hyperliquid's address as the user typed it: every read asks in lower case.
constexpr const char* kHlTyped = "0x18C8AAB6EF53a25908da82fadc19306c2bbe404A";
// Written out instead of lowered from kHlTyped in code, so that the expected bodies do not rest on
// the conversion they check. It must stay the same address letter for letter apart from case.
constexpr const char* kHlUser = "0x18c8aab6ef53a25908da82fadc19306c2bbe404a";
// Compared byte for byte, so the order of the items matters. The account 12345 must agree with the
// bid_account_id that lighter_rows uses for the account's own buys, and later pages append
// "&cursor=" to this text.
constexpr const char* kLighterTrades = "account_index=12345&sort_by=timestamp&sort_dir=desc&limit=100";
constexpr const char* kEdgexPath = "/api/v2/private/order/getHistoryOrderFillTransactionPage";
// This is the order in which the query travels, with size in the middle. The signature covers the
// same items sorted by name, which EdgexSignsTheEncodedTokenAsSent checks. The start is kSince
// written out.
constexpr const char* kEdgexQuery = "accountId=543210987654321&size=100&filterStartCreatedTimeInclusive=1699136000000";

// Hides results_test::Script in this file: names from the using directive count as if declared in
// the global namespace, and lookup stops earlier, at this one. Whole replies are held instead of
// bodies with one final status, so a reply at any place in the queue can have its own status.
struct Script {
  std::string method, path;
  std::vector<mock::Reply> replies;
};

mock::Reply ok(std::string body) { return json_reply(std::move(body)); }

// ---- Seeds: what connecting would have filled ---------------------------------

void seed_lighter(FuturesSession& s) {
  // The members are market id, price decimals and size decimals, the same values the
  // orderBookDetails fixture gives for BTC and ETH. With BTC present the read goes straight to the
  // trades; the two cases that leave this table empty expect a market request first.
  s.lighter_markets.edit([](TextMap<LighterMarket>& m) {
    m["BTC"] = LighterMarket{1, 1, 5};
    m["ETH"] = LighterMarket{0, 2, 4};
  });
  // The paged lighter case expects exactly this text in the authorization header of both of its
  // requests.
  s.lighter_token.set(LighterToken{kLighterToken, 1700000600});
}

// Names one contract, 10000001, as BTCUSD. The fixtures also use 10000002, which is left out here
// on purpose of the check: its fill has to appear under the bare id.
void seed_edgex(FuturesSession& s) {
  EdgexMetadata meta;
  // The new contract is filled through the reference emplace_back returns, then through back(), so
  // no other contract may be added between the two statements.
  meta.contracts.emplace_back().contract_id = "10000001";
  meta.contracts.back().contract_name = "BTCUSD";
  s.edgex_meta.set(meta);
}

// The venue's PEPE-USDT is listed under 1000PEPEUSDT, so a fill of it must take the listed name.
// BTC-USDT is not listed and has to come out as BTCUSDT, with the dash dropped.
void seed_apex(FuturesSession& s) {
  ApexConfig config;
  config.symbols.push_back(ApexSymbol{"1000PEPEUSDT", "PEPE-USDT", 9, "0.0000001"});
  s.apex_config.set(config);
}

// Replaces the key from the credentials with the mixed-case address. The requests are then
// compared with hl_body, which holds kHlUser, so a read that sent the address as typed would fail.
void seed_hyperliquid(FuturesSession& s) { s.api_key = kHlTyped; }

// ---- Generated pages ------------------------------------------------------------

// Lighter trades, newest first from `first_ms`, a second apart: market 1 and
// 0 by turns; the account buys as a number, buys as a digit text, sells.
std::string lighter_rows(int count, std::int64_t first_ms) {
  // The seller's account is 7 in each row, so the side can come from the buyer's account alone:
  // 12345 as a number or as text is a buy, 999 a sell. Row 5, for example, is market 1, buyer 999,
  // at first_ms - 5000, and must read as a BTC sell.
  std::string rows;
  for (int i = 0; i < count; ++i) {
    static const char* kBids[] = {"12345", R"("12345")", "999"};
    if (i) rows += ',';
    rows += fmt::format(
        R"({{"trade_id":{},"tx_hash":"0xabc","type":"trade","market_id":{},"size":"0.01","price":"40000.5",)"
        R"("usd_amount":"400.005","ask_account_id":7,"bid_account_id":{},"is_maker_ask":true,"timestamp":{}}})",
        1000 + i, i % 2, kBids[i % 3], first_ms - 1000 * i);
  }
  return rows;
}

// The expected twin of lighter_rows, in the form describe() gives. Symbol, side and time follow
// the same i % 2, i % 3 and one-second step, so a change in one function needs the same change in
// the other. The fee is 0 because the rows carry none.
std::vector<std::string> lighter_fills(int count, std::int64_t first_ms) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(fmt::format("{}|{}|0.01|40000.5|0|{}", i % 2 ? "BTC" : "ETH", first_ms - 1000 * i,
                              i % 3 == 2 ? "sell" : "buy"));
  }
  return out;
}

// cursor_member is raw JSON placed before the trades: either a complete member with its trailing
// comma, such as "next_cursor":"p2", or empty text, which leaves the member out altogether.
// Without the comma the page would not parse.
std::string lighter_page(int count, std::int64_t first_ms, const char* cursor_member) {
  return fmt::format(R"({{"code":200,{}"trades":[{}]}})", cursor_member, lighter_rows(count, first_ms));
}

// ApexOmni fills: PEPE-USDT is in the market list, BTC-USDT is not.
std::string apex_rows(int count, std::int64_t first_ms) {
  // Rows lie one millisecond apart, so a page of 100 from kNow ends at kNow - 99 and the next can
  // start at kNow - 100. The side alternates between "BUY" and "buy", and the upper case form
  // alone is expected to count as a buy.
  std::string rows;
  for (int i = 0; i < count; ++i) {
    if (i) rows += ',';
    rows += fmt::format(
        R"({{"id":"{}","clientId":"c","accountId":"5","symbol":"{}","side":"{}","price":"37000","size":"0.01",)"
        R"("fee":"-0.05","direction":"NEXT","createdAt":{},"isOpen":true}})",
        i, i % 2 ? "PEPE-USDT" : "BTC-USDT", i % 2 ? "buy" : "BUY", first_ms - i);
  }
  return rows;
}

// What apex_rows must read as. The row's fee of -0.05 becomes 0.05, odd rows take the listed name
// 1000PEPEUSDT, and their lower case "buy" gives a sell.
std::vector<std::string> apex_fills(int count, std::int64_t first_ms) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(fmt::format("{}|{}|0.01|37000|0.05|{}", i % 2 ? "1000PEPEUSDT" : "BTCUSDT", first_ms - i,
                              i % 2 ? "sell" : "buy"));
  }
  return out;
}

// totalSize is the size of this page, not of the whole history. In the case of 100 and 37 rows the
// first page says 100, and a second request is still expected, so the end must be found from a
// short page and not from this total.
std::string apex_page(int count, std::int64_t first_ms) {
  return fmt::format(R"({{"data":{{"orders":[{}],"totalSize":{}}},"timeCost":3}})", apex_rows(count, first_ms), count);
}

// The token goes into the text unescaped, so it may not hold a quote or a backslash. An empty
// token is how a last page is written in these fixtures.
std::string edgex_page(const std::string& rows, const char* token) {
  return fmt::format(R"({{"code":"SUCCESS","data":{{"dataList":[{}],"nextPageOffsetData":"{}"}},"msg":null}})", rows,
                     token);
}

// The number sets both the id and the time: edgex_row(1) is a sell at kNow - 1. Size, price and
// fee are fixed, so the expected record is "BTCUSD|time|0.1|37000|0.01|sell".
std::string edgex_row(int i) {
  return fmt::format(
      R"({{"id":"{}","accountId":"543210987654321","contractId":"10000001","orderSide":"SELL","fillSize":"0.1",)"
      R"("fillPrice":"37000","fillFee":"0.01","realizePnl":"0","createdTime":"{}"}})",
      i, kNow - i);
}

template <class T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b) {
  // The first list is taken by value and extended, so the caller's own copy stays as it was. The
  // loops below build their expected rows with c.want = concat(c.want, ...).
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The apex page queries 0..n-1.
std::vector<Sent> apex_sent(const char* path, int pages, std::int64_t since = kSince) {
  std::vector<Sent> out;
  // Pages count from 0, so three pages mean page=0, page=1 and page=2. The start and the limit are
  // repeated on each of them.
  for (int p = 0; p < pages; ++p)
    out.push_back({"GET", path, fmt::format("beginTimeInclusive={}&limit=100&page={}", since, p)});
  return out;
}

// ---- Running a case ---------------------------------------------------------------

// Crypto.com signs its JSON-RPC body into "sig": the rest is compared.
std::vector<mock::Request> without_signature(std::vector<mock::Request> got) {
  for (mock::Request& r : got) {
    // The error_code overload reports a body that is no JSON, such as the empty body of a GET,
    // instead of throwing.
    boost::system::error_code ec;
    json::value body = json::parse(r.body, ec);
    // erase returns how many members it removed, so a body without "sig" goes on untouched and is
    // still compared byte for byte. The is_object test has to come first, because get_object needs
    // an object.
    if (ec || !body.is_object() || !body.get_object().erase("sig")) continue;
    // Removing the member means writing the body anew, so for Crypto.com the expected text must be
    // in the form write_json produces, not necessarily with the spacing that was sent.
    r.body = write_json(body);
  }
  return got;
}

// No record and no error text carries a secret or a login token.
void expect_no_credential(const std::string& text) {
  // An added entry must not be empty: find would report an empty text at position 0 of whatever is
  // checked. "ed-pass" is the first of the parts joined by "|" in edgeX's pass field.
  const std::vector<std::string> secrets = {std::string(kSecret), std::string(placement_test::kLighterKey),
                                            std::string(placement_test::kGrvtKey), std::string(kGrvtCookie),
                                            std::string(kOrangexToken), std::string(kPass),
                                            std::string(placement_test::kEdgexKey), kLighterToken, "ed-pass"};
  for (const std::string& secret : secrets)
    EXPECT_EQ(text.find(secret), std::string::npos) << "a credential in: " << text;
}

// The cases fill this aggregate by position, so the order of the members is part of each table. A
// new member belongs at the end with a default, or the initialisers below shift by one.
struct Case {
  const char* name;
  const char* id;
  // Null where the credentials alone are enough; case_session tests it before the call.
  std::function<void(FuturesSession&)> seed;
  std::vector<Script> scripts;
  std::vector<Sent> sent;         // after the logins' own rows
  std::vector<std::string> want;  // describe() of each Fill, or of the summary
  std::string error{};            // the read fails with exactly this text
  // A results case may set an earlier start: the WhiteBIT one uses 30 days. The expected requests
  // must then be written for that start.
  std::int64_t since = kSince;
  // Headers and the like, over every request sent after the logins.
  std::function<void(const std::vector<mock::Request>&)> also{};
};

// Builds a new session for each case, so nonces and caches start afresh, then scripts the shared
// mock. One ResultsHosts serves a whole table, and several cases use the same path, so the path's
// replies are set again right before the read.
SessionPtr case_session(ResultsHosts& hosts, const Case& c) {
  SessionPtr s = fills_session(c.id);
  // fills_session has already reported the failure when it returns null. The null is handed on,
  // and the ASSERT_TRUE in the caller ends the case before the session is used.
  if (!s) return s;
  if (c.seed) c.seed(*s);
  for (const Script& script : c.scripts) hosts.venue.on(script.method, script.path, script.replies);
  return s;
}

// Shared by the fills and the results runs, which differ in the type inside Result. A case with an
// error text must fail with exactly that text, and its want is not looked at; a case without one
// must succeed. The credential check covers both ways out.
template <class T>
void expect_outcome(const Case& c, const Result<T>& got, std::vector<std::string> described) {
  if (!c.error.empty()) {
    // ASSERT leaves this function alone, and here that is enough: error() is not asked of a result
    // that succeeded.
    ASSERT_FALSE(got.ok()) << "read succeeded";
    EXPECT_EQ(got.error(), c.error);
    expect_no_credential(got.error());
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(described, c.want);
  for (const std::string& line : described) expect_no_credential(line);
}

// The requests are compared before the outcome, so a wrong request is reported even where the
// reading then fails too. The fills go through describe(), which makes one line of each, and the
// order of the lines counts.
void run_fills(ResultsHosts& hosts, Runtime& rt, const Case& c) {
  SCOPED_TRACE(c.name);
  SessionPtr s = case_session(hosts, c);
  ASSERT_TRUE(s);
  // The mock keeps the requests of the whole table, so the count before the read marks where this
  // case's own begin.
  const std::size_t before = hosts.venue.requests().size();
  Result<std::vector<Fill>> got = read_fills(rt, s, c.since);
  expect_sent(without_signature(hosts.since(before)), c.sent);
  // Gets the requests as they arrived, not the copy with the signature taken out, so a check on
  // headers or a signed body sees the real thing.
  if (c.also) c.also(hosts.since(before));
  // The value may be taken only from a result that succeeded. A failed one passes an empty list,
  // which expect_outcome does not reach in a case that expects an error.
  expect_outcome(c, got, got.ok() ? describe(*got) : std::vector<std::string>{});
}

// The same steps as run_fills with the summary in place of the records: one line
// "profit|fees|closings" instead of one per fill.
void run_income(ResultsHosts& hosts, Runtime& rt, const Case& c) {
  SCOPED_TRACE(c.name);
  SessionPtr s = case_session(hosts, c);
  ASSERT_TRUE(s);
  const std::size_t before = hosts.venue.requests().size();
  Result<IncomeSummary> got = read_income(rt, s, c.since);
  expect_sent(without_signature(hosts.since(before)), c.sent);
  if (c.also) c.also(hosts.since(before));
  expect_outcome(c, got, got.ok() ? std::vector<std::string>{describe(*got)} : std::vector<std::string>{});
  if (got.ok()) {
    // Asked separately from the text comparison, so a sum that is infinite or not a number is
    // named as such whatever the case expected.
    EXPECT_TRUE(std::isfinite(got->realized_pnl) && std::isfinite(got->fees)) << describe(*got);
  }
}

// The text a failed request of `venue_id` hands up, as the reply check makes it.
std::string venue_error(const char* venue_id, Venue family, int status, const char* body) {
  // The expected text comes from the same reply check the readers go through, so a failure case
  // proves that its text arrives unchanged without fixing the wording here. A body that the check
  // accepts would return an empty text and turn the case into one expecting success, which is why
  // EXPECT_FALSE reports it.
  Result<json::value> r = check_venue_reply(venue_id, family, status, body);
  EXPECT_FALSE(r.ok());
  return r.ok() ? std::string() : r.error();
}

// ---- The fills fixtures ---------------------------------------------------------------

// Hyperliquid's info body for the lower-cased address from the start.
std::string hl_body(const char* type) {
  // The start is kSince written out, so this fits cases with the default start. The members stand
  // in alphabetical order because the body is compared byte for byte, and the doubled braces are
  // format's way of writing single ones.
  return fmt::format(R"({{"startTime":1699136000000,"type":"{}","user":"{}"}})", type, kHlUser);
}

// In the COIN-M case quantities become coins and fees become dollars. The ETH row has no baseQty:
// 3 contracts of 10 dollars at 3000 make 3 × 10 / 3000 = 0.01, and its fee of 0.00001 ETH is 0.03.
// With a price of 0 there is nothing to divide by, and both quantity and fee are expected as 0.
std::vector<Case> fill_cases() {
  // One millisecond before the start. In the first lighter case the row at kSince itself is kept
  // and the row at this time is dropped, which shows that the start is inclusive. Its second page
  // also has a further cursor, "n3", which must not be followed.
  const std::string older = std::to_string(kSince - 1);
  // WhiteBIT gives seconds, so 1699999999.5 becomes 1699999999500. No start is sent there, so the
  // row at 1600000000 seconds has to be dropped by the reader. An amount of -2 reads as 2, a fee
  // of "abc" as 0, and ETH_USDT and the SOL_PERP entry that is no list give no fills.
  std::vector<Case> cases = {
      {"whitebit: _PERP markets only, no start sent",
       "whitebit_usdt",
       nullptr,
       {{"POST", "/api/v4/trade-account/executed-history",
         {ok(R"({"BTC_PERP":[{"id":149156519,"clientOrderId":"","time":1699999999.5,"side":"buy","role":2,)"
             R"("amount":"0.01","price":"42000","deal":"420","fee":"-0.21","orderId":1}],)"
             R"("ETH_USDT":[{"id":1,"time":1699999999,"side":"sell","amount":"1","price":"2000","fee":"0.1"}],)"
             R"("ETH_PERP":[{"id":2,"time":1699999000,"side":"Buy","amount":"-2","price":"2100","fee":"abc"},)"
             R"({"id":3,"time":1600000000,"side":"buy","amount":"1","price":"1","fee":"0"}],)"
             R"("SOL_PERP":{"records":[]}})")}}},
       {{"POST", "/api/v4/trade-account/executed-history", "",
         R"({"limit":100,"nonce":1700000000000,"request":"/api/v4/trade-account/executed-history"})"}},
       {"BTC_PERP|1699999999500|0.01|42000|0.21|buy", "ETH_PERP|1699999000000|2|2100|0|sell"}},

      {"cdc: perpetual rows only, BUY exactly",
       "cdc_perp",
       nullptr,
       {{"POST", "/exchange/v1/private/get-trades",
         {ok(R"({"id":1,"method":"private/get-trades","code":0,"result":{"data":[)"
             R"({"account_id":"52e7c00f","event_date":"2023-11-14","journal_type":"TRADING","side":"BUY",)"
             R"("instrument_name":"BTCUSD-PERP","fees":"-0.01","trade_id":"1","create_time":1699999990000,)"
             R"("traded_price":"30000","traded_quantity":"0.5","fee_instrument_name":"USD","taker_side":"TAKER"},)"
             R"({"side":"buy","instrument_name":"ETHUSD-PERP","fees":0.02,"create_time":"1699999980000",)"
             R"("traded_price":"2000","traded_quantity":"abc"},)"
             R"({"side":"BUY","instrument_name":"CRO_USD","fees":"0.1","create_time":1699999970000,)"
             R"("traded_price":"0.1","traded_quantity":"100"},)"
             R"({"side":"SELL","instrument_name":"BTCUSD-PERP-X","fees":"0.1","create_time":1699999960000,)"
             R"("traded_price":"1","traded_quantity":"1"},)"
             R"({"side":"SELL","instrument_name":"PERP","create_time":1699999950000}]}})")}}},
       {{"POST", "/exchange/v1/private/get-trades", "",
         R"({"api_key":"vk-3f9a1c2e7b","id":1,"method":"private/get-trades","nonce":1700000000000,)"
         R"("params":{"end_time":1700000000000,"limit":100,"start_time":1699136000000}})"}},
       {"BTCUSD-PERP|1699999990000|0.5|30000|0.01|buy", "ETHUSD-PERP|1699999980000|0|2000|0.02|sell"}},

      {"bitunix: buy in any case",
       "bitunix_usdt",
       nullptr,
       {{"GET", "/api/v1/futures/trade/get_history_trades",
         {ok(R"({"code":0,"msg":"Success","data":{"tradeList":[)"
             R"({"tradeId":"1","orderId":"2","symbol":"BTCUSDT","qty":"0.5","positionMode":"HEDGE",)"
             R"("marginMode":"CROSS","leverage":20,"price":"45000","side":"BUY","orderType":"LIMIT",)"
             R"("reduceOnly":false,"fee":"-0.1","realizedPNL":"0","ctime":"1699999990000","roleType":"TAKER"},)"
             R"({"symbol":"ETHUSDT","qty":"2","price":"2000","side":"bUy","fee":"0.2","ctime":1699999980000},)"
             R"({"symbol":"ETHUSDT","qty":"1","price":"2010","side":"SELL","fee":"0.1","ctime":1699999970000},)"
             R"({"symbol":"XRPUSDT","qty":"1","price":"1","side":"buyer","fee":"0","ctime":1699999960000}],)"
             R"("total":"4"}})")}}},
       {{"GET", "/api/v1/futures/trade/get_history_trades", "startTime=1699136000000&limit=100"}},
       {"BTCUSDT|1699999990000|0.5|45000|0.1|buy", "ETHUSDT|1699999980000|2|2000|0.2|buy",
        "ETHUSDT|1699999970000|1|2010|0.1|sell", "XRPUSDT|1699999960000|1|1|0|sell"}},

      {"orangex: the trades of the result, after the token",
       "orangex_usdt",
       nullptr,
       {{"POST", "/api/v1/private/get_user_trades_by_currency",
         {ok(R"({"jsonrpc":"2.0","id":1,"result":{"trades":[{"trade_id":"1","instrument_name":"BTC-USDT-PERPETUAL",)"
             R"("direction":"buy","price":"43000","amount":"0.3","fee":"-0.01","timestamp":1699999990000,)"
             R"("order_id":"5","role":"taker"},{"instrument_name":"ETH-USDT-PERPETUAL","direction":"BUY",)"
             R"("price":"2000","amount":"1","fee":"0.05","timestamp":"1699999980000"}],"has_more":false},)"
             R"("usIn":1,"usOut":2})")}}},
       {{"POST", "/api/v1/public/auth", "", "", Check::path},
        {"POST", "/api/v1/private/get_user_trades_by_currency", "",
         R"({"id":1,"jsonrpc":"2.0","method":"/private/get_user_trades_by_currency",)"
         R"("params":{"count":100,"currency":"PERPETUAL","kind":"perpetual","start_timestamp":1699136000000}})"}},
       {"BTC-USDT-PERPETUAL|1699999990000|0.3|43000|0.01|buy", "ETH-USDT-PERPETUAL|1699999980000|1|2000|0.05|sell"}},

      {"hyperliquid: perpetual coins, B exactly, the fee's sign kept",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info",
         {ok(R"([{"coin":"BTC","px":"36000.5","sz":"0.02","side":"B","time":1699999990000,"startPosition":"0",)"
             R"("dir":"Open Long","closedPnl":"0.0","hash":"0xa1","oid":1,"crossed":true,"fee":"-0.0072","tid":1,)"
             R"("feeToken":"USDC"},{"coin":"@107","px":"10","sz":"1","side":"B","time":1699999990001,"fee":"0.01"},)"
             R"({"coin":"PURR/USDC","px":"0.2","sz":"100","side":"A","time":1699999990002,"fee":"0.01"},)"
             R"({"coin":"ETH","px":"2000","sz":"-0.5","side":"A","time":1699999980000,"fee":0.4},)"
             R"({"coin":"SOL","px":"50","sz":"1","side":"Buy","time":1699999970000,"fee":"0.01"}])")}}},
       {{"POST", "/info", "", hl_body("userFillsByTime")}},
       {"BTC|1699999990000|0.02|36000.5|-0.0072|buy", "ETH|1699999980000|0.5|2000|0.4|sell",
        "SOL|1699999970000|1|50|0.01|sell"}},

      {"hyperliquid: a failed info request",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {json_reply("rate limited", 429)}}},
       {{"POST", "/info", "", hl_body("userFillsByTime")}},
       {},
       "rate limited (HTTP 429)"},

      // A 2xx refusal is no account without fills.
      {"hyperliquid: a status err inside a 200",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(R"({"status":"err","response":"User or API Wallet does not exist."})")}}},
       {{"POST", "/info", "", hl_body("userFillsByTime")}},
       {},
       "User or API Wallet does not exist. (HTTP 200)"},
      {"hyperliquid: an object where the list belongs",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(R"({"fills":[]})")}}},
       {{"POST", "/info", "", hl_body("userFillsByTime")}},
       {},
       R"(HyperLiquid: invalid response: {"fills":[]})"},

      {"grvt: one fill history after the login, start in nanoseconds as text",
       "grvt_perp",
       nullptr,
       {{"POST", "/full/v1/fill_history",
         {ok(R"({"result":[{"event_time":"1699999990000000000","sub_account_id":"123456789012",)"
             R"("instrument":"BTC_USDT_Perp","is_buyer":true,"is_taker":true,"size":"0.1","price":"37000.5",)"
             R"("mark_price":"37000","realized_pnl":"0","fee":"-0.001","fee_rate":"0","trade_id":"1",)"
             R"("order_id":"0x1","venue":"ORDERBOOK","is_liquidation":false},)"
             R"({"event_time":"1699999980000000000","instrument":"ETH_USDT_Perp","is_buyer":"true","size":"-1",)"
             R"("price":"2000","fee":"0.2","realized_pnl":"5"}],"next":""})")}}},
       {{"POST", "/auth/api_key/login", "", "", Check::path},
        {"POST", "/full/v1/fill_history", "",
         R"({"kind":["PERPETUAL"],"limit":1000,"start_time":"1699136000000000000","sub_account_id":"123456789012"})"}},
       {"BTC_USDT_Perp|1699999990000|0.1|37000.5|-0.001|buy", "ETH_USDT_Perp|1699999980000|1|2000|0.2|sell"},
       "",
       kSince,
       [](const std::vector<mock::Request>& sent) {
         // The login counts here: sent[0] is the login and sent[1] the fill history. ASSERT stops
         // the lambda before an index past the end.
         ASSERT_EQ(sent.size(), 2u);
         // The mock's login sets this cookie with Path, Secure and HttpOnly after it. The history
         // request must send back the name and value alone.
         EXPECT_EQ(sent[1].header("Cookie"), kGrvtCookie);
         // 42 comes from a header of the login reply, not from the credentials, so this shows that
         // the reply's headers were read. The body's sub_account_id is a different number.
         EXPECT_EQ(sent[1].header("X-Grvt-Account-Id"), "42");
       }},

      {"grvt: an account id that is no number sends nothing",
       "grvt_perp",
       [](FuturesSession& s) { s.api_pass = "12a"; },
       {},
       {},
       {},
       "Trading account ID must be a number (Grvt → API keys)"},

      {"lighter: a full page with an a&b=c cursor, then a page ending older than the start",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades",
         {ok(lighter_page(100, kNow, R"("next_cursor":"a&b=c",)")),
          ok(fmt::format(R"({{"code":200,"next_cursor":"n3","trades":[)"
                         R"({{"market_id":7,"size":"-0.5","price":"3000","bid_account_id":"12345","timestamp":{}}},)"
                         R"({{"market_id":1,"size":"9","price":"1","bid_account_id":12345,"timestamp":{}}}]}})",
                         kSince, older))}}},
       {{"GET", "/api/v1/trades", kLighterTrades},
        {"GET", "/api/v1/trades", std::string(kLighterTrades) + "&cursor=a%26b%3Dc"}},
       concat(lighter_fills(100, kNow), std::vector<std::string>{fmt::format("7|{}|0.5|3000|0|buy", kSince)}),
       "",
       kSince,
       [](const std::vector<mock::Request>& sent) {
         // Checked on both pages, since a token attached to the first request alone would still
         // pass the comparison of queries.
         for (const mock::Request& r : sent) EXPECT_EQ(r.header("authorization"), kLighterToken);
       }},

      {"lighter: a page of 99 is the last",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades", {ok(lighter_page(99, kNow, R"("next_cursor":"more",)"))}}},
       {{"GET", "/api/v1/trades", kLighterTrades}},
       lighter_fills(99, kNow)},

      {"lighter: an empty cursor ends the paging",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades", {ok(lighter_page(100, kNow, R"("next_cursor":"",)"))}}},
       {{"GET", "/api/v1/trades", kLighterTrades}},
       lighter_fills(100, kNow)},

      {"lighter: no cursor at all ends the paging",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades", {ok(lighter_page(100, kNow, ""))}}},
       {{"GET", "/api/v1/trades", kLighterTrades}},
       lighter_fills(100, kNow)},

      {"lighter: the market table is loaded first when it lacks BTC",
       "lighter_perp",
       [](FuturesSession& s) { s.lighter_token.set(LighterToken{kLighterToken, 1700000600}); },
       {{"GET", "/api/v1/orderBookDetails",
         {ok(R"({"code":200,"order_book_details":[{"symbol":"ETH","market_id":0,"market_type":"perp",)"
             R"("supported_price_decimals":2,"supported_size_decimals":4},{"symbol":"BTC","market_id":1,)"
             R"("market_type":"perp","supported_price_decimals":1,"supported_size_decimals":5}]})")}},
        {"GET", "/api/v1/trades", {ok(lighter_page(2, kNow, ""))}}},
       {{"GET", "/api/v1/orderBookDetails"}, {"GET", "/api/v1/trades", kLighterTrades}},
       lighter_fills(2, kNow)},

      {"lighter: a failed market load is no failure",
       "lighter_perp",
       [](FuturesSession& s) { s.lighter_token.set(LighterToken{kLighterToken, 1700000600}); },
       {{"GET", "/api/v1/orderBookDetails", {json_reply("{}", 503)}},
        {"GET", "/api/v1/trades", {ok(lighter_page(2, kNow, ""))}}},
       {{"GET", "/api/v1/orderBookDetails"}, {"GET", "/api/v1/trades", kLighterTrades}},
       {fmt::format("0|{}|0.01|40000.5|0|buy", kNow), fmt::format("1|{}|0.01|40000.5|0|buy", kNow - 1000)}},

      {"lighter: an account index that is no number sends nothing",
       "lighter_perp",
       [](FuturesSession& s) {
         // Seeded in full first, so the key set next is the sole thing wrong with the session and
         // neither a missing market table nor a missing token can explain the result.
         seed_lighter(s);
         // Digits followed by a letter: a parser that stopped at the first bad character would
         // take this as account 12. The empty sent list requires the refusal to come before a
         // request.
         s.api_key = "12x";
       },
       {},
       {},
       {},
       "Account index must be a number (Lighter → API keys)"},

      {"lighter: a short private key sends nothing",
       "lighter_perp",
       [](FuturesSession& s) {
         seed_lighter(s);
         // Valid hex but 4 characters long, so the check that must catch it is the one on length.
         // The seeded token does not spare the read this check.
         s.api_secret = "abcd";
       },
       {},
       {},
       {},
       "Lighter API private key must contain 80 hex characters"},

      {"edgex: the a&b=c token goes out encoded, contracts named by the metadata",
       "edgex_perp",
       seed_edgex,
       {{"GET", kEdgexPath,
         {ok(edgex_page(
              R"({"id":"1","userId":"1","accountId":"543210987654321","coinId":"1000","contractId":"10000001",)"
              R"("orderId":"2","orderSide":"BUY","fillSize":"0.1","fillValue":"3700","fillFee":"-0.0185",)"
              R"("fillPrice":"37000","liquidateFee":"0","realizePnl":"0","direction":"MAKER",)"
              R"("createdTime":"1699999990000","updatedTime":"1699999990000"},)"
              R"({"contractId":"10000002","orderSide":"SELL","fillSize":"-2","fillFee":"0.5","fillPrice":"2000",)"
              R"("realizePnl":"-0.5","createdTime":1699999980000})",
              "a&b=c")),
          ok(edgex_page(R"({"contractId":"10000001","orderSide":"buy","fillSize":"0.1","fillFee":"0.5",)"
                        R"("fillPrice":"37100","realizePnl":"9.5","createdTime":1699999970000})",
                        ""))}}},
       {{"GET", kEdgexPath, kEdgexQuery}, {"GET", kEdgexPath, std::string(kEdgexQuery) + "&offsetData=a%26b%3Dc"}},
       {"BTCUSD|1699999990000|0.1|37000|0.0185|buy", "10000002|1699999980000|2|2000|0.5|sell",
        "BTCUSD|1699999970000|0.1|37100|0.5|sell"}},

      {"edgex: an account id that is no number sends nothing",
       "edgex_perp",
       [](FuturesSession& s) { s.api_pass = "ed-pass|54x|" + std::string(placement_test::kEdgexKey); },
       {},
       {},
       {},
       "Account ID must be a number (EdgeX → API)"},

      {"apex: a page of 100 and one of 37",
       "apex_usdt",
       seed_apex,
       {{"GET", "/api/v3/fills", {ok(apex_page(100, kNow)), ok(apex_page(37, kNow - 100))}}},
       apex_sent("/api/v3/fills", 2),
       concat(apex_fills(100, kNow), apex_fills(37, kNow - 100))},

      {"coinm: symbols sorted and once each, two windows each for ten days",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income",
         {ok(R"([{"symbol":"ETHUSD_PERP","incomeType":"COMMISSION","income":"-0.00001","asset":"ETH","info":"",)"
             R"("time":1699600000000,"tranId":1,"tradeId":"7"},{"symbol":"BTCUSD_PERP","incomeType":"REALIZED_PNL",)"
             R"("income":"0.001","asset":"BTC","time":1699500000000},{"symbol":"","incomeType":"TRANSFER",)"
             R"("income":"1","asset":"BTC"},{"symbol":"BTCUSD_PERP","incomeType":"COMMISSION","income":"-0.0000025",)"
             R"("asset":"BTC"},"x"])")}},
        {"GET", "/dapi/v1/userTrades",
         {ok(R"([{"symbol":"BTCUSD_PERP","id":1,"orderId":1,"pair":"BTCUSD","side":"BUY","price":"60000","qty":"3",)"
             R"("realizedPnl":"0","marginAsset":"BTC","baseQty":"0.005","commission":"0.0000025",)"
             R"("commissionAsset":"BTC","time":1699500000000,"positionSide":"BOTH","buyer":true,"maker":false}])"),
          ok("[]"),
          ok(R"([{"symbol":"ETHUSD_PERP","side":"SELL","price":"3000","qty":"3","commission":"-0.00001",)"
             R"("time":1699600000000}])"),
          ok(R"([{"symbol":"ETHUSD_PERP","side":"BUY","price":"0","qty":"3","commission":"0.1",)"
             R"("time":1699990000000}])")}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=BTCUSD_PERP&startTime=1699136000000&endTime=1699740799999&limit=1000",
         "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=BTCUSD_PERP&startTime=1699740800000&endTime=1700000000000&limit=1000",
         "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=ETHUSD_PERP&startTime=1699136000000&endTime=1699740799999&limit=1000",
         "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=ETHUSD_PERP&startTime=1699740800000&endTime=1700000000000&limit=1000",
         "", Check::prefix}},
       {fmt::format("BTCUSD_PERP|1699500000000|0.005|60000|{}|buy", 0.0000025 * 60000),
        fmt::format("ETHUSD_PERP|1699600000000|0.01|3000|{}|sell", 0.00001 * 3000),
        "ETHUSD_PERP|1699990000000|0|0|0|buy"}},

      {"coinm: an empty income list reads no trades",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income", {ok("[]")}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix}},
       {}},
  };

  // Pagers that never stop on their own end at 20 requests.
  {
    Case c{"lighter: full pages with new cursors forever: 20 requests", "lighter_perp", seed_lighter, {}, {}, {}};
    c.scripts = {{"GET", "/api/v1/trades", {}}};
    // Makes 21 replies for 20 expected requests. A 21st request would get another full page with a
    // cursor not seen before, so neither a short page nor a repeated cursor can end this read and
    // the limit on requests has to.
    for (int i = 0; i <= 20; ++i)
      c.scripts[0].replies.push_back(ok(lighter_page(100, kNow, fmt::format(R"("next_cursor":"c{}",)", i).c_str())));
    // The first request has no cursor and stands outside the loop. Request i then carries the
    // cursor of the reply before it: the second sends c0, the twentieth c18.
    c.sent.push_back({"GET", "/api/v1/trades", kLighterTrades});
    for (int i = 0; i < 20; ++i) {
      if (i) c.sent.push_back({"GET", "/api/v1/trades", fmt::format("{}&cursor=c{}", kLighterTrades, i - 1)});
      // Reaching the limit is no error: the 20 × 100 rows read so far are expected. The pages are
      // identical, so this also shows that equal fills are not merged.
      c.want = concat(c.want, lighter_fills(100, kNow));
    }
    cases.push_back(c);
  }
  {
    // A cursor the venue gave before would page the same rows again.
    Case c{"lighter: a cursor that repeats ends the read", "lighter_perp", seed_lighter, {}, {}, {}};
    // One reply serves both requests, as the mock repeats the last of its queue. The first gives
    // "again", the second sends it and is given "again" once more, and there the read must stop.
    c.scripts = {{"GET", "/api/v1/trades", {ok(lighter_page(100, kNow, R"("next_cursor":"again",)"))}}};
    c.sent = {{"GET", "/api/v1/trades", kLighterTrades},
              {"GET", "/api/v1/trades", std::string(kLighterTrades) + "&cursor=again"}};
    // The rows of the second page count although its cursor was a repeat, so the check on the
    // cursor comes after the page has been read.
    c.want = concat(lighter_fills(100, kNow), lighter_fills(100, kNow));
    cases.push_back(c);
  }
  {
    Case c{"edgex: a new token on every page: 20 requests", "edgex_perp", seed_edgex, {}, {}, {}};
    c.scripts = {{"GET", kEdgexPath, {}}};
    // Again one reply more than the 20 requests, each with its own token. The pages hold a single
    // row, so the number of rows does not end edgeX's paging as it does Lighter's.
    for (int i = 0; i <= 20; ++i)
      c.scripts[0].replies.push_back(ok(edgex_page(edgex_row(1), fmt::format("t-{}", i).c_str())));
    c.sent.push_back({"GET", kEdgexPath, kEdgexQuery});
    for (int i = 0; i < 20; ++i) {
      if (i) c.sent.push_back({"GET", kEdgexPath, fmt::format("{}&offsetData=t-{}", kEdgexQuery, i - 1)});
      // The same row from each of the 20 pages, at kNow - 1 because edgex_row(1) made it.
      c.want.push_back(fmt::format("BTCUSD|{}|0.1|37000|0.01|sell", kNow - 1));
    }
    cases.push_back(c);
  }
  {
    Case c{"edgex: a token that repeats ends the read", "edgex_perp", seed_edgex, {}, {}, {}};
    // The sole reply is repeated by the mock, so the second page returns the token it was asked
    // with. Two requests and two copies of the row are expected, not an endless read.
    c.scripts = {{"GET", kEdgexPath, {ok(edgex_page(edgex_row(1), "t-1"))}}};
    c.sent = {{"GET", kEdgexPath, kEdgexQuery}, {"GET", kEdgexPath, std::string(kEdgexQuery) + "&offsetData=t-1"}};
    for (int i = 0; i < 2; ++i) c.want.push_back(fmt::format("BTCUSD|{}|0.1|37000|0.01|sell", kNow - 1));
    cases.push_back(c);
  }
  {
    Case c{"apex: twenty full pages end after page 19", "apex_usdt", seed_apex, {}, {}, {}};
    // ApexOmni pages by number and has no token to compare, so a full page repeated without end
    // can be stopped by the page limit alone. Pages 0 to 19 give 20 × 100 fills.
    c.scripts = {{"GET", "/api/v3/fills", {ok(apex_page(100, kNow))}}};
    c.sent = apex_sent("/api/v3/fills", 20);
    for (int i = 0; i < 20; ++i) c.want = concat(c.want, apex_fills(100, kNow));
    cases.push_back(c);
  }
  return cases;
}

// A failing third request: its text alone, nothing of the two pages before.
std::vector<Case> page_three_failures() {
  // These bodies are named because each is used twice: as the scripted reply and as the input of
  // venue_error. Both uses must see the same text and status for the comparison to mean something.
  const char* lighter_body = R"({"code":21500,"message":"internal error"})";
  // Sent with status 200, so the failure lies in the code member alone. A reader that went by the
  // HTTP status would take this as a page without rows.
  const char* edgex_body = R"({"code":"INVALID_PARAM","msg":"bad offset","data":null})";
  const char* apex_body = R"({"code":3,"msg":"rate limited"})";
  const char* coinm_body = R"({"code":-1003,"msg":"Too many requests"})";
  // The first two requests succeed in each case, so there is data the read could wrongly return.
  // Lighter's second page starts at kNow - 100000, exactly where 100 rows a second apart leave
  // off. For COIN-M the third request is the second window, after the income list and the first
  // window.
  return {
      {"lighter",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades",
         {ok(lighter_page(100, kNow, R"("next_cursor":"p2",)")), ok(lighter_page(100, kNow - 100000,
                                                                                R"("next_cursor":"p3",)")),
          json_reply(lighter_body, 500)}}},
       {{"GET", "/api/v1/trades", kLighterTrades},
        {"GET", "/api/v1/trades", std::string(kLighterTrades) + "&cursor=p2"},
        {"GET", "/api/v1/trades", std::string(kLighterTrades) + "&cursor=p3"}},
       {},
       venue_error("lighter_perp", Venue::lighter_perp, 500, lighter_body)},
      {"edgex",
       "edgex_perp",
       seed_edgex,
       {{"GET", kEdgexPath,
         {ok(edgex_page(edgex_row(1), "p2")), ok(edgex_page(edgex_row(2), "p3")), ok(edgex_body)}}},
       {{"GET", kEdgexPath, kEdgexQuery},
        {"GET", kEdgexPath, std::string(kEdgexQuery) + "&offsetData=p2"},
        {"GET", kEdgexPath, std::string(kEdgexQuery) + "&offsetData=p3"}},
       {},
       venue_error("edgex_perp", Venue::edgex_perp, 200, edgex_body)},
      {"apex",
       "apex_usdt",
       seed_apex,
       {{"GET", "/api/v3/fills", {ok(apex_page(100, kNow)), ok(apex_page(100, kNow)), json_reply(apex_body, 429)}}},
       apex_sent("/api/v3/fills", 3),
       {},
       venue_error("apex_usdt", Venue::apex_usdt, 429, apex_body)},
      {"coinm: the second window of the first symbol",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income", {ok(R"([{"symbol":"BTCUSD_PERP","incomeType":"COMMISSION","income":"-1"}])")}},
        {"GET", "/dapi/v1/userTrades",
         {ok(R"([{"side":"BUY","price":"60000","qty":"1","commission":"0","time":1699500000000}])"),
          json_reply(coinm_body, 429)}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=BTCUSD_PERP&startTime=1699136000000&endTime=1699740799999&limit=1000",
         "", Check::prefix},
        {"GET", "/dapi/v1/userTrades", "symbol=BTCUSD_PERP&startTime=1699740800000&endTime=1700000000000&limit=1000",
         "", Check::prefix}},
       {},
       venue_error("binance_coinm", Venue::binance_coinm, 429, coinm_body)},
  };
}

TEST(VenueFills, RemainingVenueIdsSendTheirRequestsAndReadTheirReplies) {
  // The expected error texts are the English ones, so the language is fixed for the length of the
  // test.
  LanguageScope english(true);
  // Declared before the runtime and so destroyed after it: the endpoints point at the mock until
  // the runtime is gone. Its constructor also scripts the GRVT and OrangeX logins, which the cases
  // therefore do not list.
  ResultsHosts hosts;
  Runtime rt(2);
  for (const Case& c : fill_cases()) run_fills(hosts, rt, c);
}

// expect_outcome wants a failed result with the exact text of the third reply. A Result that fails
// holds no fills, so the two good pages cannot show up as a short but complete-looking list.
TEST(VenueFills, AFailureOnTheThirdRequestGivesItsTextOnly) {
  LanguageScope english(true);
  ResultsHosts hosts;
  Runtime rt(2);
  for (const Case& c : page_three_failures()) run_fills(hosts, rt, c);
}

// ---- The results fixtures ---------------------------------------------------------------

// The fills-based cases trade a long 1@100 closed at 110, fees 0.5 each:
// net 9, fees 1. This one opened and closed 20 days ago.
constexpr std::int64_t kOpened20DaysAgo = kNow - 20 * kDayMs;
// An hour after the opening, and so between 14 and 30 days back. A start 30 days ago has to
// include it, while a read limited to the last 14 days would miss it.
constexpr std::int64_t kClosed20DaysAgo = kOpened20DaysAgo + kHourMs;

// Some venues give their own profit figures and the rest are rebuilt from fills and open
// positions, which is why the latter expect a second request for positions. The profit in the
// summary is before fees: a net of 9 with fees of 1 appears as "10|1|1".
std::vector<Case> income_cases() {
  const std::int64_t since30 = kNow - 30 * kDayMs;
  // The Crypto.com and OrangeX cases ask for results from 10 days back, but their fills request
  // must start here. The earlier fills let the rebuilding see where a position was opened.
  const std::int64_t from14 = kNow - 14 * kDayMs;
  // BTC and ETH give 12.5 - 2.5 = 10 and fees of 0.3 + 0.1 = 0.4, so a negative fee counts by its
  // size here although the fill records keep its sign. SOL's profit of 0 is no closing, which
  // leaves 2. The rows of "@1" and "A/B" are no perpetual coins and must not add their 100 and 7.
  const char* hl_fills = R"([{"coin":"BTC","closedPnl":"12.5","fee":"0.3","sz":"1","px":"1","side":"A"},)"
                         R"({"coin":"ETH","closedPnl":"-2.5","fee":"-0.1"},)"
                         R"({"coin":"SOL","closedPnl":"0.0","fee":"0"},)"
                         R"({"coin":"@1","closedPnl":"100","fee":"1"},{"coin":"A/B","closedPnl":"7","fee":"1"}])";
  // Both reads go to /info, so their replies share one queue: the first answers the fills request
  // and the second the funding request. Swapping the two reads would hand each reader the other's
  // rows.
  const std::string hl_fills_body = hl_body("userFillsByTime");
  const std::string hl_funding_body = hl_body("userFunding");
  // One usable row of -1.25, which turns the profit of 10 into 8.75 and leaves fees and closings
  // alone. A delta that is a text and a row without one are passed over without an error.
  const char* hl_funding_rows =
      R"([{"time":1699999000000,"hash":"0x0","delta":{"type":"funding","coin":"ETH","usdc":"-1.25",)"
      R"("szi":"1","fundingRate":"0.0001"}},{"delta":"x"},{"time":1}])";

  // Bitunix: 5 - 1 of funding = 4, and the empty row counts as a second closing. edgeX adds the
  // fee back: -0.5 + 0.5 = 0 is an opening, 9.5 + 0.5 = 10 twice gives 20 with 2 closings. COIN-M
  // turns coins into dollars: 0.001 × 60000 + 0.0001 × 3000 = 60.3 and fees of 6; the transfer and
  // the row with a numeric type add nothing, and DOGE needs no price.
  std::vector<Case> cases = {
      {"bitunix: profit plus funding, absolute fees, every row a closing",
       "bitunix_usdt",
       nullptr,
       {{"GET", "/api/v1/futures/position/get_history_positions",
         {ok(R"({"code":0,"data":{"positionList":[{"positionId":"1","symbol":"BTCUSDT","maxQty":"1",)"
             R"("entryPrice":"1","closePrice":"1","side":"LONG","leverage":10,"fee":"-0.3","funding":"-1",)"
             R"("realizedPNL":"5","ctime":1,"mtime":2},{}],"total":"2"}})")}}},
       {{"GET", "/api/v1/futures/position/get_history_positions", "startTime=1699136000000&limit=100"}},
       {"4|0.3|2"}},

      {"bitunix: no positionList",
       "bitunix_usdt",
       nullptr,
       {{"GET", "/api/v1/futures/position/get_history_positions", {ok(R"({"code":0,"data":{}})")}}},
       {{"GET", "/api/v1/futures/position/get_history_positions", "startTime=1699136000000&limit=100"}},
       {"0|0|0"}},

      {"hyperliquid: a refused funding read fails the results, not 0.00",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(hl_fills), ok(R"({"status":"err","response":"busy"})")}}},
       {{"POST", "/info", "", hl_fills_body}, {"POST", "/info", "", hl_funding_body}},
       {},
       "busy (HTTP 200)"},

      {"hyperliquid: fills and an empty funding list",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(hl_fills), ok("[]")}}},
       {{"POST", "/info", "", hl_fills_body}, {"POST", "/info", "", hl_funding_body}},
       {"10|0.4|2"}},

      {"hyperliquid: funding lowers the profit",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(hl_fills), ok(hl_funding_rows)}}},
       {{"POST", "/info", "", hl_fills_body}, {"POST", "/info", "", hl_funding_body}},
       {"8.75|0.4|2"}},

      // Funding is part of the profit: dropping a failed read would show
      // results that look complete and are not.
      {"hyperliquid: a failed funding read fails the results",
       "hyperliquid",
       seed_hyperliquid,
       {{"POST", "/info", {ok(hl_fills), json_reply("busy", 500)}}},
       {{"POST", "/info", "", hl_fills_body}, {"POST", "/info", "", hl_funding_body}},
       {},
       "busy (HTTP 500)"},

      {"grvt: the fee keeps its sign, closings only with a profit",
       "grvt_perp",
       nullptr,
       {{"POST", "/full/v1/fill_history",
         {ok(R"({"result":[{"realized_pnl":"5","fee":"-0.2"},{"realized_pnl":"0","fee":"0.1"},)"
             R"({"realized_pnl":"-1","fee":"0.3"}]})")}}},
       {{"POST", "/auth/api_key/login", "", "", Check::path},
        {"POST", "/full/v1/fill_history", "",
         R"({"kind":["PERPETUAL"],"limit":1000,"start_time":"1699136000000000000","sub_account_id":"123456789012"})"}},
       {fmt::format("4|{}|2", -0.2 + 0.1 + 0.3)}},

      {"edgex: an opening adds nothing, a closing its profit before fees",
       "edgex_perp",
       seed_edgex,
       {{"GET", kEdgexPath,
         {ok(edgex_page(R"({"realizePnl":"-0.5","fillFee":"0.5"},{"realizePnl":"9.5","fillFee":"0.5"},)"
                        R"({"realizePnl":"9.5","fillFee":"-0.5"})",
                        ""))}}},
       {{"GET", kEdgexPath, kEdgexQuery}},
       {"20|1.5|2"}},

      {"coinm: income at the mark price, the premium index unsigned",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income",
         {ok(R"([{"symbol":"BTCUSD_PERP","incomeType":"REALIZED_PNL","income":"0.001","asset":"BTC",)"
             R"("info":"","time":1699500000000,"tranId":1,"tradeId":"1"},)"
             R"({"symbol":"BTCUSD_PERP","incomeType":"COMMISSION","income":"-0.0001","asset":"BTC"},)"
             R"({"symbol":"ETHUSD_PERP","incomeType":"FUNDING_FEE","income":"0.0001","asset":"ETH"},)"
             R"({"symbol":"","incomeType":"TRANSFER","income":"5","asset":"DOGE"},)"
             R"({"symbol":"BTCUSD_PERP","incomeType":1,"income":"5","asset":"BTC"}])")}},
        {"GET", "/dapi/v1/premiumIndex",
         {ok(R"([{"symbol":"BTCUSD_PERP","pair":"BTCUSD","markPrice":"60000","indexPrice":"60010",)"
             R"("estimatedSettlePrice":"0","lastFundingRate":"0.0001","interestRate":"0","nextFundingTime":1,)"
             R"("time":1},{"symbol":"ETHUSD_PERP","pair":"ETHUSD","markPrice":"3000"}])")}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/premiumIndex"}},
       {fmt::format("{}|{}|1", 0.001 * 60000 + 0.0001 * 3000, 0.0001 * 60000)},
       "",
       kSince,
       [](const std::vector<mock::Request>& sent) {
         // Guards the two indexes below. The order is fixed by the expected requests: the signed
         // income list first, then the price list.
         ASSERT_EQ(sent.size(), 2u);
         EXPECT_TRUE(sent[0].has_header("X-MBX-APIKEY"));
         // The header is looked for by presence, not by value, so an empty key header on the
         // public request would fail too.
         EXPECT_FALSE(sent[1].has_header("X-MBX-APIKEY")) << "the public price list carries no key";
       }},

      {"coinm: a failed mark-price read fails the results",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income", {ok(R"([{"incomeType":"REALIZED_PNL","income":"0.001","asset":"BTC"}])")}},
        {"GET", "/dapi/v1/premiumIndex", {json_reply("<html>bad gateway</html>", 502)}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/premiumIndex"}},
       {},
       parse_json_body("<html>bad gateway</html>").error()},

      {"coinm: an error object in place of the price list",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income", {ok(R"([{"incomeType":"REALIZED_PNL","income":"0.001","asset":"BTC"}])")}},
        {"GET", "/dapi/v1/premiumIndex", {json_reply(R"({"code":-1003,"msg":"Too many requests"})", 429)}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/premiumIndex"}},
       {},
       "Binance COIN-M: no mark price for BTCUSD_PERP"},

      {"coinm: an asset without a price",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income",
         {ok(R"([{"incomeType":"REALIZED_PNL","income":"0.001","asset":"BTC"},)"
             R"({"incomeType":"FUNDING_FEE","income":"0.001","asset":"ETH"}])")}},
        {"GET", "/dapi/v1/premiumIndex", {ok(R"([{"symbol":"BTCUSD_PERP","markPrice":"60000"}])")}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/premiumIndex"}},
       {},
       "Binance COIN-M: no mark price for ETHUSD_PERP"},

      {"coinm: no counted row needs no price",
       "binance_coinm",
       nullptr,
       {{"GET", "/dapi/v1/income", {ok(R"([{"incomeType":"TRANSFER","income":"1","asset":"BTC"}])")}},
        {"GET", "/dapi/v1/premiumIndex", {ok("[]")}}},
       {{"GET", "/dapi/v1/income", "startTime=1699136000000&limit=1000", "", Check::prefix},
        {"GET", "/dapi/v1/premiumIndex"}},
       {"0|0|0"}},

      // Reading 14 days only would lose this trade: it closed 20 days ago,
      // after a reset point 30 days back.
      {"whitebit: from fills, reading back to the start",
       "whitebit_usdt",
       nullptr,
       {{"POST", "/api/v4/trade-account/executed-history",
         {ok(fmt::format(R"({{"BTC_PERP":[{{"time":{},"side":"sell","amount":"1","price":"110","fee":"0.5"}},)"
                         R"({{"time":{},"side":"buy","amount":"1","price":"100","fee":"-0.5"}},)"
                         R"({{"time":{},"side":"buy","amount":"1","price":"90","fee":"0"}},)"
                         R"({{"time":{},"side":"sell","amount":"1","price":"80","fee":"0"}}]}})",
                         kClosed20DaysAgo / 1000, kOpened20DaysAgo / 1000, (since30 - 2 * kDayMs) / 1000,
                         (since30 - kDayMs) / 1000))}},
        {"POST", "/api/v4/collateral-account/positions/open", {ok("[]")}}},
       {{"POST", "/api/v4/trade-account/executed-history", "",
         R"({"limit":100,"nonce":1700000000000,"request":"/api/v4/trade-account/executed-history"})"},
        // The key's next nonce: WhiteBIT refuses one not larger than the last.
        {"POST", "/api/v4/collateral-account/positions/open", "",
         R"({"nonce":1700000000001,"request":"/api/v4/collateral-account/positions/open"})"}},
       {"10|1|1"},
       "",
       since30},

      {"cdc: from fills, the fills read from 14 days back for a recent start",
       "cdc_perp",
       nullptr,
       {{"POST", "/exchange/v1/private/get-trades",
         {ok(fmt::format(R"({{"code":0,"result":{{"data":[)"
                         R"({{"side":"SELL","instrument_name":"BTCUSD-PERP","fees":"0.5","create_time":{},)"
                         R"("traded_price":"110","traded_quantity":"1"}},)"
                         R"({{"side":"BUY","instrument_name":"BTCUSD-PERP","fees":"0.5","create_time":{},)"
                         R"("traded_price":"100","traded_quantity":"1"}}]}}}})",
                         kNow - kHourMs, kNow - 2 * kHourMs))}},
        {"POST", "/exchange/v1/private/get-positions", {ok(R"({"code":0,"result":{"data":[]}})")}}},
       {{"POST", "/exchange/v1/private/get-trades", "",
         fmt::format(R"({{"api_key":"vk-3f9a1c2e7b","id":1,"method":"private/get-trades","nonce":1700000000000,)"
                     R"("params":{{"end_time":1700000000000,"limit":100,"start_time":{}}}}})",
                     from14)},
        {"POST", "/exchange/v1/private/get-positions", "",
         R"({"api_key":"vk-3f9a1c2e7b","id":2,"method":"private/get-positions","nonce":1700000000000,"params":{}})"}},
       {"10|1|1"}},

      {"orangex: from fills",
       "orangex_usdt",
       nullptr,
       {{"POST", "/api/v1/private/get_user_trades_by_currency",
         {ok(fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":[)"
                         R"({{"instrument_name":"BTC-USDT-PERPETUAL","direction":"sell","price":"110","amount":"1",)"
                         R"("fee":"0.5","timestamp":{}}},{{"instrument_name":"BTC-USDT-PERPETUAL","direction":"buy",)"
                         R"("price":"100","amount":"1","fee":"0.5","timestamp":{}}}]}})",
                         kNow - kHourMs, kNow - 2 * kHourMs))}},
        {"POST", "/api/v1/private/get_positions", {ok(R"({"jsonrpc":"2.0","id":2,"result":[]})")}}},
       {{"POST", "/api/v1/public/auth", "", "", Check::path},
        {"POST", "/api/v1/private/get_user_trades_by_currency", "",
         fmt::format(R"({{"id":1,"jsonrpc":"2.0","method":"/private/get_user_trades_by_currency",)"
                     R"("params":{{"count":100,"currency":"PERPETUAL","kind":"perpetual","start_timestamp":{}}}}})",
                     from14)},
        {"POST", "/api/v1/private/get_positions", "",
         R"({"id":2,"jsonrpc":"2.0","method":"/private/get_positions",)"
         R"("params":{"currency":"PERPETUAL","kind":"perpetual"}})"}},
       {"10|1|1"}},

      {"lighter: from fills, fees always 0",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades",
         {ok(fmt::format(R"({{"code":200,"next_cursor":"","trades":[)"
                         R"({{"market_id":1,"size":"1","price":"110","bid_account_id":7,"timestamp":{}}},)"
                         R"({{"market_id":1,"size":"1","price":"100","bid_account_id":12345,"timestamp":{}}}]}})",
                         kNow - kHourMs, kNow - 2 * kHourMs))}},
        {"GET", "/api/v1/account", {ok(R"({"code":200,"total":1,"accounts":[{"index":12345,"positions":[]}]})")}}},
       {{"GET", "/api/v1/trades", kLighterTrades}, {"GET", "/api/v1/account", "by=index&value=12345"}},
       {"10|0|1"}},

      {"lighter: a failed positions read fails the results",
       "lighter_perp",
       seed_lighter,
       {{"GET", "/api/v1/trades", {ok(R"({"code":200,"trades":[]})")}},
        {"GET", "/api/v1/account", {json_reply(R"({"code":21100,"message":"account not found"})", 400)}}},
       {{"GET", "/api/v1/trades", kLighterTrades}, {"GET", "/api/v1/account", "by=index&value=12345"}},
       {},
       venue_error("lighter_perp", Venue::lighter_perp, 400, R"({"code":21100,"message":"account not found"})")},
  };

  {
    // Σ totalPnl + the fees of the fills: 100 × 1 − 4.25 + 0.75, fees 0.75.
    Case c{"apex: fills for the fees, then the pnl pages", "apex_usdt", seed_apex, {}, {}, {"96.5|0.75|101"}};
    // Exactly 100 rows of profit 1, a full page that makes the reader ask for the next. The three
    // ApexOmni cases below share it, so changing the number of rows changes their requests and
    // sums.
    std::string pnl_rows;
    for (int i = 0; i < 100; ++i) pnl_rows += fmt::format(R"({}{{"symbol":"BTC-USDT","totalPnl":"1","createdAt":{}}})",
                                                          i ? "," : "", kNow - i);
    // Three fill rows are a short page, so one request is enough. The fees are 0.5 + 0.25 + 0 =
    // 0.75, as "x" reads as 0. The second pnl page has a single row, which ends the paging and
    // makes the count 101.
    c.scripts = {
        {"GET", "/api/v3/fills",
         {ok(R"({"data":{"orders":[{"fee":"0.5"},{"fee":"-0.25"},{"fee":"x"}],"totalSize":3}})")}},
        {"GET", "/api/v3/historical-pnl",
         {ok(fmt::format(R"({{"data":{{"historicalPnl":[{}],"totalSize":101}}}})", pnl_rows)),
          ok(R"({"data":{"historicalPnl":[{"totalPnl":"-4.25"}],"totalSize":101}})")}}};
    c.sent = concat(apex_sent("/api/v3/fills", 1), apex_sent("/api/v3/historical-pnl", 2));
    cases.push_back(c);

    // Full pnl pages forever: ten requests, then what was read.
    Case capped{"apex: the pnl pages end after page 9", "apex_usdt", seed_apex, {}, {}, {"1000|0|1000"}};
    // No fills, so the fees are 0 and nothing is added back to the profit. The one pnl page is
    // repeated by the mock and gives 10 × 100 rows of 1, hence "1000|0|1000".
    capped.scripts = {{"GET", "/api/v3/fills", {ok(R"({"data":{"orders":[]}})")}},
                      {"GET", "/api/v3/historical-pnl",
                       {ok(fmt::format(R"({{"data":{{"historicalPnl":[{}]}}}})", pnl_rows))}}};
    // The pnl pages end after ten requests, while the fills pages of the same venue may go to
    // twenty.
    capped.sent = concat(apex_sent("/api/v3/fills", 1), apex_sent("/api/v3/historical-pnl", 10));
    cases.push_back(capped);

    const char* refused = R"({"code":3,"msg":"rate limited"})";
    Case failing{"apex: a failed pnl page fails the results", "apex_usdt", seed_apex, {}, {}, {}};
    // The fees and the first pnl page are read without trouble; the second page is refused. The
    // 100 rows already summed must not come back as a result.
    failing.scripts = {{"GET", "/api/v3/fills", {ok(R"({"data":{"orders":[{"fee":"1"}]}})")}},
                       {"GET", "/api/v3/historical-pnl",
                        {ok(fmt::format(R"({{"data":{{"historicalPnl":[{}]}}}})", pnl_rows)),
                         json_reply(refused, 429)}}};
    failing.sent = concat(apex_sent("/api/v3/fills", 1), apex_sent("/api/v3/historical-pnl", 2));
    // Built with the status and body of the scripted reply, so the text has to pass through both
    // reads without additions.
    failing.error = venue_error("apex_usdt", Venue::apex_usdt, 429, refused);
    cases.push_back(failing);
  }
  return cases;
}

// Runs the table through read_income, the entry point that itself chooses between a venue's own
// figures and the rebuilding from fills.
TEST(VenueIncome, RemainingVenueIdsSumTheirFixtures) {
  LanguageScope english(true);
  ResultsHosts hosts;
  Runtime rt(2);
  for (const Case& c : income_cases()) run_income(hosts, rt, c);
}

TEST(VenueIncome, MessagesFollowTheLanguage) {
  // false selects Russian, as true selects English in the tests above.
  LanguageScope russian(false);
  IncomeSummary sums;
  // Calls the reader directly, without a session or the mock. A commission in BTC against an empty
  // price list cannot be valued, which is the shortest way to this message.
  Result<> r = venue_rows::add_coinm_income(json::parse(R"([{"incomeType":"COMMISSION","income":"1","asset":"BTC"}])"),
                                            json::parse("[]"), sums);
  ASSERT_FALSE(r.ok());
  // The venue name and the symbol stay in Latin letters; the words between them are translated.
  // The symbol is made from the asset, as the income row itself has none.
  EXPECT_EQ(r.error(), "Binance COIN-M: нет цены маркировки BTCUSD_PERP");
}

// ---- The pure readers -----------------------------------------------------------------

TEST(VenueRows, IntegersReadExactlyAndSaturate) {
  struct Row {
    const char* json;
    std::int64_t want;
  };
  // Numbers and digit texts must agree. What goes past the 64-bit range stops at its end,
  // fractions are cut towards zero (-12.9 gives -12), and a text that is no number, a bool, a
  // missing member or a payload that is no object gives 0. The unsigned maximum and 1e300 are here
  // because a plain cast could wrap or be undefined.
  const Row rows[] = {
      {R"({"v":12345})", 12345},
      {R"({"v":"12345"})", 12345},
      // 2^53 + 1 has no double: read as digits, it stays itself.
      {R"({"v":"9007199254740993"})", 9007199254740993},
      {R"({"v":9007199254740993})", 9007199254740993},
      {R"({"v":"-42"})", -42},
      {R"({"v":"+42"})", 42},
      {R"({"v":"9223372036854775808"})", std::numeric_limits<std::int64_t>::max()},
      {R"({"v":"-99999999999999999999"})", std::numeric_limits<std::int64_t>::min()},
      {R"({"v":18446744073709551615})", std::numeric_limits<std::int64_t>::max()},
      {R"({"v":1e300})", std::numeric_limits<std::int64_t>::max()},
      {R"({"v":-12.9})", -12},
      {R"({"v":"12.9"})", 12},
      {R"({"v":"nan"})", 0},
      {R"({"v":"abc"})", 0},
      {R"({"v":""})", 0},
      {R"({"v":"-"})", 0},
      {R"({"v":true})", 0},
      {R"({})", 0},
      {R"([1])", 0},
  };
  // The JSON text is printed with a failure, since the expected value alone would not tell which
  // of several rows with the same result went wrong.
  for (const Row& r : rows) EXPECT_EQ(venue_rows::integer_of(json::parse(r.json), "v"), r.want) << r.json;
}

TEST(VenueRows, CoinmWindowsSpanSevenDaysLessAMillisecond) {
  using W = venue_rows::Window;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Seven days are 604800000 ms. The first window ends one millisecond short of that and the
  // second starts right on it, so with both ends included no time is asked for twice or left out.
  // From ten days back the second window is cut at now, which gives the two requests per symbol
  // seen in the fills case.
  EXPECT_EQ(venue_rows::coinm_windows(kSince, kNow),
            (std::vector<W>{{kSince, kSince + 604'799'999}, {kSince + 604'800'000, kNow}}));
  // A window starts only before now: seven days back make one.
  EXPECT_EQ(venue_rows::coinm_windows(kNow - 7 * kDayMs, kNow), (std::vector<W>{{kNow - 7 * kDayMs, kNow - 1}}));
  // The shortest span that still gives a window: it starts one millisecond before now and its end
  // is cut to now.
  EXPECT_EQ(venue_rows::coinm_windows(kNow - 1, kNow), (std::vector<W>{{kNow - 1, kNow}}));
  // A start at or after now gives no windows, so the loop over them sends no request.
  EXPECT_TRUE(venue_rows::coinm_windows(kNow, kNow).empty());
  EXPECT_TRUE(venue_rows::coinm_windows(kNow + 1, kNow).empty());
  // The window end saturates instead of wrapping.
  EXPECT_EQ(venue_rows::coinm_windows(kMax - 10, kMax), (std::vector<W>{{kMax - 10, kMax}}));
}

// The token goes out encoded, and the edgeX rule signs the query's items as
// they travel, so the signature covers exactly what the venue receives.
TEST(VenueRows, EdgexSignsTheEncodedTokenAsSent) {
  // "&" becomes %26 and "=" becomes %3D. Sent raw, the token "a&b=c" would arrive as offsetData=a
  // and a separate parameter b.
  const std::string query = venue_rows::edgex_fills_query(7, 5, "a&b=c");
  EXPECT_EQ(query, "accountId=7&size=100&filterStartCreatedTimeInclusive=5&offsetData=a%26b%3Dc");
  // Letters, digits, dot, dash, underscore and tilde must pass unchanged; these are the characters
  // that need no encoding in a URL.
  EXPECT_EQ(venue_rows::edgex_fills_query(7, 5, "tok_1.2-3~"),
            "accountId=7&size=100&filterStartCreatedTimeInclusive=5&offsetData=tok_1.2-3~");
  std::string signed_text;
  SignInput in;
  // Both are set because signing takes the venue and its family separately; here they are the
  // same.
  in.venue = in.family = Venue::edgex_perp;
  in.api_key = kKey;
  in.api_secret = kSecret;
  // Three parts joined by "|", with the account id in the middle. The 7 agrees with the accountId
  // in the query.
  in.api_pass = "ed-pass|7|x";
  in.method = "GET";
  in.path = kEdgexPath;
  in.query = query;
  in.ts = kNow;
  // sign_request writes the text it signed through this pointer, so the text can be compared
  // directly instead of being inferred from a signature.
  in.signed_text = &signed_text;
  Result<HttpRequest> r = sign_request(in);
  ASSERT_TRUE(r.ok()) << r.error();
  // Timestamp, method and path run together, then the items sorted by name without a "?", so size
  // moves to the end. The token appears as a%26b%3Dc: decoding it before signing would make the
  // signed text differ from what is sent.
  EXPECT_EQ(signed_text, std::string("1700000000000GET") + kEdgexPath +
                             "accountId=7&filterStartCreatedTimeInclusive=5&offsetData=a%26b%3Dc&size=100");
  // The URL keeps the order the query was built in. Sorting applies to the signed text alone.
  EXPECT_TRUE(r->url.ends_with("?" + query)) << r->url;
  EXPECT_EQ(venue_rows::lighter_trades_query(12345, "a&b=c"), std::string(kLighterTrades) + "&cursor=a%26b%3Dc");
  // The symbol comes from a reply, so it is encoded like the cursors are. {1, 2} is a window's
  // start and end.
  EXPECT_EQ(venue_rows::coinm_trades_query("A&B", {1, 2}), "symbol=A%26B&startTime=1&endTime=2&limit=1000");
}

// Shapes that hold no rows where the venue puts them: no fills, no error.
TEST(VenueRows, RepliesWithoutTheirRowArrayGiveNothing) {
  using Read = std::function<void(const json::value&, std::vector<Fill>&)>;
  // Left unseeded, as the payloads given to it hold no row that reaches a market name.
  SessionPtr lighter = fills_session("lighter_perp");
  struct Row {
    const char* what;
    Read read;
    const char* payload;
    std::vector<std::string> want;
  };
  // Most of the shapes are a list where an object belongs or the reverse. The OrangeX list without
  // a wrapper is the one accepted variant. The GRVT rows show that the number 1 and the text
  // "true" are both not the literal true and give sells; their times are nanoseconds, divided down
  // to 1699999990000.
  const std::vector<Row> rows = {
      {"orangex: the payload itself is the list", venue_rows::read_orangex_fills,
       R"([{"instrument_name":"X-PERPETUAL","direction":"sell","price":"1","amount":"-2","fee":"-0.5",)"
       R"("timestamp":1699999990000}])",
       {"X-PERPETUAL|1699999990000|2|1|0.5|sell"}},
      {"orangex: an object without trades", venue_rows::read_orangex_fills, R"({"has_more":false})", {}},
      {"whitebit: a list is no market object", venue_rows::read_whitebit_fills, R"([{"time":1}])", {}},
      {"cdc: no data", venue_rows::read_cdc_fills, R"({"trades":[]})", {}},
      {"bitunix: tradeList is an object", venue_rows::read_bitunix_fills, R"({"tradeList":{"a":1}})", {}},
      {"hyperliquid: an object", venue_rows::read_hyperliquid_fills, R"({"coin":"BTC"})", {}},
      {"grvt: the payload is no list", venue_rows::read_grvt_fills, R"({"fills":[]})", {}},
      {"grvt: is_buyer must be true itself", venue_rows::read_grvt_fills,
       R"([{"instrument":"B","is_buyer":1,"size":"1","price":"1","event_time":1699999990000000000},)"
       R"({"instrument":"B","is_buyer":"true","size":"1","price":"1","event_time":"1699999990000000000"}])",
       {"B|1699999990000|1|1|0|sell", "B|1699999990000|1|1|0|sell"}},
      {"lighter: no trades", [&](const json::value& p, std::vector<Fill>& out) {
         // The cursor is handed back even though there are no trades. With 0 rows the page is not
         // full, and that is what has to stop the paging.
         venue_rows::LighterPage page = venue_rows::read_lighter_trades(*lighter, p, kSince, 12345, out);
         EXPECT_EQ(page.rows, 0u);
         EXPECT_EQ(page.next_cursor, "c");
       },
       R"({"code":200,"next_cursor":"c"})", {}},
  };
  for (const Row& r : rows) {
    // A new list for each row, as the readers append to what they are given.
    std::vector<Fill> out;
    r.read(json::parse(r.payload), out);
    EXPECT_EQ(describe(out), r.want) << r.what;
  }
  // A row that is no object, or has no time, reads as older than the start
  // and ends the paging.
  std::vector<Fill> out;
  // The first element is a number and the second lacks a timestamp, which reads as 0 and so lies
  // before kSince.
  venue_rows::LighterPage page = venue_rows::read_lighter_trades(
      *lighter, json::parse(R"({"trades":[7,{"market_id":1}],"next_cursor":"n"})"), kSince, 12345, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(page.older_seen);
  // Rows are counted as the venue sent them, skipped ones included. Counting the accepted ones
  // would make a full page with one unusable row look like the last.
  EXPECT_EQ(page.rows, 2u);
}

// ---- The fuzz ---------------------------------------------------------------------------

struct Outcome {
  // Gathers the records, the sums and the texts such as cursors and errors, so one comparison
  // covers whatever the readers produce.
  std::vector<Fill> fills;
  std::vector<IncomeSummary> sums;
  std::vector<std::string> texts;
  // Compares member by member. A figure that is not a number is unequal to itself, so it would
  // also show up as a difference between two runs on the same input.
  bool operator==(const Outcome&) const = default;
};

// Everything the readers make of one payload of `venue` at `path`.
Outcome read_everything(const FuturesSession& s, std::string_view path, const json::value& payload) {
  // Picks the readers by the session's venue and gives several of them the same payload, even one
  // meant for the other: a Hyperliquid fills list also goes to the funding reader. That must be
  // harmless, since the readers pass over rows that lack their members.
  Outcome o;
  IncomeSummary sums;
  std::vector<json::value> rows;
  // add_coinm_income takes two payloads. The one under test is varied while the other stays at a
  // sound fixed value, either these prices or the income row that follows.
  const json::value marks = json::parse(R"([{"symbol":"BTCUSD_PERP","markPrice":"60000"},)"
                                        R"({"symbol":"ETHUSD_PERP","markPrice":"3000"}])");
  const json::value income = json::parse(R"([{"incomeType":"REALIZED_PNL","income":"0.001","asset":"BTC"}])");
  switch (s.venue) {
    case Venue::whitebit_usdt: venue_rows::read_whitebit_fills(payload, o.fills); break;
    case Venue::cdc_perp: venue_rows::read_cdc_fills(payload, o.fills); break;
    case Venue::bitunix_usdt:
      venue_rows::read_bitunix_fills(payload, o.fills);
      venue_rows::add_bitunix_positions(payload, sums);
      break;
    case Venue::orangex_usdt: venue_rows::read_orangex_fills(payload, o.fills); break;
    case Venue::hyperliquid:
      venue_rows::read_hyperliquid_fills(payload, o.fills);
      venue_rows::add_hyperliquid_fills(payload, sums);
      venue_rows::add_hyperliquid_funding(payload, sums);
      break;
    case Venue::grvt_perp:
      venue_rows::read_grvt_fills(payload, o.fills);
      venue_rows::add_grvt_fills(payload, sums);
      break;
    case Venue::lighter_perp: {
      venue_rows::LighterPage page = venue_rows::read_lighter_trades(s, payload, kSince, 12345, o.fills);
      // The cursor, the mark for an older row and the row count decide whether paging goes on, so
      // they are compared between runs like the fills.
      o.texts.push_back(page.next_cursor + (page.older_seen ? "|older" : "") + "|" + std::to_string(page.rows));
      break;
    }
    case Venue::edgex_perp:
      // Splits the page into its token and its rows; the two readers that follow work on those
      // rows, so this call has to come first.
      o.texts.push_back(venue_rows::read_edgex_page(payload, rows));
      venue_rows::read_edgex_fills(s, rows, o.fills);
      venue_rows::add_edgex_fills(rows, sums);
      break;
    case Venue::apex_usdt:
      // The member holding the rows depends on the path: "orders" for fills and "historicalPnl"
      // for the pnl pages. The readers after it get plain rows and do not know which it was.
      venue_rows::read_apex_page(payload, path == "/api/v3/fills" ? "orders" : "historicalPnl", rows);
      venue_rows::read_apex_fills(s, rows, o.fills);
      venue_rows::add_apex_pnl(rows, sums);
      // Fees that are finite one by one can still add up to infinity, so the total is brought back
      // to a finite number before it is stored.
      sums.fees = finite_or_zero(venue_rows::apex_fee_total(rows));
      break;
    case Venue::binance_coinm: {
      // Trades are read from the trades path alone, under a fixed symbol. The symbol list and the
      // valuation below run on each COIN-M payload, whatever its path.
      if (path == "/dapi/v1/userTrades") venue_rows::read_coinm_trades("BTCUSD_PERP", payload, o.fills);
      o.texts = venue_rows::coinm_income_symbols(payload);
      // On the price path the payload stands for the prices, otherwise for the income rows. A
      // failure is a normal outcome for a changed payload: its text is kept and compared, not
      // reported.
      Result<> valued = path == "/dapi/v1/premiumIndex" ? venue_rows::add_coinm_income(income, payload, sums)
                                                        : venue_rows::add_coinm_income(payload, marks, sums);
      o.texts.push_back(valued.ok() ? "ok" : valued.error());
      break;
    }
    // A venue added to the tables without a reader here fails the test instead of passing with an
    // empty outcome.
    default: ADD_FAILURE() << "no reader for " << s.venue_id;
  }
  o.sums.push_back(sums);
  return o;
}

// The generated pages repeat one row shape: three rows show it.
void cut_long_arrays(json::value& v) {
  if (json::array* a = v.if_array()) {
    // The array is cut before its elements are visited, so the dropped rows cost nothing. Each
    // element left can be changed in several ways and is read twice per change, which for pages of
    // 100 rows would multiply the work.
    if (a->size() > 3) a->erase(a->begin() + 3, a->end());
    for (json::value& e : *a) cut_long_arrays(e);
  }
  if (json::object* o = v.if_object())
    for (auto& kv : *o) cut_long_arrays(kv.value());
}

TEST(VenueRows, ReadersTakeEveryMutationOfTheirFixtures) {
  // Keyed by venue id, path and body, since many cases share a reply and one run through the
  // changes is enough for each.
  std::set<std::string> seen;
  std::size_t fixtures = 0;
  // Takes the payloads from the tables of the tests above, so a fixture added there is covered
  // here as well.
  for (const std::vector<Case>& table : {fill_cases(), income_cases(), page_three_failures()}) {
    for (const Case& c : table) {
      SessionPtr s = fills_session(c.id);
      ASSERT_TRUE(s);
      // The seed matters although nothing is sent: the Lighter, edgeX and ApexOmni readers look
      // names up in what it fills.
      if (c.seed) c.seed(*s);
      for (const Script& script : c.scripts) {
        for (const mock::Reply& reply : script.replies) {
          // insert tells in second whether the key was new; a reply already handled is skipped.
          if (!seen.insert(std::string(c.id) + script.path + reply.body).second) continue;
          // The payload as the reply check hands it on; Hyperliquid's info
          // replies and the public lists arrive as they are.
          boost::system::error_code ec;
          json::value parsed = json::parse(reply.body, ec);
          // Bodies that are no JSON, such as the plain "rate limited" or the HTML page, have no
          // nodes to change.
          if (ec) continue;
          const bool public_reply = s->venue == Venue::hyperliquid || script.path == "/dapi/v1/premiumIndex" ||
                                    script.path == "/api/v1/orderBookDetails";
          if (script.path == "/api/v1/orderBookDetails" || script.path.find("position") != std::string::npos ||
              script.path == "/api/v1/account")
            continue;
          json::value payload = parsed;
          if (!public_reply) {
            Result<json::value> checked = check_venue_reply(s->venue_id, s->family, reply.status, reply.body);
            // Scripted refusals end here: the check turns them into an error, and in a real read
            // no reader would see them.
            if (!checked) continue;
            payload = *checked;
          }
          // Has to follow the check, which takes the whole body text, and come before the changes
          // are made, whose number it limits.
          cut_long_arrays(payload);
          ++fixtures;
          instrument_cases::for_each_mutation(payload, [&](const json::value& mutated) {
            const Outcome first = read_everything(*s, script.path, mutated);
            // The second run on the same input catches a reader whose result depends on state left
            // in the session or on something uninitialised.
            const Outcome second = read_everything(*s, script.path, mutated);
            EXPECT_TRUE(first == second) << c.name << ": " << json::serialize(mutated);
            for (const Fill& f : first.fills) {
              // A quantity of 0 is allowed, as unreadable ones read as 0, but a negative one is
              // not: the side is held by is_buy, and a sign on the quantity would contradict it.
              const bool sound = std::isfinite(f.qty) && f.qty >= 0 && std::isfinite(f.price) && std::isfinite(f.fee);
              if (!sound) ADD_FAILURE() << c.name << ": " << describe(f) << " from " << json::serialize(mutated);
            }
            for (const IncomeSummary& sum : first.sums) {
              // Sums are checked apart from the fills because they can overflow even where each
              // figure added is finite.
              if (!std::isfinite(sum.realized_pnl) || !std::isfinite(sum.fees))
                ADD_FAILURE() << c.name << ": " << describe(sum) << " from " << json::serialize(mutated);
            }
          });
        }
      }
    }
  }
  // The loop skips much on its way, and a mistake in those conditions could leave it with nothing
  // to do. This lower limit keeps the test from passing empty.
  EXPECT_GE(fixtures, 20u);
}

}  // namespace
