// A click on a Borvex column, as the ladder hands it to the frame: one
// create through the pasted web session at the loopback mock, or the
// no-session line and nothing sent.
#include "borvex/api.h"
#include "borvex/poll_fixture.h"
#include "borvex/session.h"
#include "net/http_client.h"
#include "net/loopback.h"
#include "screen_fixture.h"
#include "shell/lang.h"
#include "ui/borvex_orders.h"
#include "venues/borvex_hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

namespace {

using namespace screentest;
using testing::HasSubstr;

// The fixture sets up a screen with one Borvex column and a session, and click() passes a click
// through apply_frame_actions. The request runs in the background, so those tests wait for a log
// line and then look at what the mock venue received. The BorvexLegs tests leave out the frame and
// run the order, cancel and close tasks to their end with block_on. Both roads share the session,
// a flag that says it is still valid and a flag that asks for a refresh; an expired reply clears
// the first, and later clicks are then refused without a request.
constexpr const char* kCreatePath = "/capi/v1/futures/order/create";
// The English wording, which is why the fixture switches the language before any click.
constexpr const char* kNoSession = "no session: Settings → Connections → Borvex → paste cookie";

class BorvexClicks : public testing::Test, public ScreenFixture {
 protected:
  BorvexClicks() {
    set_english(true);

    Connection c;
    c.id = 5;
    c.exchange = "borvex";
    c.name = "bv";
    c.view_only = false;
    s.connections.push_back(c);
    // BTC in contracts of 0.001 coin, as the symbol list gives it.
    add_instrument("borvex", "BTCUSDT", "0.1", "0.001", 0.001, "BTC");
    LadderColumn& column = add_column(5, "borvex", "BTCUSDT");
    // Deliberately not a whole number of 0.001 contracts, so that the rounding down shows in the
    // request.
    column.qty = "0.0255";
    column.lev = 7;

    // Every test starts with a usable session: the object, its token and the flag are all needed,
    // and the tests take them away one at a time.
    s.borvex_session = bvtest::test_session();
    s.borvex_session_valid->store(true);
    venue_.on("POST", kCreatePath, mock::Reply{.body = R"({"code":0,"msg":"success","data":{"orderId":"9001"}})"});
  }
  // The language outlives the fixture, so it is put back for the tests that follow.
  ~BorvexClicks() override { set_english(false); }

