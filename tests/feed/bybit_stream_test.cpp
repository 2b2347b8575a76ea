/*
 * Checks the Bybit stream at two depths: the reader alone, handed frame texts, and the whole feed
 * running against a mock venue. The reader tests call apply_frame on a local book and compare
 * levels, trades, lag, mark price and error text, so they need no threads or sockets. The fixture
 * tests start a feed on a runtime, push frames through the mock and poll a shared book under its
 * mutex. In both, a book must hold a snapshot before a delta means anything, and a failed frame
 * marks the book as not connected until a fresh snapshot follows. The last tests cover damaged
 * frames and the cap on levels per side.
 */
#include "venues/streams/bybit.h"

#include "feed/feed.h"
#include "book/stream_fields.h"
#include "feed_test_support.h"
#include "net/runtime.h"
#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using feedtest::book_eventually;
using feedtest::side_levels;
using testing::ElementsAre;

TEST(BybitStream, SubscribeAndPingTexts) {
  // The whole text is compared, so the order of the topics and of the keys counts too, with "args"
  // before "op".
  EXPECT_EQ(bybit_subscribe_text("BTCUSDT"),
            R"({"args":["orderbook.200.BTCUSDT","publicTrade.BTCUSDT","tickers.BTCUSDT"],"op":"subscribe"})");
  // A symbol is data inside the frame, never JSON of its own.
  EXPECT_EQ(bybit_subscribe_text(R"(A"B\)"),
            R"({"args":["orderbook.200.A\"B\\","publicTrade.A\"B\\","tickers.A\"B\\"],"op":"subscribe"})");
  EXPECT_EQ(kBybitPing, R"({"op":"ping"})");
  EXPECT_EQ(bybit_stream_url("bybit_linear"), "wss://stream.bybit.com/v5/public/linear");
  EXPECT_EQ(bybit_stream_url("bybit_spot"), "wss://stream.bybit.com/v5/public/spot");
}

