#include "venues/streams/lighter.h"

#include "streams/lighter_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace streamtest;
using ::testing::HasSubstr;

TEST(LighterStream, PlanSubscribesTheMarketIndex) {
  mock::MockVenue m;
  script_lighter(m);
  feedtest::point({{"https://mainnet.zklighter.elliot.ai", m.http_base()}});

  const std::pair<const char*, const char*> found[] = {{"BTC", "1"}, {"ETH", "0"}};
  for (const auto& [symbol, id] : found) {
    SCOPED_TRACE(symbol);
    Result<StreamPlan> plan = plan_of("lighter_perp", symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->url, "wss://mainnet.zklighter.elliot.ai/stream");
    EXPECT_EQ(plan->messages, (std::vector<std::string>{
                                  std::string(R"({"channel":"order_book/)") + id + R"(","type":"subscribe"})",
                                  std::string(R"({"channel":"trade/)") + id + R"(","type":"subscribe"})"}));
    EXPECT_EQ(plan->ping_text, std::nullopt) << "the client never pings";
  }
}

TEST(LighterStream, PlanRefusesMarketsItCannotName) {
  struct Refusal {
    const char* name;
    std::string body;
  };
  const Refusal refusals[] = {
      {"no such symbol", R"({"code":200,"order_books":[{"symbol":"ETH","market_id":0}]})"},
      {"negative id", R"({"code":200,"order_books":[{"symbol":"BTC","market_id":-1}]})"},
      {"fractional id", R"({"code":200,"order_books":[{"symbol":"BTC","market_id":1.5}]})"},
      {"id as text", R"({"code":200,"order_books":[{"symbol":"BTC","market_id":"1"}]})"},
      {"the first match decides", R"({"code":200,"order_books":[{"symbol":"BTC"},{"symbol":"BTC","market_id":1}]})"},
      {"symbol of another case", R"({"code":200,"order_books":[{"symbol":"btc","market_id":1}]})"},
      {"no list", R"({"code":200})"},
      {"list of another type", R"({"code":200,"order_books":{"symbol":"BTC","market_id":1}})"},
      {"an error reply", R"({"code":29500,"message":"internal server error"})"},
  };
  mock::MockVenue m;
  feedtest::point({{"https://mainnet.zklighter.elliot.ai", m.http_base()}});
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    m.on("GET", "/api/v1/orderBooks", mock::Reply{.body = r.body});
    Result<StreamPlan> plan = plan_of("lighter_perp", "BTC");
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "unknown market");
  }

  m.on("GET", "/api/v1/orderBooks", mock::Reply{.status = 503, .body = "<html>busy</html>", .content_type = "text/html"});
  Result<StreamPlan> failed = plan_of("lighter_perp", "BTC");
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr("<html>busy"));
}

constexpr const char* kSubscribedBook =
    R"({"channel":"order_book:1","offset":41,"order_book":{"code":0,"asks":[{"price":"101","size":"1"},{"price":"102","size":"2"}],)"
    R"("bids":[{"price":"100","size":"2"},{"price":"99","size":"3"}],"offset":41},"type":"subscribed/order_book"})";

