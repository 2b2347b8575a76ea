// The spot balance reads at the loopback mock: the request of every
// venue-backed spot id and the balances of its reply, the HTX and Phemex
// requests that come first, the direct clients' account requests, the quote
// summary of each backend, and the failures passed on unchanged.
#include "spot/spot_balances.h"

#include "spot_support.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace spot_test;
namespace json = boost::json;

using spot_test::describe;

// The using declaration above keeps the spot_test overloads in reach: this one, declared in the
// inner namespace, would otherwise hide those the using directive brings in, and the calls on
// balance rows would not find them.
std::string describe(const MarginSummary& s) { return fmt::format("{} {} {}", s.total, s.available, s.used_margin); }

// Every "k=v" item of `want` is an item of the recorded query.
bool query_has(const std::string& query, const std::string& want) {
  // An empty want has no items. Without this return the loop would look for "&&", which a query
  // such as a=1 does not hold, and the check would fail.
  if (want.empty()) return true;
  // With an & at both ends only whole items match: type=trade is found in limit=5&type=trade but
  // not in type=trader.
  const std::string items = "&" + query + "&";
  std::size_t start = 0;
  while (start <= want.size()) {
    std::size_t end = want.find('&', start);
    // The last item has no & after it and ends with the string. start then lands one past the
    // size, which ends the loop.
    if (end == std::string::npos) end = want.size();
    if (items.find("&" + want.substr(start, end - start) + "&") == std::string::npos) return false;
    start = end + 1;
  }
  return true;
}

// The requests that are not the ones a test looks at: Phemex's product list
// and HTX's account list.
std::vector<mock::Request> balance_requests(const mock::MockVenue& venue) {
  std::vector<mock::Request> out;
  // Paths are compared whole, so HTX's /v1/account/accounts/9001/balance stays in while the bare
  // account list drops out. The loop variable is a copy, which lets it be moved into the result.
  for (mock::Request r : venue.requests())
    if (r.path != "/public/products" && r.path != "/v1/account/accounts") out.push_back(std::move(r));
  return out;
}

// Moves a Bitget session's balance request from the v2 path to /api/v3/account/assets. The venue
// session is dereferenced, so this is for venue-backed sessions only.
void unified(SpotSession& s) { set_bitget_mode(*venue_session_of(s), BitgetMode::Unified); }

// One venue's expected request, the reply the mock gives to it and the balances that must be read
// from that reply.
struct FetchCase {
  const char* venue;
  const char* method;
  const char* path;
  const char* query;  // items the query must hold
  const char* reply;
  // Coin, total and available of each balance, closed by a semicolon: "USDT 5 4;" is 5 held with 4
  // free.
  const char* want;
  // Runs on the new session before the fetch, for state the read depends on, such as the account
  // mode or the Kraken pairs. Null when a row needs none.
  void (*prepare)(SpotSession&) = nullptr;
};

