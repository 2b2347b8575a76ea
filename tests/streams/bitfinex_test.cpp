// Bitfinex public stream: the plan, the reader that tells book and trades
// apart by their shapes, and a feed against the loopback venue.
#include "venues/streams/bitfinex.h"

#include "streams/bitfinex_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace streamtest;
using testing::ElementsAre;

constexpr std::string_view kIds[] = {"bitfinex_spot", "bitfinex_perp"};

TEST(BitfinexStream, Plans) {
  const std::pair<const char*, const char*> cases[] = {{"bitfinex_spot", "tBTCUSD"}, {"bitfinex_perp", "tBTCF0:USTF0"}};
  for (const auto& [venue, symbol] : cases) {
    SCOPED_TRACE(venue);
    Result<StreamPlan> plan = plan_of(venue, symbol);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_EQ(plan->url, "wss://api-pub.bitfinex.com/ws/2");
    const std::string s = symbol;
    EXPECT_THAT(plan->messages,
                ElementsAre(R"({"channel":"book","event":"subscribe","len":"100","prec":"P0","symbol":")" + s + R"("})",
                            R"({"channel":"trades","event":"subscribe","symbol":")" + s + R"("})"));
    EXPECT_EQ(plan->ping_text, R"({"event":"ping"})");
    EXPECT_EQ(plan->ping_secs, 30u);
  }
}

