// The account operations of a spot connection at the loopback mock: the
// order tasks' Spot rows (the spot layer's order, sell and cancel, the
// margin buy-back of a short), the gates that keep a bad text off the wire,
// and the reads (connection check with what it loads, holdings as
// positions, quote balance, fills).
#include "accounts/account_reads.h"
#include "accounts/cancelled_orders.h"
#include "accounts/order_tasks.h"
#include "accounts/spot_reads.h"
#include "spot/spot_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;
using spot_test::json_reply;
using spot_test::LanguageScope;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kTs = "1700000000000";  // spot_test::kClock

// Latency differs from run to run, so "63 ms" becomes "N ms" and whole lines can be compared.
// Every number followed by " ms" in the line is replaced. The regex is static and so is compiled
// once.
std::string without_latency(const std::string& line) {
  static const std::regex kMs("[0-9]+ ms");
  return std::regex_replace(line, kMs, "N ms");
}

// Shared ground for the task and read tests: a job builder for each order task, a mock venue, and
// the log, order list and refresh flag the jobs write to. A test scripts replies on hosts.venue,
// passes a task to run(), then looks at requests(), last_line() and the shared state.
class SpotDispatch : public testing::Test {
 public:
  // Tests that must prepare the session first, by watching a symbol or setting pairs, keep the
  // SpotSessionPtr themselves and wrap it in an AccountClient.
  AccountClient client(std::string_view venue_id) { return AccountClient(spot_test::spot_session(venue_id)); }

  // Besides filling the job this puts its placeholder row into the shared order list, because the
  // task later has to find that row by placeholder_id and either give it the venue's id or remove
  // it. Calling it without running the job leaves the row behind.
  LimitOrderJob limit(const AccountClient& c, std::string symbol, std::string price, std::string quantity,
                      bool is_buy = true) {
    LimitOrderJob job{.client = c};
    job.side_text = is_buy ? "BUY" : "SELL";
    job.label = job.side_text;
    job.symbol = std::move(symbol);
    job.price = std::move(price);
    job.quantity = std::move(quantity);
    job.placeholder_id = "pending-1700000000000";
    job.open_orders = orders;
    job.refresh_flag = refresh;
    job.log = &log;
    job.connection = 4;
    job.is_buy = is_buy;
    // The row carries connection 4 like the job itself.
    orders->edit([&](auto& list) {
      list.push_back(OpenOrder{job.placeholder_id, job.symbol, job.side_text, job.quantity, 1, 4});
    });
    return job;
  }
  // No row is added to the order list here; a test that wants one to cancel adds it with the same
  // order id.
  CancelJob cancel(const AccountClient& c, std::string symbol, std::string order_id) {
    CancelJob job{.client = c};
    job.symbol = std::move(symbol);
    job.order_id = std::move(order_id);
    job.open_orders = orders;
    job.refresh_flag = refresh;
    job.log = &log;
    job.connection = 4;
    return job;
  }
  // A close works on a position, so it gets neither the order list nor a connection index, just
  // the refresh flag and the log.
  CloseJob close(const AccountClient& c, bool is_long, std::string symbol = "BTCUSDT", std::string quantity = "0.5") {
    CloseJob job{.client = c};
    job.symbol = std::move(symbol);
    job.quantity = std::move(quantity);
    job.is_long = is_long;
    job.refresh_flag = refresh;
    job.log = &log;
    return job;
  }

  // Blocks until the task has finished. The checks after it can read the log, the list and the
  // flag without waiting, and the raw log pointer in a job is no longer needed once this returns.
  template <class T>
  T run(net::awaitable<T> task) {
    return block_on(rt, std::move(task));
  }

  // The task's one line after its time stamp, the latency made "N ms".
  std::string last_line() {
    // With no line logged the result is "", so a comparison fails with a readable mismatch. A line
    // without "] " is returned whole; otherwise the two characters of that mark are skipped as
    // well.
    const std::vector<std::string> lines = log.lines();
    if (lines.empty()) return "";
    const std::size_t at = lines.back().find("] ");
    return without_latency(at == std::string::npos ? lines.back() : lines.back().substr(at + 2));
  }

  // Returns a copy, so a list taken earlier does not grow when more requests arrive.
  std::vector<mock::Request> requests() const { return hosts.venue.requests(); }

  // No task line may carry a credential, whatever the venue echoed.
  void TearDown() override {
    // This runs after every TEST_F of the fixture, so a new test that logs through it is covered
    // without any code of its own.
    for (const std::string& line : log.lines())
      for (std::string_view secret : {spot_test::kKey, spot_test::kSecret, spot_test::kPass, spot_test::kHlKey})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }

  spot_test::SpotHosts hosts;
  Runtime rt{2};
  // Jobs point to this log with a raw pointer, while the order list and the flag below are shared
  // handles that a job holds on its own.
  AppLog log;
  OpenOrderList orders = make_shared_slot<std::vector<OpenOrder>>();
  RefreshFlag refresh = std::make_shared<std::atomic<bool>>(false);
};

TEST(SpotAccountClient, HoldsTheSpotSessionUnderTheSpotTag) {
  SpotSessionPtr s = spot_test::spot_session("okx_spot");
  AccountClient c(s);
  EXPECT_EQ(c.kind(), ConnectionKind::Spot);
  // The kind's number and the variant's index have to stay the same value, 3. A new client type
  // put in front of the spot session would shift the index and break this pair.
  EXPECT_EQ(static_cast<int>(c.kind()), 3);
  EXPECT_EQ(c.client().index(), 3u);
  EXPECT_EQ(c.spot(), s);
  EXPECT_FALSE(c.venue());
  EXPECT_FALSE(c.binance());
  // The reverse direction: a client made from a futures session gives an empty spot pointer.
  EXPECT_FALSE(AccountClient(spot_test::spot_venue_session("okx_swap")).spot());
}

