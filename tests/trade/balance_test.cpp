// The margin balance read: every venue id's request at the loopback mock and
// the summary of its canned reply, with every figure sent once as a JSON
// number and once as a text; COIN-M's two requests; the readers' edge
// figures; replies of the wrong shape; credentials that send nothing; and
// every one-node damage of each reply.
#include "trade/reads/balance.h"

#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/lang.h"
#include "trade/open_order_cases.h"
#include "trade/placement_support.h"
#include "trade/session/reply.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using placement_test::LanguageScope;
using placement_test::OrderHosts;

std::string describe(const MarginSummary& s) { return fmt::format("({}, {}, {})", s.total, s.available, s.used_margin); }

// The credentials and caches of the open-order fixture of the same id (the
// Lighter read token among them), Bitget in the account mode asked for.
SessionPtr balance_session(std::string_view id, BitgetMode mode = BitgetMode::Auto) {
  for (const open_order_cases::Fixture& f : open_order_cases::fixtures()) {
    if (f.id != id) continue;
    SessionPtr s = open_order_cases::fixture_session(f);
    if (s) set_bitget_mode(*s, mode);
    return s;
  }
  ADD_FAILURE() << "no fixture for " << id;
  return nullptr;
}

void script_logins(mock::MockVenue& venue) {
  venue.on("POST", "/auth/api_key/login",
           mock::Reply{.body = R"({"status":"success"})",
                       .headers = {{"Set-Cookie", std::string(open_order_cases::kGrvtCookie) + "; Path=/"},
                                   {"X-Grvt-Account-Id", "42"}}});
  venue.on("POST", "/api/v1/public/auth",
           mock::Reply{.body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"access_token":"{}",)"
                                           R"("expires_in":3600,"refresh_token":"r","scope":"trade"}}}})",
                                           open_order_cases::kOrangexToken)});
}

// The same reply with every number below the envelope written as a text:
// the venues send both, and the reader must not tell them apart.
json::value textify(const json::value& v, bool top = true) {
  if (v.is_number()) return json::value(json::serialize(v));
  if (const json::array* a = v.if_array()) {
    json::array out;
    for (const json::value& e : *a) out.push_back(textify(e, false));
    return out;
  }
  if (const json::object* o = v.if_object()) {
    json::object out;
    for (const auto& [key, member] : *o) {
      // The envelope's codes stay numbers: the reply check reads them so.
      const bool envelope = top && (key == "code" || key == "returnCode" || key == "id");
      out[key] = envelope ? member : textify(member, false);
    }
    return out;
  }
  return v;
}

struct Wire {
  const char* method;
  const char* path;   // at the mock, the base's own prefix included
  const char* query;  // a regular expression
  const char* body;   // a regular expression
};

struct BalanceCase {
  const char* name;
  const char* id;
  BitgetMode mode;
  const char* reply;
  MarginSummary want;
  std::vector<Wire> wire;  // the balance requests, in order (logins left out)
  const char* second_reply = nullptr;  // COIN-M's premium index
};

const char* const kSigned = "(.+&)?(timestamp|signature|Signature)=.+";

