// The positions read against the loopback mock venue: every venue id's
// request on the wire and the records of its canned reply, the credential
// checks that send nothing, the replies that are no venue's answer, and the
// session caches a sequence of reads leaves behind.
#include "trade/reads/positions/positions.h"

#include "net/runtime.h"
#include "support/mock_venue.h"
#include "trade/position_cases.h"
#include "trade/read_support.h"
#include "trade/session/reply.h"
#include "venues/instrument_reader_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace position_cases;
using namespace read_support;
using instrument_test::MockHosts;

// One line per record, so a mismatch prints every field.
std::vector<std::string> describe(const std::vector<Position>& list) {
  std::vector<std::string> out;
  // fmt prints a double in the shortest form that reads back as the same value, so two different
  // quantities do not look alike in the output.
  for (const Position& p : list)
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", p.symbol, p.leverage, p.quantity_coins, p.available_coins,
                              p.entry_price, p.liquidation_price, p.connection, p.is_long ? "long" : "short"));
  return out;
}

// Waits for the asynchronous fetch on the calling thread and hands back its result. The session
// pointer is taken by value and moved on, so a test that keeps its own pointer can look into the
// session's caches afterwards.
Result<std::vector<Position>> read(Runtime& rt, SessionPtr session, std::uint32_t connection) {
  return block_on(rt, fetch_venue_positions(std::move(session), connection));
}

void expect_no_credential(const Result<std::vector<Position>>& r, const Fixture& f) {
  // A good read is searched as its described records, a failed one as its error text, so the
  // secret and the passphrase are looked for in whatever a caller would see. The namespace must be
  // spelled out: the plain name would find this function and not the shared one.
  read_support::expect_no_credential(r ? describe(*r) : std::vector<std::string>{r.error()}, f.secret, f.pass);
}

// Runs the whole path for each fixture: the request that leaves, the canned reply, and the records
// made of it. The mock and the runtime are shared by all fixtures, while each one gets its own
// session.
TEST(Positions, EachVenueIdReadsItsCannedReply) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  // Declared after the mock hosts and so destroyed before them: the mock is still there while the
  // runtime shuts down.
  Runtime rt(2);
  std::set<std::string> ids;
  const std::vector<Fixture> cases = fixtures();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Fixture& f = cases[i];
    SCOPED_TRACE(f.name);
    // A set, so two fixtures with the same name would lower the count checked at the end.
    ids.insert(f.name);
    SessionPtr session = fixture_session(f);
    ASSERT_TRUE(session);
    // The handler runs while the read is waiting for its reply. It goes through the session's
    // locks at that moment, so a read that held one across the request would get stuck here.
    // Session and body are captured by value because the mock keeps the handler after this
    // iteration.
    hosts.venue.on(f.method, f.path, [session, body = f.reply](const mock::Request&) {
      touch_every_lock(*session);
      return mock::Reply{.body = body};
    });
    // Odd fixtures read with 0, even ones with 60 plus their index: 60, 0, 62, 0 and so on. A
    // reader that ignored the number, or used a fixed one, would fail on a neighbour.
    const std::uint32_t connection = i % 2 ? 0 : 60 + static_cast<std::uint32_t>(i);
    // The mock's request log keeps growing over the loop. The count taken before the read marks
    // where this fixture's own requests begin.
    const std::size_t before = hosts.venue.requests().size();
    Result<std::vector<Position>> got = read(rt, session, connection);
    ASSERT_TRUE(got.ok()) << got.error();
    // Compared as text first for a readable message, then as records, so the verdict does not rest
    // on formatting.
    EXPECT_EQ(describe(*got), describe(with_connection(f.want, connection)));
    EXPECT_EQ(*got, with_connection(f.want, connection));
    const std::vector<mock::Request> all = hosts.venue.requests();
    // Covers everything sent since the mark, so an extra request fails as well as a wrong one.
    expect_sent({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, f.sent);
    expect_no_credential(got, f);
  }
  // The 24 futures ids, Bitget once per account mode.
  EXPECT_EQ(ids.size(), 25u);
}

