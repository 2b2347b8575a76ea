// The Bybit private stream: the auth frame, the order and position rows
// applied to the screen's lists, and the task against the loopback mock
// (frames sent, refusals, reconnects, the connected line and the flags).
#include "stream_support.h"

#include "trade/streams/bybit_private_stream.h"
#include "accounts/cancelled_orders.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace stream_test;
using client_test::kClock;
namespace json = boost::json;

// The refused login further down repeats this key verbatim, and the last loop looks for both
// values in the error lines. Changing either one also means changing that frame and the reference
// signature.
constexpr const char* kKey = "vK3yAPIkey";
constexpr const char* kSecret = "vS3cretValue";

// Quantities are passed as text because the row carries them as JSON strings. The side is written
// "Buy" or "Sell" here while the listed orders say "BUY" or "SELL", so the cases also cover that
// conversion.
std::string order_row(std::string_view status, std::string_view type, std::string_view id, std::string_view qty,
                      std::string_view cum, std::string_view category = "linear", std::string_view side = "Buy") {
  // The arguments follow the placeholders, not the parameter list. All of them are string views,
  // so two swapped ones still compile and produce a wrong row.
  return fmt::format(R"({{"category":"{}","symbol":"BTCUSDT","orderId":"{}","orderLinkId":"","side":"{}",)"
                     R"("orderType":"{}","price":"100","qty":"{}","cumExecQty":"{}","orderStatus":"{}",)"
                     R"("timeInForce":"GTC","positionIdx":0,"updatedTime":"1700000000100"}})",
                     category, id, side, type, qty, cum, status);
}
// The rows are pasted between the brackets as they are: a caller joins several with a comma, and
// an empty text gives an empty data array.
std::string message(std::string_view topic, std::string_view rows) {
  return fmt::format(R"({{"id":"5923240c","topic":"{}","creationTime":1700000000100,"data":[{}]}})", topic, rows);
}
// idx is a whole JSON fragment with its trailing comma, such as "positionIdx":1, and an empty one
// leaves the member out. The fixed entry 101, leverage 25 and liquidation price 80 differ from the
// defaults of position(), which shows whether an expected entry came from a row or was there
// before.
std::string position_row(std::string_view size, std::string_view idx, std::string_view side,
                         std::string_view category = "linear") {
  return fmt::format(R"({{"category":"{}","symbol":"BTCUSDT","side":"{}","size":"{}",{}"avgPrice":"101",)"
                     R"("leverage":"25","liqPrice":"80","positionValue":"1","markPrice":"100"}})",
                     category, side, size, idx);
}

OpenOrder order(std::string id, std::string side, std::string qty, double price) {
  return {std::move(id), "BTCUSDT", std::move(side), std::move(qty), price, kConn};
}
// The quantity fills two neighbouring fields, so an expected position built here requires both to
// follow the row's size.
Position position(double qty, bool is_long, double entry = 100, double liq = 50, std::string lev = "20") {
  return {"BTCUSDT", std::move(lev), qty, qty, entry, liq, kConn, is_long};
}

// Routes a frame by its topic without a socket. A frame that is no object or has no text topic is
// dropped, while a missing data member reaches the row functions as null, a shape the damaged
// frames can produce.
void apply_message(const json::value& v, const AccountStreamContext& ctx) {
  const json::value* topic = v.is_object() ? v.as_object().if_contains("topic") : nullptr;
  const json::value* data = v.is_object() ? v.as_object().if_contains("data") : nullptr;
  // Being a const value like *data, it lets the conditionals below pass a reference in both
  // branches instead of building a temporary copy.
  static const json::value kNone;
  if (!topic || !topic->is_string()) return;
  if (topic->get_string() == "order") apply_bybit_order_rows(data ? *data : kNone, ctx);
  if (topic->get_string() == "position") apply_bybit_position_rows(data ? *data : kNone, ctx);
}

// The frame is compared as text, so the order of its members counts as much as the digest. A new
// kKey, kSecret or kClock needs a newly computed reference.
TEST(BybitAuthFrame, MatchesTheReferenceBytes) {
  // Computed once with Python's hmac and hashlib: expires = 1700000000123 + 10000.
  EXPECT_EQ(bybit_auth_frame(kKey, kSecret, kClock + 10000),
            R"({"args":["vK3yAPIkey",1700000010123,"e612684d7e9acba79509bd1bd228acc2c00a7b2574ace02ee7cd679bbbe00352"],)"
            R"("op":"auth"})");
}