// Totals are reached in different ways. HTX splits a coin over rows: trade 1.5 and frozen 0.5 make
// 2. Gate adds available 1 and locked 2 to 3, while Crypto.com takes reserved 1 from quantity 3 to
// leave 2 available. Phemex sends scaled integers: 150000000 over 1e8 is 1.5, less 0.5 locked is
// 1. Bitfinex's margin wallet is left out, UST reads as USDT and a null available amount counts as
// the whole 5. Kraken's XXBT becomes BTC and ETH2.S becomes ETH.
const FetchCase kFetches[] = {
    {"okx_spot", "GET", "/api/v5/account/balance", "",
     R"({"code":"0","data":[{"details":[{"ccy":"USDT","cashBal":"5","availBal":"4"}]}]})", "USDT 5 4;"},
    {"htx_spot", "GET", "/v1/account/accounts/9001/balance", "",
     R"({"status":"ok","data":{"id":9001,"list":[{"currency":"usdt","type":"trade","balance":"1.5"},)"
     R"({"currency":"usdt","type":"frozen","balance":"0.5"}]}})",
     "USDT 2 1.5;"},
    {"cdc_spot", "POST", "private/user-balance", "",
     R"({"code":0,"result":{"data":[{"position_balances":[{"instrument_name":"USD","quantity":"3","reserved_qty":"1"}]}]}})",
     "USD 3 2;"},
    {"gate_spot", "GET", "/spot/accounts", "", R"([{"currency":"USDT","available":"1","locked":"2"}])", "USDT 3 1;"},
    {"upbit_krw", "GET", "/v1/accounts", "", R"([{"currency":"KRW","balance":"1000","locked":"0"}])", "KRW 1000 1000;"},
    {"bithumb_krw", "GET", "/v1/accounts", "", R"([{"currency":"btc","balance":"1","locked":"1"}])", "BTC 2 1;"},
    {"weex_spot", "GET", "/api/v3/account", "", R"({"balances":[{"asset":"usdt","free":"1","locked":"0"}]})",
     "USDT 1 1;"},
    {"lbank_spot", "POST", "/v2/supplement/user_info_account.do", "",
     R"({"result":"true","data":{"balances":[{"asset":"btc","free":"0.5","locked":"0.25"}]}})", "BTC 0.75 0.5;"},
    {"coinw_spot", "POST", "/api/v1/private", "command=returnCompleteBalances",
     R"({"code":"200","data":{"usdt":{"available":"2","onOrders":"1"}}})", "USDT 3 2;"},
    {"bitget_spot", "GET", "/api/v2/spot/account/assets", "",
     R"({"code":"00000","data":[{"coin":"USDT","available":"1","frozen":"0","locked":"1"}]})", "USDT 2 1;"},
    {"bitget_spot", "GET", "/api/v3/account/assets", "",
     R"({"code":"00000","data":{"assets":[{"coin":"USDT","balance":"2","available":"1"}]}})", "USDT 2 1;", unified},
    {"kucoin_spot", "GET", "/api/v1/accounts", "type=trade",
     R"({"code":"200000","data":[{"currency":"USDT","balance":"4","available":"3"}]})", "USDT 4 3;"},
    {"phemex_spot", "GET", "/spot/wallets", "",
     R"({"code":0,"data":[{"currency":"USDT","balanceEv":150000000,"lockedTradingBalanceEv":50000000,"lockedWithdrawEv":0}]})",
     "USDT 1.5 1;"},
    {"kraken_spot", "POST", "/0/private/BalanceEx", "",
     R"({"error":[],"result":{"XXBT":{"balance":"1","hold_trade":"0.5"},"ETH2.S":{"balance":"2","hold_trade":"0"}}})",
     "BTC 1 0.5;ETH 2 2;", seed_kraken_pairs},
    {"bitunix_spot", "GET", "/api/spot/v1/user/account", "",
     R"({"code":0,"data":{"list":[{"coin":"usdt","balance":"1","balanceLocked":"1"}]}})", "USDT 2 1;"},
    {"whitebit_spot", "POST", "/api/v4/trade-account/balance", "", R"({"btc":{"available":"1","freeze":"2"}})",
     "BTC 3 1;"},
    {"bitfinex_spot", "POST", "/v2/auth/r/wallets", "",
     R"([["margin","USD",10,0,10],["exchange","UST",5,0,null],["exchange","BTC",1,0,0.4]])", "USDT 5 5;BTC 1 0.4;"},
    {"xt_spot", "GET", "/v4/balances", "",
     R"({"rc":0,"result":{"assets":[{"currency":"usdt","totalAmount":"5","availableAmount":"4"}]}})", "USDT 5 4;"},
    {"hl_spot", "POST", "/info", "", R"({"balances":[{"coin":"USDC","total":"10","hold":"2.5"}]})", "USDC 10 7.5;"},
    {"bingx_spot", "GET", "/openApi/spot/v1/account/balance", "",
     R"({"code":0,"data":{"balances":[{"asset":"USDT","free":"1","locked":"2"}]}})", "USDT 3 1;"},
};