TEST(Positions, AnIdWithoutABranchOfItsOwnReadsAsKucoin) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  hosts.venue.on("GET", "/api/v1/positions",
                 mock::Reply{.body = R"({"code":"200000","data":[{"symbol":"BTC-USDT","currentQty":"-2",)"
                                     R"("avgEntryPrice":"100","realLeverage":"1"}]})"});
  // The id of a spot venue, which has no positions branch; it must end up at the KuCoin futures
  // path scripted above.
  SessionPtr session = new_futures_session("kucoin_spot", "k", kSecret, kPass);
  ASSERT_TRUE(session);
  Result<std::vector<Position>> got = read(rt, session, 5);
  ASSERT_TRUE(got.ok()) << got.error();
  // -2 contracts of a symbol with no known size count one coin each: quantity 2, short. The
  // closable part equals the whole because the row gives none, and the missing liquidation price
  // reads 0.
  EXPECT_EQ(*got, (std::vector<Position>{{"BTC-USDT", "1", 2, 2, 100, 0, 5, false}}));
  // The target is compared in full, so an added query string would fail here.
  EXPECT_EQ(hosts.venue.requests().back().target, "/api/v1/positions");
}

TEST(Positions, CredentialErrorsEndTheReadBeforeAnythingIsSent) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  Runtime rt(2);
  // The key check reads with connection 0.
  const auto key_check = [&](SessionPtr session) { return read(rt, std::move(session), 0); };
  // The shared helper supplies the sessions and runs the read through the lambda, so the same
  // credential cases can serve other kinds of read too.
  expect_credential_errors_send_nothing(hosts.venue, key_check, "no login, no position list");
}

// Checks that the fetch passes on the request layer's error unchanged, and that a body which
// cannot be used leaves the holdings as they were. Each fixture meets each body with a fresh
// session, so one failure cannot affect the next.
TEST(Positions, ABodyThatIsNoVenueReplyGivesTheRequestLayersText) {
  MockHosts hosts(every_base());
  script_logins(hosts.venue);
  Runtime rt(2);
  struct Body {
    int status;
    const char* text;
  };
  // Nothing at all, JSON cut off inside an object, plain text, and a gateway's HTML page. The
  // first three come with status 200, so the status alone does not give them away.
  const Body bodies[] = {{200, ""},
                         {200, R"({"code":"0","data":[{"instId":"1",)"},
                         {200, "not json"},
                         {502, "<html><body><h1>502 Bad Gateway</h1></body></html>"}};
  for (const Fixture& f : fixtures()) {
    for (const Body& b : bodies) {
      SCOPED_TRACE(fmt::format("{} HTTP {} «{}»", f.name, b.status, b.text));
      SessionPtr session = fixture_session(f);
      ASSERT_TRUE(session);
      // A known entry to look for after the failure; with an empty cache, a read that cleared it
      // would go unnoticed.
      session->side_holdings.set({{"kept", SideHolding{1, 2}}});
      hosts.venue.on(f.method, f.path, mock::Reply{.status = b.status, .body = b.text});
      Result<std::vector<Position>> got = read(rt, session, 3);
      // Placed before the venue branches so that it covers Hyperliquid too, which leaves the loop
      // body early.
      expect_no_credential(got, f);
      // Hyperliquid's replies are not measured against check_venue_reply. Any of the four bodies
      // must fail, and for the 502 the text is the body followed by the status.
      if (session->venue == Venue::hyperliquid) {
        ASSERT_FALSE(got.ok());
        if (b.status == 502) {
          EXPECT_EQ(got.error(), std::string(b.text) + " (HTTP 502)");
        }
        continue;
      }
      // The expected text is worked out from the same id, family, status and body, not written
      // down here. What the test fixes is that the fetch and this check agree, whatever the
      // wording.
      Result<json::value> layer = check_venue_reply(f.id, session->family, b.status, b.text);
      if (!layer) {
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), layer.error());
        EXPECT_EQ(session->side_holdings.get().size(), 1u) << "a failure changes no cache";
      } else if (session->venue == Venue::binance_coinm) {
        // Binance sends [] for none: its empty body is no list.
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), "Binance COIN-M: некорректный список позиций");
      } else {
        // An empty 2xx body of a venue whose payload may be null: no positions.
        ASSERT_TRUE(got.ok()) << got.error();
        // Empty is the right answer here because the check accepted the body, so there is neither
        // an error to report nor a row to read.
        EXPECT_TRUE(got->empty());
      }
    }
  }
}

