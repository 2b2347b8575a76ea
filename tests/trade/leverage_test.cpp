// Setting leverage against the loopback mock venue: every branch on the
// wire (hand-written requests, and the golden file for the signed bytes),
// XT's two sides, the venues that send nothing, the leverage's own forms
// (Lighter's margin fraction, ApexOmni's rate), the lookups' failures, and
// the risk-limit tier reader.
#include "shell/json.h"
#include "trade/orders/leverage.h"
#include "trade/orders/lighter_tx.h"
#include "trade/placement_support.h"
#include "trade/wallet_vectors.h"
#include "trade/wire_record.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace placement_test;
using wire_record::Expect;
using wire_record::Script;
using wire_record::vector_case;

// Drives set_venue_leverage for one venue after another and compares what came out: the requests
// the loopback venue recorded, or the error text. The venue tests follow one path: script any
// replies, build a session with order_session, call set_leverage, then read
// hosts.venue.requests(). Replies have to be in place before the call, and the request list grows
// through a test, so loops that look at one row's requests remember its size first. Lighter's
// signed form is also read back into a LighterLeverageTx to recompute its digest, and the vector
// test shares that step. The risk-limit test touches no venue.
LighterLeverageTx leverage_tx_of(const json::object& o) {
  LighterLeverageTx tx;
  tx.account_index = o.at("AccountIndex").to_number<std::int64_t>();
  tx.api_key_index = static_cast<std::uint8_t>(o.at("ApiKeyIndex").to_number<std::int64_t>());
  tx.market_index = o.at("MarketIndex").to_number<std::int64_t>();
  tx.initial_margin_fraction = static_cast<std::uint32_t>(o.at("InitialMarginFraction").to_number<std::int64_t>());
  tx.margin_mode = static_cast<std::uint8_t>(o.at("MarginMode").to_number<std::int64_t>());
  tx.expired_at = o.at("ExpiredAt").to_number<std::int64_t>();
  tx.nonce = o.at("Nonce").to_number<std::int64_t>();
  return tx;
}

// Waits for the result, so a test can inspect the recorded requests on its next line. Session and
// symbol come by value and are moved on, which lets rows pass a temporary session and a const
// char* symbol.
Result<> set_leverage(Runtime& rt, SessionPtr s, std::string symbol, std::uint32_t leverage) {
  return block_on(rt, set_venue_leverage(std::move(s), std::move(symbol), leverage));
}

// The form's fixed prefix and the function that turns its tx_info members into the signed digest.
// Working from the members as sent lets the check follow whatever nonce and expiry the request
// carried; a member changed after signing gives another digest.
const wire_record::LighterForm kLeverageForm{
    "tx_type=20&tx_info=", [](const json::object& o) { return lighter_leverage_digest(leverage_tx_of(o)); }};

// The sendTx form's tx_info members, its signature checked.
json::object sent_leverage_tx(const mock::Request& r) {
  json::object tx_info;
  wire_record::verified_lighter_form(r.body, kLeverageForm, tx_info);
  return tx_info;
}

// ---------------------------------------------------------------------------
// Every branch on the wire

struct WireRow {
  const char* venue;
  const char* symbol;
  std::uint32_t leverage;
  // The Lighter row needs two, the nonce before the sendTx that carries it. The xt_usdt row has
  // one reply for two expected requests, LONG and then SHORT, so this list and the next need not
  // be the same length.
  std::vector<Script> replies;
  std::vector<Expect> sent;
  // Time is part of what gets signed, so rows taken from a vector must run at the vector's time.
  // For Lighter, 1700000004000 puts ExpiredAt at 1700000603000, by the 599000 ms checked in
  // LeverageValues.
  std::int64_t clock = kClock;
  // Prepares session state a row depends on: the Bitget mode selects the v3 or the v2 path, and
  // the HyperLiquid and Lighter rows supply the vector's asset or market.
  std::function<void(FuturesSession&)> setup = {};
  // Needed where one venue id has two rows: without it both bitget_usdt rows would claim the same
  // golden key.
  const char* name = nullptr;  // the golden key; the venue id when none
};

