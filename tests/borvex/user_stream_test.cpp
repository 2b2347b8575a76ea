// The Borvex private user stream against the loopback mock: what goes out
// (the upgrade, the subscriptions, the pings and pongs), what an event does
// to the screen's flags and log, the frames it drops, and the backoff.
#include "borvex/user_stream.h"

#include "book/feed_control.h"
#include "borvex/api.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/log.h"
#include "support/deflate.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/placement_support.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

namespace {

using placement_test::LanguageScope;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr const char* kPath = "/api/ws/user";
constexpr const char* kOrigin = "https://web.borvex.test";
constexpr const char* kToken = "ctok-5f3a9e1b77c2";

std::string gz(std::string_view text) { return test_support::deflate_with(text, test_support::kGzipBits); }

BorvexSessionPtr session_with(std::string c_token, std::optional<std::string> cookie) {
  auto s = std::make_shared<BorvexSession>();
  s->credentials.c_token = std::move(c_token);
  s->credentials.d = "dev-0a1b2c3d4e";
  s->credentials.user_id = "81234567";
  s->credentials.account_id = "92345678";
  s->credentials.cookie = std::move(cookie);
  s->clock = [] { return kNow; };
  return s;
}

BorvexSessionPtr good_session() {
  return session_with(kToken, std::string("c_token=") + kToken + "; d=dev-0a1b2c3d4e; lang=en");
}

std::vector<std::string> frames_of(const mock::MockVenue& m) { return m.received_ws(kPath); }

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Messages the session body handed to its handler, as compact text.
struct Handed {
  std::mutex mu;
  std::vector<std::string> messages;
  void add(const json::value& v) {
    // {"stall":ms} holds the stream's strand as a slow handler would.
    if (const json::object* o = v.if_object(); o && o->contains("stall"))
      std::this_thread::sleep_for(std::chrono::milliseconds(o->at("stall").to_number<std::int64_t>()));
    std::lock_guard lock(mu);
    messages.push_back(json::serialize(v));
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mu);
    return messages;
  }
};

net::awaitable<void> session_into(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                  std::shared_ptr<Handed> handed, BvUserOptions options,
                                  std::shared_ptr<std::promise<std::string>> why) {
  BvUserHandler handler = [handed](json::value v) { handed->add(v); };
  std::string ended = co_await run_bvuser_session(control, session, handler, options);
  why->set_value(ended);
}

class BvUserStream : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.second = 20ms;
    point(true);
  }
  void TearDown() override {
    task_.abort();
    wait_until([&] { return task_.finished(); });
    for (const auto& c : controls_) c->stop();
    for (const auto& c : controls_) wait_until([&] { return c->finished(); });
    set_endpoints(Endpoints{});
  }

  // The site's origin always; the stream's host only when `stream`.
  void point(bool stream) {
    std::string table = std::string("{\"https://www.borvex.invalid\":\"") + kOrigin + "\"";
    if (stream) table += ",\"wss://ws.borvex.invalid\":\"" + mock_.ws_base() + "\"";
    table += "}";
    Result<Endpoints> e = Endpoints::parse(table);
    ASSERT_TRUE(e.ok()) << e.error();
    set_endpoints(e.value());
  }

  // One session body on the runtime; its end reason arrives in the future.
  std::future<std::string> run_session(BorvexSessionPtr session) {
    auto control = FeedControl::make(runtime_.executor(), FeedOptions{});
    controls_.push_back(control);
    auto why = std::make_shared<std::promise<std::string>>();
    std::future<std::string> out = why->get_future();
    control->spawn(session_into(control, std::move(session), handed_, options_, why));
    return out;
  }

  // The window's task with fresh flags.
  void run_stream(BorvexSessionPtr session, bool valid = true) {
    ctx_.session_valid = std::make_shared<std::atomic<bool>>(valid);
    ctx_.refresh = std::make_shared<std::atomic<bool>>(false);
    ctx_.connected = std::make_shared<std::atomic<bool>>(true);  // start_bvuser_stream clears it
    ctx_.log = &log_;
    task_ = start_bvuser_stream(runtime_.executor(), std::move(session), ctx_, options_);
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> out = log_.lines();
    // "[HH:MM:SS] " goes.
    for (std::string& l : out) l = l.substr(l.find("] ") + 2);
    return out;
  }

  mock::MockVenue mock_;
  AppLog log_;  // outlives the runtime, whose tasks write to it
  Runtime runtime_{2};
  BvUserOptions options_;
  std::shared_ptr<Handed> handed_ = std::make_shared<Handed>();
  std::vector<std::shared_ptr<FeedControl>> controls_;
  BvUserContext ctx_;
  FeedTask task_;
};

