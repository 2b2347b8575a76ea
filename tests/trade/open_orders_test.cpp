// The open-orders read against the loopback mock venue: every venue id's
// request on the wire and the records of its canned reply, the Bitget UTA
// pages, the per-symbol reads of CoinW and Phemex, the credential checks that
// send nothing, and the replies that are no venue's answer.
#include "trade/reads/open_orders/open_orders.h"

#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "trade/open_order_cases.h"
#include "trade/read_support.h"
#include "trade/session/reply.h"
#include "trade/sign/hosts.h"
#include "venues/instrument_reader_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace open_order_cases;
using namespace read_support;
using instrument_test::MockHosts;

// One line per record, so a mismatch prints every field.
std::vector<std::string> describe(const std::vector<OpenOrder>& orders) {
  // Adds the connection as a sixth field to the form "id|symbol|side|quantity|price", because the
  // tests here read with several connections and must see which read a record belongs to.
  std::vector<std::string> out;
  for (const OpenOrder& o : orders)
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}", o.id, o.symbol, o.side, o.quantity, o.price, o.connection));
  return out;
}

// The fixtures hold their wanted records once, while the reads use changing connections. The list
// is taken by value, so the fixture's own copy stays as it was.
std::vector<OpenOrder> with_connection(std::vector<OpenOrder> orders, std::uint32_t connection) {
  for (OpenOrder& o : orders) o.connection = connection;
  return orders;
}

// Runs the coroutine on the runtime and blocks the test until it ends. The tests count on that:
// once this returns, the mock's request log holds all that the read sent before it finished.
Result<std::vector<OpenOrder>> read(Runtime& rt, SessionPtr session, std::uint32_t connection) {
  return block_on(rt, fetch_venue_open_orders(std::move(session), connection));
}

// Feeds either outcome to the shared check, the records after a success and the error text after a
// failure, because a secret could leak through both. The call is qualified to name the helper in
// read_support, not this wrapper.
void expect_no_credential(const Result<std::vector<OpenOrder>>& r, const Fixture& f) {
  read_support::expect_no_credential(r ? describe(*r) : std::vector<std::string>{r.error()}, f.secret, f.pass);
}

// Lighter once more, with a market table that lacks "BTC": the public market
// list comes first, and names the rows.
Fixture lighter_without_markets() {
  // Each fixture is taken by value, so the changes below touch only the copy that is returned.
  for (Fixture f : fixtures()) {
    // Compared as text: with plain character pointers, == would compare addresses.
    if (std::string_view(f.id) != "lighter_perp") continue;
    // Replaces the fixture's seed with one that sets the login token and no markets, which forces
    // the read to fetch the market list itself.
    f.seed = [](FuturesSession& s) { set_lighter_token(s); };
    // Placed in front of the fixture's own requests, because the market list has to be there
    // before the order rows can be named.
    f.sent.insert(f.sent.begin(), Sent{"GET", "/api/v1/orderBookDetails", "", ""});
    return f;
  }
  return {};
}

// Market 0 is ETH and 1 is BTC, both perpetual; 2048 is a spot pair next to them in the same list.
// The adjacent raw strings join into one JSON text.
constexpr const char* kLighterMarkets =
    R"({"code":200,"order_book_details":[{"symbol":"ETH","market_id":0,"market_type":"perp",)"
    R"("supported_price_decimals":2,"supported_size_decimals":4},{"symbol":"BTC","market_id":1,)"
    R"("market_type":"perp","supported_price_decimals":1,"supported_size_decimals":5},)"
    R"({"symbol":"BTC/USDC","market_id":2048,"market_type":"spot"}]})";