std::vector<WireRow> wire_rows() {
  // The Lighter and HyperLiquid bodies carry signatures, so they come from the vector files rather
  // than from a literal. The vectors' inputs are repeated in the matching rows below; changing
  // such a row's leverage, clock or setup breaks the match.
  const std::string lighter_form = wire_record::vector_lighter_form("tx_type=20&tx_info=", "lighter_update_leverage_3x_key1");
  const std::string hl_body = std::string(
      vector_case("hyperliquid.json", "hyperliquid_update_leverage_cross_10").at("expected").at("request_body").as_string());
  // A literal: the scripted replies keep a pointer to the path.
  static constexpr const char* kXtPath = "/future/user/v1/position/adjust-leverage";
  const std::string xt_path = kXtPath;
  return {
      {"okx_swap", "BTC-USDT-SWAP", 10,
       {{"POST", "/api/v5/account/set-leverage",
         R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","lever":"10","mgnMode":"cross","posSide":""}]})"}},
       {{"POST", "/api/v5/account/set-leverage", "", R"({"instId":"BTC-USDT-SWAP","lever":"10","mgnMode":"cross"})"}}},
      {"gate_usdt", "BTC_USDT", 10,
       {{"POST", "/api/v4/futures/usdt/positions/BTC_USDT/leverage",
         R"({"contract":"BTC_USDT","leverage":"0","cross_leverage_limit":"10"})"}},
       {{"POST", "/api/v4/futures/usdt/positions/BTC_USDT/leverage", "leverage=0&cross_leverage_limit=10", ""}}},
      {"apex_usdt", "BTCUSDT", 10, {{"POST", "/api/v3/set-initial-margin-rate", R"({"data":true,"timeCost":1})"}},
       {{"POST", "/api/v3/set-initial-margin-rate", "", "symbol=BTC-USDT&initialMarginRate=0.1"}}},
      {"grvt_perp", "BTC_USDT_Perp", 10, {{"POST", "/full/v1/set_initial_leverage", R"({"result":{"success":true}})"}},
       {{"POST", "/full/v1/set_initial_leverage", "",
         R"({"instrument":"BTC_USDT_Perp","leverage":"10","sub_account_id":"123456789012"})"}}},
      {"weex_usdt", "BTCUSDT", 10,
       {{"POST", "/capi/v3/account/leverage", R"({"msg":"success","requestTime":1700000000000,"code":"200"})"}},
       {{"POST", "/capi/v3/account/leverage", "", R"({"crossLeverage":"10","marginType":"CROSSED","symbol":"BTCUSDT"})"}}},
      {"bingx_swap", "BTC-USDT", 10,
       {{"POST", "/openApi/swap/v2/trade/leverage", R"({"code":0,"msg":"","data":{"leverage":10,"symbol":"BTC-USDT"}})"}},
       {{"POST", "/openApi/swap/v2/trade/leverage", "symbol=BTC-USDT&side=BOTH&leverage=10&", ""}}},
      {"htx_linear", "BTC-USDT", 10,
       {{"POST", "/linear-swap-api/v1/swap_cross_switch_lever_rate",
         R"({"status":"ok","data":{"contract_code":"BTC-USDT","lever_rate":10},"ts":1})"}},
       {{"POST", "/linear-swap-api/v1/swap_cross_switch_lever_rate", "AccessKeyId=",
         R"({"contract_code":"BTC-USDT","lever_rate":10})"}}},
      {"edgex_perp", "BTCUSD", 10,
       {{"POST", "/api/v2/private/account/updateLeverageSetting", R"({"code":"SUCCESS","data":{}})"}},
       {{"POST", "/api/v2/private/account/updateLeverageSetting", "",
         R"({"accountId":"543210987654321","contractId":"10000001","leverage":"10"})"}}},
      {"bitget_usdt", "BTCUSDT", 10,
       {{"POST", "/api/v3/account/set-leverage", R"({"code":"00000","msg":"success","data":"success"})"}},
       {{"POST", "/api/v3/account/set-leverage", "",
         R"({"category":"USDT-FUTURES","leverage":"10","marginMode":"crossed","symbol":"BTCUSDT"})"}},
       kClock, [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Unified); }, "bitget_usdt unified"},
      {"bitget_usdt", "BTCUSDT", 10,
       {{"POST", "/api/v2/mix/account/set-leverage",
         R"({"code":"00000","msg":"success","data":{"symbol":"BTCUSDT","longLeverage":"10","shortLeverage":"10"}})"}},
       {{"POST", "/api/v2/mix/account/set-leverage", "",
         R"({"leverage":"10","marginCoin":"USDT","productType":"USDT-FUTURES","symbol":"BTCUSDT"})"}},
       kClock, [](FuturesSession& s) { set_bitget_mode(s, BitgetMode::Classic); }, "bitget_usdt classic"},
      {"blofin_usdt", "BTC-USDT", 10,
       {{"POST", "/api/v1/account/set-leverage",
         R"({"code":"0","msg":"success","data":{"instId":"BTC-USDT","leverage":"10","marginMode":"cross"}})"}},
       {{"POST", "/api/v1/account/set-leverage", "", R"({"instId":"BTC-USDT","leverage":"10","marginMode":"cross"})"}}},
      {"phemex_usdt", "BTCUSDT", 10, {{"PUT", "/g-positions/leverage", R"({"code":0,"msg":"","data":"OK"})"}},
       {{"PUT", "/g-positions/leverage", "leverageRr=10&symbol=BTCUSDT", ""}}},
      // The vector's key, nonce and asset: the body is the vector's, byte for byte.
      {"hyperliquid", "BTC", 10, {{"POST", "/exchange", R"({"status":"ok","response":{"type":"default"}})"}},
       {{"POST", "/exchange", "", hl_body}}, 1700000000003,
       [](FuturesSession& s) { s.hl_assets.set({{"BTC", HlAsset{5, 5}}}); }},
      {"bitunix_usdt", "BTCUSDT", 10,
       {{"POST", "/api/v1/futures/account/change_leverage", R"({"code":0,"msg":"Success","data":{}})"}},
       {{"POST", "/api/v1/futures/account/change_leverage", "", R"({"leverage":10,"marginCoin":"USDT","symbol":"BTCUSDT"})"}}},
      // The vector's account, key, market, leverage, nonce and clock.
      {"lighter_perp", "BTC", 3,
       {{"GET", "/api/v1/nextNonce", R"({"code":200,"nonce":10})"},
        {"POST", "/api/v1/sendTx", R"({"code":200,"tx_hash":"0abc"})"}},
       {{"GET", "/api/v1/nextNonce", "account_index=12345&api_key_index=3", ""}, {"POST", "/api/v1/sendTx", "", lighter_form}},
       1700000004000, [](FuturesSession& s) { s.lighter_markets.set({{"BTC", LighterMarket{0, 2, 4}}}); }},
      {"orangex_usdt", "BTC-USDT-PERPETUAL", 10,
       {{"POST", "/api/v1/private/adjust_perpetual_leverage", R"({"jsonrpc":"2.0","id":1,"result":"ok"})"}},
       {{"POST", "/api/v1/private/adjust_perpetual_leverage", "",
         R"({"id":1,"jsonrpc":"2.0","method":"/private/adjust_perpetual_leverage","params":{"instrument_name":"BTC-USDT-PERPETUAL","leverage":10,"posId":0}})"}}},
      {"whitebit_usdt", "BTC_PERP", 10, {{"POST", "/api/v4/collateral-account/leverage", R"({"leverage":10})"}},
       {{"POST", "/api/v4/collateral-account/leverage", "",
         R"({"leverage":10,"nonce":1700000000000,"request":"/api/v4/collateral-account/leverage"})"}}},
      {"binance_coinm", "BTCUSD_PERP", 10,
       {{"POST", "/dapi/v1/leverage", R"({"leverage":10,"maxQty":"1000","symbol":"BTCUSD_PERP"})"}},
       {{"POST", "/dapi/v1/leverage", "symbol=BTCUSD_PERP&leverage=10&timestamp=1700000000000&", ""}}},
      {"xt_usdt", "btc_usdt", 10, {{"POST", kXtPath, R"({"returnCode":0,"msgInfo":"success","result":null})"}},
       {{"POST", xt_path, "", "leverage=10&positionSide=LONG&symbol=btc_usdt"},
        {"POST", xt_path, "", "leverage=10&positionSide=SHORT&symbol=btc_usdt"}}},
  };
}