const char* const kSubscriptions[] = {
    R"({"event":"sub","id":"futures_position","params":{"binary":true},"topic":"futures_position"})",
    R"({"event":"sub","id":"futures_order","params":{"binary":true},"topic":"futures_order"})",
    R"({"event":"sub","id":"futures_balance","params":{"binary":true,"businessType":"USDT"},"topic":"futures_balance"})",
};

TEST_F(BvUserStream, UpgradesSubscribesAndPingsAtOnceThenEachPeriod) {
  mock_.on_ws(kPath, {.binary = true});
  BorvexSessionPtr session = good_session();
  const auto started = std::chrono::steady_clock::now();
  std::future<std::string> why = run_session(session);

  ASSERT_TRUE(mock_.wait_for_received(kPath, 4, 3s));
  const auto first_ping = std::chrono::steady_clock::now();
  std::vector<std::string> frames = frames_of(mock_);
  EXPECT_EQ(frames[0], kSubscriptions[0]);
  EXPECT_EQ(frames[1], kSubscriptions[1]);
  EXPECT_EQ(frames[2], kSubscriptions[2]);
  // The first tick is at once, not a period (200 ms here) later.
  EXPECT_EQ(frames[3], R"({"ping":1700000000000})");
  EXPECT_LT(first_ping - started, 190ms);

  // The upgrade: the page's path and query, the browser's headers in order.
  std::vector<mock::Request> upgrades;
  for (const mock::Request& r : mock_.requests())
    if (r.path == kPath) upgrades.push_back(r);
  ASSERT_EQ(upgrades.size(), 1u);
  EXPECT_EQ(upgrades[0].target, "/api/ws/user?businessTypeVersion=v2&lang=en-us");
  EXPECT_EQ(upgrades[0].header("Origin"), kOrigin);
  EXPECT_EQ(upgrades[0].header("User-Agent"),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/156.0.0.0 Safari/537.36");
  EXPECT_EQ(upgrades[0].header("Cookie"), borvex_cookie_header(*session));
  EXPECT_THAT(upgrades[0].header("Cookie"), HasSubstr(kToken));
  std::vector<std::string> names;
  for (const auto& [name, value] : upgrades[0].headers)
    if (name == "Origin" || name == "User-Agent" || name == "Cookie") names.push_back(name);
  EXPECT_THAT(names, ElementsAre("Origin", "User-Agent", "Cookie"));

  // Then one ping per period: three more take at least two and a half.
  ASSERT_TRUE(mock_.wait_for_received(kPath, 7, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - first_ping, 540ms);
  frames = frames_of(mock_);
  for (std::size_t i = 3; i < frames.size(); ++i) EXPECT_EQ(frames[i], R"({"ping":1700000000000})") << i;
  EXPECT_EQ(why.wait_for(0s), std::future_status::timeout);  // still connected
}

TEST_F(BvUserStream, PingsMissedWhileBusyAreMadeUp) {
  mock_.on_ws(kPath, {.binary = true});
  std::future<std::string> why = run_session(good_session());
  ASSERT_TRUE(mock_.wait_for_received(kPath, 4, 3s));
  const auto first_ping = std::chrono::steady_clock::now();
  // The ticks at 200, 400 and 600 ms fall inside the stall.
  mock_.push_ws(kPath, gz(R"({"stall":700})"));
  std::this_thread::sleep_for(1100ms);
  const auto elapsed = std::chrono::steady_clock::now() - first_ping;
  std::vector<std::string> frames = frames_of(mock_);
  const auto pings = std::count(frames.begin(), frames.end(), R"({"ping":1700000000000})");
  // On the clock's schedule: one at 0 and one per 200 ms since. Restarting
  // the period after the stall would have sent 4.
  EXPECT_GE(pings, 5) << "elapsed " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  EXPECT_LE(pings, elapsed / 200ms + 2);
  EXPECT_EQ(why.wait_for(0s), std::future_status::timeout);
}

TEST_F(BvUserStream, AnswersPingsDropsPongsAndHandsOnTheRest) {
  mock_.on_ws(kPath, {.binary = true});
  std::future<std::string> why = run_session(good_session());
  ASSERT_TRUE(mock_.wait_for_received(kPath, 4, 3s));

  mock_.push_ws(kPath, gz(R"({"ping":42})"));
  mock_.push_ws(kPath, gz(R"({"pong":1})"));
  mock_.push_ws(kPath, gz(R"({"topic":"futures_order","data":[]})"));
  mock_.push_ws(kPath, gz(R"([1,2])"));
  ASSERT_TRUE(wait_until([&] { return handed_->copy().size() >= 2; }));
  std::this_thread::sleep_for(50ms);
  // Neither the ping nor the pong reaches the handler; other JSON does.
  EXPECT_THAT(handed_->copy(), ElementsAre(R"({"topic":"futures_order","data":[]})", "[1,2]"));

  std::vector<std::string> sent = frames_of(mock_);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), R"({"pong":42})"), 1);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& f) { return f.find("pong") != f.npos; }), 1)
      << "a pong is never answered";
  EXPECT_EQ(why.wait_for(0s), std::future_status::timeout);
}