// ---- Orders -----------------------------------------------------------------------

TEST_F(SpotDispatch, ShortOnABinanceFamilyBackendIsBoughtBackOthersAreSold) {
  // One row is one close with one scripted reply. venue and is_long choose the road, method and
  // path say where the request must land, and line is the expected log text without its time
  // stamp.
  struct Row {
    const char* name;
    const char* venue;
    bool is_long;
    const char* method;
    const char* path;
    const char* reply;
    const char* query_start;  // nullptr: only the path is checked
    const char* line;
  };
  // The first two rows differ in the backend: the margin buy-back carries
  // sideEffectType=AUTO_REPAY, the plain spot one does not. Their query is compared up to
  // "timestamp=", which also fixes the parameter order; what follows depends on time and
  // signature. The third row is a success by HTTP status whose body holds code -2010, and it must
  // still be logged as an error.
  const Row rows[] = {
      {"margin short repays its loan", "binance_margin", false, "POST", "/sapi/v1/margin/order",
       R"({"orderId":5,"status":"FILLED"})",
       "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.5&sideEffectType=AUTO_REPAY&timestamp=",
       "BTCUSDT close SHORT 0.5"},
      {"any Binance-family short is bought", "binance_spot", false, "POST", "/api/v3/order",
       R"({"orderId":5,"status":"FILLED"})", "symbol=BTCUSDT&side=BUY&type=MARKET&quantity=0.5&timestamp=",
       "BTCUSDT close SHORT 0.5"},
      {"a 2xx refusal of the buy-back", "binance_margin", false, "POST", "/sapi/v1/margin/order",
       R"({"code":-2010,"msg":"Account has insufficient balance for requested action."})", nullptr,
       "BTCUSDT close SHORT: ERROR -2010: Account has insufficient balance for requested action."},
      // The spot layer's market sell (its own tables pin the bodies).
      {"a long is sold", "binance_spot", true, "POST", "/api/v3/order", R"({"orderId":6,"status":"FILLED"})",
       nullptr, "BTCUSDT close LONG 0.5"},
      {"a Bybit short goes to the market sell", "bybit_spot", false, "POST", "/v5/order/create",
       R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1"}})", nullptr, "BTCUSDT close SHORT 0.5"},
  };
  // The expected lines are English, so the language is set for the whole scope.
  LanguageScope en(true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Requests of earlier rows stay in the mock, so each row counts from here; before + 1 means
    // that a close sends exactly one request.
    const std::size_t before = requests().size();
    // Rows that share a path script it again, and the newer reply takes the place of the older
    // one.
    hosts.venue.on(r.method, r.path, json_reply(r.reply));
    run(close_account_position(close(client(r.venue), r.is_long)));
    const std::vector<mock::Request> sent = requests();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().method, r.method);
    EXPECT_EQ(sent.back().path, r.path);
    if (r.query_start) {
      EXPECT_THAT(sent.back().query, StartsWith(r.query_start));
    }
    // Bybit takes the order in the body, not the query. The side is Sell although the position is
    // called a short: the buy-back belongs to the Binance family.
    if (std::string_view(r.venue) == "bybit_spot") {
      EXPECT_THAT(sent.back().body, HasSubstr(R"("side":"Sell")"));
    }
    // The long on the same backend and path as the second row must turn into a sell, so the side
    // really depends on is_long.
    if (std::string_view(r.venue) == "binance_spot" && r.is_long) {
      EXPECT_THAT(sent.back().query, HasSubstr("side=SELL"));
    }
    EXPECT_EQ(last_line(), r.line);
    // exchange(false) reads the flag and clears it in one step, so the next row has to set it
    // again by itself. The refused buy-back must raise it too.
    EXPECT_TRUE(refresh->exchange(false));
  }
}

TEST_F(SpotDispatch, LimitOrderTakesTheSpotLayersIdAndStatus) {
  hosts.venue.on("POST", "/api/v3/order", json_reply(R"({"symbol":"BTCUSDT","orderId":77,"status":"NEW"})"));
  // The numbers are passed as text and show up in the log line exactly as given, 63000.5 x 0.025.
  run(place_account_limit_order(limit(client("binance_spot"), "BTCUSDT", "63000.5", "0.025")));
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_THAT(requests()[0].query, HasSubstr("side=BUY"));
  EXPECT_THAT(requests()[0].query, HasSubstr("type=LIMIT"));
  EXPECT_EQ(last_line(), "BTCUSDT BUY 63000.5 x 0.025: N ms (NEW)");
  const std::vector<OpenOrder> list = orders->get();
  // Still one row, now with id "77": the placeholder was renamed in place, so the order is not
  // listed twice until a refresh.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "77");

  // Kraken's terminal symbols hold a "/": the task lets the spot layer
  // turn it into the pair name.
  SpotSessionPtr kraken = spot_test::spot_session("kraken_spot");
  // The pair list is set by hand so that no list request is needed. The fields are the terminal's
  // symbol, Kraken's altname, the key in its reply, its asset code for the base and the base
  // coin's usual name.
  set_spot_pairs(*kraken, {{"BTC/USD", "XBTUSD", "XXBTZUSD", "XXBT", "BTC"}});
  hosts.venue.on("POST", "/0/private/AddOrder",
                 json_reply(R"({"error":[],"result":{"txid":["OUF4EM-FRGI2-MQMWZD"],"descr":{"order":"buy"}}})"));
  run(place_account_limit_order(limit(AccountClient(kraken), "BTC/USD", "60000", "0.01")));
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].path, "/0/private/AddOrder");
  // The wire name is the altname XBTUSD, neither the symbol with the slash nor the long key
  // XXBTZUSD.
  EXPECT_THAT(requests()[1].body, HasSubstr("pair=XBTUSD"));
  EXPECT_THAT(last_line(), StartsWith("BTC/USD BUY 60000 x 0.01: N ms"));
}