// The margin account stands first, so a reader that took the first row would ask for account 1 and
// miss the path with 9001 that the mock answers.
const char* kHtxAccounts = R"({"status":"ok","data":[{"id":1,"type":"margin"},{"id":9001,"type":"spot"}]})";

// The path on the wire: Gate's signer puts its API prefix in front,
// Crypto.com's method follows the versioned base.
std::string wire_path(std::string_view venue, const std::string& path) {
  if (venue == "gate_spot") return "/api/v4" + path;
  // The method has no leading slash, so the prefix ends in one: private/user-balance becomes
  // /exchange/v1/private/user-balance.
  if (venue == "cdc_spot") return "/exchange/v1/" + path;
  return path;
}

// Each test starts with no replies and no recorded requests. The symbol table is not a member
// here, so a test that depends on one of its values sets it first.
class SpotBalances : public ::testing::Test {
 protected:
  SpotBalances() : hosts_({"https://api.phemex.com"}) {}
  SpotHosts hosts_;
  // Declared after hosts_, so it is destroyed first and the mock hosts outlive the runtime whose
  // requests they answer.
  Runtime rt_{2};
};

// All rows share one mock, so replies and recorded requests pile up through the loop. Each row
// registers its reply, makes a fresh session and fetches once, and only the newest request is
// checked against it.
TEST_F(SpotBalances, EachVenueAsksItsOwnRequestAndReadsItsRows) {
  // A product list already loaded: Phemex asks for its wallets only.
  set_symbol_table_value("sBTCUSDT", 1e6);
  for (const FetchCase& c : kFetches) {
    SCOPED_TRACE(fmt::format("{} {}", c.venue, c.path));
    mock::MockVenue& venue = hosts_.venue;
    // HTX asks for this list before its balances. balance_requests leaves it out, so the check for
    // one new request holds for HTX too.
    venue.on("GET", "/v1/account/accounts", json_reply(kHtxAccounts));
    venue.on(c.method, wire_path(c.venue, c.path), json_reply(c.reply));
    SpotSessionPtr s = spot_session(c.venue);
    ASSERT_TRUE(s);
    if (c.prepare) c.prepare(*s);
    const std::size_t before = balance_requests(venue).size();
    Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(s));
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(describe(*rows), c.want);
    const std::vector<mock::Request> sent = balance_requests(venue);
    // A fatal check, since sent.back() on an empty list would be undefined.
    ASSERT_EQ(sent.size(), before + 1);
    const mock::Request& r = sent.back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, wire_path(c.venue, c.path));
    EXPECT_TRUE(query_has(r.query, c.query)) << r.query;
    // HyperLiquid's /info takes its question in the body, so method and path alone do not show
    // what was asked. The doubled braces are fmt's escape for single ones.
    if (std::string_view(c.venue) == "hl_spot") {
      EXPECT_EQ(r.body, fmt::format(R"({{"type":"spotClearinghouseState","user":"{}"}})", kHlAddress));
    }
  }
}

TEST_F(SpotBalances, AnIdOutsideTheTableAsksBingX) {
  hosts_.venue.on("GET", "/openApi/spot/v1/account/balance",
                  json_reply(R"({"code":0,"data":{"balances":[{"asset":"usdt","free":"1","locked":"0"}]}})"));
  SessionPtr session = spot_venue_session("bingx_spot");
  ASSERT_TRUE(session);
  // The venue table's id for a session of another spot market.
  auto s = std::make_shared<SpotSession>();
  // Only the id is foreign here. The request is picked by that id, so the BingX path seen below
  // comes from the fallback and not from a match.
  s->backend = SpotVenueBackend{session, "other_spot"};
  Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(s));
  ASSERT_TRUE(rows.ok()) << rows.error();
  // The coin stays in lower case as the reply has it, while the Weex and LBank rows of kFetches
  // come out in upper case.
  EXPECT_EQ(describe(*rows), "usdt 1 1;");
  EXPECT_EQ(hosts_.venue.requests().size(), 1u);
}

