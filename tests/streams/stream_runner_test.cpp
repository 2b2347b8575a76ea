// The generic runner on a real socket: subscriptions, keep-alive, idle
// restart, compressed frames, REST snapshots, and the ways an attempt ends.
// OKX frames stand in for any venue: the rules under test are the runner's.
#include "venues/streams/stream_runner.h"

#include "shell/endpoints.h"
#include "streams/stream_test_support.h"
#include "support/deflate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace streamtest;
using testing::ElementsAre;
using testing::HasSubstr;
using test_support::deflate_with;
using test_support::kGzipBits;
using test_support::kRawDeflateBits;
using test_support::kZlibBits;

constexpr std::string_view kSymbol = "BTC-USDT-SWAP";

std::string okx_books(std::string_view action, std::string_view bid, std::string_view ask) {
  return R"({"action":")" + std::string(action) + R"(","arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"data":[{"asks":[[")" +
         std::string(ask) + R"(","1","0","1"]],"bids":[[")" + std::string(bid) +
         R"(","2","0","1"]],"ts":"1700000000000"}]})";
}
const std::string kOkxTrade =
    R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"px":"100.5","side":"buy","sz":"0.1","ts":"1700000000000"}]})";

std::string path_of(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t slash = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (slash == std::string_view::npos) return "/";
  std::string_view rest = url.substr(slash);
  return std::string(rest.substr(0, rest.find('?')));
}

class GenericRunner : public testing::Test {
 protected:
  // Plans the venue once (no REST), points its WebSocket base at the mock
  // and returns the path the feed will open.
  std::string point(std::string venue, std::string symbol, std::vector<std::pair<std::string, std::string>> more = {}) {
    Result<StreamPlan> plan = plan_of(venue, symbol);
    EXPECT_TRUE(plan.ok()) << plan.error();
    if (!plan.ok()) return {};
    plan_ = *plan;
    more.emplace_back(url_base(plan->url), "ws");
    feed_ = std::make_unique<LiveFeed>(mock_, std::move(more));
    return path_of(plan->url);
  }

  FeedOptions options(std::chrono::milliseconds plan_second = 1000ms, std::chrono::milliseconds idle = 35000ms) {
    FeedOptions o = feed_->lines.options(50ms);
    o.plan_second = plan_second;
    o.idle_deadline = idle;
    return o;
  }

  mock::MockVenue mock_;
  StreamPlan plan_;
  std::unique_ptr<LiveFeed> feed_;
};

TEST_F(GenericRunner, SubscribesPingsEveryPlanPeriodAndAnswersPing) {
  std::string path = point("okx_swap", std::string(kSymbol));
  ASSERT_EQ(plan_.ping_text, "ping");
  ASSERT_EQ(plan_.ping_secs, 25u);
  mock_.on_ws(path, {.on_open = {okx_books("snapshot", "100", "101"), kOkxTrade}});
  // 25 plan seconds of 4 ms: a ping every 100 ms.
  feed_->start("okx_swap", kSymbol, options(4ms));
  ASSERT_TRUE(mock_.wait_for_ws(path, 1, 5s));
  ASSERT_TRUE(feed_->book_eventually([](const OrderBook& b) {
    return b.connected && !b.bids.empty() && !b.asks.empty() && !b.trades.empty();
  }));
  // The first ping waits a whole period after the subscription.
  std::this_thread::sleep_for(30ms);
  EXPECT_THAT(mock_.received_ws(path), ElementsAre(plan_.messages[0]));
  ASSERT_TRUE(mock_.wait_for_received(path, 3, 5s));
  std::vector<std::string> got = mock_.received_ws(path);
  EXPECT_EQ(got[1], "ping");
  EXPECT_EQ(got[2], "ping");

  // "Ping" as a whole text is answered at once; "ping" goes to the reader.
  mock_.push_ws(path, "Ping");
  ASSERT_TRUE(feedtest::eventually([&] {
    std::vector<std::string> now = mock_.received_ws(path);
    return std::find(now.begin(), now.end(), "Pong") != now.end();
  }));
  EXPECT_TRUE(feed_->lines.all().empty());
}

TEST_F(GenericRunner, WithoutAPingTextNothingFollowsTheSubscriptions) {
  std::string path = point("kraken_perp", "PF_XBTUSD");
  ASSERT_FALSE(plan_.ping_text);
  mock_.on_ws(path, {});
  feed_->start("kraken_perp", "PF_XBTUSD", options(1ms));
  ASSERT_TRUE(mock_.wait_for_received(path, plan_.messages.size(), 5s));
  std::this_thread::sleep_for(200ms);  // 200 plan seconds
  EXPECT_EQ(mock_.received_ws(path), plan_.messages);
}