const ReadCase kCases[] = {
    {"the subscribed book is whole, updates change it level by level",
     "lighter_perp",
     {{kSubscribedBook},
      {R"({"channel":"order_book:1","offset":42,"order_book":{"code":0,"asks":[{"price":"101","size":"0"},{"price":"101.5","size":"4"}],)"
      R"("bids":[{"price":"99","size":"0.0000"},{"price":"100.25","size":"1"}],"offset":42},"type":"update/order_book"})"},
      {R"({"channel":"order_book:1","offset":43,"order_book":{"code":0,"bids":[{"price":"98","size":"5"}]},"type":"update/order_book"})"}},
     {{100.25, 1}, {100, 2}, {98, 5}},
     {{101.5, 4}, {102, 2}},
     {},
     std::nullopt},
    {"a second subscribed book replaces the first",
     "lighter_perp",
     {{kSubscribedBook},
      {R"({"channel":"order_book:1","order_book":{"code":0,"asks":[{"price":"105","size":"1"}],"bids":[]},"type":"subscribed/order_book"})"}},
     {},
     {{105, 1}},
     {},
     std::nullopt},
    {"a book message that does not begin with \"subscribed\" is a delta",
     "lighter_perp",
     {{R"({"channel":"order_book:1","order_book":{"asks":[{"price":"101","size":"1"}],"bids":[{"price":"100","size":"1"}]},"type":"update/order_book"})"},
      {R"({"order_book":{"asks":[{"price":"101","size":"0"}],"bids":[{"price":"99","size":"1"}]},"type":"order_book"})"},
      {R"({"order_book":{"asks":[{"price":"103","size":"1"}]},"type":"Subscribed/order_book"})"}},
     {{100, 1}, {99, 1}},
     {{103, 1}},
     {},
     std::nullopt},
    {"trades: the maker ask means a buy; µs times become ms; the lag comes from the last",
     "lighter_perp",
     {{R"({"channel":"trade:1","trades":[{"trade_id":1,"market_id":1,"size":"0.1","price":"100.5","is_maker_ask":true,"timestamp":1699999999000},)"
      R"({"trade_id":2,"size":"2","price":"100.25","is_maker_ask":false,"timestamp":1699999999100123},)"
      R"({"trade_id":3,"size":3,"price":100,"timestamp":"1699999999200"},)"
      R"({"trade_id":4,"size":"4","price":"99.5","is_maker_ask":"true","timestamp":1699999999300}],"type":"subscribed/trade"})"},
      {R"({"channel":"trade:1","trades":[{"trade_id":5,"size":"1","price":"101","is_maker_ask":true,"timestamp":1699999999900}],"type":"update/trade"})"}},
     {},
     {},
     {{1699999999000, 100.5, 0.1, true},
      {1699999999100, 100.25, 2, false},
      {1699999999200, 100, 3, false},
      {1699999999300, 99.5, 4, false},
      {1699999999900, 101, 1, true}},
     100},
    {"10000000000000 is still ms, one more is µs",
     "lighter_perp",
     {{R"({"trades":[{"size":"1","price":"1","timestamp":10000000000000},{"size":"1","price":"1","timestamp":10000000000001}],"type":"update/trade"})"}},
     {},
     {},
     {{10000000000000, 1, 1, false}, {10000000000, 1, 1, false}},
     kNow - 10000000000},
    {"a trade without a price is dropped, its time still counts for the lag",
     "lighter_perp",
     {{R"({"trades":[{"size":"1","price":"100","timestamp":1699999999000},{"size":"1","timestamp":1699999999500}],"type":"update/trade"})"}},
     {},
     {},
     {{1699999999000, 100, 1, false}},
     500},
    {"other types change nothing",
     "lighter_perp",
     {{kSubscribedBook},
      {R"({"session_id":"e3f1","type":"connected"})"},
      {R"({"type":"ping"})"},
      {R"({"order_book":{"asks":[],"bids":[]},"type":7})"},
      {R"({"order_book":{"asks":[],"bids":[]}})"},
      {R"({"order_book":{"asks":[],"bids":[]},"type":"_order_book_"})"},
      {R"({"trades":[{"size":"1","price":"1","timestamp":1}],"type":"update/trades"})"},
      {R"({"trades":{"size":"1","price":"1"},"type":"update/trade"})"},
      {R"({"order_book":{"asks":[],"bids":[]},"type":"book"})"}},
     {{100, 2}, {99, 3}},
     {{101, 1}, {102, 2}},
     {},
     std::nullopt},
};

TEST(LighterStream, BooksAndTradesFromWhatTheVenueSends) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

TEST(LighterStream, DamagedFramesNeverBreakTheBook) {
  fuzz_frames("lighter_perp",
              {{kSubscribedBook},
               {R"({"channel":"order_book:1","order_book":{"asks":[{"price":"101","size":"0"}],"bids":[{"price":"100.5","size":"1"}]},"type":"update/order_book"})"},
               {R"({"channel":"trade:1","trades":[{"trade_id":1,"size":"0.1","price":"100.5","is_maker_ask":true,"timestamp":1699999999000123}],"type":"update/trade"})"}});
  // Times at the edges of the range saturate, and a saturated µs time is
  // still divided.
  OrderBook book;
  play("lighter_perp", book,
       R"({"trades":[{"size":"1e308","price":"1e300","timestamp":1e300},{"size":1,"price":1,"timestamp":18446744073709551615}],"type":"update/trade"})");
  ASSERT_EQ(book.trades.size(), 2u);
  EXPECT_EQ(book.trades.front().exchange_ms, std::numeric_limits<std::int64_t>::max() / 1000);
  EXPECT_EQ(book.trades.back().exchange_ms, std::numeric_limits<std::int64_t>::max() / 1000);
}

TEST(LighterStream, LiveFeedAgainstTheMock) {
  mock::MockVenue m;
  script_lighter(m);
  LiveFeed feed(m, kLighterBases);
  feed.start("lighter_perp", "BTC");
  EXPECT_TRUE(feed.book_eventually(shows_probe_book, 2s)) << ::testing::PrintToString(feed.lines.all());
  EXPECT_EQ(m.received_ws("/stream"), (std::vector<std::string>{R"({"channel":"order_book/1","type":"subscribe"})",
                                                                R"({"channel":"trade/1","type":"subscribe"})"}));
}

}  // namespace
