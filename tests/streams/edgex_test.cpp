#include "venues/streams/edgex.h"

#include "streams/edgex_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

std::vector<std::string> edgex_subscriptions(std::string_view id) {
  std::string i(id);
  return {R"({"channel":"depth.)" + i + R"(.200","type":"subscribe"})", R"({"channel":"trades.)" + i + R"(","type":"subscribe"})"};
}

TEST(EdgexStream, PlanSubscribesTheContractId) {
  mock::MockVenue m;
  script_edgex(m);
  feedtest::point({{"https://pro.edgex.exchange", m.http_base()}});

  const std::int64_t before = now_ms();
  Result<StreamPlan> plan = plan_of("edgex_perp", "BTCUSDC");
  const std::int64_t after = now_ms();
  ASSERT_TRUE(plan.ok()) << plan.error();
  // The query carries the local time of the preparation in ms.
  constexpr std::string_view kBase = "wss://quote.edgex.exchange/api/v1/public/ws?timestamp=";
  ASSERT_TRUE(plan->url.starts_with(kBase)) << plan->url;
  std::string_view digits = std::string_view(plan->url).substr(kBase.size());
  std::int64_t stamp = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), stamp);
  EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size()) << plan->url;
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(plan->messages, edgex_subscriptions("10000001"));
  EXPECT_EQ(plan->ping_text, std::nullopt) << "the venue pings, the client only answers";

  struct Found {
    const char* name;
    std::string body;
    std::vector<std::string> messages;
  };
  const Found found[] = {
      {"a numeric id is written in decimal",
       R"({"code":"SUCCESS","data":{"contractList":[{"contractId":10000002,"contractName":"BTCUSDC"}]}})",
       edgex_subscriptions("10000002")},
      {"the first contract of that name wins",
       R"({"code":"SUCCESS","data":{"contractList":[{"contractId":"7","contractName":"BTCUSDC"},{"contractId":"8","contractName":"BTCUSDC"}]}})",
       edgex_subscriptions("7")},
      {"an id of another type subscribes with an empty id",
       R"({"code":"SUCCESS","data":{"contractList":[{"contractId":{"v":1},"contractName":"BTCUSDC"}]}})",
       edgex_subscriptions("")},
      {"a quote in an id stays inside the JSON text",
       R"({"code":"SUCCESS","data":{"contractList":[{"contractId":"1\"2","contractName":"BTCUSDC"}]}})",
       edgex_subscriptions(R"(1\"2)")},
  };
  for (const Found& f : found) {
    SCOPED_TRACE(f.name);
    m.on("GET", "/api/v2/public/meta/getMetaData", mock::Reply{.body = f.body});
    Result<StreamPlan> p = plan_of("edgex_perp", "BTCUSDC");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->messages, f.messages);
  }
}

TEST(EdgexStream, PlanRefusesContractsItCannotFind) {
  const std::pair<const char*, const char*> refusals[] = {
      {"no such name", R"({"code":"SUCCESS","data":{"contractList":[{"contractId":"1","contractName":"ETHUSDC"}]}})"},
      {"name of another case", R"({"code":"SUCCESS","data":{"contractList":[{"contractId":"1","contractName":"btcusdc"}]}})"},
      {"name that is no text", R"({"code":"SUCCESS","data":{"contractList":[{"contractId":"1","contractName":["BTCUSDC"]}]}})"},
      {"no list", R"({"code":"SUCCESS","data":{}})"},
      {"list of another type", R"({"code":"SUCCESS","data":{"contractList":{"contractId":"1","contractName":"BTCUSDC"}}})"},
      {"an error reply", R"({"code":"SYSTEM_ERROR","msg":"try later"})"},
  };
  mock::MockVenue m;
  feedtest::point({{"https://pro.edgex.exchange", m.http_base()}});
  for (const auto& [name, body] : refusals) {
    SCOPED_TRACE(name);
    m.on("GET", "/api/v2/public/meta/getMetaData", mock::Reply{.body = body});
    Result<StreamPlan> plan = plan_of("edgex_perp", "BTCUSDC");
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "unknown contract");
  }
  m.on("GET", "/api/v2/public/meta/getMetaData",
       mock::Reply{.status = 502, .body = "<html>bad gateway</html>", .content_type = "text/html"});
  Result<StreamPlan> failed = plan_of("edgex_perp", "BTCUSDC");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("<html>bad gateway"));
}

