#include "streams/lbank_mock.h"
#include "streams/stream_test_support.h"

#include "shell/lang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

constexpr const char* kSpotDepthSub = R"({"action":"subscribe","depth":"100","pair":"btc_usdt","subscribe":"depth"})";
constexpr const char* kSpotTradeSub = R"({"action":"subscribe","pair":"btc_usdt","subscribe":"trade"})";
constexpr const char* kFuturesTradeSub = R"({"a":{"i":"BTCUSDT"},"x":4,"y":"4000000001","z":1})";

// English stays on only inside one test.
struct EnglishFor {
  explicit EnglishFor(bool on) : was_(is_english()) { set_english(on); }
  ~EnglishFor() { set_english(was_); }
  bool was_;
};

TEST(LbankStream, SpotPlanSubscribesWithoutPing) {
  Result<StreamPlan> plan = plan_of("lbank_spot", "btc_usdt");
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan.value().url, "wss://www.lbkex.net/ws/V2/");
  EXPECT_EQ(plan.value().messages, (std::vector<std::string>{kSpotDepthSub, kSpotTradeSub}));
  EXPECT_EQ(plan.value().ping_text, std::nullopt);
}

// The futures depth subscription names the contract's tick as plain text,
// looked up in the instrument list first.
TEST(LbankStream, FuturesPlanTakesTheTickFromTheInstrumentList) {
  struct Case {
    const char* name;
    const char* list;
    const char* symbol;
    const char* depth_sub;  // nullptr: the plan fails with `error`
    const char* error;
    bool english = false;
  };
  const Case cases[] = {
      {"a tick of 0.10 is written 0.1", kLbankMockInstruments, "BTCUSDT",
       R"({"a":{"i":"BTCUSDT_0.1_25"},"x":3,"y":"3000000001","z":1})", nullptr},
      {"a tick sent as text with trailing zeros",
       R"({"data":[{"symbol":"BTCUSDT","priceTick":"0.10"}],"success":true})", "BTCUSDT",
       R"({"a":{"i":"BTCUSDT_0.1_25"},"x":3,"y":"3000000001","z":1})", nullptr},
      {"a whole tick has no point", R"({"data":[{"symbol":"BTCUSDT","priceTick":1}]})", "BTCUSDT",
       R"({"a":{"i":"BTCUSDT_1_25"},"x":3,"y":"3000000001","z":1})", nullptr},
      {"an unknown contract", kLbankMockInstruments, "XRPUSDT", nullptr, "LBank: нет контракта XRPUSDT"},
      {"an unknown contract, in English", kLbankMockInstruments, "XRPUSDT", nullptr,
       "LBank: contract XRPUSDT not found", true},
      {"a symbol that is no text does not match", R"({"data":[{"symbol":1,"priceTick":1}]})", "1", nullptr,
       "LBank: нет контракта 1"},
      {"no data list", R"({"error_code":10001,"msg":"busy"})", "BTCUSDT", nullptr, "LBank: нет контракта BTCUSDT"},
      {"a body that is no JSON", "<html>502</html>", "BTCUSDT", nullptr, "<html>502</html>"},
  };
  mock::MockVenue m;
  feedtest::point({{"https://lbkperp.lbank.com", m.http_base()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnglishFor english(c.english);
    m.on("GET", "/cfd/openApi/v1/pub/instrument", mock::Reply{.body = c.list});
    const std::size_t before = m.requests().size();
    Result<StreamPlan> plan = plan_of("lbank_usdt", c.symbol);
    ASSERT_EQ(m.requests().size(), before + 1);
    EXPECT_EQ(m.requests().back().target, "/cfd/openApi/v1/pub/instrument?productGroup=SwapU");
    if (!c.depth_sub) {
      ASSERT_FALSE(plan.ok());
      EXPECT_THAT(plan.error(), HasSubstr(c.error));
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan.value().url, "wss://lbkperpws.lbank.com/ws/v3");
    EXPECT_EQ(plan.value().messages, (std::vector<std::string>{c.depth_sub, kFuturesTradeSub}));
    EXPECT_EQ(plan.value().ping_text, "ping");
    EXPECT_EQ(plan.value().ping_secs, 6u);
  }
}

TEST(LbankStream, ReadsBothStreams) {
  const char* spot_depth =
      R"({"depth":{"asks":[[101,2],[101.5,1]],"bids":[[100,3],[99.5,4]]},"count":100,"type":"depth",)"
      R"("pair":"btc_usdt","SERVER":"V2","TS":"2023-11-14T22:13:20.000"})";
  const char* futures_depth = R"({"x":3,"b":[["100","3"],["99.5","4"]],"s":[["101","2"],["101.5","1"]]})";
  // Neither stream sets a lag.
  const ReadCase cases[] = {
      {"spot: the server's ping is answered with its value, whatever its type",
       "lbank_spot",
       {{R"({"action":"ping","ping":"0ca8f854-7ba7-4341-9d86-d3327e52804e"})", false,
         R"({"action":"pong","pong":"0ca8f854-7ba7-4341-9d86-d3327e52804e"})"},
        {R"({"action":"ping","ping":"abc"})", false, R"({"action":"pong","pong":"abc"})"},
        {R"({"ping":123,"action":"ping"})", false, R"({"action":"pong","pong":123})"},
        {R"({"action":"ping","ping":{"z":1,"a":[2]}})", false, R"({"action":"pong","pong":{"a":[2],"z":1}})"},
        {R"({"action":"ping"})", false, R"({"action":"pong","pong":null})"}},
       {},
       {},
       {},
       std::nullopt},
      {"spot: depth replaces the book; trades take the arrival time, buys begin with buy",
       "lbank_spot",
       {{spot_depth},
        {R"({"depth":{"asks":[["102","1"]],"bids":[["99","2"]]},"type":"depth","pair":"btc_usdt"})"},
        {R"({"trade":{"volume":6.36,"amount":639.18,"price":100.5,"direction":"buy","TS":"2023-11-14T22:13:20.460"},)"
         R"("type":"trade","pair":"btc_usdt","SERVER":"V2","TS":"2023-11-14T22:13:20.461"})"},
        {R"({"trade":{"volume":"1","price":"100","direction":"buy_market"},"type":"trade"})"},
        {R"({"trade":{"volume":2,"price":100,"direction":"sell"},"type":"trade"})"},
        {R"({"trade":{"volume":3,"price":100,"direction":"BUY"},"type":"trade"})"},
        {R"({"trade":{"volume":4,"price":100},"type":"trade"})"}},
       {{99, 2}},
       {{102, 1}},
       {{kNow, 100.5, 6.36, true}, {kNow, 100, 1, true}, {kNow, 100, 2, false}, {kNow, 100, 3, false},
        {kNow, 100, 4, false}},
       std::nullopt},
      {"spot: unknown shapes change nothing",
       "lbank_spot",
       {{spot_depth},
        {R"({"type":"depth","depth":[[1,1]]})"},
        {R"({"type":"trade","trade":[100,1]})"},
        {R"({"type":"trade","trade":{"volume":1,"price":0,"direction":"buy"}})"},
        {R"({"type":"kbar","kbar":{"c":1}})"},
        {R"({"action":"pong","pong":"x"})"}},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {101.5, 1}},
       {},
       std::nullopt},
      {"futures: x 3 replaces the book, x 4 lists trades at w, d 0 is a buy",
       "lbank_usdt",
       {{futures_depth},
        {R"({"x":3,"b":[["100.5","1"]],"s":[["101","4"]]})"},
        {R"({"x":4,"w":1699999999100,"d":[{"c":"100.5","b":"0.25","d":"0"},{"c":100,"b":2,"d":0},)"
         R"({"c":"101","b":"1","d":"1"},{"c":"101","b":"3","d":1}]})"},
        {R"({"x":4,"d":{"c":"100","b":"5","d":"0"}})"},
        {R"({"x":4,"w":1.5e12,"d":[{"c":"100","b":"6","d":"0.0"}]})"}},
       {{100.5, 1}},
       {{101, 4}},
       {{1699999999100, 100.5, 0.25, true},
        {1699999999100, 100, 2, true},
        {1699999999100, 101, 1, false},
        {1699999999100, 101, 3, false},
        {kNow, 100, 5, true},
        {kNow, 100, 6, false}},
       std::nullopt},
      {"futures: only a whole-number x counts",
       "lbank_usdt",
       {{futures_depth},
        {R"({"x":3.0,"b":[],"s":[]})"},
        {R"({"x":"3","b":[],"s":[]})"},
        {R"({"b":[],"s":[]})"},
        {R"({"x":5,"b":[],"s":[]})"},
        {R"(["x",3])"},
        {R"("pong")"},
        {R"({"x":4.0,"d":[{"c":"100","b":"1","d":"0"}]})"},
        {R"({"x":4,"w":1699999999100,"d":[{"c":"0","b":"1","d":"0"},{"b":"1"}]})"}},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {101.5, 1}},
       {},
       std::nullopt},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(LbankStream, DamagedFramesNeverCrash) {
  fuzz_frames("lbank_spot",
              {{R"({"action":"ping","ping":"abc"})"},
               {R"({"depth":{"asks":[[101,2],["101.5","1"]],"bids":[[100,3],["99.5","4"]]},"type":"depth","pair":"btc_usdt"})"},
               {R"({"trade":{"volume":6.36,"price":100.5,"direction":"buy"},"type":"trade","pair":"btc_usdt"})"}});
  fuzz_frames("lbank_usdt",
              {{R"({"x":3,"b":[["100","3"],[99.5,4]],"s":[["101","2"],[101.5,1]]})"},
               {R"({"x":4,"w":1699999999100,"d":[{"c":"100.5","b":"0.25","d":"0"},{"c":1e300,"b":1e308,"d":1}]})"},
               {R"({"x":4,"w":-9223372036854775808,"d":{"c":"100","b":"5","d":"0"}})"}});
}

TEST(LbankStream, LiveFeedsShowTheMockBookAndTrade) {
  struct Case {
    const char* venue;
    const char* symbol;
    const char* path;
    std::vector<std::string> sent;  // the first frames the mock receives
  };
  const Case cases[] = {
      {"lbank_spot", "btc_usdt", "/ws/V2/",
       {kSpotDepthSub, kSpotTradeSub, R"({"action":"pong","pong":"0ca8f854-7ba7-4341-9d86-d3327e52804e"})"}},
      {"lbank_usdt", "BTCUSDT", "/ws/v3",
       {R"({"a":{"i":"BTCUSDT_0.1_25"},"x":3,"y":"3000000001","z":1})", kFuturesTradeSub, "ping"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue m;
    script_lbank(m);
    LiveFeed feed(m, kLbankBases);
    feed.start_with_plan_second(c.venue, c.symbol, 10ms);  // the 6 s futures ping comes after 60 ms
    EXPECT_TRUE(feed.book_eventually(shows_probe_book));
    ASSERT_TRUE(m.wait_for_received(c.path, c.sent.size(), 2s));
    std::vector<std::string> sent = m.received_ws(c.path);
    sent.resize(c.sent.size());
    EXPECT_EQ(sent, c.sent);
    EXPECT_TRUE(feed.lines.all().empty());
  }
}

// A contract the list does not hold fails the plan; the feed says so and
// asks again after its pause.
TEST(LbankStream, UnknownContractIsReportedAndRetried) {
  mock::MockVenue m;
  script_lbank(m);
  LiveFeed feed(m, kLbankBases);
  feed.start("lbank_usdt", "XRPUSDT");
  ASSERT_TRUE(feed.lines.wait_for(2, 2s));
  for (const std::string& line : feed.lines.all()) EXPECT_EQ(line, "lbank_usdt feed XRPUSDT: LBank: нет контракта XRPUSDT");
  EXPECT_GE(m.requests().size(), 2u);
  EXPECT_EQ(m.received_ws("/ws/v3").size(), 0u);
  std::lock_guard lock(feed.book()->mutex);
  EXPECT_FALSE(feed.book()->book.connected);
}

}  // namespace
