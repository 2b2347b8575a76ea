#include "streams/apex_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace streamtest;

constexpr const char* kSubscribe = R"({"args":["orderBook200.H.BTCUSDT","recentlyTrade.H.BTCUSDT"],"op":"subscribe"})";

TEST(ApexStream, PlanCarriesOneTimeInUrlAndPing) {
  const std::int64_t before = now_ms();
  Result<StreamPlan> plan = plan_of("apex_usdt", "BTCUSDT");
  const std::int64_t after = now_ms();
  ASSERT_TRUE(plan.ok()) << plan.error();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(plan.value().url, m,
                               std::regex(R"(wss://quote\.omni\.apex\.exchange/realtime_public\?v=2&timestamp=(\d+))")))
      << plan.value().url;
  const std::string ms = m[1];
  EXPECT_GE(std::stoll(ms), before);
  EXPECT_LE(std::stoll(ms), after);
  EXPECT_EQ(plan.value().messages, std::vector<std::string>{kSubscribe});
  // The time is a JSON text, and the very one of the URL.
  EXPECT_EQ(plan.value().ping_text, R"({"args":[")" + ms + R"("],"op":"ping"})");
  EXPECT_EQ(plan.value().ping_secs, 15u);

  // A symbol from a damaged layout stays inside its JSON text.
  Result<StreamPlan> odd = plan_of("apex_usdt", R"(A"B)");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd.value().messages,
            std::vector<std::string>{R"({"args":["orderBook200.H.A\"B","recentlyTrade.H.A\"B"],"op":"subscribe"})"});
}