TEST(LeverageWire, EveryBranchAsTheVenueReceivesIt) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  wire_record::Golden golden("leverage_golden.json", "VANTREL_WRITE_LEVERAGE_GOLDEN");
  // A set, because the table has 19 rows for 18 ids: bitget_usdt appears once in unified and once
  // in classic mode.
  std::set<std::string> venues;
  wire_record::run_wire_table(
      hosts, wire_rows(), golden, kLeverageForm, "lighter_update_leverage_3x_key1",
      [&](SessionPtr session, const WireRow& row) {
        Result<> set = set_leverage(rt, session, row.symbol, row.leverage);
        // EXPECT, not ASSERT: a lambda that returns a value cannot contain a fatal assertion, so
        // the failure is reported here and handed to the runner as the bool.
        EXPECT_TRUE(set) << set.error();
        return set.ok();
      },
      venues);
  // Catches a venue dropped from the table. A new venue that sends a request needs its row in
  // wire_rows and this count raised; a second row for a known venue leaves the count alone.
  EXPECT_EQ(venues.size(), 18u) << "every venue id that sends a request";
}

// ---------------------------------------------------------------------------
// XT: the long side, then the short side

TEST(LeverageXt, AFailingLongSideStopsBeforeTheShortSide) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  const std::string kPath = "/future/user/v1/position/adjust-leverage";
  const std::string kOk = R"({"returnCode":0,"msgInfo":"success","result":null})";
  // The expected error text is built from three parts of this answer, error.code, error.msg and
  // the HTTP status; msgInfo does not appear in it.
  const std::string kRefused = R"({"returnCode":1,"msgInfo":"failure","error":{"code":"invalid_leverage","msg":"leverage too high"}})";
  struct Row {
    const char* name;
    std::vector<Script> replies;
    std::vector<std::string> sides;
    const char* error;
  };
  // The first row queues a single reply, since a second request would already be wrong; sides
  // would show it as an extra entry. In the second row the venue has accepted the long side and
  // the call still reports failure, with no further request to set it back.
  const Row rows[] = {
      {"the long side fails", {{"POST", "", kRefused, 400}}, {"LONG"},
       "invalid_leverage: leverage too high (HTTP 400 Bad Request)"},
      {"the short side fails after the long side", {{"POST", "", kOk}, {"POST", "", kRefused, 400}}, {"LONG", "SHORT"},
       "invalid_leverage: leverage too high (HTTP 400 Bad Request)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<mock::Reply> queue;
    for (const Script& s : r.replies) queue.push_back(json_reply(s.body, s.status));
    hosts.venue.on("POST", kPath, std::move(queue));
    // The venue's record is not cleared between rows, so this row's requests start at this index.
    const std::size_t before = hosts.venue.requests().size();
    Result<> set = set_leverage(rt, order_session("xt_usdt", "btc_usdt"), "btc_usdt", 125);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), r.error);
    const std::vector<mock::Request> all = hosts.venue.requests();
    std::vector<std::string> sides;
    for (std::size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i].path, kPath);
      const std::string& b = all[i].body;
      const std::size_t at = b.find("positionSide=");
      // 13 is the length of "positionSide=". In "leverage=125&positionSide=LONG&symbol=btc_usdt"
      // the match is at 13 and the next & at 30, and 30 - 13 - 13 = 4 characters give LONG. With
      // no & after it, npos makes the length huge and substr stops at the end of the body. A body
      // without the field is kept whole, so the failure message shows it.
      sides.push_back(at == std::string::npos ? b : b.substr(at + 13, b.find('&', at) - at - 13));
    }
    EXPECT_EQ(sides, r.sides);
  }
}

