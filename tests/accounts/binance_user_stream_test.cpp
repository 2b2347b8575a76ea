// The Binance-family private streams: the futures events applied to the
// screen's lists, the futures task's keys, bases and reconnects against the
// loopback mock, and the spot stream's subscribe, listen keys and events.
#include "stream_support.h"

#include "trade/streams/binance_user_stream.h"
#include "accounts/cancelled_orders.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace stream_test;
using client_test::kClock;
namespace json = boost::json;

// Besides signing and the key header, this text is put into the mock's error messages below, where
// the expected screen lines show *** in its place.
constexpr const char* kKey = "vK3yAPIkey";
constexpr const char* kSecret = "vS3cretValue";

// The quantities q and z are quoted by the format, while id and price go in as they are. The
// default price brings its own quotes; passing a bare 100 makes it a JSON number, which one case
// below relies on. The format's placeholders follow the order of the JSON members, not that of the
// parameters.
std::string order_event(std::string_view status, std::string_view type, std::string_view id, std::string_view q,
                        std::string_view z, std::string_view side = "BUY", std::string_view price = "\"100\"") {
  return fmt::format(R"({{"e":"ORDER_TRADE_UPDATE","E":1700000000100,"T":1700000000099,"o":{{"s":"BTCUSDT",)"
                     R"("c":"web_x","S":"{}","o":"{}","f":"GTC","q":"{}","p":{},"ap":"0","sp":"0","x":"TRADE",)"
                     R"("X":"{}","i":{},"l":"0","z":"{}","L":"0","T":1700000000099,"ps":"BOTH"}}}})",
                     side, type, q, price, status, id, z);
}

// The event has no leverage or liquidation price, so after an update those two can only come from
// the position already listed. The default entry of 101 differs from the 100 of position(), which
// makes a replaced entry visible.
std::string account_event(std::string_view pa, std::string_view ps, std::string_view ep = "101") {
  return fmt::format(R"({{"e":"ACCOUNT_UPDATE","E":1,"T":1,"a":{{"m":"ORDER","B":[{{"a":"USDT","wb":"100","cw":"100"}}],)"
                     R"("P":[{{"s":"BTCUSDT","pa":"{}","ep":"{}","cr":"0","up":"0","mt":"cross","iw":"0","ps":"{}"}}]}}}})",
                     pa, ep, ps);
}

// Symbol and connection are fixed to those the events apply to, so cases differ only in what they
// test.
OpenOrder order(std::string id, std::string side, std::string qty, double price) {
  return {std::move(id), "BTCUSDT", std::move(side), std::move(qty), price, kConn};
}
// The available amount is set equal to the size, so an expected position also requires the
// available amount to follow an update.
Position position(double qty, bool is_long, double entry = 100, double liq = 50, std::string lev = "20") {
  return {"BTCUSDT", std::move(lev), qty, qty, entry, liq, kConn, is_long};
}


