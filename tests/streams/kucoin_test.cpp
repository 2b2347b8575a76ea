#include "streams/kucoin_mock.h"
#include "streams/stream_test_support.h"

#include "shell/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

constexpr const char* kSpotSubscriptions[] = {
    R"({"id":"1","response":true,"topic":"/spotMarket/level2Depth50:BTC-USDT","type":"subscribe"})",
    R"({"id":"2","response":true,"topic":"/market/match:BTC-USDT","type":"subscribe"})",
};
constexpr const char* kFuturesSubscriptions[] = {
    R"({"id":"1","response":true,"topic":"/contractMarket/level2Depth50:XBTUSDTM","type":"subscribe"})",
    R"({"id":"2","response":true,"topic":"/contractMarket/execution:XBTUSDTM","type":"subscribe"})",
};

// The bullet goes to the market's own REST host; the stream address, token
// and ping period come from its reply.
TEST(KucoinStream, PlansFromTheBulletReply) {
  struct Case {
    const char* name;
    const char* venue;
    const char* symbol;
    const char* server;
    std::uint32_t ping_secs;
    const char* const* subscriptions;
  };
  const Case cases[] = {
      {"futures, 18000 ms", "kucoin_usdt", "XBTUSDTM",
       R"({"endpoint":"wss://ws-api-futures.kucoin.com/","pingInterval":18000,"pingTimeout":10000})", 18,
       kFuturesSubscriptions},
      {"spot, 3000 ms is raised to 5 s", "kucoin_spot", "BTC-USDT",
       R"({"endpoint":"wss://ws-api-spot.kucoin.com/","pingInterval":3000})", 5, kSpotSubscriptions},
      {"whole seconds, rounded down", "kucoin_spot", "BTC-USDT",
       R"({"endpoint":"wss://ws-api-spot.kucoin.com/","pingInterval":50999})", 50, kSpotSubscriptions},
      {"no interval gives 18 s", "kucoin_spot", "BTC-USDT", R"({"endpoint":"wss://ws-api-spot.kucoin.com/"})", 18,
       kSpotSubscriptions},
      {"an interval as text gives 18 s", "kucoin_usdt", "XBTUSDTM",
       R"({"endpoint":"wss://ws-api-futures.kucoin.com/","pingInterval":"3000"})", 18, kFuturesSubscriptions},
      {"a negative interval gives 18 s", "kucoin_usdt", "XBTUSDTM",
       R"({"endpoint":"wss://ws-api-futures.kucoin.com/","pingInterval":-3000})", 18, kFuturesSubscriptions},
      {"a fractional interval gives 18 s", "kucoin_usdt", "XBTUSDTM",
       R"({"endpoint":"wss://ws-api-futures.kucoin.com/","pingInterval":3000.5})", 18, kFuturesSubscriptions},
  };
  // One mock per REST host, so each bullet is seen to reach its own market's.
  mock::MockVenue futures, spot;
  feedtest::point({{"https://api-futures.kucoin.com", futures.http_base()}, {"https://api.kucoin.com", spot.http_base()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_futures = std::string_view(c.venue) == "kucoin_usdt";
    mock::MockVenue& m = is_futures ? futures : spot;
    mock::MockVenue& other = is_futures ? spot : futures;
    m.on("POST", "/api/v1/bullet-public", mock::Reply{.body = kucoin_bullet_body(c.server)});
    const std::size_t before_requests = m.requests().size();
    const std::size_t other_requests = other.requests().size();
    const std::int64_t before = now_ms();
    Result<StreamPlan> plan = plan_of(c.venue, c.symbol);
    const std::int64_t after = now_ms();
    ASSERT_TRUE(plan.ok()) << plan.error();

    std::vector<mock::Request> requests = m.requests();
    ASSERT_EQ(requests.size(), before_requests + 1);
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().path, "/api/v1/bullet-public");
    EXPECT_EQ(requests.back().body, "");
    EXPECT_EQ(other.requests().size(), other_requests);

    // The token travels percent-encoded: its "=" padding becomes %3D.
    const std::string endpoint = is_futures ? "wss://ws-api-futures.kucoin.com/" : "wss://ws-api-spot.kucoin.com/";
    const std::string prefix =
        endpoint + "?token=2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZxftpOeh_55i3Ysy2q2LEs.p_fhyjyTOcHcr2Lh8yqRNA%3D%3D&connectId=";
    const std::string& url = plan.value().url;
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    const std::int64_t connect_id = std::stoll(url.substr(prefix.size()));
    EXPECT_GE(connect_id, before);
    EXPECT_LE(connect_id, after);
    EXPECT_EQ(std::to_string(connect_id), url.substr(prefix.size()));

    EXPECT_EQ(plan.value().messages, (std::vector<std::string>{c.subscriptions[0], c.subscriptions[1]}));
    EXPECT_EQ(plan.value().ping_text, R"({"id":"ping","type":"ping"})");
    EXPECT_EQ(plan.value().ping_secs, c.ping_secs);
  }
}

// A bullet that fails ends the plan with the transport's or the parser's
// text; an address that would take the stream off TLS, or add lines to the
// upgrade request, is refused.
TEST(KucoinStream, BadBulletRepliesAreThePlansError) {
  struct Case {
    const char* name;
    mock::Reply reply;
    const char* error;
  };
  const Case cases[] = {
      {"an error page that is no JSON", {.status = 502, .body = "<html>Bad Gateway</html>", .content_type = "text/html"},
       "<html>Bad Gateway</html>"},
      {"a plain ws:// address",
       {.body = kucoin_bullet_body(R"({"endpoint":"ws://ws-api-spot.kucoin.com/","pingInterval":18000})")},
       "KuCoin bullet: no wss:// endpoint"},
      {"no instance server", {.body = R"({"code":"200000","data":{"token":"t","instanceServers":[]}})"},
       "KuCoin bullet: no wss:// endpoint"},
      {"the venue's refusal keeps its text", {.status = 429, .body = R"({"code":"429000","msg":"Too many requests"})"},
       "KuCoin bullet: no wss:// endpoint: Too many requests"},
      {"an address that would add lines to the upgrade request",
       {.body = kucoin_bullet_body(
            R"({"endpoint":"wss://ws-api-spot.kucoin.com/\r\nX-Injected: yes\r\nCookie: a=1","pingInterval":18000})")},
       R"(KuCoin bullet: bad WebSocket URL "wss://ws-api-spot.kucoin.com/\r\nX-Injected: yes\r\nCookie: a=1": a space)"},
  };
  mock::MockVenue m;
  feedtest::point({{"https://api.kucoin.com", m.http_base()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.on("POST", "/api/v1/bullet-public", c.reply);
    Result<StreamPlan> plan = plan_of("kucoin_spot", "BTC-USDT");
    ASSERT_FALSE(plan.ok());
    EXPECT_THAT(plan.error(), HasSubstr(c.error));
  }
}

TEST(KucoinStream, DepthReplacesBookTradesTakeNanosecondTimes) {
  const ReadCase cases[] = {
      {"futures: each depth push replaces the book and carries no lag; ts in ns",
       "kucoin_usdt",
       {R"({"id":"hQvf8jkno","type":"welcome"})", R"({"id":"1","type":"ack"})",
        R"({"type":"message","topic":"/contractMarket/level2Depth50:XBTUSDTM","subject":"level2",)"
        R"("data":{"sequence":1,"bids":[[100,5],[99,2]],"asks":[[101,1],[102,3]],"ts":1699999999000,"timestamp":1699999999000}})",
        R"({"type":"message","topic":"/contractMarket/level2Depth50:XBTUSDTM","subject":"level2",)"
        R"("data":{"sequence":2,"bids":[[100.5,1]],"asks":[[101,4]],"ts":1699999999100}})",
        R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","subject":"match","data":{"symbol":"XBTUSDTM",)"
        R"("sequence":36,"side":"buy","matchSize":1,"size":7,"price":100.5,"tradeId":"5ce24c16","ts":1699999999123456789}})",
        R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","subject":"match","data":{"symbol":"XBTUSDTM",)"
        R"("side":"sell","size":"3","price":"100","ts":null,"time":1699999999200999999}})",
        R"({"id":"ping","type":"pong"})"},
       {{100.5, 1}},
       {{101, 4}},
       {{1699999999123, 100.5, 7, true}, {1699999999200, 100, 3, false}},
       kNow - 1699999999200},
      {"spot: match trades carry only time, as text; only side buy is a buy",
       "kucoin_spot",
       {R"({"type":"message","topic":"/spotMarket/level2Depth50:BTC-USDT","subject":"level2",)"
        R"("data":{"asks":[["101","2"],["101.5","1"]],"bids":[["100","3"],["99.5","4"]],"timestamp":1699999999000}})",
        R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"sequence":"1545896669145",)"
        R"("type":"match","symbol":"BTC-USDT","side":"buy","price":"100.5","size":"0.25","tradeId":"5c24c5da",)"
        R"("time":"1699999999300000000"}})",
        R"({"type":"message","topic":"/market/match:BTC-USDT","subject":"trade.l3match","data":{"side":"BUY",)"
        R"("price":"100","size":"0.5","time":"1699999999400999999"}})"},
       {{100, 3}, {99.5, 4}},
       {{101, 2}, {101.5, 1}},
       {{1699999999300, 100.5, 0.25, true}, {1699999999400, 100, 0.5, false}},
       kNow - 1699999999400},
      {"pushes without a data object, other topics and a trade at no price change the book not",
       "kucoin_spot",
       {R"({"type":"message","topic":"/spotMarket/level2Depth50:BTC-USDT","data":{"asks":[["101","2"]],"bids":[["100","3"]]}})",
        R"({"type":"message","topic":"/spotMarket/level2Depth50:BTC-USDT","data":[["1","1"]]})",
        R"({"type":"message","topic":"/spotMarket/level2Depth50:BTC-USDT"})",
        R"({"type":"message","topic":"/market/ticker:BTC-USDT","data":{"bids":[["1","1"]],"asks":[]}})",
        R"({"type":"message","topic":"/market/match:BTC-USDT","data":{"side":"buy","price":"0","size":"1","time":"1699999999500000000"}})"},
       {{100, 3}},
       {{101, 2}},
       {},
       kNow - 1699999999500},
  };
  for (const ReadCase& c : cases) check_read_case(c);
}

TEST(KucoinStream, DamagedFramesNeverCrash) {
  for (const char* venue : {"kucoin_usdt", "kucoin_spot"}) {
    SCOPED_TRACE(venue);
    fuzz_frames(venue,
                {{R"({"type":"message","topic":"/contractMarket/level2Depth50:XBTUSDTM","subject":"level2",)"
                  R"("data":{"bids":[[100,5],["99","2"]],"asks":[[101,1],["102","3"]]}})"},
                 {R"({"type":"message","topic":"/contractMarket/execution:XBTUSDTM","data":{"side":"buy","size":7,)"
                  R"("price":100.5,"ts":1699999999123456789,"time":"1699999999123456789"}})"},
                 {R"({"type":"message","topic":"/market/match:BTC-USDT","data":{"side":"sell","size":"1e308",)"
                  R"("price":"1e300","ts":1e300}})"}});
  }
}

TEST(KucoinStream, LiveFeedsConnectWithTheTokenAndPing) {
  struct Case {
    const char* venue;
    const char* symbol;
    const char* const* subscriptions;
  };
  const Case cases[] = {{"kucoin_usdt", "XBTUSDTM", kFuturesSubscriptions}, {"kucoin_spot", "BTC-USDT", kSpotSubscriptions}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue m;
    script_kucoin(m);
    LiveFeed feed(m, kKucoinBases);
    feed.start_with_plan_second(c.venue, c.symbol, 10ms);  // the mock's 18 s ping comes after 180 ms
    EXPECT_TRUE(feed.book_eventually(shows_probe_book));
    ASSERT_TRUE(m.wait_for_received(kKucoinMockWsPath, 3, 2s));
    std::vector<std::string> sent = m.received_ws(kKucoinMockWsPath);
    EXPECT_EQ(sent[0], c.subscriptions[0]);
    EXPECT_EQ(sent[1], c.subscriptions[1]);
    EXPECT_EQ(sent[2], R"({"id":"ping","type":"ping"})");

    bool upgraded = false;
    for (const mock::Request& r : m.requests()) {
      if (r.path != kKucoinMockWsPath) continue;
      upgraded = true;
      EXPECT_THAT(r.query, HasSubstr("token=2neAiuYvAU61ZDXANAGAsiL4-iAExhsBXZxftpOeh_55i3Ysy2q2LEs.p_fhyjyTOcHcr2Lh8yqRNA%3D%3D&connectId="));
    }
    EXPECT_TRUE(upgraded);
    EXPECT_TRUE(feed.lines.all().empty());
  }
}

}  // namespace