// For these backends the list read succeeds with no rows, so an empty result does not mean an
// empty account. fetch_spot_quote_balance does ask them, as kQuotes shows.
TEST_F(SpotBalances, DirectClientsListNoBalancesHereAndSendNothing) {
  for (const char* id : {"binance_spot", "binance_margin", "mexc_spot", "aster_spot", "ourbit_spot", "bybit_spot"}) {
    SCOPED_TRACE(id);
    SpotSessionPtr s = spot_session(id);
    Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(s));
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_TRUE(rows->empty());
  }
  EXPECT_TRUE(hosts_.venue.requests().empty());
}

// An empty list is an empty account; rows in the wrong place inside a
// success envelope are no answer of the venue's, and the read fails.
TEST_F(SpotBalances, RowsInTheWrongPlaceAreTheReadsError) {
  // The one empty row keeps the right shape, an array with nothing in it. The others have an
  // object where an array of rows belongs or, for WhiteBIT, an array where an object keyed by coin
  // belongs.
  struct Case {
    const char* venue;
    const char* method;
    const char* path;
    const char* reply;
    bool empty;  // an empty account rather than an error
  } cases[] = {
      {"okx_spot", "GET", "/api/v5/account/balance", R"({"code":"0","data":[]})", true},
      {"gate_spot", "GET", "/spot/accounts", R"({"currency":"USDT"})", false},
      {"bingx_spot", "GET", "/openApi/spot/v1/account/balance", R"({"code":0,"data":{"balances":{}}})", false},
      {"whitebit_spot", "POST", "/api/v4/trade-account/balance", "[]", false},
      {"kucoin_spot", "GET", "/api/v1/accounts", R"({"code":"200000","data":{"x":1}})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    hosts_.venue.on(c.method, wire_path(c.venue, c.path), json_reply(c.reply));
    Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(spot_session(c.venue)));
    if (c.empty) {
      ASSERT_TRUE(rows.ok()) << rows.error();
      EXPECT_TRUE(rows->empty());
    } else {
      ASSERT_FALSE(rows.ok());
      EXPECT_NE(rows.error().find(": "), std::string::npos) << rows.error();
    }
  }
}

TEST_F(SpotBalances, HtxAsksForItsAccountOnceAndStopsWithoutOne) {
  mock::MockVenue& venue = hosts_.venue;
  venue.on("GET", "/v1/account/accounts", json_reply(kHtxAccounts));
  venue.on("GET", "/v1/account/accounts/9001/balance", json_reply(R"({"status":"ok","data":{"list":[]}})"));
  SpotSessionPtr s = spot_session("htx_spot");
  // Both fetches use one session, which keeps the account id after the first: one account list and
  // two balance requests make three.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(block_on(rt_, fetch_spot_balances(s)).ok());
  EXPECT_EQ(hosts_.seen().size(), 3u);
  // rfind with position 0 matches only at the start. The ? tells the list, which carries a query,
  // from the longer balance path.
  EXPECT_EQ(hosts_.seen().front().rfind("GET /v1/account/accounts?", 0), 0u) << hosts_.seen().front();

  // No spot account: the account error, and no balance request.
  LanguageScope english(true);
  venue.on("GET", "/v1/account/accounts", json_reply(R"({"status":"ok","data":[{"id":1,"type":"margin"}]})"));
  // This takes a new session, since the first one already holds 9001 and would not ask for the
  // list again.
  Result<std::vector<Balance>> none = block_on(rt_, fetch_spot_balances(spot_session("htx_spot")));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "HTX: no spot account");
  EXPECT_EQ(hosts_.seen().size(), 4u);
}