// Frames as the venue sends them; each row is played in order on one book
// per id and states the book after it.
const BookStep kSteps[] = {
    {"info event", R"({"event":"info","version":2,"serverId":"x","platform":{"status":1}})", {}, {}},
    {"snapshot of [price, count, amount]",
     R"([17082,[[100,2,1.5],[99.5,1,2],["99","1","4"],[101,1,-0.75],[101.5,3,-3],[102,1,-1]]])",
     {{100, 1.5}, {99.5, 2}, {99, 4}},
     {{101, 0.75}, {101.5, 3}, {102, 1}}},
    {"a bid changes", R"([17082,[100,3,2.25]])", {{100, 2.25}, {99.5, 2}, {99, 4}}, {{101, 0.75}, {101.5, 3}, {102, 1}}},
    {"a new ask", R"([17082,[100.5,1,-0.5]])",
     {{100, 2.25}, {99.5, 2}, {99, 4}},
     {{100.5, 0.5}, {101, 0.75}, {101.5, 3}, {102, 1}}},
    {"count 0 takes the bid", R"([17082,[99.5,0,1]])", {{100, 2.25}, {99, 4}}, {{100.5, 0.5}, {101, 0.75}, {101.5, 3}, {102, 1}}},
    {"count 0 takes the ask when no bid holds the price", R"([17082,[101.5,0,-1]])",
     {{100, 2.25}, {99, 4}},
     {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"count 0 at a price nobody holds", R"([17082,[98,0,1]])",
     {{100, 2.25}, {99, 4}},
     {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"numbers as texts", R"([17082,["98.5","2","0.5"]])",
     {{100, 2.25}, {99, 4}, {98.5, 0.5}},
     {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"heartbeat", R"([17082,"hb"])", {{100, 2.25}, {99, 4}, {98.5, 0.5}}, {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"checksum", R"([17082,"cs",-1234567])", {{100, 2.25}, {99, 4}, {98.5, 0.5}}, {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"empty book body", R"([17082,[]])", {{100, 2.25}, {99, 4}, {98.5, 0.5}}, {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"a level of four fields is no level", R"([17082,[97,1,1,0]])",
     {{100, 2.25}, {99, 4}, {98.5, 0.5}},
     {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"trades snapshot (four fields an entry) is not read", R"([17083,[[401597393,1700000000000,0.005,99.9]]])",
     {{100, 2.25}, {99, 4}, {98.5, 0.5}},
     {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"pong", R"({"event":"pong","ts":1700000000000})", {{100, 2.25}, {99, 4}, {98.5, 0.5}}, {{100.5, 0.5}, {101, 0.75}, {102, 1}}},
    {"a new snapshot replaces both sides", R"([17082,[[100,1,1],[101,1,-1]]])", {{100, 1}}, {{101, 1}}},
};

TEST(BitfinexStream, BookByShape) {
  for (std::string_view venue : kIds) {
    OrderBook book;
    play_book_steps(venue, book, kSteps);
    EXPECT_TRUE(book.trades.empty());
    EXPECT_FALSE(book.feed_lag_ms);
  }
}

TEST(BitfinexStream, TradesFromTeOnly) {
  for (std::string_view venue : kIds) {
    SCOPED_TRACE(venue);
    OrderBook book;
    play(venue, book, R"([17083,"te",[401597395,1699999999500,0.25,100.5]])");
    play(venue, book, R"([17083,"tu",[401597395,1699999999500,0.25,100.5]])");
    play(venue, book, R"([17083,"te",[401597396,"1699999999600","-1.5","100"]])");
    EXPECT_THAT(trades_of(book), ElementsAre(Trade{1699999999500, 100.5, 0.25, true}, Trade{1699999999600, 100, 1.5, false}));
    EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999600);
    EXPECT_TRUE(book.bids.empty() && book.asks.empty());

    // A trade without its time still counts, at time 0; one without a price
    // is no trade; nor is a "te" without its trade.
    play(venue, book, R"([17083,"te",[1]])");
    play(venue, book, R"([17083,"te"])");
    play(venue, book, R"([17083,"te",{"p":1}])");
    play(venue, book, R"([17083,"te",[2,null,0.5,101]])");
    EXPECT_EQ(book.trades.size(), 3u);
    EXPECT_EQ(trades_of(book).back(), (Trade{0, 101, 0.5, true}));
    EXPECT_EQ(book.feed_lag_ms, kNow);
  }
}

TEST(BitfinexStream, DamagedFrames) {
  for (std::string_view venue : kIds) {
    SCOPED_TRACE(venue);
    fuzz_frames(venue, {{R"([17082,[[100,2,1.5],[99.5,1,2],[101,1,-0.75],[101.5,3,-3]]])"},
                        {R"([17082,[99.5,0,1]])"},
                        {R"([17082,[100.5,1,-0.5]])"},
                        {R"([17083,"te",[401597395,1699999999500,0.25,100.5]])"}});
  }
  // A level at no readable price is dropped; huge prices saturate.
  OrderBook book;
  play("bitfinex_spot", book, R"([1,[[0,1,1],["x",1,1],[-5,1,-1],[1e300,1,1],[null,1,-1]]])");
  EXPECT_EQ(feedtest::side_levels(book.bids), (std::vector<BookLevel>{{std::numeric_limits<std::int64_t>::max(), 1}}));
  EXPECT_TRUE(book.asks.empty());
}

TEST(BitfinexStream, LiveFeedAgainstTheMockVenue) {
  const std::pair<const char*, const char*> cases[] = {{"bitfinex_spot", "tBTCUSD"}, {"bitfinex_perp", "tBTCF0:USTF0"}};
  for (const auto& [venue, symbol] : cases) {
    SCOPED_TRACE(venue);
    mock::MockVenue m;
    script_bitfinex(m);
    LiveFeed feed(m, kBitfinexBases);
    feed.start(venue, symbol);
    EXPECT_TRUE(feed.book_eventually([](const OrderBook& b) {
      return b.connected && bids_of(b) == Levels{{100, 1.5}} && asks_of(b) == Levels{{101, 0.75}, {101.5, 3}} &&
             trades_of(b) == std::vector<Trade>{{1700000000100, 100.5, 0.25, true}};
    })) << testing::PrintToString(feed.lines.all());
    const std::string s = symbol;
    EXPECT_THAT(m.received_ws("/ws/2"),
                ElementsAre(R"({"channel":"book","event":"subscribe","len":"100","prec":"P0","symbol":")" + s + R"("})",
                            R"({"channel":"trades","event":"subscribe","symbol":")" + s + R"("})"));
    EXPECT_TRUE(feed.lines.all().empty());
  }
}

}  // namespace