const std::vector<BalanceCase>& cases() {
  static const std::vector<BalanceCase> all = {
      {"Bitget unified: the USDT asset", "bitget_usdt", BitgetMode::Unified,
       R"({"code":"00000","msg":"success","data":{"accountEquity":"1","assets":[)"
       R"({"coin":"BTC","balance":1,"available":1,"locked":0},)"
       R"({"coin":"USDT","balance":120.5,"available":100,"locked":20.5}]}})",
       {120.5, 100, 20.5}, {{"GET", "/api/v3/account/assets", "", ""}}},
      {"Bitget classic: the USDT margin coin", "bitget_usdt", BitgetMode::Classic,
       R"({"code":"00000","data":[{"marginCoin":"USDC","accountEquity":5,"crossedMaxAvailable":5},)"
       R"({"marginCoin":"USDT","accountEquity":150,"crossedMaxAvailable":120,"locked":0}]})",
       {150, 120, 30}, {{"GET", "/api/v2/mix/account/accounts", "productType=USDT-FUTURES", ""}}},
      {"OKX: USDT in the first account's details", "okx_swap", BitgetMode::Auto,
       R"({"code":"0","msg":"","data":[{"totalEq":"1","details":[{"ccy":"BTC","eq":1,"availBal":1},)"
       R"({"ccy":"USDT","eq":200,"availBal":150}]}]})",
       {200, 150, 50}, {{"GET", "/api/v5/account/balance", "ccy=USDT", ""}}},
      {"Gate: total plus unrealised, both margins", "gate_usdt", BitgetMode::Auto,
       R"({"user":4401,"total":100,"unrealised_pnl":-5,"available":80,"position_margin":10,"order_margin":2,)"
       R"("currency":"USDT","in_dual_mode":false})",
       {95, 80, 12}, {{"GET", "/api/v4/futures/usdt/accounts", "", ""}}},
      {"BingX: the balance object", "bingx_swap", BitgetMode::Auto,
       R"({"code":0,"msg":"","data":{"balance":{"asset":"USDT","equity":300,"availableMargin":250,"usedMargin":40}}})",
       {300, 250, 40}, {{"GET", "/openApi/swap/v2/user/balance", kSigned, ""}}},
      {"BloFin: the USDT detail", "blofin_usdt", BitgetMode::Auto,
       R"({"code":"0","data":{"totalEquity":"1","details":[{"currency":"USDT","equity":80,"available":60}]}})",
       {80, 60, 20}, {{"GET", "/api/v1/account/balance", "", ""}}},
      {"Bitunix: a list of one account", "bitunix_usdt", BitgetMode::Auto,
       R"({"code":0,"data":[{"marginCoin":"USDT","available":50,"frozen":5,"margin":10,"crossUnrealizedPNL":-2}]})",
       {63, 50, 15}, {{"GET", "/api/v1/futures/account", "marginCoin=USDT", ""}}},
      {"Phemex: what is not used is available", "phemex_usdt", BitgetMode::Auto,
       R"({"code":0,"msg":"","data":{"account":{"currency":"USDT","accountBalanceRv":100,"totalUsedBalanceRv":30},)"
       R"("positions":[]}})",
       {100, 70, 30}, {{"GET", "/g-accounts/accountPositions", "currency=USDT", ""}}},
      {"XT: the coin in lower case", "xt_usdt", BitgetMode::Auto,
       R"({"returnCode":0,"msgInfo":"success","result":{"coin":"usdt","walletBalance":90,"availableBalance":70}})",
       {90, 70, 20}, {{"GET", "/future/user/v1/balance/detail", "coin=usdt", ""}}},
      {"HTX: the first cross account", "htx_linear", BitgetMode::Auto,
       R"({"status":"ok","data":[{"margin_account":"USDT","margin_balance":500,"withdraw_available":400,)"
       R"("margin_position":60,"margin_frozen":15}],"ts":1700000000000})",
       {500, 400, 75}, {{"POST", "/linear-swap-api/v1/swap_cross_account_info", kSigned, R"(\{"margin_account":"USDT"\})"}}},
      {"WhiteBIT: the collateral summary", "whitebit_usdt", BitgetMode::Auto,
       R"({"equity":1000,"freeMargin":900,"margin":100})", {1000, 900, 100},
       {{"POST", "/api/v4/collateral-account/summary", "",
         R"(\{"nonce":1700000000123,"request":"/api/v4/collateral-account/summary"\})"}}},
      {"Kraken Futures: the flex account", "kraken_perp", BitgetMode::Auto,
       R"({"result":"success","accounts":{"cash":{"balances":{}},)"
       R"("flex":{"portfolioValue":700,"availableMargin":600,"initialMargin":90}}})",
       {700, 600, 90}, {{"GET", "/derivatives/api/v3/accounts", "", ""}}},
      {"MEXC: the USDT asset", "mexc_usdt", BitgetMode::Auto,
       R"({"success":true,"code":0,"data":{"currency":"USDT","equity":400,"availableBalance":300,)"
       R"("positionMargin":70,"frozenBalance":5}})",
       {400, 300, 75}, {{"GET", "/api/v1/private/account/asset/USDT", "", ""}}},
      {"Binance COIN-M: coins at the mark prices", "binance_coinm", BitgetMode::Auto,
       R"({"canTrade":true,"assets":[{"asset":"BTC","marginBalance":0.01,"availableBalance":0.0078125},)"
       R"({"asset":"ETH","marginBalance":0.5,"availableBalance":0.5},)"
       R"({"asset":"XRP","marginBalance":100,"availableBalance":100}]})",
       {2100, 1968.75, 131.25},
       {{"GET", "/dapi/v1/account", kSigned, ""}, {"GET", "/dapi/v1/premiumIndex", "", ""}},
       // A delivery contract of BTC comes first: only the perpetual prices.
       R"([{"symbol":"BTCUSD_240628","pair":"BTCUSD","markPrice":1},)"
       R"({"symbol":"BTCUSD_PERP","pair":"BTCUSD","markPrice":60000},)"
       R"({"symbol":"ETHUSD_PERP","pair":"ETHUSD","markPrice":3000},{"symbol":"BTCUSD_PERP","markPrice":7}])"},
      {"Bitfinex: the margin wallet of USTF0, no available figure", "bitfinex_perp", BitgetMode::Auto,
       R"([["exchange","USTF0",10,0,10],["margin","UST",5,0,5],["margin","USTF0",250,0,null,"Settlement",null]])",
       {250, 250, 0}, {{"POST", "/v2/auth/r/wallets", "", R"(\{\})"}}},
      {"CoinW: the user assets", "coinw_usdt", BitgetMode::Auto,
       R"({"code":0,"data":{"availableMargin":100,"alMargin":20,"alFreeze":5,"crossUnPnl":-3},"msg":""})",
       {122, 100, 25}, {{"GET", "/v1/perpum/account/getUserAssets", "", ""}}},
      {"Lighter: collateral above the asset value", "lighter_perp", BitgetMode::Auto,
       R"({"code":200,"total":1,"accounts":[{"index":7,"l1_address":"0x1","collateral":100,)"
       R"("total_asset_value":90,"available_balance":80}]})",
       {100, 80, 20}, {{"GET", "/api/v1/account", "by=index&value=7", ""}}},
      {"ApexOmni: the account balance", "apex_usdt", BitgetMode::Auto,
       R"({"data":{"totalEquityValue":60,"availableBalance":45,"initialMargin":1},"timeCost":12})", {60, 45, 15},
       {{"GET", "/api/v3/account-balance", "", ""}}},
      {"edgeX: the first collateral asset", "edgex_perp", BitgetMode::Auto,
       R"({"code":"SUCCESS","data":{"collateralAssetModelList":[{"coinId":"1000","totalEquity":70,)"
       R"("availableAmount":65}]},"msg":null})",
       {70, 65, 5}, {{"GET", "/api/v2/private/account/getAccountAsset", "accountId=7", ""}}},
      {"GRVT: the account summary", "grvt_perp", BitgetMode::Auto,
       R"({"result":{"sub_account_id":"42","total_equity":55,"available_balance":40,"initial_margin":12}})",
       {55, 40, 12}, {{"POST", "/full/v1/account_summary", "", R"(\{"sub_account_id":"42"\})"}}},
      {"WEEX: the USDT asset", "weex_usdt", BitgetMode::Auto,
       R"([{"asset":"BTC","balance":1},{"asset":"USDT","balance":100,"unrealizePnl":-4,"availableBalance":80,)"
       R"("frozen":6}])",
       {96, 80, 6}, {{"GET", "/capi/v3/account/balance", "", ""}}},
      {"OrangeX: wallet plus profit above the margin balance", "orangex_usdt", BitgetMode::Auto,
       R"({"jsonrpc":"2.0","id":1,"result":{"PERPETUAL":{"total_margin_balance":0,"wallet_balance":100,)"
       R"("total_upl":-3,"available_funds":90}},"usIn":1,"usOut":2})",
       {97, 90, 7},
       {{"POST", "/api/v1/private/get_assets_info", "",
         R"(\{"id":1,"jsonrpc":"2.0","method":"/private/get_assets_info","params":\{"asset_type":\["PERPETUAL"\]\}\})"}}},
      {"Hyperliquid: withdrawable beside the summary", "hyperliquid", BitgetMode::Auto,
       R"({"marginSummary":{"accountValue":1200,"totalMarginUsed":150,"totalNtlPos":1,"withdrawable":7},)"
       R"("crossMarginSummary":{"accountValue":1},"withdrawable":1000,"assetPositions":[],"time":1700000000000})",
       {1200, 1000, 150},
       {{"POST", "/info", "", R"(\{"type":"clearinghouseState","user":"0xabcdef0123456789abcdef0123456789abcdef01"\})"}}},
      {"Crypto.com: the first balance row", "cdc_perp", BitgetMode::Auto,
       R"({"id":1,"method":"private/user-balance","code":0,"result":{"data":[{"total_margin_balance":33,)"
       R"("total_available_balance":30,"total_initial_margin":3,"instrument_name":"USD"}]}})",
       {33, 30, 3},
       {{"POST", "/exchange/v1/private/user-balance", "",
         R"(\{"api_key":"ok-key-1","id":1,"method":"private/user-balance","nonce":1700000000123,"params":\{\},"sig":"[0-9a-f]{64}"\})"}}},
      {"KuCoin through the default branch", "kucoin_usdt", BitgetMode::Auto,
       R"({"code":"200000","data":{"accountEquity":105.5,"availableBalance":100,"currency":"USDT"}})",
       {105.5, 100, 5.5}, {{"GET", "/api/v1/account-overview", "currency=USDT", ""}}},
  };
  return all;
}