TEST_F(SpotBalances, PhemexLoadsItsProductsFirstOnlyWhileTheTableHasNone) {
  mock::MockVenue& venue = hosts_.venue;
  // The products are empty, so sBTCUSDT keeps the value set below even after this load, and the
  // second fetch asks for the list again.
  venue.on("GET", "/public/products",
           json_reply(R"({"code":0,"data":{"currencies":[{"currency":"VTQ","valueScale":2}],"products":[]}})"));
  venue.on("GET", "/spot/wallets",
           json_reply(R"({"code":0,"data":[{"currency":"VTQ","balanceEv":250,"lockedTradingBalanceEv":50,)"
                      R"("lockedWithdrawEv":0}]})"));
  // sBTCUSDT reads as unknown: the list is loaded, and its scale applies.
  set_symbol_table_value("sBTCUSDT", 1e8);
  Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(spot_session("phemex_spot")));
  ASSERT_TRUE(rows.ok()) << rows.error();
  // valueScale 2 divides the amounts by 100: 250 gives 2.5, and less the 0.5 locked in trading, 2
  // stay available.
  EXPECT_EQ(describe(*rows), "VTQ 2.5 2;");
  std::vector<std::string> seen = hosts_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "GET /public/products");
  EXPECT_EQ(seen[1].rfind("GET /spot/wallets", 0), 0u) << seen[1];

  // A failed load is ignored; a loaded table is not asked again.
  venue.on("GET", "/public/products", json_reply("down", 503));
  // The list request fails and the wallets are still read, which adds two requests to the first
  // two.
  ASSERT_TRUE(block_on(rt_, fetch_spot_balances(spot_session("phemex_spot"))).ok());
  EXPECT_EQ(hosts_.seen().size(), 4u);
  // 1e6 reads as loaded. It is set without a session, yet the new session on the next line sees
  // it, so the wallet request alone follows as the fifth.
  set_symbol_table_value("sBTCUSDT", 1e6);
  ASSERT_TRUE(block_on(rt_, fetch_spot_balances(spot_session("phemex_spot"))).ok());
  seen = hosts_.seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[4].rfind("GET /spot/wallets", 0), 0u) << seen[4];
}

TEST_F(SpotBalances, TheFirstFailureIsReturnedAsTheVenueSaidIt) {
  struct Case {
    const char* venue;
    const char* method;
    const char* path;
    // Holds body and status together, because a refusal need not show in the status: Kraken's row
    // is an error inside a 200.
    mock::Reply reply;
    // The venue's code and message, then the HTTP status. A plain text body is taken as it is, and
    // 422 appears without a reason phrase.
    const char* error;
  } cases[] = {
      {"okx_spot", "GET", "/api/v5/account/balance",
       json_reply(R"({"code":"50113","msg":"Invalid Sign","data":[]})", 401),
       "50113: Invalid Sign (HTTP 401 Unauthorized)"},
      {"kucoin_spot", "GET", "/api/v1/accounts", json_reply(R"({"code":"400003","msg":"KC-API-KEY not exists"})", 401),
       "400003: KC-API-KEY not exists (HTTP 401 Unauthorized)"},
      {"kraken_spot", "POST", "/0/private/BalanceEx", json_reply(R"({"error":["EAPI:Invalid key"]})"),
       "EAPI:Invalid key (HTTP 200 OK)"},
      {"hl_spot", "POST", "/info", json_reply("Failed to deserialize", 422), "Failed to deserialize (HTTP 422)"},
  };
  LanguageScope english(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    hosts_.venue.on(c.method, wire_path(c.venue, c.path), c.reply);
    Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(spot_session(c.venue)));
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), c.error);
    // The same refusal answers the quote read, which must pass the text on and not turn it into a
    // summary of zeros.
    Result<MarginSummary> quote = block_on(rt_, fetch_spot_quote_balance(spot_session(c.venue)));
    ASSERT_FALSE(quote.ok());
    EXPECT_EQ(quote.error(), c.error);
  }
  // A 2xx body that is no JSON is the reply reader's failure, not a list.
  hosts_.venue.on("GET", "/spot/accounts", json_reply("<html>busy</html>"));
  EXPECT_FALSE(block_on(rt_, fetch_spot_balances(spot_session("gate_spot"))).ok());
}