// Checks three things for each fixture: the records, the requests that led to them, and that
// neither secret nor passphrase shows up in the result.
TEST(OpenOrders, EachVenueIdReadsItsCannedReply) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  hosts.venue.on("GET", "/api/v1/orderBookDetails", mock::Reply{.body = kLighterMarkets});
  Runtime rt(2);
  std::vector<Fixture> cases = fixtures();
  cases.push_back(lighter_without_markets());
  std::set<std::string> ids;
  // Goes by index because the connection below depends on it: odd cases read with 0, even ones
  // with 40 + i, so both kinds are covered without doubling the reads.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Fixture& f = cases[i];
    SCOPED_TRACE(f.id);
    // A set, so the second Lighter case adds nothing to the count checked at the end.
    ids.insert(f.id);
    SessionPtr session = fixture_session(f);
    ASSERT_TRUE(session);
    // The handler runs while the read is waiting for its reply and takes the session's locks at
    // that moment. A read that kept one of them locked across a request would get stuck here. The
    // lambda holds its own copies of the session pointer and the body, since the mock keeps it
    // beyond this turn of the loop.
    hosts.venue.on(f.method, f.path, [session, body = f.reply](const mock::Request&) {
      touch_every_lock(*session);
      return mock::Reply{.body = body};
    });
    // The key check reads with index 0, the refresh with the connection's id.
    const std::uint32_t connection = i % 2 ? 0 : 40 + static_cast<std::uint32_t>(i);
    // The log of the shared mock grows over all cases; this mark cuts out the requests of the
    // current read.
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = read(rt, session, connection);
    ASSERT_TRUE(got.ok()) << got.error();
    // The text comparison gives a readable difference; the comparison of the records below also
    // catches one that the text would not show.
    EXPECT_EQ(describe(*got), describe(with_connection(f.want, connection)));
    EXPECT_EQ(*got, with_connection(f.want, connection));
    const std::vector<mock::Request> all = hosts.venue.requests();
    const std::vector<mock::Request> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    expect_sent(sent, f.sent);
    // The order list is the last request of the read, after a market list if one was needed, so
    // the token is looked for on back(). The empty test guards that call; expect_sent has already
    // reported a missing request.
    if (session->venue == Venue::lighter_perp && !sent.empty()) {
      EXPECT_EQ(sent.back().header("authorization"), kLighterToken);
    }
    expect_no_credential(got, f);
  }
  // The 24 futures ids and one that no branch names.
  EXPECT_EQ(ids.size(), 25u);
  // This id stands for those that have no branch of their own in the read, so its going missing
  // must not be made up for by another id.
  EXPECT_TRUE(ids.contains("kucoin_spot"));
}

// The read must neither hide nor reword what the request layer makes of an unusable body. The
// wanted text is therefore not written out but taken from the same checker.
TEST(OpenOrders, ABodyThatIsNoVenueReplyGivesTheRequestLayersText) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  Runtime rt(2);
  struct Body {
    int status;
    const char* text;
  };
  // An empty body with status 200, JSON cut off in the middle, plain text, and a gateway's HTML
  // page with 502. The empty one is special: it is the body that can still end in success.
  const Body bodies[] = {{200, ""},
                         {200, R"({"code":"0","data":[{"ordId":"1",)"},
                         {200, "not json"},
                         {502, "<html><body><h1>502 Bad Gateway</h1></body></html>"}};
  for (const Fixture& f : fixtures()) {
    for (const Body& b : bodies) {
      SCOPED_TRACE(fmt::format("{} HTTP {} «{}»", f.id, b.status, b.text));
      // A new session for each body, so that a login or table loaded during one read can't change
      // the next.
      SessionPtr session = fixture_session(f);
      ASSERT_TRUE(session);
      // Scripts the order-list route anew for this body; logins keep their good answers, so the
      // failure comes from the list and not from an earlier step.
      hosts.venue.on(f.method, f.path, mock::Reply{.status = b.status, .body = b.text});
      Result<std::vector<OpenOrder>> got = read(rt, session, 3);
      // Placed before the branches, so it covers failures and successes alike.
      expect_no_credential(got, f);
      if (session->venue == Venue::hyperliquid) {
        // post_hl_info's own texts: the status and the body, or the parser's.
        ASSERT_FALSE(got.ok());
        // For the three bodies with status 200 only the failure itself is fixed, since the wording
        // there is the JSON parser's.
        if (b.status == 502) {
          EXPECT_EQ(got.error(), std::string(b.text) + " (HTTP 502)");
        }
        continue;
      }
      // Puts the same id, family, status and body through the checker directly. Where it refuses,
      // the read has to give the same text; where it accepts, the outcome depends on whether the
      // venue's reader takes null for an empty list.
      Result<json::value> layer = check_venue_reply(f.id, session->family, b.status, b.text);
      if (!layer) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), layer.error());
      } else if (session->venue == Venue::binance_coinm) {
        // Binance sends [] for none: its empty body is no list.
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "Binance COIN-M: некорректный список ордеров");
      } else {
        // An empty 2xx body of a venue that needs no payload: no orders.
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_TRUE(got->empty());
      }
    }
  }
}

