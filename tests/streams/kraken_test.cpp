#include "venues/streams/kraken.h"

#include "streams/kraken_mock.h"
#include "streams/stream_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace streamtest;

TEST(KrakenStream, PlansSubscribeBookAndTrades) {
  const PlanCase cases[] = {
      {"kraken_spot", "BTC/USD", "wss://ws.kraken.com/v2",
       {R"({"method":"subscribe","params":{"channel":"book","depth":100,"symbol":["BTC/USD"]}})",
        R"({"method":"subscribe","params":{"channel":"trade","symbol":["BTC/USD"]}})"},
       R"({"method":"ping"})", 30},
      {"kraken_perp", "PF_XBTUSD", "wss://futures.kraken.com/ws/v1",
       {R"({"event":"subscribe","feed":"book","product_ids":["PF_XBTUSD"]})",
        R"({"event":"subscribe","feed":"trade","product_ids":["PF_XBTUSD"]})",
        R"({"event":"subscribe","feed":"heartbeat"})"},
       std::nullopt, 0},
  };
  for (const PlanCase& c : cases) check_plan_case(c);

  // A quote in a symbol stays inside its JSON text.
  Result<StreamPlan> odd = plan_of("kraken_perp", R"(PF_"X)");
  ASSERT_TRUE(odd.ok()) << odd.error();
  EXPECT_EQ(odd->messages.at(0), R"({"event":"subscribe","feed":"book","product_ids":["PF_\"X"]})");
}

// Kraken is never answered: no step has a reply.
const ReadCase kCases[] = {
    {"spot snapshot, then an update removes a bid and changes an ask",
     "kraken_spot",
     {R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[{"price":100.0,"qty":1.5},{"price":99.5,"qty":2.0}],"asks":[{"price":101.0,"qty":0.75},{"price":101.5,"qty":3.0}],"checksum":2439117997}]})",
      R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":99.5,"qty":0}],"asks":[{"price":101.5,"qty":4.0},{"price":102.25,"qty":1}],"checksum":1,"timestamp":"2023-10-06T17:35:55.440295Z"}]})"},
     {{100, 1.5}},
     {{101, 0.75}, {101.5, 4}, {102.25, 1}},
     {},
     std::nullopt},
    {"spot: a second snapshot replaces the book; an update without asks leaves them",
     "kraken_spot",
     {R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[{"price":90,"qty":1}],"asks":[{"price":95,"qty":1}]}]})",
      R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[{"price":100,"qty":2}],"asks":[{"price":101,"qty":3}]}]})",
      R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":99,"qty":4}]}]})"},
     {{100, 2}, {99, 4}},
     {{101, 3}},
     {},
     std::nullopt},
    {"spot trades are stamped with the arrival time and set no lag",
     "kraken_spot",
     {R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":100.5,"qty":0.25,"ord_type":"market","trade_id":4665906,"timestamp":"2023-09-25T07:49:37.708706Z"},{"symbol":"BTC/USD","side":"sell","price":"100.25","qty":"0.5","trade_id":4665907},{"symbol":"BTC/USD","side":"Buy","price":100.75,"qty":"x"}]})",
      R"({"channel":"heartbeat"})",
      R"({"method":"pong","time_in":"2023-09-24T14:10:23.799685Z"})",
      R"({"channel":"ticker","type":"update","data":[{"symbol":"BTC/USD","bid":1,"ask":2}]})"},
     {},
     {},
     {{kNow, 100.5, 0.25, true}, {kNow, 100.25, 0.5, false}, {kNow, 100.75, 0, false}},
     std::nullopt},
    {"perp snapshot, then one-level deltas by side",
     "kraken_perp",
     {R"({"feed":"book_snapshot","product_id":"PF_XBTUSD","timestamp":1612269825817,"seq":326072249,"tickSize":null,"bids":[{"price":100.0,"qty":5000},{"price":99.5,"qty":2000}],"asks":[{"price":101.0,"qty":3000},{"price":101.5,"qty":100}]})",
      R"({"feed":"book","product_id":"PF_XBTUSD","side":"sell","seq":326094134,"price":101.5,"qty":0.0,"timestamp":1612269953629})",
      R"({"feed":"book","product_id":"PF_XBTUSD","side":"buy","seq":326094135,"price":99.75,"qty":10,"timestamp":1612269953630})",
      R"({"feed":"book","product_id":"PF_XBTUSD","side":"Buy","seq":326094136,"price":102,"qty":7,"timestamp":1612269953631})"},
     {{100, 5000}, {99.75, 10}, {99.5, 2000}},
     {{101, 3000}, {102, 7}},
     {},
     std::nullopt},
    {"perp trades carry their time and set the lag; other feeds change nothing",
     "kraken_perp",
     {R"({"feed":"trade","product_id":"PF_XBTUSD","uid":"05af78ac","side":"buy","type":"fill","seq":653355,"time":1699999999000,"qty":15000,"price":100.5})",
      R"({"feed":"trade","product_id":"PF_XBTUSD","side":"sell","type":"liquidation","seq":653356,"time":1699999999500,"qty":"2.5","price":"100.25"})",
      R"({"feed":"trade_snapshot","product_id":"PF_XBTUSD","trades":[{"side":"buy","time":1,"qty":1,"price":1}]})",
      R"({"feed":"heartbeat","time":1612269825817})",
      R"({"event":"subscribed","feed":"book","product_ids":["PF_XBTUSD"]})"},
     {},
     {},
     {{1699999999000, 100.5, 15000, true}, {1699999999500, 100.25, 2.5, false}},
     500},
};