TEST(BybitPrivateRows, EditOnlyItsConnectionsLinearEntries) {
  // Each case gives the starting orders and positions, the frames, then the orders and positions
  // expected afterwards; the optional last member is an id cancelled beforehand. Expected lists
  // put a replaced position last: long 1 and short 2, then a long row of size 3, give short 2
  // followed by long 3.
  const ApplyCase cases[] = {
      {"New Limit replaces its placeholder",
       {order("pending-1", "BUY", "0.5", 100)},
       {},
       {message("order", order_row("New", "Limit", "a1", "0.5", "0"))},
       {order("a1", "BUY", "0.5", 100)},
       {}},
      {"a partial fill leaves qty - cumExecQty",
       {order("a1", "BUY", "0.5", 100)},
       {},
       {message("order", order_row("PartiallyFilled", "Limit", "a1", "0.5", "0.2"))},
       {order("a1", "BUY", "0.3", 100)},
       {}},
      {"filled, cancelled and market rows only remove",
       {order("a1", "BUY", "0.5", 100), order("a2", "SELL", "0.5", 100), order("a3", "BUY", "0.5", 100)},
       {},
       {message("order", order_row("Filled", "Limit", "a1", "0.5", "0.5") + "," +
                             order_row("Cancelled", "Limit", "a2", "0.5", "0", "linear", "Sell") + "," +
                             order_row("New", "Market", "a3", "0.5", "0"))},
       {},
       {}},
      {"a spot row changes nothing",
       {order("pending-1", "BUY", "0.5", 100)},
       {},
       {message("order", order_row("New", "Limit", "s1", "0.5", "0", "spot"))},
       {order("pending-1", "BUY", "0.5", 100)},
       {}},
      {"a cancelled id is not listed again",
       {},
       {},
       {message("order", order_row("New", "Limit", "bybit-cancelled-1", "0.5", "0"))},
       {},
       {},
       "bybit-cancelled-1"},
      {"positionIdx 0 at size 0 removes both sides",
       {},
       {position(1, true), position(2, false)},
       {message("position", position_row("0", R"("positionIdx":0,)", "Buy"))},
       {},
       {}},
      {"no positionIdx and side Sell replaces the short alone",
       {},
       {position(1, true), position(2, false)},
       {message("position", position_row("0.5", "", "Sell"))},
       {},
       {position(1, true), position(0.5, false, 101, 80, "25")}},
      {"positionIdx 1 is the long whatever the side says",
       {},
       {position(1, true), position(2, false)},
       {message("position", position_row("3", R"("positionIdx":1,)", "Sell"))},
       {},
       {position(2, false), position(3, true, 101, 80, "25")}},
      {"a row without a usable side or of another category is skipped",
       {},
       {position(1, true)},
       {message("position", position_row("0", R"("positionIdx":7,)", "None") + "," +
                                position_row("0", R"("positionIdx":0,)", "Buy", "inverse"))},
       {},
       {position(1, true)}},
  };
  run_apply_cases(cases, [](const json::value& v, const AccountStreamContext& ctx) { apply_message(v, ctx); });
}

// The frames cover adding, reducing, replacing and removing, and the lists start with a
// placeholder and both position sides so that each of these has entries to work on.
TEST(BybitPrivateRows, TakeEveryDamagedFrame) {
  damage_run({message("order", order_row("New", "Limit", "a1", "0.5", "0")),
              message("order", order_row("PartiallyFilled", "Limit", "a1", "0.5", "0.2")),
              message("position", position_row("0.5", R"("positionIdx":2,)", "Sell")),
              message("position", position_row("0", R"("positionIdx":0,)", "Buy"))},
             {order("pending-1", "BUY", "0.5", 100)}, {position(1, true), position(2, false)}, apply_message);
}

// ---- The task against the mock ---------------------------------------------------------

class BybitStream : public testing::Test {
 protected:
  // The client's clock is stopped at kClock, which is what lets a test predict the exact auth
  // frame the task will send.
  BybitStream() : hosts_({std::string(kBybitRestBase)}, {std::string(kBybitPrivateWs)}) {
    client_ = client_test::stopped(new_bybit_client("bybit_linear", kKey, kSecret));
  }
  // Runs before any member is destroyed, so the task has ended while the client, screen and
  // runtime it uses still exist.
  ~BybitStream() override { stop(); }

  // Call it after scripting the /v5/private route, so that the first connection already finds it.
  void start(AccountStreamOptions options) {
    task_ = start_bybit_private_stream(runtime_.executor(), client_, screen_.context(kConn), std::move(options));
  }
  // The abort is followed by a wait for the task to report its end, because returning earlier
  // could let it touch a fixture that is being torn down.
  void stop() {
    task_.abort();
    EXPECT_TRUE(eventually([&] { return task_.finished(); }));
  }

  // Members are destroyed from the bottom up. The task and the runtime must stay below the hosts,
  // client, screen and error lines that a running stream refers to.
  StreamHosts hosts_;
  BybitClientPtr client_;
  Screen screen_;
  ErrorLines errors_;
  Runtime runtime_{2};
  FeedTask task_;
};