bool same(const MarginSummary& a, const MarginSummary& b) {
  auto eq = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y)); };
  return eq(a.total, b.total) && eq(a.available, b.available) && eq(a.used_margin, b.used_margin);
}

// The requests of the read, without the logins the signing layer sends first.
std::vector<mock::Request> balance_requests(const std::vector<mock::Request>& all, std::size_t from) {
  std::vector<mock::Request> out;
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].path == "/auth/api_key/login" || all[i].path == "/api/v1/public/auth") continue;
    out.push_back(all[i]);
  }
  return out;
}

TEST(Balances, EachVenueIdReadsItsCannedReply) {
  OrderHosts hosts;
  script_logins(hosts.venue);
  Runtime rt(2);
  std::set<std::string> rows;
  for (const BalanceCase& c : cases()) {
    rows.insert(std::string(c.id) + (c.mode == BitgetMode::Classic ? "/classic" : ""));
    for (bool as_text : {false, true}) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, as_text ? "figures as texts" : "figures as numbers"));
      SessionPtr s = balance_session(c.id, c.mode);
      ASSERT_TRUE(s);
      auto body = [&](const char* reply) {
        return as_text ? json::serialize(textify(json::parse(reply))) : std::string(reply);
      };
      hosts.venue.on(c.wire[0].method, c.wire[0].path, mock::Reply{.body = body(c.reply)});
      if (c.second_reply) hosts.venue.on("GET", c.wire[1].path, mock::Reply{.body = body(c.second_reply)});
      const std::size_t before = hosts.venue.requests().size();
      Result<MarginSummary> got = block_on(rt, fetch_venue_balance(s));
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_TRUE(same(*got, c.want)) << describe(*got) << " want " << describe(c.want);
      const std::vector<mock::Request> sent = balance_requests(hosts.venue.requests(), before);
      ASSERT_EQ(sent.size(), c.wire.size());
      for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].method, c.wire[i].method);
        EXPECT_EQ(sent[i].path, c.wire[i].path);
        EXPECT_TRUE(std::regex_match(sent[i].query, std::regex(c.wire[i].query))) << sent[i].query;
        EXPECT_TRUE(std::regex_match(sent[i].body, std::regex(c.wire[i].body))) << sent[i].body;
      }
      // Lighter lists accounts publicly: its read token stays home.
      if (s->venue == Venue::lighter_perp) {
        EXPECT_FALSE(sent[0].has_header("authorization"));
      }
    }
  }
  EXPECT_EQ(rows.size(), 25u) << "23 named ids, Bitget in both modes, KuCoin by the default branch";
}

