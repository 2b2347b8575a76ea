// Bybit position modes: the index an order carries, the map filled from
// position lists, and the order that is resent once when the venue refuses
// its index, scripted at the loopback mock.
#include "client_mock.h"

#include "shell/json_writer.h"
#include "shell/lang.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace client_test;
namespace json = boost::json;

// The client recognises this refusal by code 10001 and the text together; the last test of this
// group shows that neither is enough alone.
const std::string kMismatch = R"({"retCode":10001,"retMsg":"position idx not match position mode"})";
const std::string kPlaced = R"({"retCode":0,"result":{"orderId":"o-1"}})";

// `rows` is pasted in unescaped, so it must be the text of a JSON array. `category` sits beside
// `list` so a test can tell the whole result object from the bare rows.
std::string position_list(const std::string& rows) {
  return R"({"retCode":0,"result":{"list":)" + rows + R"(,"category":"linear"}})";
}
// Both sides have size 0: the mode is learned from `positionIdx`, so a contract without an open
// position still reveals it.
const std::string kHedgeRows =
    position_list(R"([{"symbol":"BTCUSDT","positionIdx":1,"size":"0"},{"symbol":"BTCUSDT","positionIdx":2,"size":"0"}])");
const std::string kOneWayRows = position_list(R"([{"symbol":"BTCUSDT","positionIdx":0,"size":"0"}])");

// Leaves out `positionIdx`, which the client has to supply, and writes `reduceOnly` only when it
// is true, so an ordinary order has no such key.
json::object order(const char* side, bool reduce_only = false) {
  json::object o;
  o["symbol"] = "BTCUSDT";
  o["side"] = side;
  o["orderType"] = "Limit";
  o["qty"] = "0.01";
  o["price"] = "63000";
  o["category"] = "linear";
  if (reduce_only) o["reduceOnly"] = true;
  return o;
}

// Strict on purpose: `at` throws when the index is missing and `as_int64` throws when it is a text
// or a fraction, so a wrongly typed index fails the test instead of being converted.
std::int64_t sent_index(const mock::Request& r) { return json::parse(r.body).at("positionIdx").as_int64(); }

// Checks the index rule twice: first as a pure function, then in the body that reaches the mock.
// In hedge mode reduce-only flips the side, because a buy that reduces closes a short: buy gives
// 1, buy with reduce-only gives 2. In one-way mode the index is 0 for all four combinations.
TEST(BybitModes, HedgeIndexTable) {
  struct Row {
    bool buy, reduce;
    int hedge;
  };
  // 1 is the long side, 2 the short one.
  const Row rows[] = {{true, false, 1}, {true, true, 2}, {false, false, 2}, {false, true, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "buy " << r.buy << ", reduce-only " << r.reduce);
    EXPECT_EQ(position_index(PositionMode::hedge, r.buy, r.reduce), r.hedge);
    EXPECT_EQ(position_index(PositionMode::one_way, r.buy, r.reduce), 0);
  }

  // At the mock, from a fetched hedge mode; "buy" and "BUY" are sells.
  ClientHosts hosts;
  // Declared after `hosts`, so it is destroyed first and the mock outlives the runtime that talks
  // to it.
  Runtime rt(2);
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = kHedgeRows});
  hosts.venue.on("POST", "/v5/order/create", mock::Reply{.body = kPlaced});
  struct Sent {
    const char* side;
    bool reduce;
    int index;
  };
  // Only the exact spelling "Buy" counts as a buy. "BUY" with reduce-only is therefore a sell that
  // reduces, which closes a long and gives 1, where a real buy would give 2.
  const Sent sends[] = {{"Buy", false, 1}, {"Buy", true, 2}, {"Sell", false, 2}, {"Sell", true, 1},
                        {"buy", false, 2}, {"BUY", true, 1}};
  for (const Sent& s : sends) {
    SCOPED_TRACE(testing::Message() << s.side << (s.reduce ? " reduce-only" : ""));
    // A new client for each send starts with an empty mode map, so every order has to fetch the
    // mode first. A shared client would fetch once, and the check of the second-to-last request
    // would fail from the second row on.
    BybitClientPtr c = stopped(new_bybit_client("bybit_linear", "k", "s"));
    json::object body = order(s.side, s.reduce);
    body["positionIdx"] = 9;  // the caller's value is replaced
    Result<json::value> r = block_on(rt, place_bybit_order(c, body));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json::serialize(*r), R"({"orderId":"o-1"})");
    // The mock's log keeps growing over the loop, so the pair belonging to this send is the last
    // two entries: the list read, then the order. The size check keeps `size() - 2` from wrapping
    // around.
    const std::vector<mock::Request> seen = hosts.venue.requests();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].target, "/v5/position/list?category=linear&symbol=BTCUSDT");
    EXPECT_EQ(sent_index(seen.back()), s.index);
    EXPECT_EQ(bybit_position_mode(*c, "BTCUSDT"), PositionMode::hedge) << "the fetched mode is kept";
  }
}