// Each case gives the orders and positions before, the frames, then the orders and positions
// after; the last one, where present, is an id already cancelled. A listed NEW order is appended
// behind the others, so the order of the expected list matters.
TEST(BinanceUserEvent, EditsOnlyItsConnectionsEntries) {
  // A partial fill of 0.2 out of 0.5 leaves 0.3. A BOTH row takes the place of the one position
  // whatever its side: -0.01 turns the long of 0.5 into a short of 0.01. A LONG or SHORT row
  // touches its own side only, and a size of zero removes it.
  const ApplyCase cases[] = {
      {"NEW LIMIT replaces its placeholder, the other side's stays",
       {order("pending-1", "BUY", "0.5", 100), order("pending-2", "SELL", "0.5", 100)},
       {},
       {order_event("NEW", "LIMIT", "8886774", "0.5", "0")},
       {order("pending-2", "SELL", "0.5", 100), order("8886774", "BUY", "0.5", 100)},
       {}},
      {"a partial fill leaves q - z",
       {order("8886774", "BUY", "0.5", 100)},
       {},
       {order_event("PARTIALLY_FILLED", "LIMIT", "8886774", "0.5", "0.2")},
       {order("8886774", "BUY", "0.3", 100)},
       {}},
      {"filled and cancelled only remove",
       {order("1", "BUY", "0.5", 100), order("2", "BUY", "0.5", 100)},
       {},
       {order_event("FILLED", "LIMIT", "1", "0.5", "0.5"), order_event("CANCELED", "LIMIT", "2", "0.5", "0")},
       {},
       {}},
      {"a market order is never listed", {}, {}, {order_event("NEW", "MARKET", "3", "0.5", "0")}, {}, {}},
      {"a cancelled id is not listed again",
       {order("4242", "BUY", "0.5", 100)},
       {},
       {order_event("NEW", "LIMIT", "4242", "0.5", "0")},
       {},
       {},
       "4242"},
      {"a price given as a number is not Binance's form: the row is dropped",
       {order("pending-9", "BUY", "0.5", 100)},
       {},
       {order_event("NEW", "LIMIT", "9", "0.5", "0", "BUY", "100")},
       {order("pending-9", "BUY", "0.5", 100)},
       {}},
      {"an amount of zero removes the position", {}, {position(0.5, true)}, {account_event("0", "BOTH")}, {}, {}},
      {"minus 0.01 gives a short that keeps leverage and liquidation",
       {},
       {position(0.5, true, 100, 50, "20")},
       {account_event("-0.01", "BOTH")},
       {},
       {position(0.01, false, 101, 50, "20")}},
      {"a hedge SHORT row replaces the short alone",
       {},
       {position(0.5, true, 100, 50, "20"), position(1, false, 100, 150, "15")},
       {account_event("-2", "SHORT", "99")},
       {},
       {position(0.5, true, 100, 50, "20"), position(2, false, 99, 150, "15")}},
      {"a hedge LONG row at zero keeps the short",
       {},
       {position(0.5, true), position(1, false, 100, 150)},
       {account_event("0", "LONG")},
       {},
       {position(1, false, 100, 150)}},
      {"a first position has no leverage or liquidation yet",
       {},
       {},
       {account_event("0.2", "BOTH")},
       {},
       {position(0.2, true, 101, 0, "")}},
      {"other events change nothing",
       {order("5", "BUY", "1", 100)},
       {position(1, true)},
       {R"({"e":"MARGIN_CALL","a":{"P":[]}})", R"({"e":"TRADE_LITE","o":{"i":5,"X":"FILLED"}})"},
       {order("5", "BUY", "1", 100)},
       {position(1, true)}},
  };
  run_apply_cases(cases, [](const json::value& v, const AccountStreamContext& ctx) { apply_binance_user_event(v, ctx); });
}

// The starting lists hold a placeholder, the order that the events name, and a position on each
// side, so the frames have entries to act on when they are applied.
TEST(BinanceUserEvent, TakesEveryDamagedFrame) {
  damage_run({order_event("NEW", "LIMIT", "8886774", "0.5", "0"),
              order_event("PARTIALLY_FILLED", "LIMIT", "8886774", "0.5", "0.2"), account_event("-0.01", "BOTH"),
              account_event("-2", "SHORT")},
             {order("pending-1", "BUY", "0.5", 100), order("8886774", "BUY", "0.5", 100)},
             {position(0.5, true), position(1, false)},
             [](const json::value& v, const AccountStreamContext& ctx) { apply_binance_user_event(v, ctx); });
}

// ---- The futures task against the mock -------------------------------------------------