TEST(OpenOrders, CredentialErrorsEndTheReadBeforeAnythingIsSent) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  Runtime rt(2);
  // The key check reads with connection 0.
  const auto key_check = [&](SessionPtr session) { return read(rt, std::move(session), 0); };
  // The shared helper runs this read with unusable credentials and watches the mock. Nothing may
  // arrive there, not even a login or a public list, so the credential check has to come before
  // the first request.
  expect_credential_errors_send_nothing(hosts.venue, key_check, "no login, no market list, no order list");
}

TEST(OpenOrders, AnIdWithoutABranchUsesItsOwnFamilyAndHost) {
  // Gate's spot host on one mock, KuCoin's two hosts on another.
  mock::MockVenue gate, kucoin;
  // Maps the real base addresses to the two mocks. The doubled braces are literal braces for fmt.
  // KuCoin's futures and spot hosts share one mock, because the test only asks whether anything at
  // all arrived there.
  const std::string map =
      fmt::format(R"({{"{}":"{}","{}":"{}","{}":"{}"}})", url_base(private_rest_base(Venue::gate_spot)),
                  gate.http_base(), url_base(private_rest_base(Venue::kucoin_usdt)), kucoin.http_base(),
                  url_base(private_rest_base(Venue::kucoin_spot)), kucoin.http_base());
  Result<Endpoints> endpoints = Endpoints::parse(map);
  ASSERT_TRUE(endpoints.ok()) << endpoints.error();
  // A setting for the whole process: it has to be in place before the reads choose their hosts,
  // and it is taken back below.
  set_endpoints(std::move(endpoints.value()));
  Runtime rt(2);
  // Gate's own prefix /api/v4 followed by KuCoin's path /api/v1/orders: the read falls back to
  // KuCoin's request but sends it to the session's own host. A bare array is JSON the checker lets
  // through, so the failure comes from the reader.
  gate.on("GET", "/api/v4/api/v1/orders", mock::Reply{.body = "[]"});

  SessionPtr session = new_futures_session("gate_spot", "gate-key", kSecret, "");
  ASSERT_TRUE(session);
  Result<std::vector<OpenOrder>> got = read(rt, session, 1);
  // Hyperliquid spot has no signed REST rule: its keys go nowhere.
  SessionPtr hl = new_futures_session("hl_spot", "0xabc", kWallet, "");
  ASSERT_TRUE(hl);
  Result<std::vector<OpenOrder>> refused = read(rt, hl, 1);
  // Reset before the results are checked, since a failed ASSERT returns at once and would leave
  // later tests pointed at mocks that no longer exist.
  set_endpoints(Endpoints{});

  // The fallback reader looks for an object holding the rows, so a bare array is a wrong shape,
  // and the error bears the name of the session's venue.
  ASSERT_FALSE(got.ok()) << "Gate's reply has no KuCoin rows object";
  EXPECT_EQ(got.error(), "Gate Spot: некорректный список ордеров");
  const std::vector<mock::Request> at_gate = gate.requests();
  // Needed before the indexing below, and it also shows that the refused Hyperliquid read did not
  // end up at Gate.
  ASSERT_EQ(at_gate.size(), 1u);
  EXPECT_EQ(at_gate[0].target, "/api/v4/api/v1/orders?status=active");
  EXPECT_EQ(at_gate[0].header("KEY"), "gate-key") << "signed by Gate's rule";
  EXPECT_TRUE(kucoin.requests().empty());
  ASSERT_FALSE(refused.ok());
  // The refusal must not repeat the wallet key it was given.
  EXPECT_EQ(refused.error().find(kWallet), std::string::npos);
  EXPECT_TRUE(kucoin.requests().empty());
  EXPECT_EQ(gate.requests().size(), 1u);
}

// ---- Bitget unified account ------------------------------------------------------