  // Plays one frame in which the ladder reports a single click. The actions have one entry because
  // the screen has one column.
  void click(std::string side, double price) {
    std::vector<ColumnActions> actions(1);
    actions[0].orders.push_back(ClickRequest{0, std::move(side), price});
    FrameRequests requests;
    apply_frame_actions(s, actions, requests);
  }
  // Polls up to 500 times with 10 ms between, so at least five seconds pass before it gives up.
  // The count is read once more at the end, so a line that came during the last sleep still
  // counts.
  bool wait_for_lines(std::size_t n) {
    for (int i = 0; i < 500 && log_count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return log_count() >= n;
  }
  // Drops the prefix up to "] " and replaces the measured time, so that "12 ms" becomes "N ms" and
  // whole lines can be compared.
  std::string line(std::size_t i) const {
    const std::string l = log.lines().at(i);
    const std::size_t at = l.find("] ");
    return std::regex_replace(l.substr(at + 2), std::regex("[0-9]+ ms"), "N ms");
  }
  // Keeps the creates only, so that any other request to the mock does not upset the counts.
  std::vector<mock::Request> creates() const {
    std::vector<mock::Request> out;
    for (const mock::Request& r : venue_.requests())
      if (r.path == kCreatePath) out.push_back(r);
    return out;
  }

  // Declared before hosts_, which is built from it and, as members go in reverse order, is
  // destroyed first.
  mock::MockVenue venue_;
  bvtest::BorvexHosts hosts_{venue_};
};

TEST_F(BorvexClicks, AClickSendsOneCreateWithTheRowsPrice) {
  struct Case {
    const char* name;
    // What the ladder reports, which is not always what is sent: "SELL_GTC" goes out as side
    // "SELL_OPEN" and keeps GTC even while IOC is switched on.
    const char* word;
    bool ioc;
    const char* side;
    const char* tif;
    const char* label;
  };
  const Case cases[] = {
      {"left click", "BUY_OPEN", false, "BUY_OPEN", "GTC", "LONG"},
      {"right click", "SELL_OPEN", false, "SELL_OPEN", "GTC", "SHORT"},
      {"left click, IOC on", "BUY_OPEN", true, "BUY_OPEN", "IOC", "LONG"},
      {"Ctrl right click rests, IOC on", "SELL_GTC", true, "SELL_OPEN", "GTC", "SHORT"},
  };
  // Counts the creates over all cases, since the mock keeps its requests; one more per case proves
  // that a click sends neither none nor two.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.bv_ioc = c.ioc;
    // Cleared for each case, or the flag raised by the previous click would satisfy the check at
    // the end.
    s.refresh_requested->store(false);
    const std::size_t lines_before = log_count();
    click(c.word, 63250.5);
    ASSERT_TRUE(wait_for_lines(lines_before + 1));
    // No further wait is needed: the log line quotes the venue's reply, so the request had arrived
    // before the line was written.
    ASSERT_EQ(creates().size(), ++sent);
    const mock::Request r = creates().back();
    EXPECT_EQ(r.method, "POST");
    const json::object body = json::parse(r.body).as_object();
    EXPECT_EQ(body.at("side"), c.side);
    // Price, quantity and leverage travel as JSON strings, not as numbers.
    EXPECT_EQ(body.at("price"), "63250.5");
    EXPECT_EQ(body.at("quantity_base"), "0.025");  // 0.0255 coins, whole 0.001 steps
    EXPECT_EQ(body.at("leverage"), "7");
    EXPECT_EQ(body.at("symbol_id"), "BTCUSDT");
    EXPECT_EQ(body.at("time_in_force"), c.tif);
    EXPECT_EQ(line(lines_before), fmt::format("BTCUSDT {} {} 0.025 x 63250.5: N ms {}", c.label, c.tif,
                                              R"({"code":0,"msg":"success","data":{"orderId":"9001"}})"));
    EXPECT_TRUE(s.refresh_requested->load());
  }
}

TEST_F(BorvexClicks, WithoutAUsableSessionNothingIsSent) {
  struct Case {
    const char* name;
    std::function<void(ScreenState&)> spoil;
    bool says;  // the no-session line; without any session object the click is silent
  };
  const Case cases[] = {
      {"no session object", [](ScreenState& st) { st.borvex_session.reset(); }, false},
      {"the session flag is clear", [](ScreenState& st) { st.borvex_session_valid->store(false); }, true},
      {"no c_token", [](ScreenState& st) { st.borvex_session->credentials.c_token.clear(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second owner keeps the session alive while the case resets the screen's pointer. It shares
    // the object and is no copy of it, so the token cleared by the last case has to be written
    // back by hand below.
    BorvexSessionPtr kept = s.borvex_session;
    c.spoil(s);
    const std::size_t before = log_count();
    click("BUY_OPEN", 63250.5);
    // Read without waiting, because the refusal is logged within the click itself; only a sent
    // order reports later.
    ASSERT_EQ(log_count(), before + (c.says ? 1 : 0));
    if (c.says) {
      EXPECT_EQ(line(before), kNoSession);
    }
    s.borvex_session = kept;
    s.borvex_session->credentials.c_token = "ctok-5e1d9a7c3b";
    s.borvex_session_valid->store(true);
  }
  // Nothing announces a request that was never sent, so a stray one gets a moment to arrive before
  // the list is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(creates().empty());
}

TEST_F(BorvexClicks, TheUsualGatesStillHold) {
  // A size under one contract and a disabled connection refuse before the
  // session is used.
  s.columns[0].qty = "0.0004";
  click("BUY_OPEN", 63250.5);
  ASSERT_EQ(log_count(), 1u);
  EXPECT_THAT(line(0), testing::StartsWith("BTCUSDT: order not sent: "));
  // Made valid again, so that the second refusal can come from the disabled connection alone. The
  // two refusals also differ in the mark after "not sent".
  s.columns[0].qty = "0.0255";
  s.connections[0].enabled = false;
  click("BUY_OPEN", 63250.5);
  ASSERT_EQ(log_count(), 2u);
  EXPECT_THAT(line(1), testing::StartsWith("BTCUSDT: order not sent, "));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(creates().empty());
}

TEST_F(BorvexClicks, AnExpiredSessionIsTheLastOrderSent) {
  // Replaces the fixture's reply but leaves the status as it is there, so it is the code 30000 in
  // the body that marks the session as expired.
  venue_.on("POST", kCreatePath, mock::Reply{.body = R"({"code":30000,"msg":"authentication failed"})"});
  click("BUY_OPEN", 63250.5);
  ASSERT_TRUE(wait_for_lines(1));
  EXPECT_THAT(line(0), testing::StartsWith("BTCUSDT LONG 0.025: ERROR SESSION EXPIRED"));
  EXPECT_FALSE(s.borvex_session_valid->load());
  // The first reply cleared the flag, so this click stops at the session check: it adds a line at
  // once and the count of creates stays at one.
  click("SELL_OPEN", 63250.5);
  ASSERT_EQ(log_count(), 2u);
  EXPECT_EQ(line(1), kNoSession);
  EXPECT_EQ(creates().size(), 1u);
}

// A session with the c_token alone, on a stopped clock.
BorvexSessionPtr token_only_session() {
  auto session = std::make_shared<BorvexSession>();
  session->client = http_client();
  session->clock = [] { return bvtest::kClock; };
  session->credentials.c_token = "ctok-5e1d9a7c3b";
  return session;
}

TEST(BorvexLegs, LegsGoInOrderEachWhateverTheLastGave) {
  mock::MockVenue venue;
  bvtest::BorvexHosts hosts(venue);
  set_english(true);
  // The closing leg is refused; the opening one still goes.
  venue.on("POST", kCreatePath,
           std::vector<mock::Reply>{mock::Reply{.status = 400, .body = R"({"code":10021,"msg":"no position"})"},
                                    mock::Reply{.body = R"({"code":0,"data":{"orderId":"1"}})"}});
  // There is no fixture here, so the test builds by hand what a click would take from the screen:
  // the session, the log and the two flags.
  const BorvexSessionPtr session = token_only_session();
  Runtime rt(1);
  AppLog log;
  auto valid = std::make_shared<std::atomic<bool>>(true);
  auto refresh = std::make_shared<std::atomic<bool>>(false);
  // Returns when both legs are done, so the requests and lines can be read without polling. The
  // context holds a bare pointer to the log, which therefore has to live until then.
  block_on(rt, place_borvex_legs(BorvexOrderContext{session, valid, &log, refresh}, "BTCUSDT",
                                 {{"SELL_CLOSE", "0.002"}, {"SELL_OPEN", "0.007"}}, "100.5", "3", "GTC"));
  const std::vector<mock::Request> requests = venue.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[0].body).at("side"), "SELL_CLOSE");
  EXPECT_EQ(json::parse(requests[1].body).at("side"), "SELL_OPEN");
  // One line per leg, in the order sent. The label names the position and not the side of the
  // trade: selling to close is "close LONG", selling to open is "SHORT".
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("BTCUSDT close LONG 0.002: ERROR "));
  EXPECT_THAT(lines[1], HasSubstr("BTCUSDT SHORT GTC 0.007 x 100.5: "));
  EXPECT_TRUE(valid->load());  // a refusal is no expiry
  // Raised although one of the legs failed, since the other may have changed the orders.
  EXPECT_TRUE(refresh->load());
  set_english(false);
}

// Whatever the venue answers, a task sends one request, writes one line and asks for a refresh.
// Only an expired session clears the valid flag; an ordinary refusal leaves it set.
TEST(BorvexLegs, CancelAndCloseTasksSayWhatHappened) {
  mock::MockVenue venue;
  bvtest::BorvexHosts hosts(venue);
  set_english(true);
  const BorvexSessionPtr session = token_only_session();
  Runtime rt(1);

  const mock::Reply ok{.body = R"({"code":0,"msg":"success"})"};
  // Has the same status as the success above, so a refusal must be recognised by its code in the
  // body.
  const mock::Reply refused{.body = R"({"code":10031,"msg":"order not found"})"};
  const mock::Reply expired{.status = 401, .body = R"({"code":30000,"msg":"authentication failed"})"};
  struct Case {
    const char* name;
    bool cancel;  // else a close
    // Read by the close rows only; the cancel rows fill it with a value that has no effect.
    bool is_long;
    mock::Reply reply;
    const char* line;  // the start of the one line
    bool still_valid;
  };
  const Case cases[] = {
      {"cancel", true, true, ok, "BTCUSDT cancel 7781", true},
      {"cancel refused", true, true, refused, "BTCUSDT cancel ERROR: ", true},
      {"cancel, session gone", true, true, expired, "BTCUSDT cancel ERROR: SESSION EXPIRED", false},
      {"close a long", false, true, ok, "BTCUSDT close LONG", true},
      {"close a short, session gone", false, false, expired, "BTCUSDT close SHORT: ERROR SESSION EXPIRED", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both paths get the case's reply, whichever task runs; the request count below shows that
    // just one of them was used.
    venue.on("POST", "/capi/v1/futures/order/cancel", c.reply);
    venue.on("POST", "/capi/v1/futures/order/close_promptly", c.reply);
    AppLog log;
    // New flags for each case, because an expired reply clears the valid flag and would otherwise
    // carry over into the next row.
    auto valid = std::make_shared<std::atomic<bool>>(true);
    auto refresh = std::make_shared<std::atomic<bool>>(false);
    const BorvexOrderContext context{session, valid, &log, refresh};
    // The venue collects requests over all cases, so the new one is counted from here.
    const std::size_t before = venue.requests().size();
    if (c.cancel)
      block_on(rt, cancel_borvex_order_task(context, OpenOrder{"7781", "BTCUSDT", "BUY", "0.01", 100, 4}));
    else
      block_on(rt, close_borvex_position_task(context, "BTCUSDT", c.is_long));
    const std::vector<mock::Request> requests = venue.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const json::object body = json::parse(requests.back().body).as_object();
    if (c.cancel) {
      EXPECT_EQ(body.at("order_id"), "7781");
    } else {
      // A close is addressed by symbol, where a cancel names the order id.
      EXPECT_EQ(body.at("symbol_id"), "BTCUSDT");
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].substr(lines[0].find("] ") + 2), testing::StartsWith(c.line));
    EXPECT_EQ(valid->load(), c.still_valid);
    EXPECT_TRUE(refresh->load());
  }
  set_english(false);
}

// The venue reads an order, a cancel or a close from the warm kept-alive
// connection and closes it without a reply: sent once (a copy would be a
// second order with the same client order id), the line says the outcome
// is unknown, and the refresh reads the orders and positions at once.
// Over plain HTTP/1.1 and over TLS.
TEST(BorvexLegs, AnOrderCancelOrCloseOnADroppedConnectionGoesOutOnce) {
  enum class Op { order, cancel, close };
  struct Row {
    const char* name;
    Op op;
    const char* path;
  };
  const Row rows[] = {
      {"create", Op::order, kCreatePath},
      {"cancel", Op::cancel, "/capi/v1/futures/order/cancel"},
      {"close", Op::close, "/capi/v1/futures/order/close_promptly"},
  };
  set_english(false);
  Runtime rt(1);
  for (const bool tls : {false, true}) {
    mock::MockVenue venue(mock::Options{.tls = tls});
    bvtest::BorvexHosts hosts(venue);
    // Hands the mock's certificate to the client through the environment, and does so before the
    // client is made.
    loopback::ScopedEnv ca("VANTREL_CA_FILE", venue.cert_file());
    auto session = std::make_shared<BorvexSession>();
    session->client = borvex_http_client();  // the keep-alive client of the click's road
    session->clock = [] { return bvtest::kClock; };
    session->credentials.c_token = "ctok-5e1d9a7c3b";
    for (const Row& row : rows) {
      SCOPED_TRACE(fmt::format("{}, {}", tls ? "TLS" : "plain HTTP/1.1", row.name));
      const std::string ok = R"({"code":0,"msg":"success","data":{"orderId":"9001"}})";
      // The replies are used in turn: the first warms the connection, the second reads the request
      // and hangs up. The third is bait: if the client sent a copy, it would be answered with
      // success, and both the request count and the missing ERROR would give it away.
      venue.on("POST", row.path,
               std::vector<mock::Reply>{{.body = ok}, {.drop = true}, {.body = ok}});
      AppLog log;
      auto valid = std::make_shared<std::atomic<bool>>(true);
      auto refresh = std::make_shared<std::atomic<bool>>(false);
      const BorvexOrderContext context{session, valid, &log, refresh};
      // Runs the row's task once and waits for it; it is called twice, so both calls send the same
      // request.
      auto run = [&] {
        switch (row.op) {
          case Op::order:
            block_on(rt, place_borvex_legs(context, "BTCUSDT", {{"BUY_OPEN", "0.01"}}, "100.5", "3", "GTC"));
            return;
          case Op::cancel:
            block_on(rt, cancel_borvex_order_task(context, OpenOrder{"7781", "BTCUSDT", "BUY", "0.01", 100, 4}));
            return;
          case Op::close:
            block_on(rt, close_borvex_position_task(context, "BTCUSDT", true));
            return;
        }
      };
      // The three rows share one venue, so the requests are picked by the row's own path.
      auto ours = [&] {
        std::vector<mock::Request> out;
        for (const mock::Request& r : venue.requests())
          if (r.path == row.path) out.push_back(r);
        return out;
      };

      run();  // answered: the connection is warm
      // The answered call raised the flag as well; clearing it makes the last check speak for the
      // dropped call alone.
      refresh->store(false);
      run();  // read and dropped
      const std::vector<mock::Request> sent = ours();
      ASSERT_EQ(sent.size(), 2u) << "one request per task, never a copy";
      // Proves that the drop hit a reused connection. On a fresh one the test would pass without
      // covering the case where a client may take the connection for stale and send again.
      EXPECT_EQ(sent[1].connection, sent[0].connection) << "the warm connection carried it";
      const std::vector<std::string> lines = log.lines();
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_THAT(lines[0], testing::Not(HasSubstr("ERROR")));
      EXPECT_THAT(lines[1], HasSubstr("ERROR"));
      EXPECT_THAT(lines[1], HasSubstr(std::string(kHttpOutcomeUnknown)));
      EXPECT_TRUE(valid->load()) << "a lost reply is no expiry";
      EXPECT_TRUE(refresh->load()) << "the open orders and positions are read again";
    }
  }
}

}  // namespace