// Covers how the rows of one symbol are reduced to a mode: 0 means one-way, 1 or 2 means hedge,
// and a single hedge row is enough. Any other index, or rows that contradict each other, give an
// error instead of a guess.
TEST(BybitModes, ModeOfOneSymbolFromRows) {
  struct Row {
    const char* name;
    const char* rows;
    const char* symbol;
    PositionMode mode;
    // Null means the row must succeed. When an error is set, `mode` is left as `{}` and is not
    // compared.
    const char* error;
  };
  // Symbols match by exact case: in the junk row "a" is a different symbol from "A", so its
  // unreadable index "x" does no harm. The same kind of index on a row of "A" itself is an error.
  // 1.0 is refused because it parses as a double, not as an integer.
  const Row rows[] = {
      {"one-way", R"([{"symbol":"A","positionIdx":0}])", "A", PositionMode::one_way, nullptr},
      {"hedge, both sides", R"([{"symbol":"A","positionIdx":1},{"symbol":"A","positionIdx":2}])", "A",
       PositionMode::hedge, nullptr},
      {"other symbols and junk are skipped", R"([7,{"symbol":"a","positionIdx":"x"},{"symbol":"A","positionIdx":2}])",
       "A", PositionMode::hedge, nullptr},
      {"rows disagree", R"([{"symbol":"A","positionIdx":0},{"symbol":"A","positionIdx":1}])", "A", {},
       "Bybit A: conflicting position modes"},
      {"index as a text", R"([{"symbol":"A","positionIdx":"0"}])", "A", {}, "Bybit A: invalid/missing positionIdx"},
      {"index 3", R"([{"symbol":"A","positionIdx":3}])", "A", {}, "Bybit A: invalid/missing positionIdx"},
      {"index -1", R"([{"symbol":"A","positionIdx":-1}])", "A", {}, "Bybit A: invalid/missing positionIdx"},
      {"index 1.0", R"([{"symbol":"A","positionIdx":1.0}])", "A", {}, "Bybit A: invalid/missing positionIdx"},
      {"no index", R"([{"symbol":"A"}])", "A", {}, "Bybit A: invalid/missing positionIdx"},
      {"no row", R"([{"symbol":"B","positionIdx":0}])", "A", {},
       "Bybit A: биржа не вернула режим позиции; ордер не отправлен"},
      {"not a list", R"({"symbol":"A","positionIdx":0})", "A", {},
       "Bybit A: биржа не вернула режим позиции; ордер не отправлен"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result<PositionMode> got = position_mode_from_rows(json::parse(row.rows), row.symbol);
    if (row.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), row.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, row.mode);
    }
  }
  set_english(true);
  Result<PositionMode> none = position_mode_from_rows(json::parse("[]"), "ETHUSDT");
  // Switched back before the assertions: a failing ASSERT leaves the test at once and would
  // otherwise leave English on for the tests that follow.
  set_english(false);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Bybit ETHUSDT: exchange did not return the position mode; order not sent");
}