std::string uta_rows(std::size_t n, const char* category = "USDT-FUTURES", const char* type = "limit",
                     std::size_t first_id = 0) {
  // Returns the rows without the surrounding brackets, so that two results can be joined by a
  // comma into one page, as the mixed spot and futures case does.
  std::string rows;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) rows += ',';
    // Each row leaves 0.5 - 0.1 = 0.4. Price and id run on from first_id, but the side follows the
    // position in the page: with first_id 3, the first row is id 3, a buy at 50003.
    rows += fmt::format(R"({{"orderId":"{}","symbol":"BTCUSDT","category":"{}","orderType":"{}","side":"{}",)"
                        R"("price":"{}","qty":"0.5","cumExecQty":"0.1","status":"live"}})",
                        first_id + i, category, type, i % 2 ? "sell" : "buy", 50000 + first_id + i);
  }
  return rows;
}

// The cursor goes into the JSON as it is, so it must not hold quotes or backslashes.
mock::Reply uta_page(const std::string& rows, const char* cursor) {
  return mock::Reply{.body = fmt::format(R"({{"code":"00000","msg":"success","requestTime":1,)"
                                         R"("data":{{"list":[{}],"cursor":"{}"}}}})",
                                         rows, cursor)};
}

// For replies whose data is not a regular page: null, an object without a list, a list of the
// wrong kind.
mock::Reply uta_data(const char* data) {
  return mock::Reply{.body = fmt::format(R"({{"code":"00000","msg":"success","data":{}}})", data)};
}

TEST(OpenOrders, BitgetUnifiedPagesWithItsCursor) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  const std::string q = "category=USDT-FUTURES&limit=100";
  // As many rows as the limit in the query. Only such a full page can be followed by another
  // request.
  const std::string full = uta_rows(100);
  const char* unfinished_ru = "Bitget UTA: не удалось дочитать открытые ордера";
  const char* invalid_ru = "Bitget UTA: некорректный список ордеров";
  // `queries` lists the wanted requests in order, which proves both where the paging stops and
  // which cursor it sends. `records` counts only when `error` is null.
  struct Case {
    const char* name;
    std::vector<mock::Reply> pages;
    std::size_t records;  // when no error
    const char* error;
    std::vector<std::string> queries;
  };
  // Another page is asked for only after 100 rows and a cursor that is neither empty nor the one
  // just used. Five pages are the limit: with c5 still open after 500 rows the read fails, as a
  // cut list would look complete. The full page counts raw rows, so 100 market orders give no
  // record but still lead to the second page, where 3 spot rows drop out and 2 remain.
  const Case cases[] = {
      {"37 rows: one request", {uta_page(uta_rows(37), "x")}, 37, nullptr, {q}},
      {"100 + 40 rows",
       {uta_page(full, "abc"), uta_page(uta_rows(40, "USDT-FUTURES", "limit", 100), "def")},
       140,
       nullptr,
       {q, q + "&cursor=abc"}},
      {"a full page without a cursor ends", {uta_page(full, "")}, 100, nullptr, {q}},
      {"99 rows and a cursor end", {uta_page(uta_rows(99), "abc")}, 99, nullptr, {q}},
      {"a full page that repeats its cursor",
       {uta_page(full, "abc"), uta_page(full, "abc")},
       0,
       unfinished_ru,
       {q, q + "&cursor=abc"}},
      {"five full pages and no sixth request",
       {uta_page(full, "c1"), uta_page(full, "c2"), uta_page(full, "c3"), uta_page(full, "c4"), uta_page(full, "c5")},
       0,
       unfinished_ru,
       {q, q + "&cursor=c1", q + "&cursor=c2", q + "&cursor=c3", q + "&cursor=c4"}},
      {"list null is the end", {uta_data(R"({"list":null,"cursor":""})")}, 0, nullptr, {q}},
      {"list null after a full page",
       {uta_page(full, "abc"), uta_data(R"({"list":null})")},
       100,
       nullptr,
       {q, q + "&cursor=abc"}},
      {"no list", {uta_data("{}")}, 0, invalid_ru, {q}},
      {"an object list", {uta_data(R"({"list":{"0":{}}})")}, 0, invalid_ru, {q}},
      {"data null", {uta_data("null")}, 0, invalid_ru, {q}},
      {"the cursor goes percent-encoded",
       {uta_page(full, "a=b/c+d"), uta_page(uta_rows(1), "")},
       101,
       nullptr,
       {q, q + "&cursor=a%3Db%2Fc%2Bd"}},
      {"rows are counted before the row test",
       {uta_page(uta_rows(100, "USDT-FUTURES", "market"), "m"),
        uta_page(uta_rows(3, "SPOT") + "," + uta_rows(2, "USDT-FUTURES", "limit", 3), "")},
       2,
       nullptr,
       {q, q + "&cursor=m"}},
      {"a failed second page drops the first",
       {uta_page(full, "abc"), mock::Reply{.status = 429, .body = R"({"code":"429","msg":"Too Many Requests"})"}},
       0,
       "429: Too Many Requests (HTTP 429 Too Many Requests)",
       {q, q + "&cursor=abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The replies are handed out in sequence, one per request. Setting them again for each case
    // replaces those the last case left unused.
    hosts.venue.on("GET", "/api/v3/trade/unfilled-orders", c.pages);
    SessionPtr session = new_futures_session("bitget_usdt", "k", kSecret, kPass);
    ASSERT_TRUE(session);
    // Set by hand so that the read goes straight to the unified list; the path check below would
    // fail on a request made to find out the mode.
    set_bitget_mode(*session, BitgetMode::Unified);
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = read(rt, session, 9);
    std::vector<std::string> queries;
    const std::vector<mock::Request> all = hosts.venue.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i].path, "/api/v3/trade/unfilled-orders");
      queries.push_back(all[i].query);
    }
    // Compared before the outcome is looked at, so the failing cases have to show the right
    // requests too.
    EXPECT_EQ(queries, c.queries);
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), c.records);
    for (const OpenOrder& o : *got) EXPECT_EQ(o.connection, 9u);
    if (!got->empty()) {
      // In the case with two records, the spot rows took ids 0 to 2 and the futures rows start at
      // 3; the other cases start at 0.
      const int first = c.records == 2 ? 3 : 0;  // past the spot rows
      EXPECT_EQ(got->front(), (OpenOrder{std::to_string(first), "BTCUSDT", "BUY", "0.4", 50000.0 + first, 9}))
          << "first page first, rows in order";
    }
    // Two pages were joined: ids 0 to 99 and then 100 to 139, so the last one shows that the
    // second page was added behind the first.
    if (c.records == 140) {
      EXPECT_EQ(got->back().id, "139");
    }
  }
}