class BinanceFuturesStream : public testing::Test {
 protected:
  // Both bases of the futures stream live on the one WebSocket host and differ by path only, so a
  // single WebSocket entry is enough next to the REST base.
  BinanceFuturesStream()
      : hosts_({std::string(binance_family_venue("binance_usdm")->rest_base)}, {"wss://fstream.binance.com"}) {
    // Built in the body, when hosts_ already exists, since members are initialised in the order of
    // their declaration.
    client_ = client_test::stopped(binance_client_for("binance_usdm", kKey, kSecret));
  }
  // Ends the task while the screen and the client it was started with still exist; members are
  // destroyed only after this body has run.
  ~BinanceFuturesStream() override { stop(); }

  void start(AccountStreamOptions options) {
    task_ = start_binance_user_events(runtime_.executor(), client_, screen_.context(kConn), std::move(options));
  }
  // abort() may return before the task has ended, hence the wait. A test may call this itself, as
  // the destructor's second call then finds the task finished.
  void stop() {
    task_.abort();
    EXPECT_TRUE(eventually([&] { return task_.finished(); }));
  }
  // Counts the listen key requests of one method: POST asks for a key and PUT extends it. The
  // comparison adds 1 or 0 to the sum.
  std::size_t count(std::string_view method) const {
    std::size_t n = 0;
    for (const mock::Request& r : venue().requests()) n += r.method == method && r.path == "/fapi/v1/listenKey";
    return n;
  }
  mock::MockVenue& venue() const { return hosts_.venue; }
  bool has_order(std::string_view id) const {
    for (const OpenOrder& o : screen_.orders->get())
      if (o.id == id) return true;
    return false;
  }

  // Mutable because the const helpers hand out the mock for changes. Declared first and so
  // destroyed last, after the task and the runtime that use it.
  mutable StreamHosts hosts_;
  BinanceClientPtr client_;
  Screen screen_;
  ErrorLines errors_;
  Runtime runtime_{2};
  // Declared last, so it is destroyed before the members it was started with.
  FeedTask task_;
};