// ---------------------------------------------------------------------------
// No request

TEST(LeverageWithoutRequest, OrderCarriedLeverageSucceedsAndWebsiteOnlyLeverageFails) {
  OrderHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* venue;
    const char* symbol;
    const char* russian;  // nullptr: success
    const char* english;
  };
  // Three outcomes are kept apart: success with nothing to send, a refusal that names the website,
  // and a refusal of the symbol itself. The gate_usdt symbol matters because that venue's request
  // puts it in the path, between /positions/ and /leverage, where ../ would lead to another
  // endpoint.
  const Row rows[] = {
      // These send the leverage with every order.
      {"kucoin_usdt", "XBTUSDTM", nullptr, nullptr},
      {"mexc_usdt", "BTC_USDT", nullptr, nullptr},
      {"coinw_usdt", "BTC", nullptr, nullptr},
      {"bitfinex_perp", "tBTCF0:USTF0", nullptr, nullptr},
      // Nothing carries it: a success would leave the account as it was.
      {"cdc_perp", "BTCUSD-PERP", "Crypto.com: плечо задаётся на сайте биржи",
       "Crypto.com: leverage is set on the exchange website"},
      {"kraken_perp", "PF_XBTUSD", "Kraken Futures: плечо задаётся на сайте биржи",
       "Kraken Futures: leverage is set on the exchange website"},
      // A symbol that would add a signed parameter.
      {"bingx_swap", "BTC-USDT&leverage=125", "недопустимое значение «BTC-USDT&leverage=125»",
       "invalid value \"BTC-USDT&leverage=125\""},
      {"gate_usdt", "../../wallet/withdrawals", "недопустимое значение «../../wallet/withdrawals»",
       "invalid value \"../../wallet/withdrawals\""},
  };
  for (bool english : {false, true}) {
    LanguageScope language(english);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.venue) + (english ? " en" : " ru"));
      Result<> set = set_leverage(rt, order_session(r.venue, r.symbol), r.symbol, 20);
      // A null russian text marks the success rows. The continue also keeps their null pointers
      // out of the string comparison below.
      if (!r.russian) {
        EXPECT_TRUE(set) << set.error();
        continue;
      }
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error(), english ? r.english : r.russian);
    }
  }
  // Checked once at the end, over both language passes and all rows, so the refused symbols too
  // have to be caught before anything is sent.
  EXPECT_TRUE(hosts.venue.requests().empty()) << "nothing reached the venue";
}