// One list is applied to a map that already has entries, so each symbol shows a different outcome:
// A and B are added, C and E are dropped, D is left alone.
TEST(BybitModes, ListUpdatesTheMapAsOneStep) {
  BybitClientPtr c = new_bybit_client("bybit_linear", "k", "s");
  c->position_modes.set({{"C", PositionMode::hedge}, {"D", PositionMode::one_way}, {"E", PositionMode::hedge}});
  update_bybit_position_modes(*c, json::parse(R"([
      {"symbol":"A","positionIdx":0},
      {"symbol":"B","positionIdx":1},{"symbol":"B","positionIdx":2},
      {"symbol":"C","positionIdx":0},{"symbol":"C","positionIdx":1},
      {"symbol":"E","positionIdx":"0"},
      {"nosymbol":1}, "x"])"));
  EXPECT_EQ(bybit_position_mode(*c, "A"), PositionMode::one_way);
  EXPECT_EQ(bybit_position_mode(*c, "B"), PositionMode::hedge);
  EXPECT_EQ(bybit_position_mode(*c, "C"), PositionMode::unknown) << "rows that disagree drop the entry";
  EXPECT_EQ(bybit_position_mode(*c, "D"), PositionMode::one_way) << "not listed: kept";
  EXPECT_EQ(bybit_position_mode(*c, "E"), PositionMode::unknown) << "an unreadable index drops the entry";
  // Duplicates collapse into one entry, and a row whose symbol is a number is passed over.
  EXPECT_EQ(collect_row_symbols(json::parse(R"([{"symbol":"B"},{"symbol":"A"},{"symbol":"B"},{"symbol":1}])")),
            (std::set<std::string, std::less<>>{"A", "B"}));
  update_bybit_position_modes(*c, json::parse(R"({"list":[]})"));  // not a list: nothing changes
  // The three entries are A, B and D. Since a lookup also reports `unknown` for an absent symbol,
  // the count is what shows that C and E were erased and not stored as unknown.
  EXPECT_EQ(c->position_modes.get().size(), 3u);
}

// Each row starts from a cached one-way mode, so the first create goes out with index 0 and no
// fetch before it. After a mismatch the client reads the list and resends only if the new mode
// gives another index. For a buy, hedge gives 1, so it resends; one-way gives 0 again, so it
// stops.
TEST(BybitModes, MismatchResendsOnceOnlyForAnotherIndex) {
  ClientHosts hosts;
  Runtime rt(2);
  struct Row {
    const char* name;
    // When there are more creates than replies, the last reply is repeated: the "refused twice"
    // row scripts one mismatch and gets it for both sends.
    std::vector<mock::Reply> creates;  // successive replies of /v5/order/create
    std::string fresh;                 // the position list after the refusal
    std::vector<std::string> targets;  // every request, in order
    std::vector<int> indexes;          // positionIdx of each create
    std::string want;                  // the error; empty: the second result
    // Shows what the next order will start from. `unknown` after a second refusal or a failed
    // fetch means it must ask the venue again; a refusal for another reason leaves the cached mode
    // as it was.
    PositionMode left;                 // the entry afterwards
  };
  // The venue's own text comes first and the advice to the user is appended, so the original code
  // and message stay readable.
  const std::string first_error =
      "10001: position idx not match position mode. Bybit: не удалось согласовать режим позиции контракта; "
      "обновите подключение в терминале.";
  const std::string fetch = "/v5/position/list?category=linear&symbol=BTCUSDT";
  const Row rows[] = {
      {"the fresh mode is hedge: one resend with its index",
       {mock::Reply{.body = kMismatch}, mock::Reply{.body = kPlaced}},
       kHedgeRows,
       {"/v5/order/create", fetch, "/v5/order/create"},
       {0, 1},
       "",
       PositionMode::hedge},
      {"the same mode again: one send and the first error",
       {mock::Reply{.body = kMismatch}},
       kOneWayRows,
       {"/v5/order/create", fetch},
       {0},
       first_error,
       PositionMode::one_way},
      {"refused twice: the entry is dropped",
       {mock::Reply{.body = kMismatch}},
       kHedgeRows,
       {"/v5/order/create", fetch, "/v5/order/create"},
       {0, 1},
       first_error,
       PositionMode::unknown},
      {"the fetch fails: its error",
       {mock::Reply{.body = kMismatch}},
       R"({"retCode":10006,"retMsg":"Too many visits!"})",
       {"/v5/order/create", fetch},
       {0},
       "10006: Too many visits!",
       PositionMode::unknown},
      {"another refusal is not retried",
       {mock::Reply{.body = R"({"retCode":110007,"retMsg":"ab not enough for new order"})"}},
       kHedgeRows,
       {"/v5/order/create"},
       {0},
       "110007: ab not enough for new order",
       PositionMode::one_way},
  };
  // Marks where the current row begins in the mock's log, which is shared by all rows; without it
  // the targets of earlier rows would be compared again.
  std::size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Registering a route again replaces its earlier script, so replies do not carry over from one
    // row to the next.
    hosts.venue.on("POST", "/v5/order/create", row.creates);
    hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = row.fresh});
    BybitClientPtr c = stopped(new_bybit_client("bybit_linear", "k", "s"));
    // With this entry present the order skips the fetch; an empty map would put a list read in
    // front of the first create and change every expected sequence.
    c->position_modes.set({{"BTCUSDT", PositionMode::one_way}});  // stale
    Result<json::value> r = block_on(rt, place_bybit_order(c, order("Buy")));
    if (row.want.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(json::serialize(*r), R"({"orderId":"o-1"})");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), row.want);
    }
    const std::vector<mock::Request> all = hosts.venue.requests();
    std::vector<std::string> targets;
    std::vector<int> indexes;
    for (std::size_t i = seen; i < all.size(); ++i) {
      targets.push_back(all[i].target);
      // Only the creates have a body with an index; parsing that of a list read would throw.
      if (all[i].method == "POST") indexes.push_back(static_cast<int>(sent_index(all[i])));
    }
    seen = all.size();
    EXPECT_EQ(targets, row.targets);
    EXPECT_EQ(indexes, row.indexes);
    EXPECT_EQ(bybit_position_mode(*c, "BTCUSDT"), row.left);
  }
}