// Walks one task through three keys: a dropped socket ends the first and an expiry event the
// second. The steps depend on each other, which is why the waits are ASSERTs: going on after a
// missed one would only report follow-up failures.
TEST_F(BinanceFuturesStream, ALostBaseOrAnExpiredKeyRestartsBothWithANewKey) {
  // Each POST gets the next key. As the key is part of the socket path, a later connection shows
  // which key it was opened with.
  venue().on("POST", "/fapi/v1/listenKey",
             std::vector<mock::Reply>{{.body = R"({"listenKey":"key1"})"}, {.body = R"({"listenKey":"key2"})"},
                                      {.body = R"({"listenKey":"key3"})"}});
  venue().on("PUT", "/fapi/v1/listenKey", mock::Reply{.body = "{}"});
  // Both routes of all three keys are set up before the start, because the task reconnects on its
  // own and does not wait for the test.
  for (const char* key : {"key1", "key2", "key3"}) {
    venue().on_ws(std::string("/private/ws/") + key, {});
    venue().on_ws(std::string("/ws/") + key, {});
  }
  // The pause has two uses: it keeps the live flag false long enough to be seen after the drop,
  // and it is the span measured after the expiry.
  AccountStreamOptions options = errors_.options(300ms);
  start(options);

  ASSERT_TRUE(venue().wait_for_ws("/private/ws/key1", 1, 5s));
  ASSERT_TRUE(venue().wait_for_ws("/ws/key1", 1, 5s));
  // The key is extended right after connecting, by the key header alone.
  ASSERT_TRUE(eventually([&] { return count("PUT") == 1; }));
  // The request carries neither query nor body, so there is no timestamp or signature to find; the
  // header is the only thing that identifies the account.
  for (const mock::Request& r : venue().requests()) {
    if (r.path != "/fapi/v1/listenKey") continue;
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("X-MBX-APIKEY"), kKey);
  }

  // Events of either base are applied.
  venue().push_ws("/ws/key1", order_event("NEW", "LIMIT", "11", "0.5", "0"));
  // The event is applied on the task's side, not by push_ws, so the list has to be polled.
  ASSERT_TRUE(eventually([&] { return has_order("11"); }));
  EXPECT_TRUE(screen_.live->load());
  EXPECT_TRUE(screen_.take_refresh());
  venue().push_ws("/private/ws/key1", order_event("NEW", "LIMIT", "12", "0.5", "0"));
  ASSERT_TRUE(eventually([&] { return has_order("12"); }));
  EXPECT_TRUE(screen_.take_refresh());

  // One base dropped: both come back on a new key, the flag false between.
  venue().drop_ws("/private/ws/key1");
  // Only one of the two sockets was dropped, yet the flag falls for the stream as a whole.
  ASSERT_TRUE(eventually([&] { return !screen_.live->load(); }));
  ASSERT_TRUE(venue().wait_for_ws("/private/ws/key2", 1, 5s));
  ASSERT_TRUE(venue().wait_for_ws("/ws/key2", 1, 5s));
  // Two POSTs in total for four sockets: both bases share one key, and the untouched one had to
  // leave key1 as well.
  EXPECT_EQ(count("POST"), 2u);
  venue().push_ws("/private/ws/key2", order_event("NEW", "LIMIT", "13", "0.5", "0"));
  ASSERT_TRUE(eventually([&] { return has_order("13"); }));

  // An expired key: a new POST after the loss pause.
  const auto expired_at = std::chrono::steady_clock::now();
  // Sent on one base only; key3 has to be fetched all the same.
  venue().push_ws("/ws/key2", R"({"e":"listenKeyExpired","E":1,"listenKey":"key2"})");
  ASSERT_TRUE(eventually([&] { return count("POST") == 3; }));
  // The clock was read before the push, so the measured time includes delivery and polling. It can
  // come out longer than the pause, but falls below 300 ms only if the POST came too early.
  EXPECT_GE(std::chrono::steady_clock::now() - expired_at, 300ms);
  ASSERT_TRUE(venue().wait_for_ws("/ws/key3", 1, 5s));
  venue().push_ws("/ws/key3", account_event("0.1", "BOTH"));
  // An account event on the third key fills the position list, which shows that the last reconnect
  // also applies events.
  ASSERT_TRUE(eventually([&] { return !screen_.positions->get().empty(); }));

  // The connected line is written once, although the stream came up three times, and neither the
  // drop nor the expiry reached the error lines.
  EXPECT_EQ(screen_.lines(), std::vector<std::string>{"Binance: события аккаунта идут"});
  EXPECT_TRUE(errors_.all().empty());
  // Called here rather than left to the destructor, so the flag can be checked after the task has
  // ended.
  stop();
  EXPECT_FALSE(screen_.live->load());
}

// Two different failures precede the working key: a refusal with status 401 and a 200 whose body
// has no listenKey. Only the first one leaves a line on the screen.
TEST_F(BinanceFuturesStream, AKeyFailureIsLoggedOnceHiddenAndRetried) {
  // The message repeats the key, so the expected line can prove that it was replaced.
  const std::string refused = fmt::format(R"({{"code":-2015,"msg":"Invalid API-key {}, IP, or permissions"}})", kKey);
  venue().on("POST", "/fapi/v1/listenKey",
             std::vector<mock::Reply>{{.status = 401, .body = refused}, {.status = 200, .body = R"({"key":"x"})"},
                                      {.body = R"({"listenKey":"key1"})"}});
  venue().on("PUT", "/fapi/v1/listenKey", mock::Reply{.body = "{}"});
  venue().on_ws("/ws/key1", {});  // the private route refuses: the old one carries the stream
  // Raised by hand before the start, so that finding it false later shows the task cleared it.
  screen_.live->store(true);
  start(errors_.options(100ms));

  ASSERT_TRUE(venue().wait_for_ws("/ws/key1", 1, 5s));
  EXPECT_EQ(count("POST"), 3u);
  // One connected base does not raise the flag, although its events are applied, as order 21 shows
  // next.
  EXPECT_FALSE(screen_.live->load());
  venue().push_ws("/ws/key1", order_event("NEW", "LIMIT", "21", "0.5", "0"));
  ASSERT_TRUE(eventually([&] { return has_order("21"); }));
  // The failure line is the task's only line, the key hidden in it.
  EXPECT_EQ(screen_.lines(),
            std::vector<std::string>{"Binance: поток событий аккаунта недоступен (HTTP 401: "
                                     R"({"code":-2015,"msg":"Invalid API-key ***, IP, or permissions"}))"});
}