// The texts of refused reads, and the reply dump beside them, never carry a
// credential: the api-secret, the passphrase, the Lighter read token, the
// GRVT cookie or the OrangeX token.
TEST(Balances, AFailedRequestGivesItsTextUnchanged) {
  OrderHosts hosts;
  script_logins(hosts.venue);
  Runtime rt(2);
  loopback::ScopedEnv dump("REVIDE_DEBUG", "1");
  testing::internal::CaptureStderr();
  std::vector<std::string> texts;
  const std::string refused =
      R"({"code":"40001","msg":"bad key","success":false,"status":"error","returnCode":1,)"
      R"("error":{"code":10001,"message":"bad key"}})";
  for (const BalanceCase& c : cases()) {
    SCOPED_TRACE(c.name);
    SessionPtr s = balance_session(c.id, c.mode);
    ASSERT_TRUE(s);
    hosts.venue.on(c.wire[0].method, c.wire[0].path, mock::Reply{.status = 401, .body = refused});
    const std::size_t before = hosts.venue.requests().size();
    Result<MarginSummary> got = block_on(rt, fetch_venue_balance(s));
    ASSERT_FALSE(got.ok());
    texts.push_back(got.error());
    if (s->venue == Venue::hyperliquid) {
      EXPECT_EQ(got.error(), refused + " (HTTP 401)");
    } else {
      EXPECT_EQ(got.error(), check_venue_reply(c.id, s->family, 401, refused).error());
    }
    // COIN-M asks for no mark prices after a refused account.
    EXPECT_EQ(balance_requests(hosts.venue.requests(), before).size(), 1u);
  }
  texts.push_back(testing::internal::GetCapturedStderr());
  EXPECT_NE(texts.back().find("[kucoin_usdt] HTTP 401"), std::string::npos) << "the dump was on";
  using namespace open_order_cases;
  for (const std::string& text : texts) {
    for (const char* secret : {kSecret, kPass, kWallet + 2, kLighterSecret, kLighterToken, kGrvtCookie,
                               kOrangexToken, kOrangexSecret})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  }
}