// `data` is pasted in as raw JSON without quoting, so a caller can pass an object, a bare text
// such as "oops", or something broken.
std::string book_message(const char* type, const char* data) {
  return std::string(R"({"topic":"orderbook.200.BTCUSDT","type":")") + type + R"(","ts":1700000000000,"data":)" +
         data + R"(,"cts":1700000000000})";
}

// Each row starts from the same book: bids 100 x 1, 99 x 2; asks 101 x 3, 102 x 4.
TEST(BybitReader, SnapshotsAndDeltas) {
  // `bids` and `asks` are the levels expected after the frame, both in rising price order, so the
  // best bid stands last. An empty `error` means the frame must succeed.
  struct Case {
    const char* name;
    std::string message;
    std::vector<BookLevel> bids, asks;
    const char* error;
  };
  auto k = [](double p) { return price_key(p); };
  const std::vector<BookLevel> kBids = {{k(99), 2}, {k(100), 1}};
  const std::vector<BookLevel> kAsks = {{k(101), 3}, {k(102), 4}};
  const Case kCases[] = {
      {"a snapshot replaces both sides",
       book_message("snapshot", R"({"s":"BTCUSDT","b":[["90.5","1"]],"a":[["91","2"],["92","0"]],"u":500,"seq":7})"),
       {{k(90.5), 1}}, {{k(91), 2}, {k(92), 0}}, ""},
      {"a snapshot without a side empties it",
       book_message("snapshot", R"({"s":"BTCUSDT","b":[["90.5","1"]],"u":500})"), {{k(90.5), 1}}, {}, ""},
      {"a delta with u = 1 rebuilds",
       book_message("delta", R"({"s":"BTCUSDT","b":[["95","1"]],"a":[["96","1"]],"u":1})"), {{k(95), 1}},
       {{k(96), 1}}, ""},
      {"a delta changes, adds and removes",
       book_message("delta", R"({"s":"BTCUSDT","b":[["100","0"],["99","5"],["98","1"]],"a":[["101","0.000"]],"u":501})"),
       {{k(98), 1}, {k(99), 5}}, {{k(102), 4}}, ""},
      {"a delta without a side leaves it", book_message("delta", R"({"s":"BTCUSDT","b":[["99.5","1"]],"u":502})"),
       {{k(99), 2}, {k(99.5), 1}, {k(100), 1}}, kAsks, ""},
      {"u = 1 as a text is no rebuild", book_message("delta", R"({"b":[["99.5","1"]],"u":"1"})"),
       {{k(99), 2}, {k(99.5), 1}, {k(100), 1}}, kAsks, ""},
      {"levels that do not read are skipped",
       book_message("delta", R"({"b":[[99.5,1],["x","1"],"99","99.5"],"a":[["103","1","extra"]],"u":9})"), kBids,
       {{k(101), 3}, {k(102), 4}, {k(103), 1}}, ""},
      {"data of the wrong shape changes nothing", book_message("delta", R"("oops")"), kBids, kAsks, ""},
      {"a delta that crosses the book",
       book_message("delta", R"({"b":[["101.5","1"]],"u":503})"), {{k(99), 2}, {k(100), 1}, {k(101.5), 1}}, kAsks,
       "book crossed, resync"},
      {"the subscription answer", R"({"success":true,"ret_msg":"","conn_id":"x","op":"subscribe"})", kBids, kAsks, ""},
      {"the pong", R"({"success":true,"ret_msg":"pong","op":"ping"})", kBids, kAsks, ""},
      {"an unknown topic", R"({"topic":"kline.1.BTCUSDT","data":{"b":[["1","1"]]}})", kBids, kAsks, ""},
      {"a topic of another kind", R"({"topic":5,"type":"snapshot","data":{"b":[]}})", kBids, kAsks, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new book and reader for each row, so no row depends on the one before it.
    OrderBook book;
    BybitReader reader;
    ASSERT_TRUE(reader
                    .apply_frame(book_message("snapshot", R"({"b":[["100","1"],["99","2"]],"a":[["101","3"],["102","4"]],"u":1})"),
                                 book, 0)
                    .ok());
    // Set by hand, since no feed runs here; without it the check below could not show that a
    // failing frame clears the flag.
    book.connected = true;
    Result<> r = reader.apply_frame(c.message, book, 0);
    // Looks at the first character: an empty text is the terminator, so false, and means no error
    // is expected.
    if (*c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
    // The reader itself takes the book offline when it reports a cross; it does not wait for its
    // caller to do so.
    EXPECT_EQ(book.connected, !*c.error);
    // Compared after an error as well: the crossing bid at 101.5 stays in the book beside the ask
    // at 101, and only the flag and the error tell that the levels are unusable.
    EXPECT_EQ(side_levels(book.bids), c.bids);
    EXPECT_EQ(side_levels(book.asks), c.asks);
  }
  OrderBook book;
  BybitReader reader;
  Result<> r = reader.apply_frame("{\"topic\":", book, 0);
  ASSERT_FALSE(r.ok());
  // Only the start is fixed, because the parser's own reason follows it.
  EXPECT_THAT(r.error(), testing::StartsWith("invalid JSON"));
}

TEST(BybitReader, TradesAndTicker) {
  // `trades` lists time, price, size and whether it was a buy, while the frames give size "v"
  // before price "p". An empty `lag` or `mark` means the frame must leave that field unset.
  struct Case {
    const char* name;
    std::string message;
    std::vector<TradePrint> trades;
    std::optional<std::int64_t> lag;
    std::optional<double> mark;
  };
  // Half a second past the round time. The trade frames carry ts ...400, so their lag is 500 - 400
  // = 100 ms. The ticker rows expect no lag even where they have a ts.
  const std::int64_t now = 1'700'000'000'500;
  // `fields` is one or more trade objects already joined by commas; the brackets of the array are
  // added here.
  auto trade = [](const char* fields) {
    return std::string(R"({"topic":"publicTrade.BTCUSDT","type":"snapshot","ts":1700000000400,"data":[)") + fields +
           "]}";
  };
  const Case kCases[] = {
      {"Buy and Sell",
       trade(R"({"T":1700000000390,"s":"BTCUSDT","S":"Buy","v":"0.5","p":"63250.1","L":"PlusTick","i":"a","BT":false},)"
             R"({"T":1700000000391,"s":"BTCUSDT","S":"Sell","v":"1","p":"63250.0"})"),
       {{1'700'000'000'390, 63250.1, 0.5, true}, {1'700'000'000'391, 63250.0, 1, false}}, 100, std::nullopt},
      {"a missing or other side is a sell",
       trade(R"({"T":1,"S":"buy","v":"1","p":"2"},{"T":2,"v":"1","p":"2"},{"T":3,"S":true,"v":"1","p":"2"})"),
       {{1, 2, 1, false}, {2, 2, 1, false}, {3, 2, 1, false}}, 100, std::nullopt},
      {"a floating ts sets no lag, the trades still count",
       R"({"topic":"publicTrade.BTCUSDT","ts":1700000000400.0,"data":[{"T":1,"S":"Buy","v":"1","p":"2"}]})",
       {{1, 2, 1, true}}, std::nullopt, std::nullopt},
      {"a floating or negative T skips that trade",
       trade(R"({"T":1.0,"S":"Buy","v":"1","p":"2"},{"T":-1,"S":"Buy","v":"1","p":"2"},{"T":5,"S":"Buy","v":"1","p":"2"})"),
       {{5, 2, 1, true}}, 100, std::nullopt},
      {"an unreadable size is 0, an unreadable price skips the trade",
       trade(R"({"T":1,"S":"Buy","v":"x","p":"2"},{"T":2,"S":"Buy","v":"1","p":2},{"T":3,"S":"Buy","v":"1"})"),
       {{1, 2, 0, true}}, 100, std::nullopt},
      {"data that is no array", R"({"topic":"publicTrade.BTCUSDT","ts":1700000000400,"data":{"T":1}})", {}, 100,
       std::nullopt},
      {"a ticker with a mark price",
       R"({"topic":"tickers.BTCUSDT","type":"snapshot","data":{"symbol":"BTCUSDT","lastPrice":"63250","markPrice":"63251.25"},"cs":1,"ts":1700000000400})",
       {}, std::nullopt, 63251.25},
      {"a delta ticker without one", R"({"topic":"tickers.BTCUSDT","type":"delta","data":{"bid1Price":"1"},"ts":1})",
       {}, std::nullopt, std::nullopt},
      {"a mark price as a number", R"({"topic":"tickers.BTCUSDT","data":{"markPrice":63251.25}})", {}, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    BybitReader reader;
    // Each row must succeed, also those with unreadable trades: a bad trade is dropped alone and
    // does not fail its frame.
    ASSERT_TRUE(reader.apply_frame(c.message, book, now).ok());
    std::vector<TradePrint> got;
    // Copied out by index to compare as a vector, which also checks that trades keep the order
    // they had in the frame.
    for (std::size_t i = 0; i < book.trades.size(); ++i) got.push_back(book.trades[i]);
    EXPECT_EQ(got, c.trades);
    EXPECT_EQ(book.feed_lag_ms, c.lag);
    EXPECT_EQ(book.mark_price, c.mark);
  }
}

// ------------------------------------------------------------ through the mock

class BybitFeed : public testing::Test {
 protected:
  static constexpr const char* kPath = "/v5/public/linear";
  void SetUp() override {
    // Only the scheme and host are replaced, so the feed still asks for its usual path and that
    // path must equal kPath. This has to happen before start().
    feedtest::point({{"wss://stream.bybit.com", venue_.ws_base()}});
    venue_.on_ws(kPath, {});
  }
  void TearDown() override {
    // The task is stopped before the default endpoints return, so that a retry does not go looking
    // for the real venue.
    task_.abort();
    set_endpoints(Endpoints{});
  }
  // `ping` is the time between pings. A test that counts received messages passes a long one, so
  // that pings do not add to the count.
  void start(std::chrono::milliseconds ping) {
    task_ = start_feed(runtime_.executor(), "bybit_linear", "BTCUSDT", "0.1", book_, lines_.options(50ms, ping));
  }

  // Members are destroyed in reverse order, so the task goes first, while the book, the lines, the
  // runtime and the venue it uses still exist. Keep task_ last.
  mock::MockVenue venue_;
  Runtime runtime_{2};
  feedtest::Lines lines_;
  BookHandle book_ = new_book();
  FeedTask task_;
};

TEST_F(BybitFeed, SubscribesPingsAndAppliesTheBook) {
  start(100ms);
  // Three messages are the subscription and two pings, which shows that the ping repeats.
  ASSERT_TRUE(venue_.wait_for_received(kPath, 3, 5s));
  std::vector<std::string> sent = venue_.received_ws(kPath);
  EXPECT_EQ(sent[0], R"({"args":["orderbook.200.BTCUSDT","publicTrade.BTCUSDT","tickers.BTCUSDT"],"op":"subscribe"})");
  EXPECT_EQ(sent[1], R"({"op":"ping"})");
  EXPECT_EQ(sent[2], R"({"op":"ping"})");
  // No book frame has been pushed yet: the feed counts as connected before its first levels
  // arrive.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));

  venue_.push_ws(kPath, book_message("snapshot", R"({"b":[["100","1"]],"a":[["101","2"]],"u":10})"));
  venue_.push_ws(kPath, book_message("delta", R"({"b":[["100","0"],["99","4"]],"u":11})"));
  venue_.push_ws(kPath, R"({"topic":"publicTrade.BTCUSDT","ts":1700000000400,"data":[{"T":1700000000390,"S":"Sell","v":"0.5","p":"100.5"}]})");
  // The trade was pushed last, so seeing it together with the single bid at 99 means the snapshot
  // and the delta were applied before it.
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) {
    return b.trades.size() == 1 && b.bids.size() == 1 && b.bids.contains(price_key(99));
  }));
  // The feed is still running on the runtime's threads, so the book may be read only under its
  // mutex.
  std::lock_guard lock(book_->mutex);
  EXPECT_EQ(side_levels(book_->book.asks), (std::vector<BookLevel>{{price_key(101), 2}}));
  EXPECT_TRUE(lines_.all().empty());
}

TEST_F(BybitFeed, ACloseFrameOrGarbageReconnectsAndSubscribesAgain) {
  // With 20 s between pings the mock receives only subscriptions during the test, so the number of
  // messages equals the number of connections.
  start(20s);
  ASSERT_TRUE(venue_.wait_for_received(kPath, 1, 5s));
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));
  venue_.push_ws(kPath, book_message("snapshot", R"({"b":[["100","1"]],"a":[["101","2"]],"u":10})"));
  ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return !b.bids.empty(); }));

  struct Step {
    const char* name;
    std::function<void()> act;
    const char* line;
  };
  // The crossing step relies on the bid at 100 from the latest snapshot: an ask at 99 lies below
  // it.
  const Step kSteps[] = {
      {"close", [&] { venue_.close_ws(kPath); }, "bybit feed BTCUSDT: closed by server"},
      {"garbage", [&] { venue_.push_ws(kPath, "<html>"); }, "bybit feed BTCUSDT: invalid JSON"},
      {"a crossing delta", [&] { venue_.push_ws(kPath, book_message("delta", R"({"a":[["99","1"]],"u":12})")); },
       "bybit feed BTCUSDT: book crossed, resync"},
      {"a cut connection", [&] { venue_.drop_ws(kPath); }, "bybit feed BTCUSDT: stream ended"},
  };
  std::size_t opens = 1;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    // Counted before the step acts, so the line the step causes is found at exactly this index.
    std::size_t before = lines_.all().size();
    s.act();
    ASSERT_TRUE(lines_.wait_for(before + 1));
    EXPECT_THAT(lines_.all()[before], testing::StartsWith(s.line));
    // Offline at once; back after the pause with a new subscription, its
    // last levels kept until Bybit's next snapshot.
    ++opens;
    // The count runs on across connections: the first step waits for 2 messages, the last for 5.
    ASSERT_TRUE(venue_.wait_for_received(kPath, opens, 5s));
    EXPECT_EQ(venue_.received_ws(kPath).back(), bybit_subscribe_text("BTCUSDT"));
    ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) { return b.connected; }));
    venue_.push_ws(kPath, book_message("snapshot", R"({"b":[["100","1"]],"a":[["101","2"]],"u":10})"));
    // After the crossing delta the asks hold both 99 and 101, so a single ask at 101 shows that
    // the snapshot replaced the side.
    ASSERT_TRUE(book_eventually(book_, [](const OrderBook& b) {
      return b.bids.size() == 1 && b.asks.size() == 1 && b.asks.contains(price_key(101));
    }));
  }
}