// ---- Spot ----------------------------------------------------------------------------

TEST(BinanceSpotFrames, MatchTheReferenceBytes) {
  // Computed once with Python's hmac and hashlib.
  EXPECT_EQ(binance_spot_subscribe_frame(kKey, kSecret, kClock),
            R"({"id":"1","method":"userDataStream.subscribe.signature","params":{"apiKey":"vK3yAPIkey",)"
            R"("timestamp":1700000000123,"signature":"e72186b7ee5de7710f6a371954045c91c43965a590b9d44c7b0ec30c4e671a2f"}})");
  // MEXC's channel names end in .pb and Ourbit's do not. The listen key test below has the
  // matching difference: a binary frame counts as an event for MEXC only.
  EXPECT_EQ(spot_user_subscribe_frame("mexc_spot"),
            R"({"method":"SUBSCRIPTION","params":["spot@private.orders.v3.api.pb","spot@private.account.v3.api.pb"]})");
  EXPECT_EQ(spot_user_subscribe_frame("ourbit_spot"),
            R"({"method":"SUBSCRIPTION","params":["spot@private.orders.v3.api","spot@private.account.v3.api"]})");
  // Binance Spot has no frame of this kind and gets an empty text; it subscribes with the signed
  // frame above.
  EXPECT_EQ(spot_user_subscribe_frame("binance_spot"), "");
}

class BinanceSpotStream : public testing::Test {
 protected:
  // Binance Spot appears among the WebSocket hosts only, since it subscribes on the socket itself
  // and needs no listen key over REST.
  BinanceSpotStream()
      : hosts_({std::string(kMexcSpotRestBase), std::string(kOurbitSpotRestBase),
                std::string(binance_family_venue("aster_spot")->rest_base)},
               {std::string(kBinanceSpotWsApi), std::string(kMexcSpotUserWs), std::string(kOurbitSpotUserWs),
                std::string(kAsterSpotUserWs)}) {}
  ~BinanceSpotStream() override { stop(); }

  // May be called several times in one test, but only after stop(): it replaces the client and the
  // task that an earlier stream was using.
  void start(std::string_view venue_id) {
    client_ = client_test::stopped(binance_client_for(venue_id, kKey, kSecret));
    task_ = start_binance_user_stream(runtime_.executor(), client_, screen_.context(kConn), errors_.options(100ms));
  }
  void stop() {
    task_.abort();
    EXPECT_TRUE(eventually([&] { return task_.finished(); }));
  }

  StreamHosts hosts_;
  BinanceClientPtr client_;
  Screen screen_;
  ErrorLines errors_;
  Runtime runtime_{2};
  FeedTask task_;
};