TEST(EdgexStream, PingsAreAnsweredWithTheirTimeAsItCame) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"ping","time":"1693208170000"})", R"({"time":"1693208170000","type":"pong"})"},
      {R"({"type":"ping","time":1693208170000})", R"({"time":1693208170000,"type":"pong"})"},
      {R"({"type":"ping"})", R"({"time":null,"type":"pong"})"},
      {R"({"time":"a\"b","type":"ping","content":{"data":[{"bids":[{"price":"1","size":"1"}]}]},"channel":"depth.1.200"})",
       R"({"time":"a\"b","type":"pong"})"},
  };
  for (const auto& [ping, pong] : cases) {
    OrderBook book;
    EXPECT_EQ(play("edgex_perp", book, ping), pong) << ping;
    EXPECT_TRUE(book.bids.empty()) << "a ping carries nothing else";
  }
  OrderBook book;
  EXPECT_EQ(play("edgex_perp", book, R"({"type":"PING","time":"1"})"), std::nullopt);
  EXPECT_EQ(play("edgex_perp", book, R"({"type":"pong","time":"1"})"), std::nullopt);
}

constexpr const char* kSnapshot =
    R"({"type":"quote-event","channel":"depth.10000001.200","content":{"dataType":"Snapshot","channel":"depth.10000001.200",)"
    R"("data":[{"startVersion":"1","endVersion":"2","level":200,"contractId":"10000001","contractName":"BTCUSDC",)"
    R"("asks":[{"price":"101","size":"1"},{"price":"102","size":"2"}],"bids":[{"price":"100","size":"2"},{"price":"99","size":"3"}],)"
    R"("depthType":"SNAPSHOT"}]}})";