TEST_F(BybitFeed, NoVenueMeansRetriesAfterEachPause) {
  set_endpoints(Endpoints{});
  // Points the feed at a local port where no venue is expected to answer, in place of the mock
  // from SetUp.
  feedtest::point({{"wss://stream.bybit.com", "ws://127.0.0.1:1"}});
  start(20s);
  // One failure could end the feed; three lines show that it keeps trying.
  ASSERT_TRUE(lines_.wait_for(3));
  for (const std::string& l : lines_.all()) EXPECT_THAT(l, testing::StartsWith("bybit feed BTCUSDT: "));
  std::lock_guard lock(book_->mutex);
  EXPECT_FALSE(book_->book.connected);
}

}  // namespace

namespace {

TEST(BybitReader, DamagedFramesKeepTheBookSound) {
  // A fixed seed, so a failing frame comes up again on the next run.
  std::mt19937 rng(777);
  OrderBook book;
  BybitReader reader;
  book.connected = true;
  std::size_t applied = 0;
  for (int i = 0; i < 5000; ++i) {
    // Undamaged deltas cannot cross: bids run from 90 to 99 and asks from 101 to 109. Damage can,
    // as when the first digit of an ask "105" becomes 0 and it reads as 5. Frame 1 has u = 1 and
    // so takes the rebuild path.
    std::string frame =
        i % 50 == 0 ? book_message("snapshot", R"({"b":[["100","1"],["99","2"]],"a":[["101","3"],["102","4"]],"u":5})")
                    : book_message("delta", (R"({"b":[["9)" + std::to_string(rng() % 10) + R"(","1"]],"a":[["10)" +
                                             std::to_string(1 + rng() % 9) + R"(",")" + std::to_string(rng() % 2) +
                                             R"("]],"u":)" + std::to_string(i) + "}")
                                                .c_str());
    // About a quarter of the frames are cut, a quarter get a random byte, a quarter a random
    // digit, and the rest stay whole. A cut leaves between zero and size - 1 bytes, so it does
    // shorten the frame.
    switch (rng() % 4) {
      case 0: frame.resize(rng() % frame.size()); break;
      case 1: frame[rng() % frame.size()] = static_cast<char>(rng() % 256); break;
      case 2: frame[rng() % frame.size()] = static_cast<char>('0' + rng() % 10); break;
      default: break;
    }
    Result<> r = reader.apply_frame(frame, book, 0);
    applied += r.ok();
    // Checked whether or not the frame was accepted: a crossed book is allowed only once it is
    // marked offline.
    ASSERT_FALSE(book.connected && book_crossed(book)) << frame;
    if (!r.ok()) {
      // The feed reconnects and Bybit starts with a snapshot.
      ASSERT_TRUE(reader
                      .apply_frame(book_message("snapshot", R"({"b":[["100","1"]],"a":[["101","3"]],"u":5})"),
                                   book, 0)
                      .ok());
      book.connected = true;
    }
  }
  // Guards against a run where nearly everything is refused and the check above proves little.
  // Some 1250 of the 5000 frames are left whole.
  EXPECT_GT(applied, 1000u);
}

}  // namespace