TEST(Balances, CoinmReadsTheAccountThenThePremiumIndex) {
  OrderHosts hosts;
  Runtime rt(2);
  const std::string account = R"({"assets":[{"asset":"BTC","marginBalance":"0.01","availableBalance":"0.01"}]})";
  struct Case {
    const char* name;
    mock::Reply premium;
    const char* error;  // null: success with this total
    double total;
  };
  const Case rows[] = {
      {"no entry for the asset adds 0", {.body = R"([{"symbol":"ETHUSD_PERP","markPrice":"3000"}])"}, nullptr, 0},
      {"an unreadable mark price is no balance", {.body = R"([{"symbol":"BTCUSD_PERP","markPrice":"nan"}])"},
       "Binance COIN-M: invalid balance response", 0},
      // The index used to fall back to prices of 0 and report an empty
      // account as a success.
      {"a failed index ends the read", {.status = 503, .body = "<html>busy</html>", .content_type = "text/html"},
       "expected value at line 1 column 1", 0},
      {"an empty index is no price list", {.body = "[]"}, "Binance COIN-M: invalid balance response", 0},
      {"an object is no price list", {.body = R"({"symbol":"BTCUSD_PERP","markPrice":"60000"})"},
       "Binance COIN-M: invalid balance response", 0},
  };
  LanguageScope english(true);
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    hosts.venue.on("GET", "/dapi/v1/account", mock::Reply{.body = account});
    hosts.venue.on("GET", "/dapi/v1/premiumIndex", c.premium);
    const std::size_t before = hosts.venue.requests().size();
    Result<MarginSummary> got = block_on(rt, fetch_venue_balance(balance_session("binance_coinm")));
    const std::vector<mock::Request> all = hosts.venue.requests();
    ASSERT_EQ(all.size() - before, 2u);
    EXPECT_EQ(all[before].path, "/dapi/v1/account");
    EXPECT_EQ(all[before + 1].path, "/dapi/v1/premiumIndex");
    EXPECT_EQ(all[before + 1].query, "") << "the index is public and unsigned";
    EXPECT_FALSE(all[before + 1].has_header("X-MBX-APIKEY"));
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, (MarginSummary{c.total, c.total, 0}));
    }
  }
}