// ---------------------------------------------------------------------------
// The leverage as each venue writes it

TEST(LeverageValues, MarginFractionRateAndZero) {
  LanguageScope russian(false);
  OrderHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/api/v1/nextNonce", json_reply(R"({"code":200,"nonce":3})"));
  hosts.venue.on("POST", "/api/v1/sendTx", json_reply(R"({"code":200,"tx_hash":"h"})"));
  hosts.venue.on("POST", "/api/v3/set-initial-margin-rate", json_reply(R"({"data":true})"));
  hosts.venue.on("POST", "/api/v5/account/set-leverage", json_reply(R"({"code":"0","msg":"","data":[{"lever":"0"}]})"));
  hosts.venue.on("POST", "/linear-swap-api/v1/swap_cross_switch_lever_rate", json_reply(R"({"status":"ok","data":{}})"));
  struct Row {
    const char* venue;
    const char* symbol;
    std::uint32_t leverage;
    std::string sent;  // Lighter: the InitialMarginFraction; else the body
  };
  // Lighter's fraction is in ten-thousandths and cut, not rounded: 10000 / 7 = 1428.57 becomes
  // 1428. ApexOmni gets 1 / leverage, with 1 / 3 written to six decimals and 1 / 20 as 0.05,
  // without trailing zeros. A leverage of 0 has no reciprocal, so both send it as 1x, while
  // okx_swap writes the 0 through. The htx_linear row is 2^32 - 1, which would show as -1 if it
  // passed through a signed 32-bit type.
  const Row rows[] = {
      {"lighter_perp", "BTC", 7, "1428"},
      {"lighter_perp", "BTC", 3, "3333"},
      {"lighter_perp", "BTC", 1, "10000"},
      {"lighter_perp", "BTC", 0, "10000"},
      {"apex_usdt", "BTCUSDT", 20, "symbol=BTC-USDT&initialMarginRate=0.05"},
      {"apex_usdt", "BTCUSDT", 3, "symbol=BTC-USDT&initialMarginRate=0.333333"},
      {"apex_usdt", "BTCUSDT", 1, "symbol=BTC-USDT&initialMarginRate=1"},
      {"apex_usdt", "BTCUSDT", 0, "symbol=BTC-USDT&initialMarginRate=1"},
      {"okx_swap", "BTC-USDT-SWAP", 0, R"({"instId":"BTC-USDT-SWAP","lever":"0","mgnMode":"cross"})"},
      {"htx_linear", "BTC-USDT", 4294967295u, R"({"contract_code":"BTC-USDT","lever_rate":4294967295})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.venue) + " " + std::to_string(r.leverage));
    Result<> set = set_leverage(rt, order_session(r.venue, r.symbol), r.symbol, r.leverage);
    ASSERT_TRUE(set) << set.error();
    // Read after the call, when the last entry is the one that sets the leverage: Lighter asks for
    // a nonce before its sendTx.
    const std::vector<mock::Request> all = hosts.venue.requests();
    ASSERT_FALSE(all.empty());
    if (std::string_view(r.venue) == "lighter_perp") {
      const json::object tx = sent_leverage_tx(all.back());
      EXPECT_EQ(json_text(tx.at("InitialMarginFraction")), r.sent);
      EXPECT_EQ(tx.at("MarginMode"), 0);
      // 599 s ahead, one second short of ten minutes, in milliseconds like the clock.
      EXPECT_EQ(tx.at("ExpiredAt"), kClock + 599000) << "the local clock, without the offset";
    } else {
      EXPECT_EQ(all.back().body, r.sent);
    }
  }
}

// ---------------------------------------------------------------------------
// Lookups before the request

TEST(LeverageLookups, AFailedLookupSendsNoLeverageRequest) {
  LanguageScope english(true);
  OrderHosts hosts;
  Runtime rt(2);
  // Lighter loads its market list for a symbol it does not know.
  hosts.venue.on("GET", "/api/v1/orderBookDetails",
                 json_reply(R"({"code":200,"order_book_details":[{"symbol":"ETH","market_id":0,"market_type":"perp"}]})"));
  struct Row {
    const char* venue;
    // Differs from symbol in the rows about missing metadata. For grvt_perp the two are equal,
    // because there the account id fails and not the symbol.
    const char* seeded;  // the symbol whose metadata the session holds
    const char* symbol;
    std::function<void(FuturesSession&)> setup;
    const char* error;
    std::vector<std::string> sent;  // "METHOD path"
  };
  // Rows with an empty sent list fail from what the session already holds. Lighter makes one GET,
  // finds ETH alone in the list and stops before asking for a nonce. In the grvt_perp row "main"
  // fails as the trading account id, which has to be numeric.
  const Row rows[] = {
      {"apex_usdt", "BTCUSDT", "ETHUSDT", {}, "ApexOmni: ETHUSDT not found", {}},
      {"hyperliquid", "BTC", "ETH", {}, "HyperLiquid: coin ETH not found", {}},
      {"edgex_perp", "BTCUSD", "ETHUSD", {}, "EdgeX: contract ETHUSD not found", {}},
      {"grvt_perp", "BTC_USDT_Perp", "BTC_USDT_Perp", [](FuturesSession& s) { s.api_pass = "main"; },
       "Trading account ID must be a number (Grvt → API keys)", {}},
      {"lighter_perp", "BTC", "SOL", {}, "Lighter: market SOL not found", {"GET /api/v1/orderBookDetails"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.venue);
    SessionPtr s = order_session(r.venue, r.seeded);
    // Calling an empty std::function throws bad_function_call, so the rows given {} skip this.
    if (r.setup) r.setup(*s);
    const std::size_t before = hosts.venue.requests().size();
    Result<> set = set_leverage(rt, s, r.symbol, 10);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), r.error);
    const std::vector<mock::Request> all = hosts.venue.requests();
    std::vector<std::string> sent;
    for (std::size_t i = before; i < all.size(); ++i) sent.push_back(all[i].method + " " + all[i].path);
    EXPECT_EQ(sent, r.sent);
  }
}