// Every text here would end up in a query string, where "&" or "=" could add or override a
// parameter. The tasks have to stop such a text themselves, log the reason and take back what they
// put into the list.
TEST_F(SpotDispatch, BadTextsAndReduceOnlyNeverReachTheVenue) {
  struct Row {
    const char* name;
    const char* symbol;
    const char* price;
    const char* quantity;
    bool reduce_only;
    const char* error;
  };
  // "1e5" is a number but not in plain digits, so it is refused by its form. "0" has a good form
  // and fails a later check, hence the different message without a field name. The last row has
  // valid texts and is stopped by the reduce-only flag alone.
  const Row rows[] = {
      {"symbol adds a parameter", "BTCUSDT&side=SELL", "100", "1", false, "symbol: invalid value"},
      {"symbol with a blank", "BTC USDT", "100", "1", false, "symbol: invalid value"},
      {"price in exponent form", "BTCUSDT", "1e5", "1", false, "price: invalid value"},
      {"price 0", "BTCUSDT", "0", "1", false, "invalid value \"0\""},
      {"quantity adds a parameter", "BTCUSDT", "100", "1&price=1", false, "quantity: invalid value"},
      {"empty quantity", "BTCUSDT", "100", "", false, "quantity: invalid value"},
      {"reduce-only", "BTCUSDT", "100", "1", true, "Reduce-only limit order is unavailable for this connection"},
  };
  LanguageScope en(true);
  // An accepting reply is scripted on purpose: if a bad order did go out, it would succeed and the
  // missing ERROR would show it.
  hosts.venue.on("POST", "/api/v3/order", json_reply(R"({"orderId":1,"status":"NEW"})"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // limit() has just added the placeholder, so the empty list below proves that the task removed
    // it and not that it was absent.
    LimitOrderJob job = limit(client("binance_spot"), r.symbol, r.price, r.quantity);
    job.reduce_only = r.reduce_only;
    run(place_account_limit_order(std::move(job)));
    EXPECT_THAT(last_line(), HasSubstr(std::string("ERROR ") + r.error));
    EXPECT_TRUE(orders->get().empty()) << "the placeholder goes";
  }
  // The ids cover a path step, an empty text, a blank and an added parameter.
  for (const char* id : {"77/../1", "", "7 7", "7&x=1"}) {
    SCOPED_TRACE(id);
    run(cancel_account_order(cancel(client("binance_spot"), "BTCUSDT", id)));
    EXPECT_THAT(last_line(), HasSubstr("cancel ERROR: order ID: invalid value"));
  }
  // The buy-back builds its own query with a sideEffectType, so an unchecked quantity could slip
  // in a second one. This checks the gate on that road as well.
  run(close_account_position(close(client("binance_margin"), false, "BTCUSDT", "0.5&sideEffectType=NO")));
  EXPECT_EQ(last_line(), "BTCUSDT close SHORT: ERROR quantity: invalid value");
  // Twelve tasks have run by now, 7 orders, 4 cancels and 1 close, and none of them sent anything.
  EXPECT_TRUE(requests().empty());
}

TEST_F(SpotDispatch, CancelIsSentByTheSpotLayerAndRemembered) {
  hosts.venue.on("DELETE", "/api/v3/order", json_reply(R"({"orderId":9177,"status":"CANCELED"})"));
  // The row uses connection 4, the same as the cancel job, because the cancelled ids are looked up
  // by connection and order id together.
  orders->edit([](auto& list) { list.push_back(OpenOrder{"9177", "BTCUSDT", "BUY", "1", 100, 4}); });
  run(cancel_account_order(cancel(client("binance_spot"), "BTCUSDT", "9177")));
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].method, "DELETE");
  EXPECT_THAT(requests()[0].query, HasSubstr("orderId=9177"));
  EXPECT_EQ(last_line(), "BTCUSDT cancel 9177");
  // A refresh already under way must not list it again.
  EXPECT_TRUE(is_order_cancelled(4, "9177"));
  // The cancel leaves the row alone; what it does is remember the id, which the next refresh takes
  // into account.
  EXPECT_EQ(orders->get().size(), 1u) << "the entry waits for the next refresh";

  // A refused cancel must not be remembered, since the order may still be open and would then be
  // missing from the list. The id differs from the first one because the record is not part of the
  // fixture and still holds 9177.
  hosts.venue.on("DELETE", "/api/v3/order", json_reply(R"({"code":-2011,"msg":"Unknown order sent."})", 400));
  run(cancel_account_order(cancel(client("binance_spot"), "BTCUSDT", "9178")));
  EXPECT_THAT(last_line(), StartsWith("BTCUSDT cancel ERROR: HTTP 400"));
  EXPECT_FALSE(is_order_cancelled(4, "9178"));
}

TEST_F(SpotDispatch, LeverageOfASpotConnectionSendsNothing) {
  // Even "a&b" is accepted: nothing is sent for a spot connection, so the symbol has no query to
  // damage and the call simply reports success.
  for (const char* symbol : {"BTCUSDT", "BTC/USD", "a&b"}) {
    Result<> r = run(set_account_leverage(client("kraken_spot"), symbol, 5));
    EXPECT_TRUE(r.ok()) << symbol << ": " << r.error();
  }
  EXPECT_TRUE(requests().empty());
}