namespace {

// n bid rows from 89.999 down by 0.001: ["89.999","1"],["89.998","1"],...
std::string many_bids(int n) {
  std::string rows = "[";
  char row[40];
  for (int i = 0; i < n; ++i) {
    // Built from integers, so no rounding creeps into the prices: i = 999 gives 89.000, i = 1000
    // gives 88.999 and i = 29999 gives 60.000. Past 90 000 rows the whole part would turn
    // negative.
    std::snprintf(row, sizeof row, "%s[\"%d.%03d\",\"1\"]", i ? "," : "", 89 - i / 1000, 999 - i % 1000);
    rows += row;
  }
  return rows + "]";
}

// Past 20 000 levels a side keeps its nearest, from a snapshot or a delta.
TEST(BybitReader, ASideKeepsItsNearest20000Levels) {
  const std::string bids = many_bids(30'000);
  struct Case {
    const char* name;
    const char* type;
    std::int64_t best, farthest;
  };
  // Row 20 000 of the snapshot has i = 19999, which is 70.000. In the delta the bids at 100 and 99
  // take two of the places, so the last new row kept has i = 19997, which is 70.002.
  const Case kCases[] = {
      {"a snapshot of 30 000 bids", "snapshot", price_key(89.999), price_key(70.0)},
      {"a delta of 30 000 new bids", "delta", price_key(100), price_key(70.002)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    BybitReader reader;
    ASSERT_TRUE(reader
                    .apply_frame(book_message("snapshot", R"({"b":[["100","1"],["99","2"]],"a":[["101","3"]],"u":1})"),
                                 book, 0)
                    .ok());
    // u must not be 1 here: a delta with u = 1 would rebuild the book and lose the bids at 100 and
    // 99 that the second case counts on.
    const std::string data = R"({"b":)" + bids + R"(,"a":[],"u":2})";
    Result<> r = reader.apply_frame(book_message(c.type, data.c_str()), book, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(book.bids.size(), 20'000u);
    EXPECT_EQ(book.bids.best().first, c.best);
    EXPECT_EQ(book.bids.farthest().first, c.farthest);
  }
}

}  // namespace