TEST_F(GenericRunner, SilenceRestartsOkxButNotOtherVenues) {
  {
    std::string path = point("okx_swap", std::string(kSymbol));
    mock_.on_ws(path, {.on_open = {okx_books("snapshot", "100", "101")}});
    feed_->start("okx_swap", kSymbol, options(1000ms, 150ms));
    ASSERT_TRUE(feed_->lines.wait_for(1, 5s));
    EXPECT_EQ(feed_->lines.all()[0], "okx_swap feed BTC-USDT-SWAP: okx_swap WebSocket stopped responding");
    ASSERT_TRUE(mock_.wait_for_ws(path, 2, 5s)) << "the next attempt follows the pause";
    feed_->stop();
  }
  {
    // BloFin speaks OKX's channels without the idle watch; its read deadline
    // counts the venue's answers to the WebSocket pings, so a quiet venue
    // outlives it.
    std::string path = point("blofin_usdt", "BTC-USDT");
    mock_.on_ws(path, {.on_open = {okx_books("snapshot", "100", "101")}});
    FeedOptions quiet = options(1000ms, 150ms);
    quiet.read_deadline = 100ms;
    feed_->start("blofin_usdt", "BTC-USDT", quiet);
    ASSERT_TRUE(mock_.wait_for_ws(path, 1, 5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(feed_->lines.all().empty());
    std::lock_guard lock(feed_->book()->mutex);
    EXPECT_TRUE(feed_->book()->book.connected);
  }
}

TEST_F(GenericRunner, InflatesCompressedFramesAndEndsOnABomb) {
  std::string path = point("okx_swap", std::string(kSymbol));
  mock_.on_ws(path, {.on_open = {deflate_with(okx_books("snapshot", "100", "101"), kZlibBits),
                                 deflate_with(okx_books("update", "100.5", "101"), kGzipBits),
                                 deflate_with(kOkxTrade, kRawDeflateBits),
                                 // Plain bytes in a binary frame are read as text.
                                 okx_books("update", "99", "102")},
                     .binary = true});
  feed_->start("okx_swap", kSymbol, options());
  ASSERT_TRUE(feed_->book_eventually([](const OrderBook& b) {
    return b.bids.size() == 3 && b.asks.size() == 2 && b.trades.size() == 1;
  })) << "lines: " << testing::PrintToString(feed_->lines.all());
  {
    std::lock_guard lock(feed_->book()->mutex);
    EXPECT_EQ(feed_->book()->book.bids.rbegin()->first, price_key(100.5));
    EXPECT_EQ(feed_->book()->book.trades.back().price, 100.5);
  }

  mock_.push_ws(path, deflate_with(std::string((64u << 20) + 1, ' '), kZlibBits));
  ASSERT_TRUE(feed_->lines.wait_for(1, 10s));
  EXPECT_EQ(feed_->lines.all()[0], "okx_swap feed BTC-USDT-SWAP: compressed frame inflates past 64 MiB");
}

TEST_F(GenericRunner, CloseErrorEventAndCrossedBookEachEndTheAttempt) {
  struct Case {
    const char* name;
    mock::WsScript script;
    std::string line;
  };
  const Case cases[] = {
      {"close", {.on_open = {okx_books("snapshot", "100", "101")}, .close_after_open = true}, "closed by server"},
      {"error event", {.on_open = {R"({"code":"60012","event":"error","msg":"Invalid request"})"}},
       R"(OKX WebSocket "error" "60012")"},
      {"notice without code", {.on_open = {R"({"event":"notice","msg":"reconnect"})"}}, R"(OKX WebSocket "notice" null)"},
      {"crossed book", {.on_open = {okx_books("snapshot", "100", "101"), okx_books("update", "101.5", "101")}},
       "book crossed, resync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = point("okx_swap", std::string(kSymbol));
    mock_.on_ws(path, c.script);
    feed_->start("okx_swap", kSymbol, options());
    ASSERT_TRUE(feed_->lines.wait_for(1, 5s));
    EXPECT_EQ(feed_->lines.all()[0], "okx_swap feed BTC-USDT-SWAP: " + c.line);
    {
      std::lock_guard lock(feed_->book()->mutex);
      EXPECT_FALSE(feed_->book()->book.connected) << "offline until the next subscription";
    }
    feed_->stop();
  }
}

TEST(GenericSupervisor, AnUnknownIdSaysSoAfterEveryPause) {
  Runtime runtime{1};
  feedtest::Lines lines;
  auto control = FeedControl::make(runtime.executor(), lines.options(20ms));
  BookHandle book = new_book();
  control->spawn(supervise_venue_stream(control, "nosuch_venue", "BTC", book));
  ASSERT_TRUE(lines.wait_for(3));
  for (const std::string& line : lines.all()) EXPECT_EQ(line, "nosuch_venue feed BTC: nosuch_venue: no market-data connector");
  control->stop();
  ASSERT_TRUE(feedtest::eventually([&] { return control->finished(); }));
}

}  // namespace