// ---- The caches a sequence of reads leaves ---------------------------------------

std::map<std::string, std::pair<double, double>> holdings(const FuturesSession& s) {
  // Turned into an ordered map of pairs, which has an equality test and prints its contents when a
  // comparison fails.
  std::map<std::string, std::pair<double, double>> out;
  for (const auto& [key, held] : s.side_holdings.get()) out[key] = {held.long_qty, held.short_qty};
  return out;
}

std::map<std::string, std::string> ids_of(const FuturesSession& s) {
  // Kept in a named variable so that begin and end belong to the same map.
  const TextMap<std::string> ids = s.coinw_position_ids.get();
  return {ids.begin(), ids.end()};
}

using Holdings = std::map<std::string, std::pair<double, double>>;
using Ids = std::map<std::string, std::string>;

// One read of a sequence: the mock's reply, then what the caches hold.
struct Step {
  const char* name;
  mock::Reply reply;
  // Whether the read must succeed. A failed step repeats the caches of the step before it, since a
  // failure may not change them.
  bool ok;
  Holdings holdings;
  // Checked for CoinW and Bitunix; the XT and WEEX steps leave it empty.
  Ids ids;
};

struct Sequence {
  const char* id;
  std::string path;
  // Run in order on one session, so each step starts from the caches the last one left. Moving a
  // step changes what the following ones must expect.
  std::vector<Step> steps;
};

// Sets the text alone and leaves the status at the mock's default.
mock::Reply body(std::string text) { return mock::Reply{.body = std::move(text)}; }

// Rows are given as JSON objects already joined by commas. An empty text makes an empty list,
// which is a valid reply.
std::string xt_reply(const std::string& rows) {
  return R"({"returnCode":0,"msgInfo":"success","error":null,"result":[)" + rows + "]}";
}
std::string coinw_reply(const std::string& rows) { return R"({"code":0,"msg":"","data":[)" + rows + "]}"; }
std::string bitunix_reply(const std::string& rows) { return R"({"code":0,"msg":"Success","data":[)" + rows + "]}"; }