// The readers over payloads: the figures the venues' odd cases give.
TEST(Balances, EdgeFiguresOfTheReaders) {
  struct Case {
    const char* name;
    Venue venue;
    const char* payload;
    MarginSummary want;
  };
  const Case rows[] = {
      {"KuCoin: available above equity is no negative margin", Venue::kucoin_usdt,
       R"({"accountEquity":100,"availableBalance":105.5})", {100, 105.5, 0}},
      {"Phemex: used above the balance leaves nothing available", Venue::phemex_usdt,
       R"({"account":{"accountBalanceRv":"100","totalUsedBalanceRv":"130"}})", {100, 0, 130}},
      {"OKX without a USDT detail", Venue::okx_swap, R"([{"details":[{"ccy":"USDC","eq":"5"}]}])", {0, 0, 0}},
      {"OKX: lower-case usdt is not USDT", Venue::okx_swap, R"([{"details":[{"ccy":"usdt","eq":"5"}]}])", {0, 0, 0}},
      {"OKX: an empty account list", Venue::okx_swap, "[]", {0, 0, 0}},
      {"BloFin without a USDT detail", Venue::blofin_usdt, R"({"details":[{"currency":"BTC","equity":1}]})", {0, 0, 0}},
      {"WEEX: a coin written as a number is no match", Venue::weex_usdt, R"([{"asset":5,"balance":"5"}])", {0, 0, 0}},
      {"Bitfinex: element 4 given", Venue::bitfinex_perp, R"([["margin","USTF0",250,0,200]])", {250, 200, 50}},
      {"Bitfinex: a short row reads its missing elements as null", Venue::bitfinex_perp, R"([["margin","USTF0",250]])",
       {250, 250, 0}},
      {"Bitfinex: other wallets and currencies are passed over", Venue::bitfinex_perp,
       R"([{"type":"margin"},["exchange","USTF0",1,0,1],["margin","USD",2,0,2],["margin","USTF0",7,0,3]])", {7, 3, 4}},
      {"Bitunix: the account object itself", Venue::bitunix_usdt, R"({"available":50,"frozen":5,"margin":10})",
       {65, 50, 15}},
      {"Bitunix: an empty list", Venue::bitunix_usdt, "[]", {0, 0, 0}},
      {"Lighter: the asset value above the collateral", Venue::lighter_perp,
       R"({"accounts":[{"total_asset_value":"110","collateral":"100","available_balance":"100"}]})", {110, 100, 10}},
      {"Lighter: a negative asset value below no collateral", Venue::lighter_perp,
       R"({"accounts":[{"total_asset_value":"-5"}]})", {0, 0, 0}},
      {"OrangeX: the margin balance above wallet plus profit", Venue::orangex_usdt,
       R"({"PERPETUAL":{"total_margin_balance":"120","wallet_balance":"100","total_upl":"-3"}})", {120, 0, 120}},
      {"Gate: blanks are figures not held", Venue::gate_usdt, R"({"total":" 10 ","available":"","order_margin":"2"})",
       {10, 0, 2}},
      {"Gate: a negative used margin is none", Venue::gate_usdt,
       R"({"total":"10","available":"10","position_margin":"-5"})", {10, 10, 0}},
      {"Hyperliquid: an empty summary", Venue::hyperliquid, R"({"marginSummary":{},"assetPositions":[],"withdrawable":"3"})",
       {0, 3, 0}},
      {"Crypto.com: no balance rows", Venue::cdc_perp, R"({"data":[]})", {0, 0, 0}},
      {"a null payload holds no balance", Venue::mexc_usdt, "null", {0, 0, 0}},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.name);
    Result<MarginSummary> got = read_venue_balance(c.venue, false, json::parse(c.payload), 7);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.want) << describe(*got);
  }
  // Both Bitget modes find nothing without a USDT row.
  EXPECT_EQ(*read_venue_balance(Venue::bitget_usdt, true, json::parse(R"({"assets":[{"coin":"USDC"}]})")),
            MarginSummary{});
  EXPECT_EQ(*read_venue_balance(Venue::bitget_usdt, false, json::parse(R"([{"marginCoin":"usdt"}])")),
            MarginSummary{});
}

TEST(Balances, ALighterReplyWithoutTheAccountIsNamed) {
  for (const char* payload : {R"({"accounts":[]})", R"({"code":200})", R"({"accounts":[null]})"}) {
    SCOPED_TRACE(payload);
    for (bool english : {false, true}) {
      LanguageScope language(english);
      Result<MarginSummary> got = read_venue_balance(Venue::lighter_perp, false, json::parse(payload), 7);
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), english ? "Lighter: account 7 not found" : "Lighter: аккаунт 7 не найден");
    }
  }
}

