// connect_venue at the loopback mock: each venue's probe on the wire, the
// status texts in both languages, the metadata steps and where each stops,
// what a failure leaves behind, and the size decimals of the instruments.
#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/connect.h"
#include "trade/placement_support.h"
#include "trade/session/reply.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace json = boost::json;

// Fixed time in milliseconds, 2023-11-14 22:13:20.123 UTC. Signed requests built from it can be
// predicted: the probe rows expect it as nonce 1700000000123, and HTX's Timestamp as
// 2023-11-14T22%3A13%3A20 without the milliseconds. A change here has to be carried into those
// patterns and into the server time that the offset test scripts.
constexpr std::int64_t kClock = 1700000000123;
// A key in the form the step texts ask for, 0x and 64 hex characters. It goes in the secret for
// Grvt and Hyperliquid, and after the last bar of the passphrase for EdgeX.
const std::string kWallet = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";

// Every private and public host a connect reaches, on one mock.
class ConnectHosts {
 public:
  // The endpoints are redirected before a test builds its first session. The member venue is
  // constructed before this body runs, so http_base() already has an address to give.
  ConnectHosts() {
    // The bases named here are added beside those the loop below takes from private_rest_base. A
    // set is used because a base may come from both sources, and it must appear once in the map.
    std::set<std::string> bases = {"https://" + std::string(htx_host(Venue::htx_linear)), url_base(kGrvtAuthBase),
                                   url_base(kOrangexAuthUrl), url_base(kGrvtMarketDataBase),
                                   url_base(kHyperliquidBase)};
    // Walks the venue enum by number, so a venue added to it is redirected without a change here,
    // provided the enumerators run from 0 to kVenueCount - 1. A venue with an empty base has no
    // host to redirect and is skipped.
    for (std::size_t i = 0; i < kVenueCount; ++i) {
      const std::string_view base = private_rest_base(static_cast<Venue>(i));
      if (!base.empty()) bases.insert(url_base(base));
    }
    std::vector<std::pair<std::string, std::string>> map;
    // Many real bases map to the one mock address. Requests are told apart by method and path
    // afterwards, not by host, so two venues sharing a path would share its scripted reply too.
    for (const std::string& base : bases) map.emplace_back(base, venue.http_base());
    loopback::point(map);
  }
  // Puts default endpoints back, since the redirection outlives this object otherwise. The
  // destructor body runs before the members are destroyed, so the redirection is lifted while the
  // mock still exists. Copying is deleted because a destroyed copy would lift it under the one
  // still in use.
  ~ConnectHosts() { set_endpoints(Endpoints{}); }
  ConnectHosts(const ConnectHosts&) = delete;
  ConnectHosts& operator=(const ConnectHosts&) = delete;

  // The requests since the last call, without the server-time reads that
  // step 1 makes (they are the session core's).
  std::vector<mock::Request> fresh() {
    // Matched by path alone, whatever the method. A venue whose server-time path is missing from
    // this set would show one request too many in the tests that compare the whole list of sent
    // requests.
    static const std::set<std::string> kTimePaths = {
        "/api/v5/public/time", "/api/v4/spot/time", "/capi/v3/market/time", "/openApi/swap/v2/server/time",
        "/api/v2/public/time", "/api/v3/market/time", "/public/time", "/dapi/v1/time", "/api/v1/timestamp"};
    // The mock hands back its whole log each time; seen_ marks where the previous call stopped.
    // With 3 requests already seen and 5 in the log, the loop looks at indexes 3 and 4.
    const std::vector<mock::Request> all = venue.requests();
    std::vector<mock::Request> out;
    for (std::size_t i = seen_; i < all.size(); ++i)
      if (!kTimePaths.contains(all[i].path)) out.push_back(all[i]);
    // Moves past the filtered time reads as well, so they are not looked at again by the next
    // call.
    seen_ = all.size();
    return out;
  }

  // Public because the tests script replies on it directly. A reply stays scripted for as long as
  // this object lives, so in tests that loop over rows a later row can still meet an earlier row's
  // replies.
  mock::MockVenue venue;

 private:
  // Index into the mock's log of the first request that fresh() has not yet looked at.
  std::size_t seen_ = 0;
};