// ---- Connection check ------------------------------------------------------------------

TEST(SpotPairLists, KrakenAndHyperliquidRepliesBecomeThePairs) {
  // The entries cover the renamings (XBT to BTC, XDG to DOGE) and the gaps: NOWS has no wsname and
  // NOSLASH has one without a slash, so neither gives a symbol and both are dropped. DOTUSD lacks
  // the base code and is kept with that field empty, since its coin can be read from "DOT/USD".
  const json::value kraken = json::parse(R"({"error":[],"result":{
      "XXBTZUSD":{"altname":"XBTUSD","wsname":"XBT/USD","base":"XXBT","quote":"ZUSD"},
      "XDGEUR":{"altname":"XDGEUR","wsname":"XDG/EUR","base":"XXDG"},
      "ADAUSD":{"altname":"ADAUSD","wsname":"ADA/USD","base":"ADA"},
      "NOWS":{"altname":"NOWS","base":"X"},
      "NOSLASH":{"altname":"NOSLASH","wsname":"NOSLASH","base":"X"},
      "DOTUSD":{"altname":"DOTUSD","wsname":"DOT/USD"}}})");
  // The expected order follows the reply's keys, ADAUSD, DOTUSD, XDGEUR, XXBTZUSD, and not the
  // symbols, or DOGE/EUR would stand before DOT/USD.
  const std::vector<SpotPair> want = {
      {"ADA/USD", "ADAUSD", "ADAUSD", "ADA", "ADA"},
      {"DOT/USD", "DOTUSD", "DOTUSD", "", "DOT"},
      {"DOGE/EUR", "XDGEUR", "XDGEUR", "XXDG", "DOGE"},
      {"BTC/USD", "XBTUSD", "XXBTZUSD", "XXBT", "BTC"},
  };
  EXPECT_EQ(read_kraken_pairs(kraken), want);
  // An empty result, an error reply, a result of the wrong type and a root that is no object all
  // give an empty list and no exception.
  for (const char* empty : {R"({"error":[],"result":{}})", R"({"error":["EGeneral:Internal error"]})",
                            R"({"result":[]})", "[]", "null"})
    EXPECT_TRUE(read_kraken_pairs(json::parse(empty)).empty()) << empty;

  // Tokens are found by their "index" field and not by their place in the array: HYPE is the third
  // entry but has number 150. The pair @166 is quoted in USDT0 and @10 names the unknown token 99,
  // so both are left out.
  const json::value hl = json::parse(R"({
      "tokens":[{"name":"USDC","szDecimals":8,"index":0},{"name":"PURR","szDecimals":0,"index":1},
                {"name":"HYPE","szDecimals":2,"index":150},{"name":"USDT0","szDecimals":2,"index":268},
                {"name":"ODD","szDecimals":"3","index":7}],
      "universe":[{"tokens":[1,0],"name":"PURR/USDC","index":0},
                  {"tokens":[150,0],"name":"@107","index":107},
                  {"tokens":[150,268],"name":"@166","index":166},
                  {"tokens":[7,0],"name":"@9"},
                  {"tokens":[99,0],"name":"@10","index":10},
                  {"tokens":[],"name":"@11","index":11}]})");
  const std::unordered_map<std::string, HlSpotPair> pairs = read_hl_spot_meta(hl);
  // The map key is built from the token names, while the first field keeps the venue's own pair
  // name, "@107" for HYPE/USDC. The second field is 10000 plus the pair's index, 10000 + 107 =
  // 10107, and the third is the base token's szDecimals.
  const std::unordered_map<std::string, HlSpotPair> expected = {
      {"PURR/USDC", {"PURR/USDC", 10000, 0}},
      {"HYPE/USDC", {"@107", 10107, 2}},
      // Without an index: 10000; decimals that are not a number: 0.
      {"ODD/USDC", {"@9", 10000, 0}},
      // No token numbers: both count as token 0.
      {"USDC/USDC", {"@11", 10011, 8}},
  };
  EXPECT_EQ(pairs, expected);
  // Both numbers lie at or beyond their limits. Adding 10000 to the largest 64-bit index would
  // wrap round to 9999, a valid-looking wrong asset, so the sum has to stay at the maximum. The
  // 1e40 decimals are held at 2147483647.
  const json::value huge = json::parse(R"({"tokens":[{"name":"USDC","index":0},{"name":"BIG","szDecimals":1e40,"index":1}],
      "universe":[{"tokens":[1,0],"name":"@x","index":18446744073709551615}]})");
  const HlSpotPair big = read_hl_spot_meta(huge).at("BIG/USDC");
  EXPECT_EQ(big.asset, 18446744073709551615u);
  EXPECT_EQ(big.size_decimals, 2147483647u);
}

TEST(SpotPairLists, EveryOneNodeDamageGivesUsablePairsOrNone) {
  const char* kraken = R"({"error":[],"result":{"XXBTZUSD":{"altname":"XBTUSD","wsname":"XBT/USD","base":"XXBT"},
      "XDGEUR":{"altname":"XDGEUR","wsname":"XDG/EUR","base":"XXDG"}}})";
  const char* hl = R"({"tokens":[{"name":"USDC","szDecimals":8,"index":0},{"name":"PURR","szDecimals":0,"index":1}],
      "universe":[{"tokens":[1,0],"name":"PURR/USDC","index":0},{"tokens":[0,1],"name":"@1","index":1}]})";
  // Counts the damaged documents from both loops, because a generator that produced none would let
  // every check inside pass.
  std::size_t seen = 0;
  // Which pairs survive a given damage is left open. What must hold is that each one returned can
  // be used: a Kraken symbol has its slash.
  instrument_cases::for_each_mutation(json::parse(kraken), [&](const json::value& damaged) {
    ++seen;
    for (const SpotPair& p : read_kraken_pairs(damaged)) EXPECT_NE(p.symbol.find('/'), std::string::npos);
  });
  instrument_cases::for_each_mutation(json::parse(hl), [&](const json::value& damaged) {
    ++seen;
    for (const auto& [symbol, pair] : read_hl_spot_meta(damaged)) {
      // Every surviving key still ends in /USDC and every asset is at least 10000, so a damaged
      // index can neither go below the offset nor wrap past it.
      EXPECT_TRUE(symbol.ends_with("/USDC")) << symbol;
      EXPECT_GE(pair.asset, 10000u);
    }
  });
  EXPECT_GT(seen, 40u);
}