// One account reply and the summary of the quote coin or coins its backend counts. A venue can
// have several rows, so the trace uses name.
struct QuoteCase {
  const char* name;
  const char* venue;
  const char* method;
  const char* path;
  // Binance spot and Aster must begin with omitZeroBalances=true; a prefix of timestamp= shows
  // that MEXC and Ourbit leave it out.
  const char* query_prefix;  // what the query begins with ("" = anything)
  const char* reply;
  const char* want;  // total available used
};

// Binance spot adds free 70 and locked 30 to 100, but margin takes its total from netAsset, 95,
// and not from 80 + 20. Bybit gives total and lock, so 100 - 30 leaves 70. Kraken and Bitfinex add
// their dollar and tether rows: 100 + 50 is 150 with 10 held. Where the quote coin is missing the
// summary is zeros, not an error. A free amount above the total would give 5 - 6 = -1 used, which
// becomes 0.
const QuoteCase kQuotes[] = {
    {"binance spot", "binance_spot", "GET", "/api/v3/account", "omitZeroBalances=true&timestamp=",
     R"({"balances":[{"asset":"BTC","free":"9","locked":"9"},{"asset":"USDT","free":"70","locked":"30"}]})",
     "100 70 30"},
    {"binance without USDT", "binance_spot", "GET", "/api/v3/account", "",
     R"({"balances":[{"asset":"BTC","free":"1","locked":"0"}]})", "0 0 0"},
    {"binance margin net asset", "binance_margin", "GET", "/sapi/v1/margin/account", "timestamp=",
     R"({"userAssets":[{"asset":"USDT","netAsset":"95","free":"80","locked":"20"}]})", "95 80 20"},
    {"mexc asks without the zero filter", "mexc_spot", "GET", "/api/v3/account", "timestamp=",
     R"({"balances":[{"asset":"USDT","free":"1","locked":"0"}]})", "1 1 0"},
    {"ourbit asks without the zero filter", "ourbit_spot", "GET", "/api/v3/account", "timestamp=",
     R"({"balances":[{"asset":"USDT","free":"4","locked":"1"}]})", "5 4 1"},
    {"aster", "aster_spot", "GET", "/api/v1/account", "omitZeroBalances=true&timestamp=",
     R"({"balances":[{"asset":"USDT","free":"2","locked":"1"}]})", "3 2 1"},
    {"bybit unified wallet", "bybit_spot", "GET", "/v5/account/wallet-balance", "accountType=UNIFIED&coin=USDT",
     R"({"retCode":0,"retMsg":"OK","result":{"list":[{"coin":[{"coin":"USDT","walletBalance":"100","locked":"30"}]}]}})",
     "100 70 30"},
    {"bybit without a wallet", "bybit_spot", "GET", "/v5/account/wallet-balance", "",
     R"({"retCode":0,"retMsg":"OK","result":{"list":[]}})", "0 0 0"},
    {"kraken sums USD and USDT", "kraken_spot", "POST", "/0/private/BalanceEx", "",
     R"({"error":[],"result":{"ZUSD":{"balance":"100","hold_trade":"10"},"USDT":{"balance":"50","hold_trade":"0"},)"
     R"("XXBT":{"balance":"1","hold_trade":"0"}}})",
     "150 140 10"},
    {"bitfinex sums USD and tether", "bitfinex_spot", "POST", "/v2/auth/r/wallets", "",
     R"([["exchange","USD",10,0,5],["exchange","UST",5,0,5]])", "15 10 5"},
    {"upbit counts won", "upbit_krw", "GET", "/v1/accounts", "",
     R"([{"currency":"KRW","balance":"1000","locked":"500"},{"currency":"USDT","balance":"9","locked":"0"}])",
     "1500 1000 500"},
    {"hyperliquid counts USDC", "hl_spot", "POST", "/info", "",
     R"({"balances":[{"coin":"USDC","total":"10","hold":"4"},{"coin":"USDT","total":"7","hold":"0"}]})", "10 6 4"},
    {"gate counts USDT only", "gate_spot", "GET", "/spot/accounts", "",
     R"([{"currency":"USDT","available":"2","locked":"1"},{"currency":"USD","available":"5","locked":"0"}])",
     "3 2 1"},
    // The coins are compared exactly: OKX's "usdt" is no USDT.
    {"okx exact coin", "okx_spot", "GET", "/api/v5/account/balance", "",
     R"({"code":"0","data":[{"details":[{"ccy":"usdt","cashBal":"5","availBal":"4"}]}]})", "0 0 0"},
    // More free than held is no negative use.
    {"free above total", "okx_spot", "GET", "/api/v5/account/balance", "",
     R"({"code":"0","data":[{"details":[{"ccy":"USDT","cashBal":"5","availBal":"6"}]}]})", "5 6 0"},
};