const ReadCase kCases[] = {
    {"a snapshot, then changes level by level",
     "edgex_perp",
     {{kSnapshot},
      {R"({"type":"quote-event","channel":"depth.10000001.200","content":{"dataType":"Changed","channel":"depth.10000001.200",)"
      R"("data":[{"startVersion":"3","endVersion":"3","asks":[{"price":"101","size":"0"},{"price":"101.5","size":"4"}],)"
      R"("bids":[{"price":"99","size":"0"}],"depthType":"CHANGED"},{"bids":[{"price":"100.5","size":"1"}],"depthType":"CHANGED"}]}})"}},
     {{100.5, 1}, {100, 2}},
     {{101.5, 4}, {102, 2}},
     {},
     std::nullopt},
    {"only \"SNAPSHOT\" replaces the book: \"snapshot\" is a change",
     "edgex_perp",
     {{kSnapshot},
      {R"({"type":"quote-event","channel":"depth.10000001.200","content":{"data":[{"asks":[{"price":"103","size":"1"}],"bids":[],"depthType":"snapshot"}]}})"}},
     {{100, 2}, {99, 3}},
     {{101, 1}, {102, 2}, {103, 1}},
     {},
     std::nullopt},
    {"a later snapshot element replaces what came before it in the same message",
     "edgex_perp",
     {{R"({"channel":"depth.1.200","content":{"data":[{"bids":[{"price":"90","size":"1"}],"asks":[{"price":"95","size":"1"}],"depthType":"SNAPSHOT"},)"
      R"({"bids":[{"price":"100","size":"1"}],"depthType":"SNAPSHOT"}]}})"}},
     {{100, 1}},
     {},
     {},
     std::nullopt},
    {"trades: only isBuyerMaker false buys; the lag comes from the last",
     "edgex_perp",
     {{R"({"type":"quote-event","channel":"trades.10000001","content":{"dataType":"Snapshot","channel":"trades.10000001","data":[)"
      R"({"ticketId":"1","time":"1699999999000","price":"100.5","size":"0.1","isBuyerMaker":false},)"
      R"({"ticketId":"2","time":1699999999100,"price":100.25,"size":2,"isBuyerMaker":true},)"
      R"({"ticketId":"3","time":"1699999999200","price":"100","size":"3"},)"
      R"({"ticketId":"4","time":"1699999999300","price":"99.5","size":"4","isBuyerMaker":"false"}]}})"}},
     {},
     {},
     {{1699999999000, 100.5, 0.1, true},
      {1699999999100, 100.25, 2, false},
      {1699999999200, 100, 3, false},
      {1699999999300, 99.5, 4, false}},
     700},
    {"a trade without a price is dropped, its time still counts for the lag",
     "edgex_perp",
     {{R"({"channel":"trades.1","content":{"data":[{"time":"1699999999000","price":"100","size":"1","isBuyerMaker":false},{"time":"1699999999400","size":"1"}]}})"}},
     {},
     {},
     {{1699999999000, 100, 1, true}},
     600},
    {"data that is no list, and channels of other names, change nothing",
     "edgex_perp",
     {{kSnapshot},
      {R"({"type":"quote-event","channel":"depth.10000001.200","content":{"data":{"bids":[],"asks":[],"depthType":"SNAPSHOT"}}})"},
      {R"({"type":"quote-event","channel":"depth","content":{"data":[{"bids":[],"asks":[],"depthType":"SNAPSHOT"}]}})"},
      {R"({"type":"quote-event","channel":"ticker.10000001","content":{"data":[{"bids":[],"asks":[],"depthType":"SNAPSHOT"}]}})"},
      {R"({"type":"quote-event","channel":"trades","content":{"data":[{"time":"1","price":"1","size":"1"}]}})"},
      {R"({"type":"quote-event","channel":7,"content":{"data":[{"bids":[],"asks":[],"depthType":"SNAPSHOT"}]}})"},
      {R"({"type":"subscribed","channel":"depth.10000001.200"})"},
      {R"({"type":"connected","sid":"a1"})"}},
     {{100, 2}, {99, 3}},
     {{101, 1}, {102, 2}},
     {},
     std::nullopt},
};

TEST(EdgexStream, BooksAndTradesFromWhatTheVenueSends) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(EdgexStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("edgex_perp",
              {{kEdgexPing},
               {kSnapshot},
               {R"({"type":"quote-event","channel":"depth.10000001.200","content":{"data":[{"asks":[{"price":"101","size":"0"}],"bids":[{"price":"100.5","size":"1"}],"depthType":"CHANGED"}]}})"},
               {R"({"type":"quote-event","channel":"trades.10000001","content":{"data":[{"time":"1699999999000","price":"100.5","size":"0.1","isBuyerMaker":false}]}})"}});
  OrderBook book;
  play("edgex_perp", book,
       R"({"channel":"trades.1","content":{"data":[{"time":1e300,"price":"1e300","size":"1e308","isBuyerMaker":false}]}})");
  ASSERT_EQ(book.trades.size(), 1u);
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max());
}

TEST(EdgexStream, LiveFeedAgainstTheMock) {
  mock::MockVenue m;
  script_edgex(m);
  LiveFeed feed(m, kEdgexBases);
  feed.start("edgex_perp", "BTCUSDC");
  EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
  std::vector<std::string> want = edgex_subscriptions("10000001");
  want.push_back(R"({"time":"1693208170000","type":"pong"})");  // the answer to the ping on open
  ASSERT_TRUE(m.wait_for_received("/api/v1/public/ws", want.size(), 2s));
  EXPECT_EQ(m.received_ws("/api/v1/public/ws"), want);
}

}  // namespace