TEST(OpenOrders, BitgetUnifiedTextsInEnglish) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  // Lasts for the whole test, so both error texts are read in English and the language is restored
  // on each way out.
  LanguageScope english(true);
  SessionPtr session = new_futures_session("bitget_usdt", "k", kSecret, kPass);
  ASSERT_TRUE(session);
  set_bitget_mode(*session, BitgetMode::Unified);
  hosts.venue.on("GET", "/api/v3/trade/unfilled-orders", uta_data("{}"));
  Result<std::vector<OpenOrder>> invalid = read(rt, session, 0);
  ASSERT_FALSE(invalid.ok());
  EXPECT_EQ(invalid.error(), "Bitget UTA: invalid open orders response");
  // The same reply answers each request, so the second page comes back with the cursor that was
  // just sent. That is the sign of a list that would never end.
  hosts.venue.on("GET", "/api/v3/trade/unfilled-orders", uta_page(uta_rows(100), "same"));
  Result<std::vector<OpenOrder>> unfinished = read(rt, session, 0);
  ASSERT_FALSE(unfinished.ok());
  EXPECT_EQ(unfinished.error(), "Bitget UTA: could not read every open order");
  // Classic (and Auto) read the version 2 list instead.
  set_bitget_mode(*session, BitgetMode::Classic);
  hosts.venue.on("GET", "/api/v2/mix/order/orders-pending", uta_data(R"({"entrustedList":null})"));
  Result<std::vector<OpenOrder>> classic = read(rt, session, 0);
  ASSERT_TRUE(classic.ok()) << classic.error();
  EXPECT_TRUE(classic->empty());
  EXPECT_EQ(hosts.venue.requests().back().path, "/api/v2/mix/order/orders-pending");
}