// Every request counts here, with no balance_requests filter: no row is HTX or Phemex, so nothing
// may go out ahead of the account request. Rows that share /api/v3/account, such as Binance and
// MEXC, need each registration to replace the last.
TEST_F(SpotBalances, QuoteBalanceOfEveryBackend) {
  for (const QuoteCase& c : kQuotes) {
    SCOPED_TRACE(c.name);
    hosts_.venue.on(c.method, wire_path(c.venue, c.path), json_reply(c.reply));
    const std::size_t before = hosts_.venue.requests().size();
    Result<MarginSummary> quote = block_on(rt_, fetch_spot_quote_balance(spot_session(c.venue)));
    ASSERT_TRUE(quote.ok()) << quote.error();
    EXPECT_EQ(describe(*quote), c.want);
    const std::vector<mock::Request> sent = hosts_.venue.requests();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().method, c.method);
    EXPECT_EQ(sent.back().path, wire_path(c.venue, c.path));
    EXPECT_TRUE(sent.back().query.starts_with(c.query_prefix)) << sent.back().query;
  }
}

TEST_F(SpotBalances, NoCredentialInAnyFailureText) {
  // Every balance and quote request of every spot id is refused.
  const mock::Reply refused = json_reply(R"({"code":"401","msg":"denied","error":["EAPI:Invalid key"]})", 401);
  for (const FetchCase& c : kFetches) hosts_.venue.on(c.method, wire_path(c.venue, c.path), refused);
  // The second table is needed because Bybit's path, for one, is not in kFetches. The refusal
  // holds both a code with msg and an error list, so readers of either form find a text in it.
  for (const QuoteCase& c : kQuotes) hosts_.venue.on(c.method, wire_path(c.venue, c.path), refused);
  // Goes by the program's own id list and not by the tables, so an id added there is tried here
  // without a new row.
  for (std::string_view id : spot_venue_ids()) {
    SCOPED_TRACE(id);
    SpotSessionPtr s = spot_session(id);
    std::vector<std::string> texts;
    Result<std::vector<Balance>> rows = block_on(rt_, fetch_spot_balances(s));
    // A read that succeeds has no text to search, as with the empty lists of the direct clients.
    if (!rows) texts.push_back(rows.error());
    Result<MarginSummary> quote = block_on(rt_, fetch_spot_quote_balance(s));
    if (!quote) texts.push_back(quote.error());
    for (const std::string& t : texts)
      for (std::string_view secret : {kKey, kSecret, kPass, kHlKey}) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  }
}

}  // namespace