TEST_F(SpotDispatch, EveryOneNodeDamageOfTheHoldingsRepliesIsReadOrRefused) {
  const char* account = R"({"balances":[{"asset":"BTC","free":"1","locked":"2"},{"asset":"ETH","free":"0.5","locked":"0"}]})";
  const char* trades = R"([{"time":2,"price":"100","qty":"2","isBuyer":true},{"time":1,"price":"90","qty":"5","isBuyer":true}])";
  SpotSessionPtr binance = spot_test::spot_session("binance_spot");
  // Positions are built for watched symbols, so without these two calls no fills would be asked
  // for and the damaged trades would not be read at all.
  watch_spot_symbol(*binance, "BTCUSDT");
  watch_spot_symbol(*binance, "ETHUSDT");
  // A damaged reply may be refused, which ends the check. If it is read, the figures must hold
  // together: finite numbers, a quantity above zero and no more available than held.
  auto check = [&](const char* which) {
    SCOPED_TRACE(which);
    Result<std::vector<Position>> held = run(fetch_account_positions(AccountClient(binance), 4));
    if (!held) return;
    for (const Position& p : held.value()) {
      EXPECT_TRUE(std::isfinite(p.quantity_coins) && p.quantity_coins > 0);
      EXPECT_TRUE(std::isfinite(p.available_coins) && p.available_coins <= p.quantity_coins);
      EXPECT_TRUE(std::isfinite(p.entry_price));
    }
  };
  // One reply is kept good while the other is damaged, so a wrong figure can be traced to a single
  // change. The two loops swap the roles.
  hosts.venue.on("GET", "/api/v3/myTrades", json_reply(trades));
  instrument_cases::for_each_mutation(json::parse(account), [&](const json::value& damaged) {
    hosts.venue.on("GET", "/api/v3/account", json_reply(json::serialize(damaged)));
    check("account");
  });
  // The good account reply has to be restored first, since the loop above left its last damaged
  // version in place.
  hosts.venue.on("GET", "/api/v3/account", json_reply(account));
  instrument_cases::for_each_mutation(json::parse(trades), [&](const json::value& damaged) {
    hosts.venue.on("GET", "/api/v3/myTrades", json_reply(json::serialize(damaged)));
    check("trades");
  });
  // Bodies that are not JSON are the reader's text, nothing more.
  hosts.venue.on("GET", "/api/v3/myTrades", json_reply("<html>"));
  Result<std::vector<Position>> bad = run(fetch_account_positions(AccountClient(binance), 4));
  ASSERT_FALSE(bad.ok());
  // The text is the JSON reader's position, the very first character, and "<html>" is refused
  // there.
  EXPECT_THAT(bad.error(), HasSubstr("line 1 column 1"));
}

TEST_F(SpotDispatch, ConnectionCheckLoadsWhatTheVenueNeedsThenReadsBalances) {
  LanguageScope en(true);
  hosts.venue.on("GET", "/api/v3/time", json_reply(R"({"serverTime":1700000000000})"));
  hosts.venue.on("GET", "/api/v3/account", json_reply(R"({"balances":[]})"));
  hosts.venue.on("GET", "/v5/market/time", json_reply(R"({"retCode":0,"time":1700000000000})"));
  hosts.venue.on("GET", "/v5/account/wallet-balance", json_reply(R"({"retCode":0,"result":{"list":[]}})"));
  // An empty balance list is enough for acceptance: the check asks whether the signed read
  // succeeds, not whether the account holds anything.
  EXPECT_EQ(run(check_account_connection(client("binance_spot"))),
            "Binance Spot: keys accepted (orders and balance refresh every 3 s)");
  EXPECT_EQ(run(check_account_connection(client("bybit_spot"))),
            "Bybit Spot: keys accepted (orders and balance refresh every 3 s)");
  // The loop skips requests to other paths, so it would also pass if the account had not been
  // asked. The flag rules that out.
  bool asked_account = false;
  for (const mock::Request& r : requests()) {
    if (r.path != "/api/v3/account") continue;
    asked_account = true;
    EXPECT_THAT(r.query, StartsWith("omitZeroBalances=true&timestamp="));
  }
  EXPECT_TRUE(asked_account);

  // MEXC uses the same account path as Binance, so the new reply on it reaches the MEXC client.
  // Here the refusal comes with HTTP status 401, which the text names first.
  hosts.venue.on("GET", "/api/v3/account", json_reply(R"({"code":-2015,"msg":"Invalid API-key"})", 401));
  EXPECT_THAT(run(check_account_connection(client("mexc_spot"))),
              StartsWith("MEXC Spot: keys rejected: HTTP 401"));
}