// The caches must mirror the latest good read: closed sides disappear, rows of one side add up,
// and a failed read changes nothing. Entries that do not belong to the venue's own part have to
// survive.
TEST(Positions, HoldingsAndIdsFollowTheLatestGoodRead) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  const std::string xt_long = R"({"symbol":"btc_usdt","positionSide":"LONG","positionSize":"5"})";
  const std::string xt_long2 = R"({"symbol":"btc_usdt","positionSide":"LONG","positionSize":"-2"})";
  const std::string xt_short = R"({"symbol":"eth_usdt","positionSide":"SHORT","positionSize":"3"})";
  // A size of zero, so the row is not open and must not leave a key with zeros behind.
  const std::string xt_closed = R"({"symbol":"sol_usdt","positionSide":"LONG","positionSize":"0"})";
  // Open, but with a side that is neither long nor short, so its 7 must not be booked anywhere.
  const std::string xt_odd = R"({"symbol":"doge_usdt","positionSide":"BOTH","positionSize":"7"})";
  // Refused inside the envelope while the HTTP status is 200: the request layer has to look at
  // returnCode to see the failure.
  const mock::Reply refused{.status = 200, .body = R"({"returnCode":1,"msgInfo":"AUTH_001","error":{"code":"x"}})"};
  // The envelope reports success, so this one gets past the request layer and is turned down by
  // the reader, because result is an object and not a list.
  const mock::Reply xt_invalid = body(R"({"returnCode":0,"result":{"code":"busy"}})");

  const std::string weex_long = R"({"symbol":"BTCUSDT","side":"LONG","size":"0.01","openValue":"600"})";
  const std::string weex_short = R"({"symbol":"BTCUSDT","side":"SHORT","size":"0.02","openValue":"1300"})";

  // Doubled braces come out of fmt as single ones, so the row is valid JSON around the four
  // inserted texts.
  const auto cw = [](const char* id, const char* coin, const char* side, const char* pieces) {
    return fmt::format(R"({{"id":"{}","instrument":"{}","direction":"{}","currentPiece":"{}"}})", id, coin, side,
                       pieces);
  };
  // The quantity is fixed because the Bitunix steps are about which id is kept, not about sums.
  const auto bu = [](const char* id, const char* symbol, const char* side) {
    return fmt::format(R"({{"positionId":"{}","symbol":"{}","side":"{}","qty":"1"}})", id, symbol, side);
  };

  // CoinW step two: b3 and b4 are both long with one lot of 0.001, so the holding is 0.002 and the
  // later id, b4, stays. Bitunix files an id under symbol and side, and also under the bare symbol
  // when one side alone is open: BTCUSDT gets both keys, while ETHUSDT, open both ways, gets only
  // the two with a side. The FLAT row leaves no id.
  const Sequence sequences[] = {
      {"xt_usdt",
       "/future/user/v1/position/list",
       {
           {"two symbols", body(xt_reply(xt_long + "," + xt_short + "," + xt_closed + "," + xt_odd)), true,
            {{"btc_usdt", {5, 0}}, {"eth_usdt", {0, 3}}}, {}},
           {"two rows of one side add up, a negative size by its size",
            body(xt_reply(xt_long + "," + xt_long2)), true, {{"btc_usdt", {7, 0}}}, {}},
           {"a refused read leaves them", refused, false, {{"btc_usdt", {7, 0}}}, {}},
           {"a result of the wrong kind leaves them", xt_invalid, false, {{"btc_usdt", {7, 0}}}, {}},
           {"no open row empties them", body(xt_reply(xt_closed)), true, {}, {}},
       }},
      {"weex_usdt",
       "/capi/v3/account/position/allPosition",
       {
           {"a long and a short", body("[" + weex_long + "," + weex_short + "]"), true, {{"BTCUSDT", {0.01, 0.02}}},
            {}},
           {"an error object with status 200 leaves them", body(R"({"code":"40001","msg":"busy"})"), false,
            {{"BTCUSDT", {0.01, 0.02}}}, {}},
           {"a failed request leaves them", mock::Reply{.status = 500, .body = R"({"code":"1","msg":"down"})"}, false,
            {{"BTCUSDT", {0.01, 0.02}}}, {}},
           {"an empty list empties them", body("[]"), true, {}, {}},
       }},
      {"coinw_usdt",
       "/v1/perpum/positions/all",
       {
           {"both sides of BTC, a long ETH",
            body(coinw_reply(cw("b1", "btc", "long", "3") + "," + cw("b2", "BTC", "short", "2") + "," +
                             cw("e1", "ETH", "long", "4") + "," + cw("x0", "XRP", "long", "0") + "," +
                             cw("x1", "XRP", "both", "1"))),
            true,
            {{"cw:BTC", {0.003, 0.002}}, {"cw:ETH", {0.04, 0}}, {"other", {1, 1}}},
            {{"cw:BTC:long", "b1"}, {"cw:BTC:short", "b2"}, {"cw:ETH:long", "e1"}, {"other", "id-0"}}},
           {"BTC short closed: its id goes",
            body(coinw_reply(cw("b3", "BTC", "long", "1") + "," + cw("b4", "BTC", "long", "1"))), true,
            {{"cw:BTC", {0.002, 0}}, {"other", {1, 1}}}, {{"cw:BTC:long", "b4"}, {"other", "id-0"}}},
           {"a refused read leaves both", body(R"({"code":9001,"msg":"busy"})"), false,
            {{"cw:BTC", {0.002, 0}}, {"other", {1, 1}}}, {{"cw:BTC:long", "b4"}, {"other", "id-0"}}},
           {"data of the wrong kind leaves both", body(R"({"code":0,"data":{"rows":[]}})"), false,
            {{"cw:BTC", {0.002, 0}}, {"other", {1, 1}}}, {{"cw:BTC:long", "b4"}, {"other", "id-0"}}},
           {"no open row clears the CoinW part", body(coinw_reply(cw("x0", "XRP", "long", "0"))), true,
            {{"other", {1, 1}}}, {{"other", "id-0"}}},
       }},
      {"bitunix_usdt",
       "/api/v1/futures/position/get_pending_positions",
       {
           {"one way on BTC, both ways on ETH",
            body(bitunix_reply(bu("p1", "BTCUSDT", "BUY") + "," + bu("p2", "ETHUSDT", "LONG") + "," +
                               bu("p3", "ETHUSDT", "SELL") + "," + bu("p4", "XRPUSDT", "FLAT"))),
            true,
            {{"other", {1, 1}}},
            {{"BTCUSDT", "p1"}, {"BTCUSDT:long", "p1"}, {"ETHUSDT:long", "p2"}, {"ETHUSDT:short", "p3"}}},
           {"the later id of a side stays", body(bitunix_reply(bu("p5", "BTCUSDT", "SHORT") + "," +
                                                               bu("p6", "BTCUSDT", "SHORT"))),
            true, {{"other", {1, 1}}}, {{"BTCUSDT", "p6"}, {"BTCUSDT:short", "p6"}}},
           {"a refused read leaves them", body(R"({"code":10001,"msg":"busy"})"), false, {{"other", {1, 1}}},
            {{"BTCUSDT", "p6"}, {"BTCUSDT:short", "p6"}}},
           {"an empty list empties them", body(bitunix_reply("")), true, {{"other", {1, 1}}}, {}},
       }},
  };
  for (const Sequence& seq : sequences) {
    SessionPtr session = new_futures_session(seq.id, "k", kSecret, kPass);
    ASSERT_TRUE(session);
    // With this entry in place the XT sums must still be 5 and 7: holdings stay in the venue's own
    // units and are not converted.
    session->contract_specs.edit([](TextMap<ContractSpec>& m) { m["btc_usdt"] = ContractSpec{3, 0.0001}; });
    // Needed before the first CoinW read: 3 lots of BTC become 0.003 and 4 lots of ETH become
    // 0.04.
    session->coinw_lot_sizes.edit([](TextMap<double>& m) {
      m["BTC"] = 0.001;
      m["ETH"] = 0.01;
    });
    // An entry outside CoinW's "cw:" keys. The CoinW reads replace their own part of the map and
    // must leave this one standing.
    session->side_holdings.set({{"other", SideHolding{1, 1}}});
    session->coinw_position_ids.set({{"other", "id-0"}});
    // The Bitunix steps expect an id map with nothing but their own entries, down to an empty one
    // at the end, so the seeded id is taken out first.
    if (session->venue == Venue::bitunix_usdt) session->coinw_position_ids.set({});
    // The same for XT and WEEX, whose reads leave exactly the holdings of their own rows.
    if (session->venue == Venue::xt_usdt || session->venue == Venue::weex_usdt) session->side_holdings.set({});
    for (const Step& step : seq.steps) {
      SCOPED_TRACE(fmt::format("{}: {}", seq.id, step.name));
      // Scripts the same path again, so the coming read gets this step's reply.
      hosts.venue.on("GET", seq.path, step.reply);
      Result<std::vector<Position>> got = read(rt, session, 1);
      EXPECT_EQ(got.ok(), step.ok) << (got ? "" : got.error());
      Holdings want_holdings = step.holdings;
      // Bitunix reads fill the ids and leave the holdings alone, so the seeded entry is expected
      // after every step.
      if (session->venue == Venue::bitunix_usdt) want_holdings = {{"other", {1, 1}}};
      // Exact equality of doubles, without a tolerance: the table's figures must be the very
      // values that the sums produce.
      EXPECT_EQ(holdings(*session), want_holdings);
      // For XT and WEEX the session still holds the seeded id, which their steps do not list, so a
      // comparison there would fail for no reason.
      if (session->venue == Venue::coinw_usdt || session->venue == Venue::bitunix_usdt) {
        EXPECT_EQ(ids_of(*session), step.ids);
      }
    }
  }
}