// A reply whose rows sit in a value of the wrong kind (an error object sent
// with status 200, a text) used to read as an empty account: scripts then saw
// no money. It is now no balance at all.
TEST(Balances, ARowListOfTheWrongKindIsNoBalance) {
  struct Case {
    Venue venue;
    bool unified;
    const char* payload;
  };
  const Case rows[] = {
      {Venue::bitget_usdt, true, R"({"assets":{"coin":"USDT"}})"},
      {Venue::bitget_usdt, false, R"({"marginCoin":"USDT","accountEquity":"5"})"},
      {Venue::okx_swap, false, R"({"details":[]})"},
      {Venue::okx_swap, false, R"([{"details":"USDT"}])"},
      {Venue::gate_usdt, false, R"([{"total":"5"}])"},
      {Venue::bingx_swap, false, R"({"balance":[{"equity":"5"}]})"},
      {Venue::phemex_usdt, false, R"("maintenance")"},
      {Venue::htx_linear, false, R"({"margin_balance":"5"})"},
      {Venue::kraken_perp, false, R"({"accounts":{"flex":[]}})"},
      {Venue::binance_coinm, false, "5"},
      {Venue::bitfinex_perp, false, R"({"margin":"USTF0"})"},
      {Venue::lighter_perp, false, R"({"accounts":{"index":7}})"},
      {Venue::weex_usdt, false, R"({"asset":"USDT","balance":"5"})"},
      {Venue::orangex_usdt, false, R"({"PERPETUAL":"5"})"},
      {Venue::hyperliquid, false, R"([{"marginSummary":{}}])"},
      // Hyperliquid always sends both: a reply without them is no empty account.
      {Venue::hyperliquid, false, R"({"withdrawable":"3"})"},
      {Venue::hyperliquid, false, R"({"marginSummary":{"accountValue":"5"}})"},
      {Venue::hyperliquid, false, R"({"status":"err","response":"User does not exist"})"},
      {Venue::cdc_perp, false, R"({"data":{"total_margin_balance":"5"}})"},
      {Venue::kucoin_usdt, false, "true"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.payload);
    const std::string name(venue_short_name(c.venue));
    for (bool english : {false, true}) {
      LanguageScope language(english);
      const json::value payload = json::parse(c.payload);
      Result<MarginSummary> got = c.venue == Venue::binance_coinm
                                      ? read_coinm_balance(payload, json::parse(R"([{"symbol":"BTCUSD_PERP"}])"))
                                      : read_venue_balance(c.venue, c.unified, payload, 7);
      ASSERT_FALSE(got.ok()) << describe(*got);
      EXPECT_EQ(got.error(), name + (english ? ": invalid balance response" : ": некорректный баланс"));
    }
  }
}

// A balance of NaN, 1e400 or a word used to show as 0: every venue's reader
// now fails, and the screen keeps the last good balance.
TEST(Balances, AFigureThatIsNoFiniteNumberFailsTheRead) {
  struct Case {
    Venue venue;
    const char* payload;
  };
  const Case rows[] = {
      {Venue::gate_usdt, R"({"total":"nan","available":"1"})"},
      {Venue::gate_usdt, R"({"total":"1","available":"inf"})"},
      {Venue::gate_usdt, R"({"total":"1e400","available":"1"})"},
      {Venue::gate_usdt, R"({"total":"1","available":"1","order_margin":"many"})"},
      {Venue::okx_swap, R"([{"details":[{"ccy":"USDT","eq":"NaN","availBal":"1"}]}])"},
      {Venue::kucoin_usdt, R"({"accountEquity":1e400,"availableBalance":1})"},
      {Venue::kucoin_usdt, R"({"accountEquity":"1","availableBalance":true})"},
      {Venue::bitfinex_perp, R"([["margin","USTF0","nan",0,1]])"},
      {Venue::lighter_perp, R"({"accounts":[{"total_asset_value":"-5","collateral":"x"}]})"},
      {Venue::hyperliquid, R"({"marginSummary":{"accountValue":"Infinity"},"assetPositions":[]})"},
      {Venue::bingx_swap, R"({"balance":{"equity":{"v":1},"availableMargin":"1"}})"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.payload);
    // The parser reads 1e400 as an infinite double.
    Result<MarginSummary> got = read_venue_balance(c.venue, false, json::parse(c.payload), 7);
    ASSERT_FALSE(got.ok()) << describe(*got);
    EXPECT_EQ(got.error(), std::string(venue_short_name(c.venue)) + ": некорректный баланс");
  }
  const json::value marks = json::parse(R"([{"symbol":"BTCUSD_PERP","markPrice":"60000"}])");
  EXPECT_FALSE(read_coinm_balance(json::parse(R"({"assets":[{"asset":"BTC","marginBalance":"x"}]})"), marks).ok());

  // The one rule itself.
  struct Figure {
    const char* json;
    std::optional<double> want;
  };
  const Figure figures[] = {{R"("12.5")", 12.5}, {R"(" 12.5 ")", 12.5}, {"12.5", 12.5}, {R"("")", 0.0},
                            {"null", 0.0},       {R"("nan")", std::nullopt}, {R"("1e400")", std::nullopt},
                            {R"("-inf")", std::nullopt}, {R"("x")", std::nullopt}, {"false", std::nullopt},
                            {"[]", std::nullopt}};
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.json);
    const json::value v = json::parse(f.json);
    EXPECT_EQ(balance_figure(&v), f.want);
  }
  EXPECT_EQ(balance_figure(nullptr), 0.0);
}