TEST_F(SpotDispatch, ConnectionCheckFillsThePairListsAndTheHtxAccount) {
  LanguageScope en(true);
  // Kraken: the public pair list, then the balances.
  hosts.venue.on("GET", "/0/public/AssetPairs",
                 std::vector<mock::Reply>{
                     json_reply(R"({"error":[],"result":{"XXBTZUSD":{"altname":"XBTUSD","wsname":"XBT/USD","base":"XXBT"}}})"),
                     json_reply(R"({"error":[],"result":{}})"),
                 });
  hosts.venue.on("POST", "/0/private/BalanceEx", json_reply(R"({"error":[],"result":{}})"));
  SpotSessionPtr kraken = spot_test::spot_session("kraken_spot");
  EXPECT_EQ(run(check_account_connection(AccountClient(kraken))),
            "Kraken Spot: keys accepted (orders and balance refresh every 3 s)");
  // The pair is visible in the session the test holds, so the check stored the list there and did
  // not just read it.
  ASSERT_TRUE(find_kraken_pair(*kraken, "BTC/USD").ok());
  EXPECT_EQ(find_kraken_pair(*kraken, "BTC/USD").value(), "XBTUSD");
  // An empty list keeps the old one and reads no balance.
  const std::size_t before = requests().size();
  EXPECT_EQ(run(check_account_connection(AccountClient(kraken))),
            "Kraken Spot: keys rejected: Kraken: pair list is empty");
  // Just one more request means that the balance read was not reached.
  EXPECT_EQ(requests().size(), before + 1);
  EXPECT_TRUE(find_kraken_pair(*kraken, "BTC/USD").ok());

  // Hyperliquid: the spot metadata, then the balances, both on /info.
  hosts.venue.on("POST", "/info", [](const mock::Request& r) {
    if (r.body.find("spotMeta") != std::string::npos)
      return json_reply(R"({"tokens":[{"name":"USDC","szDecimals":8,"index":0},{"name":"PURR","szDecimals":0,"index":1}],
                            "universe":[{"tokens":[1,0],"name":"PURR/USDC","index":0}]})");
    return json_reply(R"({"balances":[]})");
  });
  SpotSessionPtr hl = spot_test::spot_session("hl_spot");
  EXPECT_THAT(run(check_account_connection(AccountClient(hl))), HasSubstr("keys accepted"));
  Result<HlSpotPair> purr = find_hl_spot_pair(*hl, "PURR/USDC");
  ASSERT_TRUE(purr.ok()) << purr.error();
  // The pair's index is 0, which gives 10000 + 0.
  EXPECT_EQ(purr.value().asset, 10000u);

  // HTX: the account id first; without one nothing else is asked.
  hosts.venue.on("GET", "/v1/account/accounts", json_reply(R"({"status":"ok","data":[{"id":"x","type":"margin"}]})"));
  SpotSessionPtr htx = spot_test::spot_session("htx_spot");
  const std::size_t htx_before = requests().size();
  EXPECT_EQ(run(check_account_connection(AccountClient(htx))), "HTX Spot: keys rejected: HTX: no spot account");
  EXPECT_EQ(requests().size(), htx_before + 1);
  // The id comes as a number here and is kept as the text "321". The balance path below contains
  // it, so the balance can be read only after the account list.
  hosts.venue.on("GET", "/v1/account/accounts", json_reply(R"({"status":"ok","data":[{"id":321,"type":"spot"}]})"));
  hosts.venue.on("GET", "/v1/account/accounts/321/balance", json_reply(R"({"status":"ok","data":{"list":[]}})"));
  EXPECT_EQ(run(check_account_connection(AccountClient(htx))),
            "HTX Spot: keys accepted (orders and balance refresh every 3 s)");
  EXPECT_EQ(htx->htx_account_id, "321");
}

// ---- Holdings, balance, fills ----------------------------------------------------------