// ---- Per-symbol reads -------------------------------------------------------------

std::string coinw_rows(const char* id) {
  // The row carries no symbol, so the record can get its name only from the symbol that was asked
  // for. The size is 3 lots, and the coins depend on the lot size.
  return fmt::format(R"({{"code":0,"msg":"","data":[{{"id":"{}","direction":"long","originalType":"plan",)"
                     R"("orderPrice":"100","currentPiece":"3"}}]}})",
                     id);
}

std::string phemex_rows(const char* symbol) {
  // The symbol is built into the order id, so a record shows which symbol's reply it came from.
  return fmt::format(R"({{"code":0,"msg":"","data":{{"rows":[{{"orderID":"{}-1","symbol":"{}","side":"Buy",)"
                     R"("ordType":"Limit","priceRp":"100","orderQtyRq":"1","cumQtyRq":"0"}}]}}}})",
                     symbol, symbol);
}

TEST(OpenOrders, PerSymbolVenuesAskForEachWatchedSymbol) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  const std::string coinw_refused = R"({"code":9001,"msg":"instrument suspended"})";
  // The code is a failure, but the message holds the digits 10002, the code that means no orders.
  // A read that searched the text instead of comparing the code would take this for an empty list.
  const std::string phemex_refused = R"({"code":39999,"msg":"order 10002 rejected"})";
  const std::string phemex_limited = R"({"code":11001,"msg":"TE_RATE_LIMITED"})";
  struct Case {
    const char* name;
    const char* id;
    std::vector<const char*> watched;
    // query -> body; a query not here is answered 404.
    std::vector<std::pair<std::string, std::string>> replies;
    std::vector<std::string> want_queries;
    std::vector<std::string> want;  // describe() of the records
    std::string error;
  };
  const std::string coinw_btc = "instrument=BTC&positionType=plan", coinw_eth = "instrument=ETH&positionType=plan";
  // The wanted errors come from the checker itself, so the cases say that the read passes its text
  // on, not how that text is worded.
  const auto coinw_error = [&](const std::string& body) {
    return check_venue_reply("coinw_usdt", Venue::coinw_usdt, 200, body).error();
  };
  const auto phemex_error = [&](const std::string& body) {
    return check_venue_reply("phemex_usdt", Venue::phemex_usdt, 200, body).error();
  };
  // The symbols are asked for one after another in sorted order, whatever order they were watched
  // in: ETH, BTC gives BTC first. The first failure ends the read, so a failing BTC means that ETH
  // is not asked for, and a failing ETH drops the rows BTC already gave. With lots of 0.001 and
  // 0.01, the same 3 pieces are 0.003 BTC and 0.03 ETH.
  const Case cases[] = {
      {"CoinW, nothing watched", "coinw_usdt", {}, {}, {}, {}, ""},
      {"CoinW, two symbols",
       "coinw_usdt",
       {"ETH", "BTC"},
       {{coinw_btc, coinw_rows("b1")}, {coinw_eth, coinw_rows("e1")}},
       {coinw_btc, coinw_eth},
       {"b1|BTC|BUY|0.003|100|4", "e1|ETH|BUY|0.03|100|4"},
       ""},
      {"CoinW, the first symbol fails",
       "coinw_usdt",
       {"BTC", "ETH"},
       {{coinw_btc, coinw_refused}, {coinw_eth, coinw_rows("e1")}},
       {coinw_btc},
       {},
       coinw_error(coinw_refused)},
      {"CoinW, the second symbol fails",
       "coinw_usdt",
       {"BTC", "ETH"},
       {{coinw_btc, coinw_rows("b1")}, {coinw_eth, coinw_refused}},
       {coinw_btc, coinw_eth},
       {},
       coinw_error(coinw_refused)},
      {"CoinW, a symbol that would add a parameter",
       "coinw_usdt",
       {"BTC&side=1"},
       {{"instrument=BTC%26side%3D1&positionType=plan", coinw_rows("x1")}},
       {"instrument=BTC%26side%3D1&positionType=plan"},
       {"x1|BTC&side=1|BUY|0.003|100|4"},
       ""},
      {"Phemex, nothing watched", "phemex_usdt", {}, {}, {}, {}, ""},
      {"Phemex, 10002 is no orders",
       "phemex_usdt",
       {"BTCUSDT", "ETHUSDT"},
       {{"symbol=BTCUSDT", R"({"code":10002,"msg":"OM_ORDER_NOT_FOUND"})"}, {"symbol=ETHUSDT", phemex_rows("ETHUSDT")}},
       {"symbol=BTCUSDT", "symbol=ETHUSDT"},
       {"ETHUSDT-1|ETHUSDT|BUY|1|100|4"},
       ""},
      {"Phemex, 100021 is a failure",
       "phemex_usdt",
       {"BTCUSDT", "ETHUSDT"},
       {{"symbol=BTCUSDT", phemex_rows("BTCUSDT")}, {"symbol=ETHUSDT", R"({"code":100021,"msg":"bad"})"}},
       {"symbol=BTCUSDT", "symbol=ETHUSDT"},
       {},
       phemex_error(R"({"code":100021,"msg":"bad"})")},
      {"Phemex, the digits in a message are a failure",
       "phemex_usdt",
       {"BTCUSDT", "ETHUSDT"},
       {{"symbol=BTCUSDT", phemex_refused}, {"symbol=ETHUSDT", phemex_rows("ETHUSDT")}},
       {"symbol=BTCUSDT"},
       {},
       phemex_error(phemex_refused)},
      {"Phemex, the second symbol fails",
       "phemex_usdt",
       {"BTCUSDT", "ETHUSDT"},
       {{"symbol=BTCUSDT", phemex_rows("BTCUSDT")}, {"symbol=ETHUSDT", phemex_limited}},
       {"symbol=BTCUSDT", "symbol=ETHUSDT"},
       {},
       phemex_error(phemex_limited)},
      {"Phemex, a symbol that would add a parameter",
       "phemex_usdt",
       {"BTC&x=1"},
       {{"symbol=BTC%26x%3D1", phemex_rows("BTCUSDT")}},
       {"symbol=BTC%26x%3D1"},
       {"BTCUSDT-1|BTCUSDT|BUY|1|100|4"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionPtr session = new_futures_session(c.id, "k", kSecret, kPass);
    ASSERT_TRUE(session);
    session->watched_symbols.edit([&](auto& set) { set.insert(c.watched.begin(), c.watched.end()); });
    // With the lot sizes already known, CoinW's read has no need of the instrument list, and the
    // wanted queries hold order requests alone. The odd symbol needs its own entry, for the size
    // is looked up under the full name.
    session->coinw_lot_sizes.edit([](TextMap<double>& m) {
      m["BTC"] = 0.001;
      m["ETH"] = 0.01;
      m["BTC&side=1"] = 0.001;
    });
    const std::string path = session->venue == Venue::coinw_usdt ? "/v1/perpum/orders/open" : "/g-orders/activeList";
    // Matches the raw query, percent signs included, so a symbol sent without encoding finds no
    // entry and gets the 404, which then fails the case. The replies are copied into the handler.
    hosts.venue.on("GET", path, [replies = c.replies](const mock::Request& r) {
      for (const auto& [query, body] : replies)
        if (r.query == query) return mock::Reply{.body = body};
      return mock::Reply{.status = 404, .body = R"({"error":"not scripted"})"};
    });
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = read(rt, session, 4);
    std::vector<std::string> queries;
    const std::vector<mock::Request> all = hosts.venue.requests();
    for (std::size_t i = before; i < all.size(); ++i) queries.push_back(all[i].query);
    EXPECT_EQ(queries, c.want_queries);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(describe(*got), c.want);
    }
  }
}