// An order is refused before it leaves when its mode can't be learned or its symbol is unusable.
// The symbol is checked first, as it becomes part of the list query: a bad one costs no request at
// all, while an empty list costs the one read.
TEST(BybitModes, NothingIsSentWithoutAModeOrASymbol) {
  ClientHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = position_list("[]")});
  hosts.venue.on("POST", "/v5/order/create", mock::Reply{.body = kPlaced});
  struct Row {
    const char* name;
    json::object body;
    bool english;
    const char* want;
    std::size_t requests;
  };
  // An absent symbol and one that is not a text are both reported as missing; a text that is empty
  // or has characters such as "-" is reported as invalid.
  json::object no_symbol = order("Buy");
  no_symbol.erase("symbol");
  json::object numeric_symbol = order("Buy");
  numeric_symbol["symbol"] = 7;
  json::object dashed = order("Buy");
  dashed["symbol"] = "BTC-USDT";
  json::object empty = order("Buy");
  empty["symbol"] = "";
  const Row rows[] = {
      {"no rows for the symbol", order("Buy"), false, "Bybit BTCUSDT: биржа не вернула режим позиции; ордер не отправлен",
       1},
      {"no rows, in English", order("Sell"), true,
       "Bybit BTCUSDT: exchange did not return the position mode; order not sent", 1},
      {"no symbol", no_symbol, false, "Bybit: missing symbol", 0},
      {"a symbol that is no text", numeric_symbol, false, "Bybit: missing symbol", 0},
      {"a symbol that could carry a parameter", dashed, false, "Bybit: invalid symbol", 0},
      {"an empty symbol", empty, false, "Bybit: invalid symbol", 0},
  };
  std::size_t seen = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The error text is built during the call, so the language has to be set around it; it is
    // reset before the first assertion that could leave the test.
    set_english(row.english);
    BybitClientPtr c = new_bybit_client("bybit_linear", "k", "s");
    Result<json::value> r = block_on(rt, place_bybit_order(c, row.body));
    set_english(false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.want);
    const std::vector<mock::Request> all = hosts.venue.requests();
    EXPECT_EQ(all.size() - seen, row.requests);
    for (std::size_t i = seen; i < all.size(); ++i) EXPECT_EQ(all[i].method, "GET") << "no order went out";
    seen = all.size();
    // A failed lookup leaves no entry behind, so a later order will ask the venue again.
    EXPECT_TRUE(c->position_modes.get().empty());
  }
}