TEST_F(SpotDispatch, HoldingsOfWatchedSymbolsBecomePositions) {
  // 3 BTC held, buys newest first (100 x 2), (90 x 5): (200 + 90) / 3.
  hosts.venue.on("GET", "/api/v3/account",
                 json_reply(R"({"balances":[{"asset":"BTC","free":"1","locked":"2"},{"asset":"ETH","free":"0","locked":"0"},
                                            {"asset":"USDT","free":"50","locked":"0"}]})"));
  // The rows stand oldest first and one time is a string, so the reader has to order them by time
  // itself; taken in reply order, all 3 BTC would be priced at 90. The newest row is a sell at 300
  // and must not count.
  hosts.venue.on("GET", "/api/v3/myTrades",
                 json_reply(R"([{"time":1699000000000,"price":"90","qty":"5","isBuyer":true},
                               {"time":"1699000000500","price":"100","qty":"2","isBuyer":true},
                               {"time":1699000000900,"price":"300","qty":"1","isBuyer":false}])"));
  SpotSessionPtr binance = spot_test::spot_session("binance_spot");
  // Two spellings of the same market are watched and each gives its own position. ETH is held at
  // zero, DOGE is missing from the balances and "USDT" leaves no base coin, so 2 of the 5 symbols
  // remain.
  for (const char* s : {"BTCUSDT", "BTC_USDT", "ETHUSDT", "DOGEUSDT", "USDT"}) watch_spot_symbol(*binance, s);
  Result<std::vector<Position>> held = run(fetch_account_positions(AccountClient(binance), 4));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held->size(), 2u);
  for (const Position& p : held.value()) {
    SCOPED_TRACE(p.symbol);
    EXPECT_TRUE(p.symbol == "BTCUSDT" || p.symbol == "BTC_USDT");
    EXPECT_EQ(p.leverage, "spot");
    // Quantity is free plus locked, 1 + 2, while the available part is the free 1 alone.
    EXPECT_DOUBLE_EQ(p.quantity_coins, 3);
    EXPECT_DOUBLE_EQ(p.available_coins, 1);
    EXPECT_NEAR(p.entry_price, 96.6667, 1e-4);
    EXPECT_TRUE(p.is_long);
    EXPECT_EQ(p.connection, 4u);
  }
  // The queries are sorted because their order is not part of the rule, and cut at the time stamp
  // because the rest changes. Two entries show that fills are asked for the held symbols and not
  // for all watched ones.
  std::vector<std::string> trades;
  for (const mock::Request& r : requests())
    if (r.path == "/api/v3/myTrades") trades.push_back(r.query.substr(0, r.query.find("&timestamp=")));
  std::sort(trades.begin(), trades.end());
  EXPECT_EQ(trades, (std::vector<std::string>{"symbol=BTCUSDT&limit=100", "symbol=BTC_USDT&limit=100"}));

  // Bybit: wallet balance less the locked part is free.
  hosts.venue.on("GET", "/v5/account/wallet-balance",
                 json_reply(R"({"retCode":0,"result":{"list":[{"coin":[{"coin":"ETH","walletBalance":"1.5","locked":"0.5"}]}]}})"));
  // The side "buy" in small letters is not counted. If it were, this newer row with quantity 9
  // would cover the whole holding and give a price of 1 in place of 2000.
  hosts.venue.on("GET", "/v5/execution/list",
                 json_reply(R"({"retCode":0,"result":{"list":[{"execTime":"2","side":"buy","execPrice":"1","execQty":"9"},
                                                            {"execTime":"1","side":"Buy","execPrice":"2000","execQty":"3"}]}})"));
  SpotSessionPtr bybit = spot_test::spot_session("bybit_spot");
  watch_spot_symbol(*bybit, "ETHUSDT");
  Result<std::vector<Position>> eth = run(fetch_account_positions(AccountClient(bybit), 4));
  ASSERT_TRUE(eth.ok()) << eth.error();
  ASSERT_EQ(eth->size(), 1u);
  // Of the 1.5 ETH held, 0.5 is locked, so 1.0 is available. The older buy of 3 is more than
  // enough to cover 1.5, so its price is the entry price.
  EXPECT_EQ(eth->at(0), (Position{"ETHUSDT", "spot", 1.5, 1.0, 2000, 0, 4, true}));
  EXPECT_THAT(requests().back().query, StartsWith("category=spot&symbol=ETHUSDT&limit=100"));

  // A failed fills request ends the read with its text.
  hosts.venue.on("GET", "/api/v3/myTrades", json_reply(R"({"code":-1003,"msg":"Too many requests"})", 429));
  Result<std::vector<Position>> failed = run(fetch_account_positions(AccountClient(binance), 4));
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), StartsWith("HTTP 429"));
}

TEST_F(SpotDispatch, SymbolsInTheFillsQueryAreEncoded) {
  // The coin's name holds both characters that split a query, and it has to match the watched
  // symbol once USDT is taken off the end.
  hosts.venue.on("GET", "/api/v3/account", json_reply(R"({"balances":[{"asset":"A&B=C","free":"1","locked":"0"}]})"));
  hosts.venue.on("GET", "/api/v3/myTrades", json_reply("[]"));
  SpotSessionPtr binance = spot_test::spot_session("binance_spot");
  watch_spot_symbol(*binance, "A&B=CUSDT");
  Result<std::vector<Position>> held = run(fetch_account_positions(AccountClient(binance), 4));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held->size(), 1u);
  // Without any fill there is nothing to price from: the position is still listed, with an entry
  // price of 0.
  EXPECT_EQ(held->at(0).entry_price, 0);
  // "&" becomes %26 and "=" becomes %3D. Sent as they are, the venue would see the symbol "A" and
  // a second parameter "B".
  EXPECT_THAT(requests().back().query, StartsWith("symbol=A%26B%3DCUSDT&limit=100&timestamp="));
}

// Needs the spot layer's fills read of binance_margin (src/spot/fills.cpp).
TEST_F(SpotDispatch, MarginShortIsPricedByTheNewestSells) {
  // The sign of netAsset gives the direction: -2 BTC is a short of 2, and 2 ETH is a long.
  hosts.venue.on("GET", "/sapi/v1/margin/account",
                 json_reply(R"({"userAssets":[{"asset":"BTC","netAsset":"-2","free":"0"},{"asset":"ETH","netAsset":"2","free":"2"}]})"));
  // For the short the sells count, newest first: 1.5 at 50 and then 0.5 of the 1 at 40, so (75 +
  // 20) / 2 = 47.5. The buy at time 3 is newer than both and is skipped. Both symbols share the
  // path, so the handler looks at the query.
  hosts.venue.on("GET", "/sapi/v1/margin/myTrades", [](const mock::Request& r) {
    if (r.query.find("symbol=BTCUSDT") != std::string::npos)
      return json_reply(R"([{"time":1,"price":"40","qty":"1","isBuyer":false},{"time":2,"price":"50","qty":"1.5","isBuyer":false},
                           {"time":3,"price":"10","qty":"9","isBuyer":true}])");
    return json_reply(R"([{"time":1,"price":"3000","qty":"2","isBuyer":true}])");
  });
  SpotSessionPtr margin = spot_test::spot_session("binance_margin");
  watch_spot_symbol(*margin, "BTCUSDT");
  watch_spot_symbol(*margin, "ETHUSDT");
  Result<std::vector<Position>> held = run(fetch_account_positions(AccountClient(margin), 4));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held->size(), 2u);
  std::vector<Position> got = held.value();
  // The positions may come in any order, so they are sorted by symbol before they are checked by
  // index.
  std::sort(got.begin(), got.end(), [](const Position& a, const Position& b) { return a.symbol < b.symbol; });
  EXPECT_EQ(got[0].symbol, "BTCUSDT");
  EXPECT_FALSE(got[0].is_long);
  EXPECT_EQ(got[0].leverage, "margin");
  EXPECT_DOUBLE_EQ(got[0].quantity_coins, 2);
  EXPECT_DOUBLE_EQ(got[0].entry_price, 47.5);
  // The long on the same account is priced from its buy at 3000 and is marked "margin" as well, so
  // that mark comes from the connection and not from the direction.
  EXPECT_EQ(got[1], (Position{"ETHUSDT", "margin", 2, 2, 3000, 0, 4, true}));
}