// Two more things a read leaves in the session: Phemex adds open symbols to the watched set, and
// Bitget takes the position mode from its rows.
TEST(Positions, PhemexWatchesOpenSymbolsAndBitgetLearnsItsMode) {
  MockHosts hosts(every_base());
  Runtime rt(2);
  SessionPtr phemex = new_futures_session("phemex_usdt", "k", kSecret, kPass);
  ASSERT_TRUE(phemex);
  // Watched before any read and absent from the replies, so it shows that reading adds to the set
  // and does not replace it.
  phemex->watched_symbols.edit([](auto& set) { set.insert("XRPUSDT"); });
  const auto phemex_reply = [](const std::string& rows) {
    return body(R"({"code":0,"msg":"","data":{"positions":[)" + rows + "]}}");
  };
  // One row of three counts. SOLUSDT has size zero, and ETHUSDT has a size but the side None, so
  // BTCUSDT is the one symbol added.
  hosts.venue.on("GET", "/g-accounts/accountPositions",
                 phemex_reply(R"({"symbol":"BTCUSDT","side":"Buy","sizeRq":"1"},)"
                              R"({"symbol":"SOLUSDT","side":"Sell","sizeRq":"0"},)"
                              R"({"symbol":"ETHUSDT","side":"None","sizeRq":"2"})"));
  ASSERT_TRUE(read(rt, phemex, 0).ok());
  using Watched = std::set<std::string, std::less<>>;
  EXPECT_EQ(phemex->watched_symbols.get(), (Watched{"BTCUSDT", "XRPUSDT"}));
  // An empty read removes nothing, a wrong-shaped one adds nothing.
  hosts.venue.on("GET", "/g-accounts/accountPositions", phemex_reply(""));
  ASSERT_TRUE(read(rt, phemex, 0).ok());
  hosts.venue.on("GET", "/g-accounts/accountPositions",
                 body(R"({"code":0,"data":{"positions":{"symbol":"DOGEUSDT","side":"Buy","sizeRq":"1"}}})"));
  EXPECT_FALSE(read(rt, phemex, 0).ok());
  // Checked once for both reads before it: BTCUSDT is still there after the empty list, and
  // DOGEUSDT, sent in an object where a list belongs, did not get in.
  EXPECT_EQ(phemex->watched_symbols.get(), (Watched{"BTCUSDT", "XRPUSDT"}));

  SessionPtr bitget = new_futures_session("bitget_usdt", "k", kSecret, kPass);
  ASSERT_TRUE(bitget);
  // Needed before the first read, since the path and the list shape scripted below are those of
  // the unified account.
  set_bitget_mode(*bitget, BitgetMode::Unified);
  const auto uta = [](const char* rows) {
    return body(fmt::format(R"({{"code":"00000","msg":"success","data":{{"list":[{}]}}}})", rows));
  };
  struct Step {
    const char* name;
    mock::Reply reply;
    // The mode the session must hold after this step, which may have been learned in an earlier
    // one.
    PositionMode mode;
  };
  // The steps build on one another: the mode is unknown until an open row names it, the word
  // "both" does not reset it, and with two open rows that disagree the later one decides, here
  // one_way.
  const Step steps[] = {
      {"a closed row teaches nothing", uta(R"({"symbol":"BTCUSDT","holdMode":"hedge_mode","posSide":"long","total":"0"})"),
       PositionMode::unknown},
      {"an open hedge row", uta(R"({"symbol":"BTCUSDT","holdMode":"hedge_mode","posSide":"long","total":"1"})"),
       PositionMode::hedge},
      {"an unknown word keeps it", uta(R"({"symbol":"BTCUSDT","holdMode":"both","posSide":"long","total":"1"})"),
       PositionMode::hedge},
      {"the last open row wins",
       uta(R"({"symbol":"BTCUSDT","holdMode":"hedge_mode","posSide":"long","total":"1"},)"
           R"({"symbol":"ETHUSDT","holdMode":"one_way_mode","posSide":"short","total":"1"})"),
       PositionMode::one_way},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    hosts.venue.on("GET", "/api/v3/position/current-position", step.reply);
    Result<std::vector<Position>> got = read(rt, bitget, 0);
    // The read must succeed even when holdMode is a word it does not know; the mode then stays as
    // it was.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(bitget->position_mode.get(), step.mode);
  }
}

}  // namespace