TEST(ApexStream, SnapshotDeltasAndTrades) {
  const char* snapshot =
      R"({"topic":"orderBook200.H.BTCUSDT","type":"snapshot","data":{"s":"BTCUSDT","b":[["100","1"],["99","3"]],)"
      R"("a":[["101","2"],["102","1"]],"u":1},"cs":11,"ts":1699999999000})";
  const ReadCase cases[] = {
      {"a snapshot fills the book and sets no lag", "apex_usdt", {snapshot}, {{100, 1}, {99, 3}}, {{101, 2}, {102, 1}},
       {}, {}},
      {"deltas, typed or not, insert, replace and remove; numbers read too",
       "apex_usdt",
       {snapshot,
        R"({"topic":"orderBook200.H.BTCUSDT","type":"delta","data":{"s":"BTCUSDT","b":[["100.5","2"],["99","0"]],)"
        R"("a":[["101","0"]],"u":2},"cs":12,"ts":1699999999100})",
        R"({"topic":"orderBook200.H.BTCUSDT","data":{"s":"BTCUSDT","b":[[100,4]],"a":[["103","0.5"],["104","0"]],"u":3}})"},
       {{100.5, 2}, {100, 4}},
       {{102, 1}, {103, 0.5}},
       {},
       {}},
      {"a second snapshot replaces both sides; a side it lacks is emptied",
       "apex_usdt",
       {snapshot, R"({"topic":"orderBook200.H.BTCUSDT","type":"snapshot","data":{"s":"BTCUSDT","b":[["98","1"]]}})"},
       {{98, 1}},
       {},
       {},
       {}},
      {"trades in order: only S Buy is a buy; T as a number or a text sets the lag",
       "apex_usdt",
       {R"({"topic":"recentlyTrade.H.BTCUSDT","type":"snapshot","data":[)"
        R"({"T":1699999999500,"s":"BTCUSDT","S":"Buy","v":"0.01","p":"100.5","L":"PlusTick","i":"a"},)"
        R"({"T":"1699999999600","s":"BTCUSDT","S":"Sell","v":0.02,"p":101,"i":"b"},)"
        R"({"T":1699999999700,"S":"buy","v":"0.03","p":"100"},)"
        R"({"T":1699999999800,"v":"0.04","p":"100"}],"cs":3,"ts":1699999999900})"},
       {},
       {},
       {{1699999999500, 100.5, 0.01, true},
        {1699999999600, 101, 0.02, false},
        {1699999999700, 100, 0.03, false},
        {1699999999800, 100, 0.04, false}},
       kNow - 1699999999800},
      {"a topic of exactly 9 or 13 characters still counts",
       "apex_usdt",
       {R"({"topic":"orderBook","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
        R"({"topic":"recentlyTrade","data":[{"T":1699999999000,"S":"Buy","v":"1","p":"1.5"}]})"},
       {{1, 1}},
       {{2, 1}},
       {{1699999999000, 1.5, 1, true}},
       kNow - 1699999999000},
      {"short topics, answers and pongs change nothing; prints without price or time are skipped",
       "apex_usdt",
       {snapshot, R"({"topic":"orderBoo","type":"snapshot","data":{"b":[],"a":[]}})",
        R"({"topic":"recentlyTr","data":[{"T":1699999999000,"S":"Buy","v":"1","p":"100"}]})",
        R"({"topic":"recentlyTrad","data":[{"T":1699999999000,"S":"Buy","v":"1","p":"100"}]})",
        R"({"topic":7,"type":"snapshot","data":{"b":[]}})",
        R"({"success":true,"ret_msg":"","conn_id":"c","request":{"op":"subscribe","args":["orderBook200.H.BTCUSDT"]}})",
        R"({"op":"pong","args":["1699999999000"]})",
        R"({"topic":"instrumentInfo.H.BTCUSDT","type":"snapshot","data":{"b":[]}})",
        R"({"topic":"recentlyTrade.H.BTCUSDT","data":[{"T":1699999999000,"S":"Buy","v":"1","p":"x"},)"
        R"({"T":"soon","S":"Buy","v":"1","p":"100"},{"S":"Buy","v":"1","p":"100"}]})"},
       {{100, 1}, {99, 3}},
       {{101, 2}, {102, 1}},
       {},
       kNow - 1699999999000},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(ApexStream, DamagedFramesNeverCrash) {
  fuzz_frames("apex_usdt",
              {{R"({"topic":"orderBook200.H.BTCUSDT","type":"snapshot","data":{"s":"BTCUSDT","b":[["100","1"],)"
                R"(["99","3"]],"a":[["101","2"]],"u":1},"cs":1,"ts":1699999999000})"},
               {R"({"topic":"orderBook200.H.BTCUSDT","type":"delta","data":{"b":[["100","0"],[99.5,2]],)"
                R"("a":[["101.5","1"]],"u":2}})"},
               {R"({"topic":"recentlyTrade.H.BTCUSDT","data":[{"T":1699999999500,"S":"Buy","v":"0.01","p":"100.5"},)"
                R"({"T":1e300,"S":"Sell","v":"-1e308","p":"1e300"}]})"}});
}

TEST(ApexStream, LiveFeedShowsTheMockBookAndPingsWithItsPlanTime) {
  mock::MockVenue m;
  script_apex(m);
  LiveFeed feed(m, kApexBases);
  feed.start_with_plan_second("apex_usdt", "BTCUSDT", 10ms);  // the 15 s ping comes every 150 ms
  EXPECT_TRUE(feed.book_eventually(shows_probe_book));
  ASSERT_TRUE(m.wait_for_received("/realtime_public", 3, 2s));
  std::vector<std::string> sent = m.received_ws("/realtime_public");
  EXPECT_EQ(sent[0], kSubscribe);
  // Every ping of the connection carries the time of its URL.
  std::string query;
  for (const mock::Request& r : m.requests()) {
    if (r.path == "/realtime_public") query = r.query;
  }
  ASSERT_TRUE(query.starts_with("v=2&timestamp=")) << query;
  const std::string ping = R"({"args":[")" + query.substr(14) + R"("],"op":"ping"})";
  EXPECT_EQ(sent[1], ping);
  EXPECT_EQ(sent[2], ping);
  EXPECT_TRUE(feed.lines.all().empty());
}

}  // namespace