TEST_F(SpotDispatch, KrwMarketsFallBackToTheVenuesAveragePerSymbol) {
  // One reply serves both purposes: the balances and, in avg_buy_price, the average the venue
  // keeps for each coin.
  hosts.venue.on("GET", "/v1/accounts",
                 json_reply(R"([{"currency":"KRW","balance":"100000","locked":"0","avg_buy_price":"0"},
                               {"currency":"btc","balance":"0.5","locked":"0.1","avg_buy_price":"90000000"},
                               {"currency":"XRP","balance":"10","locked":"0","avg_buy_price":"x"}])"));
  SpotSessionPtr upbit = spot_test::spot_session("upbit_krw");
  // The watched symbol has the coin in small letters, just as the reply does.
  watch_spot_symbol(*upbit, "KRW-btc");
  watch_spot_symbol(*upbit, "KRW-XRP");
  Result<std::vector<Position>> held = run(fetch_account_positions(AccountClient(upbit), 4));
  ASSERT_TRUE(held.ok()) << held.error();
  ASSERT_EQ(held->size(), 2u);
  for (const Position& p : held.value()) {
    SCOPED_TRACE(p.symbol);
    // An average that is not a number, the "x" of XRP, counts as 0 and does not fail the read.
    EXPECT_EQ(p.entry_price, p.symbol == "KRW-btc" ? 90000000 : 0);
  }
  // One balance read, then one average read per symbol (Upbit fills send nothing).
  EXPECT_EQ(requests().size(), 3u);
}

// Needs the spot layer's open-order read (src/spot/open_orders.cpp).
TEST_F(SpotDispatch, OpenOrdersOfASpotConnectionCarryItsIndex) {
  // 0.2 of the 0.5 is already filled.
  hosts.venue.on("GET", "/api/v3/openOrders",
                 json_reply(R"([{"symbol":"BTCUSDT","orderId":11,"price":"60000","origQty":"0.5","executedQty":"0.2",
                               "side":"BUY","type":"LIMIT"}])"));
  Result<std::vector<OpenOrder>> open = run(fetch_account_open_orders(client("binance_spot"), 4));
  ASSERT_TRUE(open.ok()) << open.error();
  ASSERT_EQ(open->size(), 1u);
  // The listed quantity is what is still open, 0.5 - 0.2 = 0.3, kept as text. The price becomes a
  // number, the numeric id becomes text and the last field is the connection index passed to the
  // read.
  EXPECT_EQ(open->at(0), (OpenOrder{"11", "BTCUSDT", "BUY", "0.3", 60000, 4}));
  // MEXC lists by symbol: with none watched, nothing is asked.
  const std::size_t before = requests().size();
  // The empty list is a success and not an error, so a refresh can go on as usual.
  Result<std::vector<OpenOrder>> none = run(fetch_account_open_orders(client("mexc_spot"), 4));
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(requests().size(), before);
}

TEST_F(SpotDispatch, QuoteBalanceAndFillsOfASpotConnection) {
  hosts.venue.on("GET", "/api/v3/account", json_reply(R"({"balances":[{"asset":"USDT","free":"10","locked":"5"}]})"));
  Result<MarginSummary> quote = run(fetch_account_usdt_balance(client("binance_spot")));
  ASSERT_TRUE(quote.ok()) << quote.error();
  // The total is 10 free plus 5 locked, followed by the two parts.
  EXPECT_EQ(quote.value(), (MarginSummary{15, 10, 5}));

  // No watched symbol: nothing is asked, and only binance_margin is not
  // long-only.
  const std::size_t before = requests().size();
  // The start time 0 would let every fill through, so the empty results come from the missing
  // symbols and not from the time limit.
  for (const char* id : {"binance_spot", "binance_margin", "okx_spot", "bitget_spot"}) {
    SCOPED_TRACE(id);
    Result<AccountFills> fills = run(fetch_account_fills(client(id), 0));
    ASSERT_TRUE(fills.ok()) << fills.error();
    EXPECT_TRUE(fills->fills.empty());
    EXPECT_EQ(fills->spot_mode, std::string_view(id) != "binance_margin");
  }
  EXPECT_EQ(requests().size(), before);

  // Needs the spot layer's fills read: rows before `since` are dropped.
  hosts.venue.on("GET", "/api/v3/myTrades",
                 json_reply(R"([{"time":1700000000000,"price":"100","qty":"2","isBuyer":true,"commission":"0.1"},
                               {"time":1690000000000,"price":"90","qty":"1","isBuyer":false}])"));
  SpotSessionPtr binance = spot_test::spot_session("binance_spot");
  watch_spot_symbol(*binance, "BTCUSDT");
  Result<AccountFills> fills = run(fetch_account_fills(AccountClient(binance), 1695000000000));
  ASSERT_TRUE(fills.ok()) << fills.error();
  EXPECT_TRUE(fills->spot_mode);
  ASSERT_EQ(fills->fills.size(), 1u);
  EXPECT_EQ(fills->fills[0], (Fill{"BTCUSDT", 1700000000000, 2, 100, 0, true}));
  (void)kTs;
}

}  // namespace