// Reading the positions returns the result object to the caller and, as a side effect, stores the
// modes found in its rows, so an order placed later needs no fetch of its own.
TEST(BybitModes, LinearPositionsFeedTheMap) {
  ClientHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = kHedgeRows});
  BybitClientPtr c = new_bybit_client("bybit_linear", "k", "s");
  Result<json::value> r = block_on(rt, fetch_bybit_linear_positions(c));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->at("category").as_string(), "linear") << "the whole result object";
  EXPECT_EQ(bybit_position_mode(*c, "BTCUSDT"), PositionMode::hedge);

  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = R"({"retCode":10002,"retMsg":"late"})"});
  Result<json::value> failed = block_on(rt, fetch_bybit_linear_positions(c));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "10002: late");
  EXPECT_EQ(bybit_position_mode(*c, "BTCUSDT"), PositionMode::hedge) << "a failed read changes nothing";
}

// The screen shows a symbol: its unknown mode is read once per gap, not
// for a known mode, a spot client or a symbol that is no plain text; the
// click that follows sends the order alone.
TEST(BybitModes, ReadAheadLearnsTheModeBeforeTheClick) {
  ClientHosts hosts;
  Runtime rt(2);
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = kHedgeRows});
  hosts.venue.on("POST", "/v5/order/create", mock::Reply{.body = kPlaced});
  BybitClientPtr c = stopped(new_bybit_client("bybit_linear", "k", "s"));
  // The time is passed in as an argument, so the test can step over whole gaps by adding to `t0`
  // instead of waiting for them.
  const auto t0 = std::chrono::steady_clock::now();
  const auto requests = [&] { return hosts.venue.requests().size(); };

  read_bybit_mode_ahead(c, "BTCUSDT", rt.executor(), t0);
  ASSERT_TRUE(hosts.venue.wait_for_requests(1, std::chrono::seconds(5)));
  // The mock logs the request before the client has handled the answer, so the mode may still be
  // unknown here. Polls up to 500 times at 2 ms, about one second, before giving up.
  for (int i = 0; i < 500 && bybit_position_mode(*c, "BTCUSDT") == PositionMode::unknown; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(bybit_position_mode(*c, "BTCUSDT"), PositionMode::hedge);
  EXPECT_EQ(hosts.venue.requests()[0].target, "/v5/position/list?category=linear&symbol=BTCUSDT");

  // Known: the next frames ask nothing. Nor do a spot client or a bad symbol.
  read_bybit_mode_ahead(c, "BTCUSDT", rt.executor(), t0 + std::chrono::seconds(30));
  read_bybit_mode_ahead(stopped(new_bybit_client("bybit_spot", "k", "s")), "ETHUSDT", rt.executor(), t0);
  read_bybit_mode_ahead(c, "BTC/USDT", rt.executor(), t0);
  read_bybit_mode_ahead(c, "", rt.executor(), t0);

  // The click: the order alone, with the hedge index.
  Result<json::value> placed = block_on(rt, place_bybit_order(c, order("Buy")));
  ASSERT_TRUE(placed.ok()) << placed.error();
  // Two in total: the first read ahead and the order. Any request caused by the four calls above
  // would raise the count.
  ASSERT_EQ(requests(), 2u);
  EXPECT_EQ(hosts.venue.requests()[1].target, "/v5/order/create");
  EXPECT_EQ(sent_index(hosts.venue.requests()[1]), 1);

  // A mode forgotten again (a refused index) is read again, but not twice
  // within the gap while a read has not answered.
  hosts.venue.on("GET", "/v5/position/list", mock::Reply{.body = R"({"retCode":10006,"retMsg":"Too many visits!"})"});
  c->position_modes.set({});
  // Exactly one gap after the first read, which is already enough to allow another. It is less
  // than a gap after the call made at 30 seconds, so a call for a known mode must not restart the
  // gap.
  const auto t1 = t0 + kModeReadGap;
  read_bybit_mode_ahead(c, "BTCUSDT", rt.executor(), t1);
  ASSERT_TRUE(hosts.venue.wait_for_requests(3, std::chrono::seconds(5)));
  read_bybit_mode_ahead(c, "BTCUSDT", rt.executor(), t1 + std::chrono::seconds(1));
  // That no request follows can't be waited for, so this gives a wrongly started read time to
  // reach the mock before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(requests(), 3u) << "within the gap";
  EXPECT_EQ(bybit_position_mode(*c, "BTCUSDT"), PositionMode::unknown) << "a failed read stores nothing";
  // The gap runs from the last attempt, even a failed one: the read at `t1` stored nothing, yet
  // the next is allowed only from `t1 + kModeReadGap`.
  read_bybit_mode_ahead(c, "BTCUSDT", rt.executor(), t1 + kModeReadGap);
  EXPECT_TRUE(hosts.venue.wait_for_requests(4, std::chrono::seconds(5))) << "after the gap";
}