// Builds a session whose clock stands still at kClock. Returns null when new_futures_session gives
// none for the id, which is why the table tests assert on the result before using it.
SessionPtr stopped_session(std::string_view id, std::string_view key, std::string_view secret,
                           std::string_view pass, BitgetMode mode = BitgetMode::Auto) {
  SessionPtr s = new_futures_session(id, key, secret, pass);
  if (!s) return s;
  set_bitget_mode(*s, mode);
  // With a clock that does not move, the measured offset is exact: a server time of 1700000002123
  // gives 2000, with no travel time mixed in.
  s->clock = [] { return kClock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  return s;
}

// An instrument list that always loads: connecting then speaks of the keys.
InstrumentSource listed(std::vector<Instrument> list = {{"BTCUSDT", "BTC", "0.1", "0.001", 0.001, 1, 100}}) {
  // The source ignores its argument and gives the same list on each call. The list is captured by
  // the closure, and a coroutine lambda reads its captures through the closure object, so the
  // InstrumentSource must stay alive until the awaitable has finished.
  return [list](std::string) -> net::awaitable<Result<std::vector<Instrument>>> { co_return list; };
}

// The counterpart of listed(): the load fails with the given text, which the tests then expect
// word for word after "instruments not loaded: ". The same lifetime rule holds, since the text
// lives in the closure.
InstrumentSource unlisted(std::string error) {
  return [error](std::string) -> net::awaitable<Result<std::vector<Instrument>>> { co_return Error{error}; };
}

// Runs one whole connect to its end on the runtime and returns the status text the user would see.
// Both arguments are moved into the coroutine; the tests keep their own SessionPtr, so they can
// inspect the session afterwards.
std::string connect(Runtime& rt, SessionPtr session, InstrumentSource source, bool english) {
  set_english(english);
  std::string text = block_on(rt, connect_venue(std::move(session), std::move(source)));
  // The language is set outside the session and would carry over into whatever runs next, so it
  // goes back to Russian after each connect. Texts that a test computes itself between connects
  // are therefore made with Russian set.
  set_english(false);
  return text;
}

// One signed probe with its answer and the two texts it leads to. A venue that tells hedge from
// one-way mode has a row for each, with the same request and another reply.
struct ProbeRow {
  const char* name;
  const char* venue;
  // Matters for the Bitget rows; the others leave it at Auto. Unified goes to
  // /api/v3/account/settings, while Classic and Auto both go to /api/v2/mix/account/account.
  BitgetMode mode;
  const char* method;
  const char* path;    // the recorded path, the base's own prefix included
  // The whole query has to match, not a part of it. An empty pattern therefore demands an empty
  // query.
  const char* query;   // a regular expression over the recorded query
  // Matched as a whole like the query, so literal braces are escaped, and an empty pattern means
  // that the request carries no body.
  const char* body;    // a regular expression over the recorded body
  // The replies keep each venue's own spelling of the mode. MEXC sends 2 for one-way and 1 for
  // hedge; BingX sends the text "true" for hedge, and a JSON boolean true is not taken as hedge.
  const char* reply;   // the venue's answer, status 200
  // A text ending in a dash and a blank is the start of a hedge warning; the test appends kHintRu
  // or kHintEn to it. Other texts are compared as they stand, so that ending must be kept for
  // warnings.
  const char* ru;
  const char* en;
};

// The tail shared by the hedge warnings, kept out of the rows so that a change of wording is made
// once for each language.
const std::string kHintRu =
    "переключи на односторонний режим позиций в настройках фьючерсов биржи, иначе ордера будут отклонены";
const std::string kHintEn = "switch to one-way position mode in the exchange futures settings, otherwise orders will be rejected";

// Every row of the Venue kind that proves its keys with one signed request.
// The queries and bodies the signing rules add (timestamps, signatures) are
// matched by pattern: their bytes are the signing tests' business.
const ProbeRow kProbeRows[] = {
    {"OKX one-way", "okx_swap", BitgetMode::Auto, "GET", "/api/v5/account/config", "", "",
     R"({"code":"0","msg":"","data":[{"posMode":"net_mode","uid":"1"}]})", "OKX: ключи приняты", "OKX: keys accepted"},
    {"OKX hedge", "okx_swap", BitgetMode::Auto, "GET", "/api/v5/account/config", "", "",
     R"({"code":"0","msg":"","data":[{"posMode":"long_short_mode"}]})", "OKX: включён хедж-режим (long/short) — ",
     "OKX: hedge mode enabled (long/short) — "},
    {"Crypto.com", "cdc_perp", BitgetMode::Auto, "POST", "/exchange/v1/private/user-balance", "",
     R"(\{"api_key":"key","id":1,"method":"private/user-balance","nonce":1700000000123,"params":\{\},"sig":"[0-9a-f]{64}"\})",
     R"({"id":1,"method":"private/user-balance","code":0,"result":{"data":[]}})",
     "Crypto.com: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "Crypto.com: keys accepted (orders and positions refresh every 3 s)"},
    {"Gate one-way", "gate_usdt", BitgetMode::Auto, "GET", "/api/v4/futures/usdt/accounts", "", "",
     R"({"user":4401,"in_dual_mode":false,"currency":"USDT"})", "Gate: ключи приняты", "Gate: keys accepted"},
    {"Gate hedge", "gate_usdt", BitgetMode::Auto, "GET", "/api/v4/futures/usdt/accounts", "", "",
     R"({"user":4401,"in_dual_mode":true})", "Gate: включён хедж-режим — ", "Gate: hedge mode enabled — "},
    {"MEXC one-way", "mexc_usdt", BitgetMode::Auto, "GET", "/api/v1/private/position/position_mode", "", "",
     R"({"success":true,"code":0,"data":2})", "MEXC: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "MEXC: keys accepted (orders and positions refresh every 3 s)"},
    {"MEXC hedge", "mexc_usdt", BitgetMode::Auto, "GET", "/api/v1/private/position/position_mode", "", "",
     R"({"success":true,"code":0,"data":1})", "MEXC: включён хедж-режим — ", "MEXC: hedge mode enabled — "},
    {"BingX one-way", "bingx_swap", BitgetMode::Auto, "GET", "/openApi/swap/v1/positionSide/dual",
     "timestamp=1700000000123&signature=[0-9a-f]{64}", "",
     R"({"code":0,"msg":"","data":{"dualPositionMode":"false"}})", "BingX: ключи приняты", "BingX: keys accepted"},
    {"BingX hedge", "bingx_swap", BitgetMode::Auto, "GET", "/openApi/swap/v1/positionSide/dual",
     "timestamp=1700000000123&signature=[0-9a-f]{64}", "", R"({"code":0,"data":{"dualPositionMode":"true"}})",
     "BingX: включён хедж-режим — ", "BingX: hedge mode enabled — "},
    {"BingX's boolean has no text", "bingx_swap", BitgetMode::Auto, "GET", "/openApi/swap/v1/positionSide/dual",
     "timestamp=1700000000123&signature=[0-9a-f]{64}", "", R"({"code":0,"data":{"dualPositionMode":true}})",
     "BingX: ключи приняты", "BingX: keys accepted"},
    {"Bitget unified", "bitget_usdt", BitgetMode::Unified, "GET", "/api/v3/account/settings", "", "",
     R"({"code":"00000","msg":"success","data":{"holdMode":"hedge_mode"}})", "Bitget: ключи приняты",
     "Bitget: keys accepted"},
    {"Bitget classic one-way", "bitget_usdt", BitgetMode::Classic, "GET", "/api/v2/mix/account/account",
     "symbol=BTCUSDT&productType=USDT-FUTURES&marginCoin=USDT", "",
     R"({"code":"00000","data":{"posMode":"one_way_mode"}})", "Bitget: ключи приняты", "Bitget: keys accepted"},
    {"Bitget classic hedge", "bitget_usdt", BitgetMode::Auto, "GET", "/api/v2/mix/account/account",
     "symbol=BTCUSDT&productType=USDT-FUTURES&marginCoin=USDT", "", R"({"code":"00000","data":{"posMode":"hedge_mode"}})",
     "Bitget: включён хедж-режим — ", "Bitget: hedge mode enabled — "},
    {"BloFin one-way", "blofin_usdt", BitgetMode::Auto, "GET", "/api/v1/account/position-mode", "", "",
     R"({"code":"0","msg":"success","data":{"positionMode":"net_mode"}})", "Blofin: ключи приняты",
     "Blofin: keys accepted"},
    {"BloFin hedge", "blofin_usdt", BitgetMode::Auto, "GET", "/api/v1/account/position-mode", "", "",
     R"({"code":"0","data":{"positionMode":"long_short_mode"}})", "Blofin: включён хедж-режим — ",
     "Blofin: hedge mode enabled — "},
    {"Bitunix one-way list", "bitunix_usdt", BitgetMode::Auto, "GET", "/api/v1/futures/account", "marginCoin=USDT", "",
     R"({"code":0,"data":[{"positionMode":"ONE_WAY"}]})", "Bitunix: ключи приняты", "Bitunix: keys accepted"},
    {"Bitunix hedge list", "bitunix_usdt", BitgetMode::Auto, "GET", "/api/v1/futures/account", "marginCoin=USDT", "",
     R"({"code":0,"data":[{"positionMode":"HEDGE"}]})", "Bitunix: включён хедж-режим — ",
     "Bitunix: hedge mode enabled — "},
    {"Bitunix hedge object", "bitunix_usdt", BitgetMode::Auto, "GET", "/api/v1/futures/account", "marginCoin=USDT",
     "", R"({"code":0,"data":{"positionMode":"HEDGE"}})", "Bitunix: включён хедж-режим — ",
     "Bitunix: hedge mode enabled — "},
    {"Binance COIN-M one-way", "binance_coinm", BitgetMode::Auto, "GET", "/dapi/v1/positionSide/dual",
     "timestamp=1700000000123&recvWindow=[0-9]+&signature=[0-9a-f]{64}", "", R"({"dualSidePosition":false})",
     "Binance COIN-M: ключи приняты (ордера и позиции обновляются раз в 3 с; размер — целые контракты: BTC по $100, "
     "остальные по $10)",
     "Binance COIN-M: keys accepted (orders and positions refresh every 3 s; size is in whole contracts: BTC $100, "
     "others $10)"},
    {"Binance COIN-M hedge", "binance_coinm", BitgetMode::Auto, "GET", "/dapi/v1/positionSide/dual",
     "timestamp=1700000000123&recvWindow=[0-9]+&signature=[0-9a-f]{64}", "", R"({"dualSidePosition":true})",
     "Binance COIN-M: включён хедж-режим — ", "Binance COIN-M: hedge mode enabled — "},
    {"HTX", "htx_linear", BitgetMode::Auto, "POST", "/linear-swap-api/v1/swap_cross_account_info",
     "AccessKeyId=key&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp=2023-11-14T22%3A13%3A20&Signature=.+",
     R"(\{"margin_account":"USDT"\})", R"({"status":"ok","data":[]})",
     "HTX: ключи приняты (ордера и позиции обновляются раз в 3 с; нужен кросс-режим и одностороннее направление "
     "позиций)",
     "HTX: keys accepted (orders and positions refresh every 3 s; cross margin and one-way position mode required)"},
    {"Phemex", "phemex_usdt", BitgetMode::Auto, "GET", "/g-accounts/accountPositions", "currency=USDT", "",
     R"({"code":0,"msg":"","data":{}})", "Phemex: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "Phemex: keys accepted (orders and positions refresh every 3 s)"},
    {"Kraken Futures", "kraken_perp", BitgetMode::Auto, "GET", "/derivatives/api/v3/accounts", "", "",
     R"({"result":"success","accounts":{}})", "Kraken Futures: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "Kraken Futures: keys accepted (orders and positions refresh every 3 s)"},
    {"WhiteBIT", "whitebit_usdt", BitgetMode::Auto, "POST", "/api/v4/collateral-account/summary", "",
     R"(\{"nonce":1700000000123,"request":"/api/v4/collateral-account/summary"\})", R"({"margin":"0"})",
     "Whitebit: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "Whitebit: keys accepted (orders and positions refresh every 3 s)"},
    {"XT", "xt_usdt", BitgetMode::Auto, "GET", "/future/user/v1/balance/detail", "coin=usdt", "",
     R"({"returnCode":0,"msgInfo":"success","result":[]})", "XT: ключи приняты (ордера и позиции обновляются раз в 3 с)",
     "XT: keys accepted (orders and positions refresh every 3 s)"},
    {"KuCoin takes the account overview", "kucoin_usdt", BitgetMode::Auto, "GET", "/api/v1/account-overview",
     "currency=USDT", "", R"({"code":"200000","data":{"accountEquity":0}})", "KuCoin: ключи приняты",
     "KuCoin: keys accepted"},
};

std::string secret_for(std::string_view venue) {
  // Kraken Futures keys its HMAC with the base64-decoded secret.
  return venue == "kraken_perp" ? "c2VjcmV0" : "secret";
}

// Runs each row twice, Russian first, with a new session each time. This covers the request on the
// wire and the text made from the answer.
TEST(ConnectVenue, EachProbeOnTheWireAndItsTexts) {
  ConnectHosts hosts;
  // Declared after hosts and so destroyed before it: the runtime is gone by the time the mock and
  // the redirection go. The other tests keep the same order.
  Runtime rt(2);
  for (const ProbeRow& row : kProbeRows) {
    SCOPED_TRACE(row.name);
    // Scripted once for both language runs, so the single reply has to answer two requests.
    hosts.venue.on(row.method, row.path, mock::Reply{.body = row.reply});
    for (bool english : {false, true}) {
      SessionPtr s = stopped_session(row.venue, "key", secret_for(row.venue), "pass", row.mode);
      ASSERT_TRUE(s);
      const std::string text = connect(rt, s, listed(), english);
      std::string want = english ? row.en : row.ru;
      // Completes a hedge warning, for example "Gate: hedge mode enabled — " followed by kHintEn.
      // Rows for accepted keys do not end in the dash and stay unchanged.
      if (want.ends_with("— ")) want += english ? kHintEn : kHintRu;
      EXPECT_EQ(text, want) << (english ? "English" : "Russian");

      const std::vector<mock::Request> sent = hosts.fresh();
      // A fatal check, because the lines below index sent[0]. It also shows that a connect with an
      // injected instrument list sends nothing for that list.
      ASSERT_EQ(sent.size(), 1u) << "one probe, nothing else";
      EXPECT_EQ(sent[0].method, row.method);
      EXPECT_EQ(sent[0].path, row.path);
      EXPECT_TRUE(std::regex_match(sent[0].query, std::regex(row.query))) << sent[0].query;
      EXPECT_TRUE(std::regex_match(sent[0].body, std::regex(row.body))) << sent[0].body;
    }
  }
}

// Checks the words that connect_venue puts around a refusal, in both languages. The reason itself
// is taken from check_venue_reply, so a reader may change its wording without breaking this test.
TEST(ConnectVenue, RejectedKeysGiveTheReadersText) {
  ConnectHosts hosts;
  Runtime rt(2);
  // One body carries several venues' failure fields at once: an error code, success false, status
  // error and a nonzero returnCode. Each reader picks the field it knows, so no refusal has to be
  // written per venue.
  const std::string refused = R"({"code":"40001","msg":"bad key","success":false,"status":"error","returnCode":1})";
  std::set<std::string> done;
  for (const ProbeRow& row : kProbeRows) {
    // Rows that differ in the position mode would repeat the same refusal, so a venue runs once.
    // Bitget's unified account has another path and gets a key of its own, while its Classic and
    // Auto rows fall together under bitget_usdt.
    const std::string key = std::string(row.venue) + (row.mode == BitgetMode::Unified ? "/unified" : "");
    if (!done.insert(key).second) continue;
    SCOPED_TRACE(key);
    hosts.venue.on(row.method, row.path, mock::Reply{.status = 401, .body = refused});
    SessionPtr s = stopped_session(row.venue, "key", secret_for(row.venue), "pass", row.mode);
    const std::string name(venue_short_name(s->venue));
    // Given the same status and body as the mock sends, so the expected reason is what the reader
    // makes of this very reply. error() is taken without a check, which holds as long as the
    // reader refuses the body.
    const std::string reader = check_venue_reply(row.venue, s->family, 401, refused).error();
    EXPECT_EQ(connect(rt, s, listed(), true), name + ": keys rejected: " + reader);
    EXPECT_EQ(connect(rt, s, listed(), false), name + ": ключи не подошли: " + reader);
    // Only moves the mark past this row's requests; their form is not compared here.
    hosts.fresh();
  }
  // Guards the table itself: a venue dropped from kProbeRows, or a new one added, changes this
  // count.
  EXPECT_EQ(done.size(), 16u) << "15 ids, Bitget in both account modes";
}

// Looks past the status text at the fields a successful probe writes into the session, and at
// those it must leave alone.
TEST(ConnectVenue, WhatAConnectLeavesInTheSession) {
  ConnectHosts hosts;
  Runtime rt(2);
  // Gate keeps the account's user id for its private stream.
  hosts.venue.on("GET", "/api/v4/futures/usdt/accounts", mock::Reply{.body = R"({"user":4401,"in_dual_mode":false})"});
  SessionPtr gate = stopped_session("gate_usdt", "key", "secret", "");
  // An earlier value is planted so that the check below proves a replacement, not just the filling
  // of an empty field. The reply has the id as the number 4401 and the session holds it as text.
  gate->login_account_id.set("old");
  connect(rt, gate, listed(), false);
  EXPECT_EQ(gate->login_account_id.get(), "4401");

  // Unified Bitget stores its mode; an unknown one keeps the old.
  hosts.venue.on("GET", "/api/v3/account/settings",
                 std::vector<mock::Reply>{{.body = R"({"code":"00000","data":{"holdMode":"hedge_mode"}})"},
                                          {.body = R"({"code":"00000","data":{"holdMode":"odd_mode"}})"},
                                          {.body = R"({"code":"00000","data":{"holdMode":"one_way_mode"}})"}});
  SessionPtr unified = stopped_session("bitget_usdt", "key", "secret", "pass", BitgetMode::Unified);
  // One session goes through three connects and takes the three scripted replies in order:
  // hedge_mode, odd_mode, one_way_mode.
  connect(rt, unified, listed(), false);
  EXPECT_EQ(unified->position_mode.get(), PositionMode::hedge);
  connect(rt, unified, listed(), false);
  // The second reply, odd_mode, names no known mode. Had it been stored as unknown, this check
  // would fail; the hedge mode of the first connect remains.
  EXPECT_EQ(unified->position_mode.get(), PositionMode::hedge);
  connect(rt, unified, listed(), false);
  // A known mode still replaces the stored one afterwards, so the value kept above was not simply
  // frozen after the first write.
  EXPECT_EQ(unified->position_mode.get(), PositionMode::one_way);
  // Classic accounts only report it.
  hosts.venue.on("GET", "/api/v2/mix/account/account", mock::Reply{.body = R"({"code":"00000","data":{"posMode":"hedge_mode"}})"});
  SessionPtr classic = stopped_session("bitget_usdt", "key", "secret", "pass", BitgetMode::Classic);
  connect(rt, classic, listed(), false);
  // The reply says hedge_mode, the same word the unified account stored, yet the field stays
  // unknown. Code that reads position_mode must not expect a classic connect to have filled it.
  EXPECT_EQ(classic->position_mode.get(), PositionMode::unknown);
}

// A refusal undoes neither the clock offset nor the contract sizes, which are settled
// independently of the keys. The same session connects twice, with accepted and then refused keys.
TEST(ConnectVenue, RejectedKeysKeepTheOffsetAndTheSizes) {
  ConnectHosts hosts;
  Runtime rt(2);
  // Two seconds ahead of the fixed clock: 1700000002123 - 1700000000123 = 2000 ms.
  hosts.venue.on("GET", "/api/v5/public/time", mock::Reply{.body = R"({"code":"0","data":[{"ts":"1700000002123"}]})"});
  hosts.venue.on("GET", "/api/v5/account/config",
                 std::vector<mock::Reply>{{.body = R"({"code":"0","data":[{"posMode":"net_mode"}]})"},
                                          {.status = 401, .body = R"({"code":"50111","msg":"Invalid OK-ACCESS-KEY"})"}});
  // Kept across both connects, because the merge of the two instrument lists shows only in a
  // session that has already loaded one.
  SessionPtr s = stopped_session("okx_swap", "key", "secret", "pass");
  EXPECT_EQ(connect(rt, s, listed({{"BTC-USDT-SWAP", "BTC", "0.1", "0.001", 0.001, 0.01, 100}}), false),
            "OKX: ключи приняты");
  // A second connect with another list: its keys are refused, but what it
  // measured and loaded stays, and the first list's entries too.
  s->time_offset_ms = 0;
  EXPECT_EQ(connect(rt, s, listed({{"ETH-USDT-SWAP", "ETH", "0.01", "1", 1, 0.1, 100}}), true),
            "OKX: keys rejected: 50111: Invalid OK-ACCESS-KEY (HTTP 401 Unauthorized)");
  EXPECT_EQ(s->time_offset_ms.load(), 2000);
  const TextMap<ContractSpec> specs = s->contract_specs.get();
  // One entry from each list: the second load adds to the map instead of replacing it. The size is
  // asserted because at() throws for an absent key.
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs.at("BTC-USDT-SWAP").size_decimals, 1);  // 0.001 BTC is a tenth of a 0.01 BTC contract
  EXPECT_EQ(specs.at("BTC-USDT-SWAP").contract_size, 0.01);
  EXPECT_EQ(specs.at("ETH-USDT-SWAP").size_decimals, 0);  // 10 contracts: "10" strips to "1"
  EXPECT_EQ(specs.at("ETH-USDT-SWAP").contract_size, 0.1);
}

// Fixes which message wins when more than one thing goes wrong: refused keys, then a failed
// instrument list, then the hedge warning or the plain acceptance.
TEST(ConnectVenue, AFailedInstrumentListIsTold) {
  ConnectHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/api/v5/account/config",
                 std::vector<mock::Reply>{{.body = R"({"code":"0","data":[{"posMode":"long_short_mode"}]})"},
                                          {.body = R"({"code":"0","data":[{"posMode":"long_short_mode"}]})"},
                                          {.status = 401, .body = R"({"code":"50113","msg":"Invalid Sign"})"}});
  SessionPtr s = stopped_session("okx_swap", "key", "secret", "pass");
  // The keys pass: the list's failure is what the user hears, in place of
  // the acceptance (hedge warning included), so no order goes out sized by
  // the defaults unnoticed.
  EXPECT_EQ(connect(rt, s, unlisted("expected value at line 1 column 1"), false),
            "OKX: инструменты не загрузились: expected value at line 1 column 1");
  // The second scripted reply is again an accepted hedge account, so this is the same case in
  // English, with another loader text passed through unchanged.
  EXPECT_EQ(connect(rt, s, unlisted("timed out"), true), "OKX: instruments not loaded: timed out");
  // Refused keys come first.
  EXPECT_EQ(connect(rt, s, unlisted("timed out"), true),
            "OKX: keys rejected: 50113: Invalid Sign (HTTP 401 Unauthorized)");
  // None of the three connects had a list to load, so no contract sizes may appear, not even
  // defaults written on failure.
  EXPECT_TRUE(s->contract_specs.get().empty());

  // COIN-M sizes whole contracts: its list never comes from here.
  hosts.venue.on("GET", "/dapi/v1/positionSide/dual", mock::Reply{.body = R"({"dualSidePosition":false})"});
  SessionPtr coinm = stopped_session("binance_coinm", "key", "secret", "");
  // An empty source makes connect_venue use the real loader. For COIN-M that loader would refuse,
  // and the text would turn into a failed instrument list; the acceptance shows it was not asked.
  // Only the start is compared, since the full text is in the probe table.
  EXPECT_TRUE(connect(rt, coinm, {}, true).starts_with("Binance COIN-M: keys accepted (")) << "fetch_instruments "
                                                                                              "refuses COIN-M";

  // The real loader, at the mock: a list that is not JSON.
  hosts.venue.on("GET", "/api/v5/account/config", mock::Reply{.body = R"({"code":"0","data":[{"posMode":"net_mode"}]})"});
  hosts.venue.on("GET", "/api/v5/public/instruments", mock::Reply{.status = 502, .body = "<html>", .content_type = "text/html"});
  // The account reply was scripted afresh as one-way, because the last one was a refusal and would
  // have hidden the loader's failure. The empty source again selects the real loader, which meets
  // the 502 page.
  const std::string text = connect(rt, s, {}, true);
  // The rest of the text is the loader's own description of the failure, so only the prefix is
  // fixed.
  EXPECT_TRUE(text.starts_with("OKX: instruments not loaded: ")) << text;
}

// The rule behind the size decimals: divide the step by the contract size, write the quotient in
// plain notation, and count the digits after the point. For "0.001" and 0.1 the quotient is 0.01,
// which gives 2.
TEST(ConnectVenue, SizeDecimalsOfTheStepInContracts) {
  struct Row {
    // Kept as text, as an instrument list delivers it, so that unreadable and empty steps and
    // exponents can be tried. The sign does not count: "-0.05" gives 2 like 0.05.
    const char* step;
    // The divisor. Zero must not reach the division as it is: it counts as 1e-12, so a step of 1
    // becomes 1e12, which has no decimals.
    double contract_size;
    std::int64_t decimals;
  };
  const Row rows[] = {
      {"0.0010", 1, 3},
      {"10", 1, 0},     // "10" strips to "1"
      {"100", 1, 0},
      {"abc", 1, 0},    // counts as 1
      {"abc", 8, 3},    // 1 / 8 = 0.125: the unread step is 1, not 0
      {"1e-7", 1, 7},   // plain notation, never "1e-07"
      {"0.0000001", 1, 7},
      {"0.01", 0.001, 0},  // 10 contracts
      {"0.001", 0.1, 2},
      {"0.3", 0.1, 16},    // 2.9999999999999996: the float's own digits
      {"1", 0, 0},         // size 0 counts as 1e-12: a whole number
      {"", 1, 0},
      {"-0.05", 1, 2},
      {"nan", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.step << " / " << row.contract_size);
    // Calls the function directly, without a connect. A quotient that is not exact in binary is
    // counted as it stands: 0.3 / 0.1 gives 16, not 0, so callers can get a long count from an
    // ordinary step.
    EXPECT_EQ(contract_size_decimals(row.step, row.contract_size), row.decimals);
  }
}

// The venues whose metadata connecting loads, each step in order; the first
// failure ends the connect with its text and nothing after it is sent.
struct MetaRow {
  // Shown by SCOPED_TRACE when a check fails, since several rows share one venue.
  const char* name;
  const char* venue;
  // What these fields hold differs by venue. Lighter has the account index in key; Grvt has the
  // private key in secret and the account id in pass; Hyperliquid has the wallet address in key.
  // EdgeX and ApexOmni pack several values into pass, parted by bars: "|12|0x…" is account 12 and
  // then the trading key.
  std::string key, secret, pass;
  std::vector<std::pair<std::string, mock::Reply>> script;  // "METHOD /path" -> reply
  std::vector<std::string> sent;                            // "METHOD /path" of every request
  std::string en;
};

// Each row breaks one step, and the list of sent requests shows how far the connect came.
// ApexOmni's seeds and Lighter's account index are checked before anything is sent, while EdgeX
// and Grvt load their metadata before they complain about a key or an account id.
TEST(ConnectVenue, MetadataStepsStopAtTheFirstFailure) {
  ConnectHosts hosts;
  Runtime rt(2);
  // 80 hex digits. The secret gives no complaint of its own: the row with account index 7 gets as
  // far as the market list.
  const std::string lighter_secret(80, '1');
  // The smallest metadata these rows need: a chain, one coin, and one contract whose quoteCoinId
  // 1000 points at that coin. With it the metadata step passes, and the rows using it fail at the
  // step after.
  const std::string edgex_meta =
      R"({"code":"SUCCESS","data":{"global":{"chainId":"1","contractAddress":"0xfe6b"},)"
      R"("coinList":[{"coinId":"1000","resolution":"0xf4240"}],)"
      R"("contractList":[{"contractId":"10000001","contractName":"BTCUSD","quoteCoinId":"1000","resolution":"0x2540be400"}]}})";
  // A gateway's error page instead of JSON. It is shared by the rows where the request itself
  // fails.
  const mock::Reply html{.status = 502, .body = "<html>", .content_type = "text/html"};
  // The parser's message followed by the body. The status 502 is not mentioned, unlike the
  // Hyperliquid row, whose text ends in "(HTTP 500)".
  const std::string not_json = "expected value at line 1 column 1: <html>";
  const MetaRow rows[] = {
      {"CoinW: the lot sizes lack BTC (IN)", "coinw_usdt", "key", "secret", "",
       {{"GET /v1/perpum/instruments", {.body = R"({"code":0,"data":[{"base":"eth","oneLotSize":"0.01"}]})"}}},
       {"GET /v1/perpum/instruments"},
       "CoinW: instruments not loaded: CoinW: BTC not found"},
      {"Lighter: keys that do not read (E)", "lighter_perp", "x", lighter_secret, "0", {}, {},
       "Lighter: Account index must be a number (Lighter → API keys)"},
      {"Lighter: no BTC market (MK)", "lighter_perp", "7", lighter_secret, "2",
       {{"GET /api/v1/orderBookDetails", {.body = R"({"code":200,"order_book_details":[]})"}}},
       {"GET /api/v1/orderBookDetails"},
       "Lighter: markets not loaded: Lighter: market BTC not found"},
      {"EdgeX: metadata that does not read (MD)", "edgex_perp", "key", "c2VjcmV0", "|12|" + kWallet,
       {{"GET /api/v2/public/meta/getMetaData", {.body = R"({"code":"SUCCESS","data":{}})"}}},
       {"GET /api/v2/public/meta/getMetaData"},
       "EdgeX: metadata not loaded: no chainId in the metadata"},
      {"EdgeX: the metadata request fails (MD)", "edgex_perp", "key", "c2VjcmV0", "|12|" + kWallet,
       {{"GET /api/v2/public/meta/getMetaData", html}},
       {"GET /api/v2/public/meta/getMetaData"},
       "EdgeX: metadata not loaded: " + not_json},
      {"EdgeX: no trading key (TK)", "edgex_perp", "key", "c2VjcmV0", "|12|",
       {{"GET /api/v2/public/meta/getMetaData", {.body = edgex_meta}}},
       {"GET /api/v2/public/meta/getMetaData"},
       "EdgeX: trading private key must contain 64 hex characters (0x…)"},
      {"EdgeX: an account id that does not read (E)", "edgex_perp", "key", "c2VjcmV0", "|twelve|" + kWallet,
       {{"GET /api/v2/public/meta/getMetaData", {.body = edgex_meta}}},
       {"GET /api/v2/public/meta/getMetaData"},
       "EdgeX: Account ID must be a number (EdgeX → API)"},
      {"Grvt: the instrument list fails (IL)", "grvt_perp", "key", kWallet, "42",
       {{"POST /full/v1/all_instruments", html}},
       {"POST /full/v1/all_instruments"},
       "Grvt: instrument list not loaded: " + not_json},
      {"Grvt: no API key private key (AK)", "grvt_perp", "key", "not-a-key", "42",
       {{"POST /full/v1/all_instruments", {.body = R"({"result":[]})"}}},
       {"POST /full/v1/all_instruments"},
       "Grvt: API key private key must contain 64 hex characters (0x…)"},
      {"Grvt: an account id that does not read (E)", "grvt_perp", "key", kWallet, "forty-two",
       {{"POST /full/v1/all_instruments", {.body = R"({"result":[]})"}}},
       {"POST /full/v1/all_instruments"},
       "Grvt: Trading account ID must be a number (Grvt → API keys)"},
      {"ApexOmni: seeds that are no hex (OS), nothing sent", "apex_usdt", "key", "secret", "pass|not hex", {}, {},
       "ApexOmni: Omni key seeds must be a hex string from ApexOmni → API"},
      {"ApexOmni: seeds too short (OS)", "apex_usdt", "key", "secret", "pass|0x" + std::string(62, 'a'), {}, {},
       "ApexOmni: Omni key seeds must be a hex string from ApexOmni → API"},
      {"ApexOmni: the configuration fails (R)", "apex_usdt", "key", "secret", "pass|" + std::string(64, 'a'),
       {{"GET /api/v3/symbols", html}},
       {"GET /api/v3/symbols"},
       "ApexOmni: keys rejected: " + not_json},
      {"Hyperliquid: the coin list fails (CL)", "hyperliquid", "0xabc", kWallet, "",
       {{"POST /info", {.status = 500, .body = "busy"}}},
       {"POST /info"},
       "HyperLiquid: coin list not loaded: busy (HTTP 500)"},
      {"Hyperliquid: no wallet key (WK)", "hyperliquid", "0xabc", "", "",
       {{"POST /info", {.body = R"({"universe":[{"name":"BTC","szDecimals":5},{"name":"ETH","szDecimals":"4"}]})"}}},
       {"POST /info"},
       "HyperLiquid: API wallet key must contain 64 hex characters (0x…)"},
  };
  // The mock is shared by the rows, so a row's script must replace what an earlier row left on the
  // same path; the EdgeX rows do this with one path four times. A row without a script relies on
  // sending nothing.
  for (const MetaRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& [target, reply] : row.script) {
      // Splits "GET /api/v3/symbols" at the first blank, index 3, into the method GET and the path
      // from index 4 on.
      const std::size_t blank = target.find(' ');
      hosts.venue.on(target.substr(0, blank), target.substr(blank + 1), reply);
    }
    SessionPtr s = stopped_session(row.venue, row.key, row.secret, row.pass);
    ASSERT_TRUE(s);
    // The instrument list always loads here, so a failure text can only come from the metadata
    // steps or the keys.
    EXPECT_EQ(connect(rt, s, listed(), true), row.en);
    std::vector<std::string> sent;
    for (const mock::Request& r : hosts.fresh()) sent.push_back(r.method + " " + r.path);
    // An exact comparison in order. A request sent after the failing step would show up here as an
    // extra entry.
    EXPECT_EQ(sent, row.sent);
    // Picks the Hyperliquid row that lacks the wallet key. The other one fails on the coin list
    // itself, its text has no "wallet" in it, and it has no assets to inspect.
    if (std::string_view(row.venue) == "hyperliquid" && row.en.find("wallet") != std::string::npos) {
      const TextMap<HlAsset> assets = s->hl_assets.get();
      ASSERT_EQ(assets.size(), 2u) << "the assets load before the key is asked for";
      // The index is the coin's position in the universe array of the reply: BTC stands first and
      // gets 0, ETH second and gets 1.
      EXPECT_EQ(assets.at("BTC").index, 0u);
      EXPECT_EQ(assets.at("ETH").index, 1u);
      // The reply gives ETH's szDecimals as the text "4" and BTC's as the number 5; both forms
      // have to be read.
      EXPECT_EQ(assets.at("ETH").size_decimals, 4u);
    }
    // Picks the one EdgeX row whose metadata loads and whose trading key is empty.
    if (std::string_view(row.venue) == "edgex_perp" && row.en.find("trading private key") != std::string::npos) {
      // Asserted before the next line goes through the pointer, which would otherwise be null if
      // nothing had been stored.
      ASSERT_TRUE(s->edgex_meta.get());
      EXPECT_EQ(s->edgex_meta.get()->contracts.at(0).contract_name, "BTCUSD") << "stored before the key is asked for";
    }
  }
  // The Russian twins of the step texts come from the same table.
  SessionPtr os = stopped_session("apex_usdt", "key", "secret", "pass|zz");
  EXPECT_EQ(connect(rt, os, listed(), false), "ApexOmni: Omni key seeds — hex-строка из ApexOmni → API");
}

// Feeds the reader awkward hashes and decimals in one list. A bad value is replaced within its own
// entry: all six instruments are kept, and the odd ones get 0 or a clamped number.
TEST(ConnectVenue, GrvtInstrumentsAreReadWithTheirHashes) {
  ConnectHosts hosts;
  Runtime rt(2);
  hosts.venue.on("POST", "/full/v1/all_instruments", mock::Reply{.status = 400, .body = R"({"result":[
      {"instrument":"BTC_USDT_Perp","instrument_hash":"0x030501","base_decimals":9},
      {"instrument":"ETH_USDT_Perp","instrument_hash":"0x+ffffffffffffffff","base_decimals":"9.7"},
      {"instrument":"TOO_LONG","instrument_hash":"0x1ffffffffffffffff","base_decimals":1e12},
      {"instrument":"NOT_HEX","instrument_hash":"0x12g4","base_decimals":-1e12},
      {"instrument":"EMPTY","instrument_hash":"0x","base_decimals":"nan"},
      {"instrument":"SIGN","instrument_hash":"+","base_decimals":null}]})"});
  SessionPtr s = stopped_session("grvt_perp", "key", kWallet, "42");
  // The text is not compared: no login or balance reply is scripted here, and the instruments are
  // stored before those steps.
  connect(rt, s, listed(), true);
  // The list comes first; the balance read that proves the keys follows it.
  const std::vector<mock::Request> sent = hosts.fresh();
  ASSERT_FALSE(sent.empty());
  // Only the first request is looked at, because what follows the list belongs to the later steps.
  EXPECT_EQ(sent[0].path, "/full/v1/all_instruments");
  EXPECT_EQ(sent[0].body, R"({"is_active":true})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  const TextMap<GrvtInstrument> got = s->grvt_instruments.get();
  ASSERT_EQ(got.size(), 6u) << "read whatever the status";
  // Hex after the 0x, leading zeros allowed.
  EXPECT_EQ(got.at("BTC_USDT_Perp").hash, 0x030501u);
  EXPECT_EQ(got.at("BTC_USDT_Perp").base_decimals, 9);
  // A plus sign between 0x and the digits is accepted. The 16 digits fill the 64 bits exactly, so
  // this is the largest hash that still reads.
  EXPECT_EQ(got.at("ETH_USDT_Perp").hash, 0xffffffffffffffffu);
  // Given as the text "9.7": text is read as a number, and the fraction is cut off, not rounded to
  // 10.
  EXPECT_EQ(got.at("ETH_USDT_Perp").base_decimals, 9);
  // One digit more than 64 bits can hold. The hash becomes 0 and is neither cut short nor held at
  // the maximum.
  EXPECT_EQ(got.at("TOO_LONG").hash, 0u) << "17 hex digits";
  // 1e12 is beyond a 32-bit integer and is held at its upper limit, unlike the hash, which drops
  // to 0.
  EXPECT_EQ(got.at("TOO_LONG").base_decimals, 2147483647);
  // The g makes the whole hash unreadable; the digits 12 before it are not used on their own.
  EXPECT_EQ(got.at("NOT_HEX").hash, 0u);
  // The lower limit in the same way, for -1e12. The suffix gives the literal a type wide enough
  // for 2147483648 before the minus is applied.
  EXPECT_EQ(got.at("NOT_HEX").base_decimals, -2147483648LL);
  EXPECT_EQ(got.at("EMPTY").hash, 0u);
  // The text "nan" does parse as a floating number but has no integer value, so it counts as 0.
  EXPECT_EQ(got.at("EMPTY").base_decimals, 0);
  // A lone plus sign has no digits and gives 0, just as a bare 0x does.
  EXPECT_EQ(got.at("SIGN").hash, 0u);
}

// The venues whose keys are proved by a read of the account: the margin
// balance, Lighter's open orders. Each row runs once with the read accepted
// and once refused; the refusal is the reader's text inside R (Hyperliquid
// WR), and a step before it that fails sends no read at all.
struct ReadRow {
  const char* venue;
  std::string key, secret, pass;
  // Scripted once per row although the row connects three times, so the rows rely on the mock
  // giving the last reply of a list again when the list is used up.
  std::vector<std::pair<std::string, std::vector<mock::Reply>>> script;  // the steps before the read
  std::string read;      // "METHOD /path" of the read
  // Has to be a body the venue's balance or order reader accepts, not merely valid JSON, as an
  // unreadable one would count as a failed proof.
  std::string accepted;  // a reply of the read that the venue's reader takes
  // The same list holds for the accepted and the refused run, because a refusal changes the answer
  // to the read and nothing before it.
  std::vector<std::string> sent;  // "METHOD /path" of every request, the read last
  std::string en, ru;
};

// Connects each venue three times: accepted in English, accepted in Russian, then refused in
// English. All three must send the same requests in the same order.
TEST(ConnectVenue, AccountReadsProveTheKeys) {
  using placement_test::kEdgexKey;
  using placement_test::kLighterKey;
  ConnectHosts hosts;
  Runtime rt(2);
  // Grvt's login answers through its headers: the session cookie and the account id are there,
  // while the body only reports success.
  const mock::Reply grvt_login{.body = R"({"status":"success"})",
                               .headers = {{"Set-Cookie", "gravity=cookie-1; Path=/; HttpOnly"},
                                           {"X-Grvt-Account-Id", "42"}}};
  // OrangeX wraps its answers in JSON-RPC. The token for the private read comes from
  // result.access_token of this first exchange.
  const mock::Reply orangex_token{
      .body = R"({"jsonrpc":"2.0","id":1,"result":{"access_token":"ox-1","expires_in":3600,"refresh_token":"r"}})"};
  const std::string edgex_meta =
      R"({"code":"SUCCESS","data":{"global":{"chainId":"1","contractAddress":"0xfe6b"},)"
      R"("coinList":[{"coinId":"1000","resolution":"0xf4240"}],)"
      R"("contractList":[{"contractId":"10000001","contractName":"BTCUSD","quoteCoinId":"1000","resolution":"0x2540be400"}]}})";
  // One asset and one contract are enough: this row is about the order of the steps, not about
  // what the configuration holds.
  const std::string apex_symbols =
      R"({"data":{"contractConfig":{"assets":[{"token":"USDT","decimals":6}],)"
      R"("perpetualContract":[{"crossSymbolName":"BTCUSDT","symbol":"BTC-USDT","l2PairId":"50001","tickSize":"0.1"}]}}})";
  const std::string apex_account = R"({"data":{"id":"584232029","contractAccount":{"takerFeeRate":"0.0005"}}})";
  // The coin list that Hyperliquid must get before its balance; one coin suffices to pass that
  // step.
  const std::string hl_meta = R"({"universe":[{"name":"BTC","szDecimals":5}]})";
  // The ending most rows share after the venue's name. CoinW and Hyperliquid spell out texts of
  // their own in the table.
  const std::string polled_en = "keys accepted (orders and positions refresh every 3 s)";
  const std::string polled_ru = "ключи приняты (ордера и позиции обновляются раз в 3 с)";
  const ReadRow rows[] = {
      {"weex_usdt", "key", "secret", "pass", {}, "GET /capi/v3/account/balance",
       R"([{"asset":"USDT","balance":"12.5","availableBalance":"10","frozen":"2.5","unrealizePnl":"0"}])",
       {"GET /capi/v3/account/balance"}, "WEEX: " + polled_en, "WEEX: " + polled_ru},
      {"bitfinex_perp", "key", "secret", "pass", {}, "POST /v2/auth/r/wallets", R"([["margin","USTF0",250,0,null]])",
       {"POST /v2/auth/r/wallets"}, "Bitfinex: " + polled_en, "Bitfinex: " + polled_ru},
      {"orangex_usdt", "key", "secret", "", {{"POST /api/v1/public/auth", {orangex_token}}},
       "POST /api/v1/private/get_assets_info",
       R"({"jsonrpc":"2.0","id":1,"result":{"PERPETUAL":{"available_funds":"5","wallet_balance":"5"}}})",
       {"POST /api/v1/public/auth", "POST /api/v1/private/get_assets_info"}, "OrangeX: " + polled_en,
       "OrangeX: " + polled_ru},
      {"coinw_usdt", "key", "secret", "",
       {{"GET /v1/perpum/instruments", {{.body = R"({"code":0,"data":[{"base":"btc","oneLotSize":"0.001"}]})"}}}},
       "GET /v1/perpum/account/getUserAssets", R"({"code":0,"data":{"availableMargin":"10"},"msg":""})",
       {"GET /v1/perpum/instruments", "GET /v1/perpum/account/getUserAssets"},
       "CoinW: keys accepted (CoinW positions are separate: an opposite order closes the position first)",
       "CoinW: ключи приняты (позиции CoinW раздельные: противоположный ордер сначала закрывает позицию)"},
      {"lighter_perp", "7", std::string(kLighterKey), "3",
       {{"GET /api/v1/orderBookDetails",
         {{.body = R"({"code":200,"order_book_details":[{"symbol":"BTC","market_id":1,"market_type":"perp",)"
                   R"("supported_price_decimals":1,"supported_size_decimals":5}]})"}}}},
       "GET /api/v1/accountActiveOrders", R"({"code":200,"next_cursor":"","orders":[]})",
       {"GET /api/v1/orderBookDetails", "GET /api/v1/accountActiveOrders"}, "Lighter: " + polled_en,
       "Lighter: " + polled_ru},
      {"edgex_perp", "key", "c2VjcmV0", "|12|" + std::string(kEdgexKey),
       {{"GET /api/v2/public/meta/getMetaData", {{.body = edgex_meta}}}}, "GET /api/v2/private/account/getAccountAsset",
       R"({"code":"SUCCESS","data":{"collateralAssetModelList":[{"totalEquity":"3","availableAmount":"1"}]}})",
       {"GET /api/v2/public/meta/getMetaData", "GET /api/v2/private/account/getAccountAsset"}, "EdgeX: " + polled_en,
       "EdgeX: " + polled_ru},
      {"grvt_perp", "key", kWallet, "42",
       {{"POST /full/v1/all_instruments", {{.body = R"({"result":[]})"}}}, {"POST /auth/api_key/login", {grvt_login}}},
       "POST /full/v1/account_summary", R"({"result":{"total_equity":"3","available_balance":"1"}})",
       {"POST /full/v1/all_instruments", "POST /auth/api_key/login", "POST /full/v1/account_summary"},
       "Grvt: " + polled_en, "Grvt: " + polled_ru},
      {"apex_usdt", "key", "secret", "pass|" + std::string(64, 'a'),
       {{"GET /api/v3/symbols", {{.body = apex_symbols}}}, {"GET /api/v3/account", {{.body = apex_account}}}},
       "GET /api/v3/account-balance", R"({"data":{"totalEquityValue":"3","availableBalance":"1"}})",
       {"GET /api/v3/symbols", "GET /api/v3/account", "GET /api/v3/account-balance"}, "ApexOmni: " + polled_en,
       "ApexOmni: " + polled_ru},
      {"hyperliquid", "0xAbC", kWallet, "", {}, "POST /info",
       R"({"marginSummary":{"accountValue":"3","totalMarginUsed":"1"},"withdrawable":"2","assetPositions":[]})", {"POST /info", "POST /info"},
       "HyperLiquid: wallet connected (orders and positions refresh every 3 s)",
       "HyperLiquid: кошелёк подключён (ордера и позиции обновляются раз в 3 с)"},
  };
  // The code stands both at the top level and inside an error object, so a reader that looks in
  // either place finds the refusal.
  const std::string refused_body = R"({"code":401,"msg":"bad key","error":{"code":401,"message":"bad key"}})";
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.venue);
    for (const auto& [target, replies] : row.script) {
      const std::size_t blank = target.find(' ');
      // Installs the steps before the read once; only the read's reply changes between the three
      // connects of the row.
      hosts.venue.on(target.substr(0, blank), target.substr(blank + 1), replies);
    }
    // The read is split the same way as the script's targets, once, because script_read uses both
    // halves on each of its calls.
    const std::size_t blank = row.read.find(' ');
    const std::string method = row.read.substr(0, blank), path = row.read.substr(blank + 1);
    const bool hl = std::string_view(row.venue) == "hyperliquid";
    // Hyperliquid's coin list and balance share one path: the first answer is the list.
    auto script_read = [&](const mock::Reply& read) {
      // The two replies are used up by one connect, the list first and the balance second. They
      // must therefore be installed again before each connect, or the next one would be given the
      // balance where it asks for the coins.
      if (hl) hosts.venue.on(method, path, std::vector<mock::Reply>{{.body = hl_meta}, read});
      else hosts.venue.on(method, path, read);
    };

    for (bool english : {true, false}) {
      script_read(mock::Reply{.body = row.accepted});
      // A new session each time, so no token, cookie or metadata from the run before can spare a
      // request; otherwise the second run's list of sent requests would be shorter.
      SessionPtr s = stopped_session(row.venue, row.key, row.secret, row.pass);
      ASSERT_TRUE(s);
      EXPECT_EQ(connect(rt, s, listed(), english), english ? row.en : row.ru);
      std::vector<std::string> sent;
      for (const mock::Request& r : hosts.fresh()) sent.push_back(r.method + " " + r.path);
      EXPECT_EQ(sent, row.sent);
    }

    // Only the read is refused. The earlier steps keep their good replies, which places the
    // refusal at the read and not at a login.
    script_read(mock::Reply{.status = 401, .body = refused_body});
    SessionPtr s = stopped_session(row.venue, row.key, row.secret, row.pass);
    const std::string name(venue_short_name(s->venue));
    // Hyperliquid's refusal is the raw body with the status after it. For the others the expected
    // reason comes from check_venue_reply, given the same status and body as the mock sends.
    const std::string reader =
        hl ? refused_body + " (HTTP 401)" : check_venue_reply(row.venue, s->family, 401, refused_body).error();
    // Hyperliquid has wording of its own because its read is made for a wallet address; the other
    // venues speak of rejected keys.
    EXPECT_EQ(connect(rt, s, listed(), true), name + (hl ? ": wallet address rejected: " : ": keys rejected: ") + reader);
    std::vector<std::string> sent;
    for (const mock::Request& r : hosts.fresh()) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, row.sent) << "the read comes last, after every step";
  }
}

}  // namespace