TEST_F(BinanceSpotStream, SignedSubscribeEventsErrorRepliesAndOneConnectedLine) {
  hosts_.venue.on_ws("/ws-api/v3", {});
  start("binance_spot");
  ASSERT_TRUE(hosts_.venue.wait_for_received("/ws-api/v3", 1, 5s));
  // Comparing whole frames works only because the client's clock stands at kClock; with a running
  // clock, timestamp and signature would differ each time.
  EXPECT_EQ(hosts_.venue.received_ws("/ws-api/v3").at(0), binance_spot_subscribe_frame(kKey, kSecret, kClock));

  const std::string event = R"({"subscriptionId":0,"event":{"e":"executionReport","E":1,"s":"BTCUSDT","i":5}})";
  hosts_.venue.push_ws("/ws-api/v3", event);
  ASSERT_TRUE(eventually([&] { return screen_.take_refresh(); }));
  hosts_.venue.push_ws("/ws-api/v3", R"({"id":"1","status":200,"result":null})");
  // The venue's text contains the key followed by a full stop, which is expected on the screen as
  // "***.".
  hosts_.venue.push_ws("/ws-api/v3", R"({"id":"1","status":400,"error":{"code":-1022,"msg":"Signature not valid for vK3yAPIkey."}})");
  hosts_.venue.push_ws("/ws-api/v3", R"({"code":1,"msg":"busy"})");
  // Three lines are the connected one and the two errors. The reply with status 200 sent before
  // them adds none.
  ASSERT_TRUE(eventually([&] { return screen_.lines().size() == 3; }));

  // A close ends the run; each next one subscribes again, and three of
  // them write no second connected line.
  for (std::size_t run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    hosts_.venue.close_ws("/ws-api/v3");
    ASSERT_TRUE(errors_.wait_for(run));
    EXPECT_EQ(errors_.all().at(run - 1), "Binance Spot private stream: closed by server");
    ASSERT_TRUE(hosts_.venue.wait_for_received("/ws-api/v3", run + 1, 5s));
    // This event comes without the "event" wrapper used earlier and must ask for a refresh as
    // well. Waiting for it also confirms that the new connection is being read before the next
    // close.
    hosts_.venue.push_ws("/ws-api/v3", R"({"e":"outboundAccountPosition","E":2})");
    ASSERT_TRUE(eventually([&] { return screen_.take_refresh(); }));
  }
  EXPECT_EQ(screen_.lines(), (std::vector<std::string>{"Binance Spot: события аккаунта идут",
                                                       "Binance Spot: поток событий: Signature not valid for ***.",
                                                       "Binance Spot: поток событий: busy"}));
}