TEST_F(BvUserStream, EndsWithWhyTheConnectionWent) {
  struct Case {
    const char* name;
    std::function<void(mock::MockVenue&)> end;
    const char* why;
  };
  const Case cases[] = {
      {"close frame", [](mock::MockVenue& m) { m.close_ws(kPath); }, "closed by server 1000"},
      {"connection cut", [](mock::MockVenue& m) { m.drop_ws(kPath); }, "closed"},
  };
  mock_.on_ws(kPath, {.binary = true});
  std::size_t opened = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::future<std::string> why = run_session(good_session());
    ASSERT_TRUE(mock_.wait_for_ws(kPath, ++opened, 3s));
    std::this_thread::sleep_for(50ms);
    c.end(mock_);
    ASSERT_EQ(why.wait_for(3s), std::future_status::ready);
    EXPECT_EQ(why.get(), c.why);
  }
}

TEST(BvUserCloseText, NamesCodeAndReason) {
  EXPECT_EQ(bvuser_close_text(1000, ""), "closed by server 1000");
  EXPECT_EQ(bvuser_close_text(4001, "token expired"), "closed by server 4001 token expired");
  EXPECT_EQ(bvuser_close_text(1005, ""), "closed by server");
}

TEST_F(BvUserStream, RefusesBeforeDialing) {
  struct Case {
    const char* name;
    bool stream_host;
    BorvexSessionPtr session;
    const char* why;
  };
  const Case cases[] = {
      {"no c_token", true, session_with("", std::nullopt), "no session"},
      {"host left a placeholder", false, good_session(),
       "Borvex: адрес не задан — укажи его в endpoints.json (wss://ws.borvex.invalid)"},
      {"control byte in the cookie", true, session_with("ab\x01" "cdefgh123", std::string("c_token=ab\x01" "cdefgh123")),
       "invalid WebSocket header value for \"Cookie\""},
      {"line break in the cookie", true,
       session_with("abcdefgh123", std::string("c_token=abcdefgh123\r\nX-Evil: 1")),
       "invalid WebSocket header value for \"Cookie\""},
  };
  LanguageScope russian(false);
  mock_.on_ws(kPath, {.binary = true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    point(c.stream_host);
    std::future<std::string> why = run_session(c.session);
    ASSERT_EQ(why.wait_for(3s), std::future_status::ready);
    const std::string text = why.get();
    EXPECT_EQ(text, c.why);
    EXPECT_THAT(text, Not(HasSubstr("cdefgh")));
  }
  EXPECT_EQ(mock_.accepts(), 0u);
}

TEST_F(BvUserStream, RefusedUpgradeEndsTheAttempt) {
  // No script for the path: the mock answers the upgrade with a 404.
  std::future<std::string> why = run_session(good_session());
  ASSERT_EQ(why.wait_for(3s), std::future_status::ready);
  const std::string text = why.get();
  EXPECT_THAT(text, HasSubstr("404"));
  EXPECT_THAT(text, Not(HasSubstr(kToken)));
}

TEST(BvUserMessage, MarksConnectedAndAsksForRefresh) {
  struct Case {
    const char* message;
    bool connected, refresh;
  };
  const Case cases[] = {
      {R"({"topic":"futures_order","data":[]})", true, false},
      {R"({"id":"futures_balance","data":{"a":1}})", true, true},
      {R"({"topic":"futures_position","data":[{"s":"1"}]})", true, true},
      {R"({"topic":"futures_position","data":null})", true, false},
      {R"({"topic":"futures_order"})", true, false},
      {R"({"topic":5,"id":"futures_order","data":[1]})", true, true},  // topic not a text: the id
      {R"({"topic":"futures_trade","data":[1]})", false, false},
      {R"({"topic":"futures_order_x","id":"futures_order","data":[1]})", false, false},
      {R"({"data":[1]})", false, false},
      {R"([{"topic":"futures_order","data":[1]}])", false, false},
      {R"("futures_order")", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    AppLog log;
    BvUserContext ctx{.session_valid = nullptr,
                      .refresh = std::make_shared<std::atomic<bool>>(false),
                      .connected = std::make_shared<std::atomic<bool>>(false),
                      .log = &log};
    on_bvuser_message(ctx, json::parse(c.message));
    EXPECT_EQ(ctx.connected->load(), c.connected);
    EXPECT_EQ(ctx.refresh->load(), c.refresh);
    EXPECT_EQ(log.lines().size(), c.connected ? 1u : 0u);
  }
}

TEST(BvUserMessage, AnAttemptsEndClearsTheFlags) {
  struct Case {
    const char* why;
    bool was_connected;
    bool lines;  // the disconnect line
    bool still_valid;
  };
  const Case cases[] = {
      {"closed by server 1000", true, true, true},
      {"closed", false, false, true},
      {"closed by server 4001 Authentication Failed", true, true, false},
      {R"({"code":30000,"msg":"login"})", false, false, false},
      {"closed by server 4000 code 30000", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    AppLog log;
    BvUserContext ctx{.session_valid = std::make_shared<std::atomic<bool>>(true),
                      .refresh = std::make_shared<std::atomic<bool>>(false),
                      .connected = std::make_shared<std::atomic<bool>>(c.was_connected),
                      .log = &log};
    end_bvuser_attempt(ctx, c.why);
    EXPECT_FALSE(ctx.connected->load());
    EXPECT_EQ(log.lines().size(), c.lines ? 1u : 0u);
    EXPECT_EQ(ctx.session_valid->load(), c.still_valid);
    EXPECT_FALSE(ctx.refresh->load());
  }
}

TEST(BvUserMessage, DisconnectLineCutsTheErrorAt80Characters) {
  const std::string why = std::string(79, 'x') + "яz and more";
  {
    LanguageScope english(true);
    EXPECT_EQ(bvuser_disconnect_line(why), "Borvex: private stream disconnected (" + std::string(79, 'x') +
                                               "я), reconnecting; polling positions every 1.5 s for now");
  }
  LanguageScope russian(false);
  EXPECT_EQ(bvuser_disconnect_line("closed"),
            "Borvex: приватный поток отключился (closed), переподключаюсь; пока позиции опрашиваются раз в 1,5 с");
}

TEST_F(BvUserStream, DamagedFramesAreDroppedAndTheConnectionStays) {
  const std::string event = R"({"topic":"futures_order","data":[1]})";
  std::string deep = R"({"topic":"futures_order","data":)";
  for (int i = 0; i < 40; ++i) deep += "[";
  deep += "1";
  for (int i = 0; i < 40; ++i) deep += "]";
  deep += "}";
  std::string bomb(65u << 20, ' ');
  bomb += event;
  const std::string zipped = gz(event);
  const std::pair<const char*, std::string> damaged[] = {
      {"binary, not gzip", event},
      {"zlib, not gzip", test_support::deflate_with(event, test_support::kZlibBits)},
      {"truncated gzip", zipped.substr(0, zipped.size() / 2)},
      {"gzip of invalid UTF-8", gz("{\"topic\":\"futures_order\",\"data\":[\"\xff\xfe\"]}")},
      {"gzip past 64 MiB", gz(bomb)},
      {"gzip, not JSON", gz("futures_order data 1")},
      {"topic not a text", gz(R"({"topic":5,"data":[1]})")},
      {"deep nesting", gz(deep)},
  };
  mock_.on_ws(kPath, {.binary = true});
  run_stream(good_session());
  ASSERT_TRUE(mock_.wait_for_received(kPath, 4, 3s));
  EXPECT_FALSE(ctx_.connected->load());

  for (const auto& [name, frame] : damaged) mock_.push_ws(kPath, frame);
  // A known topic without data marks the stream connected, nothing more:
  // once it has, every frame before it has been read.
  mock_.push_ws(kPath, gz(R"({"topic":"futures_order","data":[]})"));
  ASSERT_TRUE(wait_until([&] { return ctx_.connected->load(); }, 5s));
  EXPECT_FALSE(ctx_.refresh->load()) << "a damaged frame was read as an event";

  mock_.push_ws(kPath, zipped);
  ASSERT_TRUE(wait_until([&] { return ctx_.refresh->load(); }));
  EXPECT_EQ(mock_.accepts(), 1u);
  EXPECT_THAT(log_lines(), ElementsAre("Borvex: приватный поток подключён, позиции и ордера обновляются сразу"));
}

TEST_F(BvUserStream, LogsEachConnectAndLossOnce) {
  LanguageScope russian(false);
  mock_.on_ws(kPath, {.binary = true});
  run_stream(good_session());
  const std::string event = gz(R"({"topic":"futures_balance","data":{"a":1}})");

  // First connection: two events, one line; its loss, one line.
  ASSERT_TRUE(mock_.wait_for_received(kPath, 4, 3s));
  mock_.push_ws(kPath, event);
  mock_.push_ws(kPath, event);
  ASSERT_TRUE(wait_until([&] { return ctx_.connected->load(); }));
  mock_.close_ws(kPath);
  ASSERT_TRUE(wait_until([&] { return !ctx_.connected->load(); }));
  // Second: lost before any event, so no line.
  ASSERT_TRUE(mock_.wait_for_ws(kPath, 2, 3s));
  std::this_thread::sleep_for(50ms);
  mock_.close_ws(kPath);
  // Third: connected again.
  ASSERT_TRUE(mock_.wait_for_ws(kPath, 3, 3s));
  mock_.push_ws(kPath, event);
  ASSERT_TRUE(wait_until([&] { return ctx_.connected->load(); }));

  const std::string connected = "Borvex: приватный поток подключён, позиции и ордера обновляются сразу";
  EXPECT_THAT(log_lines(), ElementsAre(connected,
                                       "Borvex: приватный поток отключился (closed by server 1000), переподключаюсь; "
                                       "пока позиции опрашиваются раз в 1,5 с",
                                       connected));
}

TEST(BvUserBackoffRule, DoublesToSixtyAndStartsOverAfterAHealthyConnection) {
  struct Step {
    bool lived_long;
    int wait;
  };
  const Step steps[] = {{false, 3},  {false, 6}, {false, 12}, {false, 24}, {false, 48}, {false, 60},
                        {false, 60}, {true, 3},  {false, 6},  {false, 12}, {true, 3},   {true, 3}};
  BvUserBackoff backoff;
  EXPECT_EQ(backoff.current(), 3);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(backoff.after_attempt(steps[i].lived_long), steps[i].wait);
  }
}

TEST_F(BvUserStream, WaitsLongerAfterEachFailureAndLessAfterAHealthyConnection) {
  options_.second = 40ms;
  mock_.on_ws(kPath, {.close_after_open = true, .binary = true});
  run_stream(good_session());
  std::vector<std::chrono::steady_clock::time_point> opens;
  for (std::size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(mock_.wait_for_ws(kPath, n, 3s));
    opens.push_back(std::chrono::steady_clock::now());
    // The fourth connection stays open.
    if (n == 3) mock_.on_ws(kPath, {.binary = true});
  }
  // 3 then 6 seconds of 40 ms between failed attempts.
  EXPECT_GE(opens[1] - opens[0], 110ms);
  EXPECT_GE(opens[2] - opens[1], 230ms);
  EXPECT_GT(opens[2] - opens[1], (opens[1] - opens[0]) * 3 / 2);

  // The next wait would be 12 seconds; a connection that lives 31 brings it back to 3.
  ASSERT_TRUE(mock_.wait_for_ws(kPath, 4, 3s));
  std::this_thread::sleep_for(options_.second * 32);
  mock_.close_ws(kPath);
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(mock_.wait_for_ws(kPath, 5, 3s));
  const auto gap = std::chrono::steady_clock::now() - closed;
  EXPECT_GE(gap, 100ms);
  EXPECT_LT(gap, 400ms) << "12 s of 40 ms would be 480 ms";
}

TEST_F(BvUserStream, NoConnectionWithoutAUsableSession) {
  struct Case {
    const char* name;
    BorvexSessionPtr session;
    bool valid;
  };
  const Case cases[] = {
      {"no c_token", session_with("", std::string("d=dev-0a1b2c3d4e")), true},
      {"session marked unusable", good_session(), false},
  };
  mock_.on_ws(kPath, {.binary = true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run_stream(c.session, c.valid);
    std::this_thread::sleep_for(options_.second * 8);  // two looks at 3 s
    EXPECT_FALSE(ctx_.connected->load());
    task_.abort();
  }
  EXPECT_EQ(mock_.accepts(), 0u);
}

}  // namespace