TEST(KrakenStream, AppliesSnapshotsDeltasAndTrades) {
  for (const ReadCase& c : kCases) check_read_case(c);
}

// Kraken sends no removal for a level an insert pushes beyond the subscribed
// depth: without the cut, such levels would stay in the book for ever.
TEST(KrakenStream, SpotBookKeepsTheSubscribedDepth) {
  std::string bids, asks;
  for (int i = 0; i < 100; ++i) {
    bids += (i ? "," : "") + std::string(R"({"price":)") + std::to_string(1000 - i) + R"(,"qty":1})";
    asks += (i ? "," : "") + std::string(R"({"price":)") + std::to_string(1001 + i) + R"(,"qty":1})";
  }
  OrderBook book;
  play("kraken_spot", book,
       R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[)" + bids + R"(],"asks":[)" + asks +
           "]}]}");
  ASSERT_EQ(book.bids.size(), 100u);
  ASSERT_EQ(book.asks.size(), 100u);
  play("kraken_spot", book,
       R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":1000.5,"qty":2}],"asks":[{"price":1000.75,"qty":2},{"price":1001.5,"qty":2}]}]})");
  ASSERT_EQ(book.bids.size(), 100u);
  ASSERT_EQ(book.asks.size(), 100u);
  EXPECT_EQ(bids_of(book).front(), (std::pair<double, double>{1000.5, 2}));
  EXPECT_EQ(bids_of(book).back().first, 902) << "the lowest bid, 901, fell out of range";
  EXPECT_EQ(asks_of(book).front(), (std::pair<double, double>{1000.75, 2}));
  EXPECT_EQ(asks_of(book).back().first, 1098) << "the two highest asks fell out of range";
}

TEST(KrakenStream, DamagedFramesNeverCrash) {
  fuzz_frames("kraken_spot",
              {{R"({"channel":"book","type":"snapshot","data":[{"symbol":"BTC/USD","bids":[{"price":100.0,"qty":1.5}],"asks":[{"price":101.0,"qty":0.75}],"checksum":1}]})"},
               {R"({"channel":"book","type":"update","data":[{"symbol":"BTC/USD","bids":[{"price":99.5,"qty":0}],"asks":[{"price":101.5,"qty":4.0}]}]})"},
               {R"({"channel":"trade","type":"update","data":[{"symbol":"BTC/USD","side":"buy","price":100.5,"qty":0.25,"trade_id":4665906}]})"}});
  fuzz_frames("kraken_perp",
              {{R"({"feed":"book_snapshot","product_id":"PF_XBTUSD","timestamp":1612269825817,"bids":[{"price":100.0,"qty":5000}],"asks":[{"price":101.0,"qty":3000}]})"},
               {R"({"feed":"book","product_id":"PF_XBTUSD","side":"sell","price":101.5,"qty":7,"timestamp":1612269953629})"},
               {R"({"feed":"trade","product_id":"PF_XBTUSD","side":"buy","time":1612266317519,"qty":15000,"price":100.5})"}});

  // Wrong types and huge numbers: no level at no price, no crash.
  OrderBook book;
  play("kraken_perp", book, R"({"feed":"book","side":"buy","price":"nan","qty":1})");
  play("kraken_perp", book, R"({"feed":"book","side":"buy","price":-5,"qty":1})");
  play("kraken_perp", book, R"({"feed":"book","side":"sell","price":1e300,"qty":1e308})");
  play("kraken_perp", book, R"({"feed":"trade","side":"buy","time":1e300,"qty":1,"price":0})");
  play("kraken_spot", book, R"({"channel":["book"],"type":"snapshot","data":[{"bids":[]}]})");
  play("kraken_spot", book, R"({"channel":"trade","data":{"price":1,"qty":1}})");
  EXPECT_TRUE(book.bids.empty());
  EXPECT_EQ(book.asks.size(), 1u);
  EXPECT_TRUE(book.trades.empty());
  EXPECT_EQ(book.feed_lag_ms, std::numeric_limits<std::int64_t>::min() + kNow + 1)
      << "a saturated time gives a saturated lag, not an overflow";
}

TEST(KrakenStream, LiveFeedsAgainstTheMock) {
  mock::MockVenue m;
  script_kraken(m);
  struct Live {
    const char *venue, *symbol, *path;
    std::vector<std::string> sent;
  };
  const Live lives[] = {
      {"kraken_spot",
       "BTC/USD",
       "/v2",
       {R"({"method":"subscribe","params":{"channel":"book","depth":100,"symbol":["BTC/USD"]}})",
        R"({"method":"subscribe","params":{"channel":"trade","symbol":["BTC/USD"]}})"}},
      {"kraken_perp",
       "PF_XBTUSD",
       "/ws/v1",
       {R"({"event":"subscribe","feed":"book","product_ids":["PF_XBTUSD"]})",
        R"({"event":"subscribe","feed":"trade","product_ids":["PF_XBTUSD"]})",
        R"({"event":"subscribe","feed":"heartbeat"})"}},
  };
  for (const Live& l : lives) {
    SCOPED_TRACE(l.venue);
    LiveFeed feed(m, kKrakenBases);
    feed.start(l.venue, l.symbol);
    EXPECT_TRUE(feed.book_eventually(shows_probe_book)) << testing::PrintToString(feed.lines.all());
    EXPECT_TRUE(m.wait_for_received(l.path, l.sent.size(), 2s));
    EXPECT_EQ(m.received_ws(l.path), l.sent);
  }
}

}  // namespace