TEST(Balances, ABadCredentialSendsNothing) {
  OrderHosts hosts;
  Runtime rt(2);
  struct Case {
    const char* id;
    const char* key;
    const char* pass;
    const char* ru;
    const char* en;
  };
  const Case rows[] = {
      {"lighter_perp", "seven", "3", "Account index должен быть числом (Lighter → API keys)",
       "Account index must be a number (Lighter → API keys)"},
      {"edgex_perp", "key", "ed-pass|seven|0x01", "Account ID должен быть числом (EdgeX → API)",
       "Account ID must be a number (EdgeX → API)"},
      {"grvt_perp", "key", "forty-two", "Trading account ID должен быть числом (Grvt → API keys)",
       "Trading account ID must be a number (Grvt → API keys)"},
  };
  for (const Case& c : rows) {
    SCOPED_TRACE(c.id);
    const std::string secret = std::string_view(c.id) == "lighter_perp" ? open_order_cases::kLighterSecret
                                                                        : open_order_cases::kWallet;
    for (bool english : {false, true}) {
      LanguageScope language(english);
      SessionPtr s = new_futures_session(c.id, c.key, secret, c.pass);
      ASSERT_TRUE(s);
      Result<MarginSummary> got = block_on(rt, fetch_venue_balance(s));
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), english ? c.en : c.ru);
    }
  }
  EXPECT_TRUE(hosts.venue.requests().empty());
}

TEST(Balances, EveryOneNodeDamageOfEachReplyReadsTheSameTwice) {
  for (const BalanceCase& c : cases()) {
    SCOPED_TRACE(c.name);
    SessionPtr s = balance_session(c.id, c.mode);
    ASSERT_TRUE(s);
    const bool unified = c.mode == BitgetMode::Unified;
    Result<json::value> payload =
        s->venue == Venue::hyperliquid ? Result<json::value>(json::parse(c.reply))
                                       : check_venue_reply(c.id, s->family, 200, c.reply);
    ASSERT_TRUE(payload.ok()) << payload.error();
    const json::value premium = c.second_reply ? json::parse(c.second_reply) : json::value();
    const std::string invalid = std::string(venue_short_name(s->venue)) + ": некорректный баланс";
    std::size_t mutations = 0;
    auto read = [&](const json::value& p) {
      return s->venue == Venue::binance_coinm ? read_coinm_balance(p, premium)
                                               : read_venue_balance(s->venue, unified, p, 7);
    };
    instrument_cases::for_each_mutation(*payload, [&](const json::value& damaged) {
      ++mutations;
      Result<MarginSummary> a = read(damaged);
      Result<MarginSummary> b = read(damaged);
      ASSERT_EQ(a.ok(), b.ok());
      if (!a) {
        EXPECT_TRUE(a.error() == invalid || a.error() == "Lighter: аккаунт 7 не найден") << a.error();
        EXPECT_EQ(a.error(), b.error());
        return;
      }
      EXPECT_EQ(*a, *b);
      EXPECT_TRUE(std::isfinite(a->total) && std::isfinite(a->available) && std::isfinite(a->used_margin));
      EXPECT_GE(a->used_margin, 0.0);
    });
    EXPECT_GT(mutations, 10u);
  }
}

}  // namespace