// ---------------------------------------------------------------------------
// Lighter's vector

TEST(LighterLeverageVector, DigestAndTxInfoOfEveryLeverageCase) {
  // The kind is tested first: && stops there for cases of another kind, whose input may have no
  // tx_type for at() to find.
  auto leverage_tx = [](const json::object& c) {
    return wallet_vectors::text(c, "kind") == "transaction" && c.at("input").at("tx_type").to_number<int>() == 20;
  };
  for (const json::object& c : wallet_vectors::cases_of("lighter.json", leverage_tx)) {
    const std::string name = wallet_vectors::text(c, "name");
    SCOPED_TRACE(name);
    const json::object& want = c.at("expected").as_object();
    const LighterLeverageTx tx = leverage_tx_of(json::parse(want.at("tx_info").as_string()).as_object());
    // The leverage cases are taken to be 3x, so 10000 / 3 cut to 3333. A vector with another
    // leverage would need this line changed.
    EXPECT_EQ(tx.initial_margin_fraction, lighter_margin_fraction(3));
    EXPECT_EQ(wire_record::digest_hex(lighter_leverage_digest(tx)), wire_record::vector_digest_hex(c));
    // Takes the vector's signature instead of making one, since a fresh signature varies with the
    // time and could not equal the recorded text. The comparison is on text, so member order
    // counts as well.
    EXPECT_EQ(lighter_leverage_tx_info(tx, wire_record::vector_signature(want)),
              want.at("tx_info_sorted_members").as_string());
  }
}