TEST_F(BinanceSpotStream, ListenKeyVenuesSubscribeAndCountTheirEvents) {
  // want_query belongs to the second request, the one after the signed request for the key, and
  // want_frames are the frames the client sends on the socket. binary_counts tells whether a
  // binary frame alone asks for a refresh.
  struct Case {
    const char* venue;
    const char* key_path;
    const char* ws_path;
    const char* want_query;
    std::vector<std::string> want_frames;
    bool binary_counts;
  };
  // The key "mk+1/=" is chosen to need escaping: + becomes %2B, / becomes %2F and = becomes %3D.
  // The first two venues carry it in a query, Aster in the socket path, where no subscribe frame
  // is expected.
  const Case cases[] = {
      {"mexc_spot", "/api/v3/userDataStream", "/ws", "listenKey=mk%2B1%2F%3D",
       {spot_user_subscribe_frame("mexc_spot"), R"({"method":"PING"})"}, true},
      {"ourbit_spot", "/api/v3/userDataStream", "/ws", "listenKey=mk%2B1%2F%3D",
       {spot_user_subscribe_frame("ourbit_spot"), R"({"method":"PING"})"}, false},
      {"aster_spot", "/api/v1/listenKey", "/ws/mk%2B1%2F%3D", "", {}, false},
  };
  // mexc_spot and ourbit_spot share the path: what the mock counts there
  // is cumulative.
  std::map<std::string, std::size_t> opens, frames;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    hosts_.venue.on("POST", c.key_path, mock::Reply{.body = R"({"listenKey":"mk+1/="})"});
    hosts_.venue.on_ws(c.ws_path, mock::WsScript{.on_open = {std::string("\x0a\x03\x01\x02\x03", 5)}, .binary = true});
    // The mock's request log also grows over all cases, so its length now is the index of this
    // case's first request.
    const std::size_t before = hosts_.venue.requests().size();
    start(c.venue);
    ASSERT_TRUE(hosts_.venue.wait_for_ws(c.ws_path, ++opens[c.ws_path], 5s));
    const std::vector<mock::Request> requests = hosts_.venue.requests();
    // Guards the two index accesses below.
    ASSERT_GE(requests.size(), before + 2);
    EXPECT_EQ(requests[before].path, c.key_path);
    EXPECT_THAT(requests[before].query, testing::HasSubstr("signature="));
    EXPECT_EQ(requests[before + 1].query, c.want_query);
    if (!c.want_frames.empty()) {
      // Skips the frames of earlier cases on the same path: MEXC leaves 2, so Ourbit's frames are
      // compared from index 2 on.
      const std::size_t seen = frames[c.ws_path];
      ASSERT_TRUE(hosts_.venue.wait_for_received(c.ws_path, seen + c.want_frames.size(), 5s));
      const std::vector<std::string> got = hosts_.venue.received_ws(c.ws_path);
      EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<std::ptrdiff_t>(seen), got.end()), c.want_frames);
      frames[c.ws_path] = got.size();
    }
    if (c.binary_counts) {
      EXPECT_TRUE(eventually([&] { return screen_.take_refresh(); }));
    } else {
      // That nothing happens cannot be waited for, so the test allows the binary frame a fixed
      // time to arrive and then looks once.
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(screen_.take_refresh());
      // The mock keeps a socket's frame kind: a text push needs a text script.
      stop();
      // Closed after the task has stopped and before the new script is set, so the text push below
      // meets only the socket of the second start.
      hosts_.venue.close_ws(c.ws_path);
      hosts_.venue.on_ws(c.ws_path, {});
      start(c.venue);
      ASSERT_TRUE(hosts_.venue.wait_for_ws(c.ws_path, ++opens[c.ws_path], 5s));
      if (!c.want_frames.empty()) {
        // The second start sends the same frames again, so the total rises by their number: for
        // Ourbit from 4 to 6.
        frames[c.ws_path] += c.want_frames.size();
        ASSERT_TRUE(hosts_.venue.wait_for_received(c.ws_path, frames[c.ws_path], 5s));
      }
      hosts_.venue.push_ws(c.ws_path, R"({"c":"spot@private.orders.v3.api","d":{"i":"1"}})");
      EXPECT_TRUE(eventually([&] { return screen_.take_refresh(); }));
    }
    // The next case calls start() on the same fixture, so this task has to be finished first.
    stop();
    hosts_.venue.close_ws(c.ws_path);
  }
  // The text behind << is evaluated only when the check fails, so at(0) is not called on an empty
  // list.
  EXPECT_TRUE(errors_.all().empty()) << errors_.all().at(0);
}

// The task is expected to finish by itself, without an abort, and without having sent a request
// for a key.
TEST_F(BinanceSpotStream, MarginStartsNoStream) {
  start("binance_margin");
  EXPECT_TRUE(eventually([&] { return task_.finished(); }));
  EXPECT_TRUE(hosts_.venue.requests().empty());
}

TEST_F(BinanceSpotStream, AListenKeyFailureEndsTheRunWithItsText) {
  // The reply has status 200 and valid JSON, so what fails is the missing listenKey member, not
  // the request.
  hosts_.venue.on("POST", "/api/v3/userDataStream", mock::Reply{.body = R"({"msg":"ok"})"});
  start("mexc_spot");
  // Waits for the second error, which shows that the stream is tried again after a failed run.
  ASSERT_TRUE(errors_.wait_for(2));
  EXPECT_EQ(errors_.all().at(0), "MEXC Spot private stream: no listenKey");
  // The failure goes to the error lines only, and no connected line may appear, since no socket
  // was opened with a key.
  EXPECT_TRUE(screen_.lines().empty());
}

}  // namespace