TEST(OpenOrders, CoinwLotSizeComesFromTheInstrumentListOrStaysUnknown) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  // The order reply is the same in all cases; only the instrument list changes, so a different
  // quantity can have no other cause.
  hosts.venue.on("GET", "/v1/perpum/orders/open", mock::Reply{.body = coinw_rows("b1")});
  struct Case {
    const char* name;
    mock::Reply instruments;
    const char* quantity;
  };
  // The list writes the coin as "btc" and the watched symbol is "BTC", so the match must not
  // depend on case: 3 x 0.001 = 0.003. In the other two cases the order is still shown, with an
  // empty quantity.
  const Case cases[] = {
      {"the list has the coin", mock::Reply{.body = R"({"code":0,"data":[{"base":"btc","oneLotSize":0.001}]})"},
       "0.003"},
      // Shown without a size rather than 3 lots shown as 3 coins.
      {"the list does not load", mock::Reply{.status = 503, .body = "<html>down</html>"}, ""},
      {"the list lacks the coin", mock::Reply{.body = R"({"code":0,"data":[{"base":"eth","oneLotSize":0.01}]})"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts.venue.on("GET", "/v1/perpum/instruments", c.instruments);
    // A fresh session has no lot sizes yet, so each case has to fetch the list again.
    SessionPtr session = new_futures_session("coinw_usdt", "k", kSecret, kPass);
    ASSERT_TRUE(session);
    session->watched_symbols.edit([](auto& set) { set.insert("BTC"); });
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<OpenOrder>> got = read(rt, session, 2);
    // A failed instrument list must not fail the read: an order without a size is of more use than
    // no order.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, (std::vector<OpenOrder>{{"b1", "BTC", "BUY", c.quantity, 100, 2}}));
    const std::vector<mock::Request> all = hosts.venue.requests();
    // Exactly one try for the list and one order request, even after the 503. An ASSERT, because
    // the lines below index into the log.
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].path, "/v1/perpum/instruments") << "the lot size first";
    EXPECT_EQ(all[before + 1].path, "/v1/perpum/orders/open");
  }
}