// The code must open the text and be followed by a colon, with the phrase anywhere after it.
// "110001: ..." contains "10001:" as well, so a plain search would wrongly take it for a mismatch
// and cause a resend.
TEST(BybitModes, MismatchTextIsRecognised) {
  EXPECT_TRUE(is_position_mode_mismatch(format_bybit_error(10001, "Position idx not match position mode")));
  EXPECT_TRUE(is_position_mode_mismatch("10001: x position idx not match position mode"));
  EXPECT_FALSE(is_position_mode_mismatch("10001: params error"));
  EXPECT_FALSE(is_position_mode_mismatch("110001: position idx not match position mode"));
  EXPECT_FALSE(is_position_mode_mismatch("10001 position idx not match position mode"));
  EXPECT_FALSE(is_position_mode_mismatch("10001"));
}

}  // namespace

namespace {

// The body the order tasks send, written from its fields, is the text
// write_json gives the same object: the venue sees the bytes it always saw.
TEST(BybitOrderBody, MatchesTheWrittenObject) {
  struct Row {
    const char* name;
    BybitOrder order;
    int index;
  };
  // The lengths vary on purpose, from one byte up to the 19 of "1000000PEPEPERPUSDT", with 8, 15
  // and 16 in between, so short and long copies are both exercised. The last row adds a quote, a
  // backslash and control characters, which have to be escaped just as `write_json` does it.
  const Row rows[] = {
      {"limit buy, one-way",
       {.symbol = "BTCUSDT", .side = "Buy", .order_type = "Limit", .qty = "0.01", .price = "63000",
        .time_in_force = "GTC"},
       0},
      {"limit sell reduce-only, hedge",
       {.symbol = "ETHUSDT", .side = "Sell", .order_type = "Limit", .qty = "1.5", .price = "3100.25",
        .time_in_force = "GTC", .reduce_only = true},
       1},
      {"market close, short side",
       {.symbol = "SOLUSDT", .side = "Buy", .order_type = "Market", .qty = "12", .reduce_only = true},
       2},
      {"fields of 12, 15 and 16 bytes",
       {.symbol = "1000PEPEUSDT", .side = "Sell", .order_type = "Limit", .qty = "123456789.01234",
        .price = "1234567.89012345", .time_in_force = "GTC"},
       1},
      {"fields of one byte and of eight",
       {.symbol = "XUSDTPRP", .side = "Buy", .order_type = "Limit", .qty = "1", .price = "9", .time_in_force = "PostOnly"},
       0},
      {"a symbol longer than sixteen bytes, hedge",
       {.symbol = "1000000PEPEPERPUSDT", .side = "Sell", .order_type = "Limit", .qty = "120000", .price = "0.0123",
        .time_in_force = "PostOnly"},
       2},
      {"texts that need escapes",
       {.symbol = "A\"B\\C\n\x01", .side = "Buy", .order_type = "Limit", .qty = "1", .price = "2\t",
        .time_in_force = "GTC"},
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The comparison is byte for byte and a Boost.JSON object keeps insertion order, so the keys
    // are assigned in the order the body must carry them. Moving one of these lines changes the
    // expected text.
    json::object o;
    o["category"] = row.order.category;
    o["symbol"] = row.order.symbol;
    o["side"] = row.order.side;
    o["orderType"] = row.order.order_type;
    o["qty"] = row.order.qty;
    // An empty price or time in force means the key is left out, not sent as an empty text; the
    // market close row has neither.
    if (!row.order.price.empty()) o["price"] = row.order.price;
    if (!row.order.time_in_force.empty()) o["timeInForce"] = row.order.time_in_force;
    if (row.order.reduce_only) o["reduceOnly"] = true;
    o["positionIdx"] = row.index;
    // Text already in the buffer shows that the writer appends and does not clear or overwrite
    // what the caller put there.
    std::string written = "kept ";
    write_bybit_order_body(written, row.order, row.index);
    EXPECT_EQ(written, "kept " + write_json(o));
  }
}

}  // namespace