// ---------------------------------------------------------------------------
// Risk-limit tiers

TEST(RiskLimitTier, OnlyDecimalTextsMakeATier) {
  struct Row {
    const char* name;
    const char* element;
    std::optional<RiskLimitTier> tier;
  };
  // Both members must be JSON strings holding a decimal number, the amount above 0 and the
  // leverage at least 1. The leverage is cut to an integer, 50.9 to 50, and held at 4294967295, so
  // 1e12 does not wrap. 0.5 is refused rather than cut to 0. A further member such as extra is
  // ignored.
  const Row rows[] = {
      {"texts, the leverage cut", R"({"riskLimitAmount":"200000","maxLeverage":"50.9","extra":1})",
       RiskLimitTier{200000, 50}},
      {"a small step", R"({"riskLimitAmount":"0.5","maxLeverage":"1"})", RiskLimitTier{0.5, 1}},
      {"a leverage past 32 bits is held at the top", R"({"riskLimitAmount":"1e6","maxLeverage":"1e12"})",
       RiskLimitTier{1e6, 4294967295u}},
      {"the amount as a JSON number", R"({"riskLimitAmount":200000,"maxLeverage":"50"})", std::nullopt},
      {"the leverage as a JSON number", R"({"riskLimitAmount":"200000","maxLeverage":50})", std::nullopt},
      {"a leverage below 1", R"({"riskLimitAmount":"200000","maxLeverage":"0.5"})", std::nullopt},
      {"a negative leverage", R"({"riskLimitAmount":"200000","maxLeverage":"-5"})", std::nullopt},
      {"an amount of 0", R"({"riskLimitAmount":"0","maxLeverage":"50"})", std::nullopt},
      {"a negative amount", R"({"riskLimitAmount":"-1","maxLeverage":"50"})", std::nullopt},
      {"an amount that is no number", R"({"riskLimitAmount":"200k","maxLeverage":"50"})", std::nullopt},
      {"a leverage that is no number", R"({"riskLimitAmount":"200000","maxLeverage":"nan"})", std::nullopt},
      {"a missing member", R"({"riskLimitAmount":"200000"})", std::nullopt},
      {"no object", R"(["200000","50"])", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::optional<RiskLimitTier> got = read_risk_limit_tier(json::parse(r.element));
    // Fatal, because the lines below dereference r.tier whenever got has a value; equality here
    // means that both hold one or neither does.
    ASSERT_EQ(got.has_value(), r.tier.has_value());
    if (!got) continue;
    EXPECT_EQ(got->notional, r.tier->notional);
    EXPECT_EQ(got->max_leverage, r.tier->max_leverage);
  }
}

}  // namespace