// Runs two reads of one session side by side. Each has to return complete rows marked with its own
// connection, with nothing mixed in from the other.
TEST(OpenOrders, TwoReadsOfOneSessionMayOverlap) {
  MockHosts hosts(every_base());
  Runtime rt(4);
  SessionPtr session = new_futures_session("phemex_usdt", "k", kSecret, kPass);
  ASSERT_TRUE(session);
  session->watched_symbols.edit([](auto& set) {
    set.insert("BTCUSDT");
    set.insert("ETHUSDT");
  });
  // The delay keeps the first read waiting for its reply while the second starts, so the two
  // really overlap.
  hosts.venue.on("GET", "/g-orders/activeList", [](const mock::Request& r) {
    return mock::Reply{.body = phemex_rows(r.query == "symbol=BTCUSDT" ? "BTCUSDT" : "ETHUSDT"), .delay_ms = 30};
  });
  // use_future wants a result it can default-construct.
  using Read = std::optional<Result<std::vector<OpenOrder>>>;
  auto spawn = [&](std::uint32_t connection) {
    // The lambda captures nothing and takes what it needs as parameters, which are copied into the
    // coroutine's frame. Captures would live in the lambda object, which is gone once spawn
    // returns, while the coroutine is still running.
    auto body = [](SessionPtr s, std::uint32_t c) -> net::awaitable<Read> {
      co_return co_await fetch_venue_open_orders(std::move(s), c);
    };
    return net::co_spawn(rt.executor(), body(session, connection), net::use_future);
  };
  // Both are started before either is waited for; a get() between the two would run them one after
  // the other.
  auto first = spawn(1);
  auto second = spawn(2);
  // get() blocks until the read is done. The optional is there for use_future alone and holds a
  // value whenever the coroutine returned, so it can be dereferenced.
  Result<std::vector<OpenOrder>> a = *first.get();
  Result<std::vector<OpenOrder>> b = *second.get();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(describe(*a), (std::vector<std::string>{"BTCUSDT-1|BTCUSDT|BUY|1|100|1", "ETHUSDT-1|ETHUSDT|BUY|1|100|1"}));
  EXPECT_EQ(describe(*b), (std::vector<std::string>{"BTCUSDT-1|BTCUSDT|BUY|1|100|2", "ETHUSDT-1|ETHUSDT|BUY|1|100|2"}));
  // Two symbols for each of two reads: neither read skips a request or takes over the other's
  // replies.
  EXPECT_EQ(hosts.venue.requests().size(), 4u);
}

}  // namespace