TEST_F(BybitStream, LogsInSubscribesAndPingsAtOnceThenAppliesRows) {
  hosts_.venue.on_ws("/v5/private", {});
  start(errors_.options(50ms, 300ms));
  // Login, subscription and first ping make three frames; waiting for a fourth shows that the ping
  // repeats.
  ASSERT_TRUE(hosts_.venue.wait_for_received("/v5/private", 4, 5s));
  const std::vector<std::string> got = hosts_.venue.received_ws("/v5/private");
  EXPECT_EQ(got.at(0), bybit_auth_frame(kKey, kSecret, kClock + 10000));
  EXPECT_EQ(got.at(1), R"({"args":["order","position"],"op":"subscribe"})");
  EXPECT_EQ(got.at(2), R"({"op":"ping"})");
  EXPECT_EQ(got.at(3), R"({"op":"ping"})");

  // The answers to the login and the subscription change nothing.
  hosts_.venue.push_ws("/v5/private", R"({"success":true,"ret_msg":"","op":"auth","conn_id":"c1"})");
  hosts_.venue.push_ws("/v5/private", R"({"success":true,"ret_msg":"","op":"subscribe","conn_id":"c1"})");
  // positionIdx 1 exists for a two-sided contract, which is why the mode read back below is hedge.
  hosts_.venue.push_ws("/v5/private", message("position", position_row("0.5", R"("positionIdx":1,)", "Buy")));
  ASSERT_TRUE(eventually([&] { return screen_.positions->get().size() == 1; }));
  // The stream says it is live and asks a refresh just after the rows land.
  EXPECT_TRUE(eventually([&] { return screen_.live->load(); }));
  // Taking this refresh first leaves the one awaited after the spot row to that row alone.
  EXPECT_TRUE(eventually([&] { return screen_.take_refresh(); }));
  // The rows told the symbol's mode first.
  EXPECT_EQ(bybit_position_mode(*client_, "BTCUSDT"), PositionMode::hedge);
  // A spot row is no edit, yet still an event.
  hosts_.venue.push_ws("/v5/private", message("order", order_row("New", "Limit", "s1", "1", "0", "spot")));
  EXPECT_TRUE(eventually([&] { return screen_.take_refresh(); }));
  EXPECT_TRUE(screen_.orders->get().empty());
  EXPECT_EQ(screen_.lines(), std::vector<std::string>{"Bybit: события аккаунта идут"});
}

TEST_F(BybitStream, EveryEndIsReportedAndRunsAgainWithOneConnectedLine) {
  hosts_.venue.on_ws("/v5/private", {});
  start(errors_.options(300ms));
  // A null line marks an end whose exact wording is not pinned; such an error is checked for its
  // prefix alone.
  struct End {
    const char* name;
    std::function<void(mock::MockVenue&)> cause;
    const char* line;
  };
  const End ends[] = {
      {"a refused login",
       [](mock::MockVenue& v) {
         v.push_ws("/v5/private", R"({"success":false,"ret_msg":"Invalid apikey vK3yAPIkey","op":"auth"})");
       },
       "bybit private stream: auth: Invalid apikey ***"},
      {"a frame that is not JSON", [](mock::MockVenue& v) { v.push_ws("/v5/private", "not json"); }, nullptr},
      {"a close", [](mock::MockVenue& v) { v.close_ws("/v5/private"); }, "bybit private stream: closed by server"},
      {"a cut connection", [](mock::MockVenue& v) { v.drop_ws("/v5/private"); }, nullptr},
  };
  // Counts connections from 1, so the error belonging to a run sits at index run - 1.
  std::size_t run = 1;
  for (const End& e : ends) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(hosts_.venue.wait_for_ws("/v5/private", run, 5s));
    // The count adds up over all connections, each opening with a login, a subscription and a
    // ping: the second run waits for 6 frames, the fourth for 12.
    ASSERT_TRUE(hosts_.venue.wait_for_received("/v5/private", 3 * run, 5s));
    hosts_.venue.push_ws("/v5/private", message("order", order_row("New", "Limit", "r1", "1", "0")));
    // The flag has to be up before the end is caused, otherwise seeing it down afterwards would
    // prove nothing.
    ASSERT_TRUE(eventually([&] { return screen_.live->load(); }));
    EXPECT_TRUE(screen_.take_refresh());

    // Taken before the cause, so the measured span contains the whole 300 ms pause and a slow
    // machine can only lengthen it.
    const auto ended_at = std::chrono::steady_clock::now();
    e.cause(hosts_.venue);
    ASSERT_TRUE(errors_.wait_for(run));
    if (e.line) {
      EXPECT_EQ(errors_.all().at(run - 1), e.line);
    }
    EXPECT_THAT(errors_.all().at(run - 1), testing::StartsWith("bybit private stream: "));
    EXPECT_TRUE(eventually([&] { return !screen_.live->load(); }));
    ++run;
    // After the fourth end this waits for a fifth connection, so the cut connection is also shown
    // to be followed by a restart.
    ASSERT_TRUE(hosts_.venue.wait_for_ws("/v5/private", run, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - ended_at, 300ms);
  }
  EXPECT_EQ(screen_.lines(), std::vector<std::string>{"Bybit: события аккаунта идут"});
  // Covers the errors with unpinned wording too, where a credential would otherwise go unnoticed.
  for (const std::string& line : errors_.all()) {
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
  }
}

}  // namespace
