// OKX and BloFin public streams: the plans, the reader of their pushes, and
// a feed against the loopback venue.
#include "venues/streams/okx_blofin.h"

#include "streams/okx_blofin_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace streamtest;
using testing::ElementsAre;

TEST(OkxBlofinStream, Plans) {
  const PlanCase cases[] = {
      {"okx_swap", "BTC-USDT-SWAP", "wss://ws.okx.com:443/ws/v5/public",
       {R"({"args":[{"channel":"books","instId":"BTC-USDT-SWAP"},{"channel":"trades","instId":"BTC-USDT-SWAP"}],"op":"subscribe"})"},
       "ping", 25},
      {"okx_spot", "BTC-USDT", "wss://ws.okx.com:443/ws/v5/public",
       {R"({"args":[{"channel":"books","instId":"BTC-USDT"},{"channel":"trades","instId":"BTC-USDT"}],"op":"subscribe"})"},
       "ping", 25},
      {"blofin_usdt", "ETH-USDT", "wss://openapi.blofin.com/ws/public",
       {R"({"args":[{"channel":"books","instId":"ETH-USDT"},{"channel":"trades","instId":"ETH-USDT"}],"op":"subscribe"})"},
       "ping", 25},
      // A symbol from a hand-edited layout cannot break the frame.
      {"okx_spot", R"(A"B\C)", "wss://ws.okx.com:443/ws/v5/public",
       {R"({"args":[{"channel":"books","instId":"A\"B\\C"},{"channel":"trades","instId":"A\"B\\C"}],"op":"subscribe"})"},
       "ping", 25},
  };
  for (const PlanCase& c : cases) check_plan_case(c);
}

// The same story told in each venue's shapes: OKX levels in data[0] with
// "px"/"sz" trades, BloFin levels in the data object with "price"/"size".
struct Shapes {
  const char* venue;
  const char* snapshot;
  const char* update;
  const char* no_action;  // a books push without "action": a delta
  const char* trades;
};

const Shapes kShapes[] = {
    {"okx_swap",
     R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"snapshot","data":[{"asks":[["101","8.5","0","3"],["102","1","0","1"]],"bids":[["100","3","0","2"],["99","2","0","1"]],"ts":"1699999999000","checksum":-855196043,"prevSeqId":-1,"seqId":1}]})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"action":"update","data":[{"asks":[["102","0","0","0"],["101.5","4","0","1"]],"bids":[["99","0","0","0"],["100","5","0","3"]],"ts":"1699999999100","checksum":1,"prevSeqId":1,"seqId":2}]})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT-SWAP"},"data":[{"asks":[],"bids":[["99.5","7","0","1"]],"ts":"1699999999200"}]})",
     R"({"arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"data":[{"instId":"BTC-USDT-SWAP","tradeId":"1","px":"100.5","sz":"0.12","side":"buy","ts":"1699999999500","count":"1"},{"instId":"BTC-USDT-SWAP","tradeId":"2","px":"100","sz":"2","side":"BUY","ts":"1699999999600","count":"1"}]})"},
    {"okx_spot",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[{"asks":[["101","8.5","0","3"],["102","1","0","1"]],"bids":[["100","3","0","2"],["99","2","0","1"]],"ts":"1699999999000","checksum":5,"prevSeqId":-1,"seqId":1}]})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":[{"asks":[["102","0","0","0"],["101.5","4","0","1"]],"bids":[["99","0","0","0"],["100","5","0","3"]],"ts":"1699999999100","checksum":1,"prevSeqId":1,"seqId":2}]})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"data":[{"asks":[],"bids":[["99.5","7","0","1"]],"ts":"1699999999200"}]})",
     R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","tradeId":"1","px":"100.5","sz":"0.12","side":"buy","ts":"1699999999500","count":"1"},{"instId":"BTC-USDT","tradeId":"2","px":"100","sz":"2","side":"BUY","ts":"1699999999600","count":"1"}]})"},
    {"blofin_usdt",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":{"asks":[["101","8.5"],["102","1"]],"bids":[["100","3"],["99","2"]],"ts":"1699999999000","prevSeqId":"0","seqId":"1"}})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"update","data":{"asks":[["102","0"],["101.5","4"]],"bids":[["99","0"],["100","5"]],"ts":"1699999999100","prevSeqId":"1","seqId":"2"}})",
     R"({"arg":{"channel":"books","instId":"BTC-USDT"},"data":{"asks":[],"bids":[["99.5","7"]],"ts":"1699999999200"}})",
     R"({"arg":{"channel":"trades","instId":"BTC-USDT"},"data":[{"instId":"BTC-USDT","tradeId":"1","price":"100.5","size":"0.12","side":"buy","ts":"1699999999500"},{"instId":"BTC-USDT","tradeId":"2","price":"100","size":"2","side":"BUY","ts":"1699999999600"}]})"},
};

TEST(OkxBlofinStream, SnapshotDeltasAndTrades) {
  for (const Shapes& s : kShapes) {
    SCOPED_TRACE(s.venue);
    OrderBook book;
    EXPECT_EQ(play(s.venue, book, s.snapshot), std::nullopt);
    EXPECT_EQ(bids_of(book), (Levels{{100, 3}, {99, 2}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 8.5}, {102, 1}}));
    EXPECT_FALSE(book.feed_lag_ms) << "book pushes set no lag";

    play(s.venue, book, s.update);
    EXPECT_EQ(bids_of(book), (Levels{{100, 5}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 8.5}, {101.5, 4}}));

    // No "action" is a delta: the empty asks change nothing.
    play(s.venue, book, s.no_action);
    EXPECT_EQ(bids_of(book), (Levels{{100, 5}, {99.5, 7}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 8.5}, {101.5, 4}}));

    // "BUY" is not "buy": a sell. The lag is the newest row's.
    play(s.venue, book, s.trades);
    EXPECT_THAT(trades_of(book),
                ElementsAre(Trade{1699999999500, 100.5, 0.12, true}, Trade{1699999999600, 100, 2, false}));
    EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999600);
    EXPECT_EQ(book.last_trade, std::make_pair(100.0, 2.0));

    // A second snapshot replaces both sides whole.
    play(s.venue, book, s.snapshot);
    EXPECT_EQ(bids_of(book), (Levels{{100, 3}, {99, 2}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 8.5}, {102, 1}}));
  }
}

TEST(OkxBlofinStream, WhatIsNotABookOrTradeChangesNothing) {
  const char* frames[] = {
      R"({"event":"subscribe","arg":{"channel":"books","instId":"BTC-USDT"},"connId":"a4d3ae55"})",
      R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[]})",
      R"({"arg":{"channel":"books","instId":"BTC-USDT"},"action":"snapshot","data":[7]})",
      R"({"arg":{"channel":"books5","instId":"BTC-USDT"},"data":[{"asks":[["1","1"]],"bids":[["2","1"]]}]})",
      R"({"arg":{"channel":7},"action":"snapshot","data":[{"asks":[],"bids":[]}]})",
      R"({"arg":"books","action":"snapshot","data":[{"asks":[],"bids":[]}]})",
      R"({"arg":{"channel":"trades"},"data":{"px":"1","sz":"1","ts":"1"}})",
      R"(["books"])",
  };
  for (std::string_view venue : {"okx_swap", "okx_spot", "blofin_usdt"}) {
    for (const char* frame : frames) {
      SCOPED_TRACE(std::string(venue) + " " + frame);
      OrderBook book;
      play(venue, book, kShapes[0].snapshot);
      play(venue, book, kShapes[2].snapshot);  // one of the two reads, whichever the venue's shape is
      const Levels bids = bids_of(book), asks = asks_of(book);
      EXPECT_EQ(play(venue, book, frame), std::nullopt);
      EXPECT_EQ(bids_of(book), bids);
      EXPECT_EQ(asks_of(book), asks);
      EXPECT_TRUE(book.trades.empty());
      EXPECT_FALSE(book.feed_lag_ms);
    }
  }
}

TEST(OkxBlofinStream, DamagedTradeRows) {
  OrderBook book;
  // No "ts": no trade (it would sit in a 1970 cluster) and no lag.
  play("okx_swap", book, R"({"arg":{"channel":"trades"},"data":[{"px":"100.5","sz":"1","side":"sell"}]})");
  EXPECT_TRUE(trades_of(book).empty());
  EXPECT_EQ(book.feed_lag_ms, std::nullopt);
  // Numbers in place of texts read the same.
  play("okx_swap", book, R"({"arg":{"channel":"trades"},"data":[{"px":101,"sz":0.5,"side":"buy","ts":1699999999999}]})");
  EXPECT_EQ(trades_of(book).back(), (Trade{1699999999999, 101, 0.5, true}));
  // A row without a readable price, or with a size that is no number, is no
  // trade: the tape and the last price keep what they had.
  for (const char* row : {R"({"px":"abc","sz":"1","ts":"1700000000000"})", R"({"sz":"1","ts":"1700000000000"})",
                          R"({"px":"-5","sz":"1","ts":"1700000000000"})", R"({"px":"1e999","sz":"1"})",
                          R"({"px":"100","sz":"nan","ts":"1700000000000"})"}) {
    SCOPED_TRACE(row);
    play("okx_swap", book, std::string(R"({"arg":{"channel":"trades"},"data":[)") + row + "]}");
    EXPECT_EQ(book.trades.size(), 1u);
    EXPECT_EQ(book.last_trade, std::make_pair(101.0, 0.5));
  }
  // The BloFin reader does not take OKX's keys.
  OrderBook blofin;
  play("blofin_usdt", blofin, R"({"arg":{"channel":"trades"},"data":[{"px":"100.5","sz":"1","side":"buy","ts":"1"}]})");
  EXPECT_TRUE(blofin.trades.empty());
}

TEST(OkxBlofinStream, DamagedFrames) {
  for (const Shapes& s : kShapes) {
    SCOPED_TRACE(s.venue);
    fuzz_frames(s.venue, {{s.snapshot}, {s.update}, {s.no_action}, {s.trades}});
  }
  // Huge and odd numbers: saturated keys, no crash.
  OrderBook book;
  play("okx_spot", book,
       R"({"arg":{"channel":"books"},"action":"snapshot","data":[{"bids":[["1e300","1"],["nan","1"],["-1","1"]],"asks":[["1e-300","1e308"]]}]})");
  EXPECT_EQ(feedtest::side_levels(book.bids), (std::vector<BookLevel>{{std::numeric_limits<std::int64_t>::max(), 1}}));
  EXPECT_EQ(feedtest::side_levels(book.asks), (std::vector<BookLevel>{{0, 1e308}}));
}

TEST(OkxBlofinStream, LiveFeedAgainstTheMockVenue) {
  struct Case {
    const char *venue, *symbol, *path, *subscription;
  };
  const Case cases[] = {
      {"okx_swap", "BTC-USDT-SWAP", "/ws/v5/public",
       R"({"args":[{"channel":"books","instId":"BTC-USDT-SWAP"},{"channel":"trades","instId":"BTC-USDT-SWAP"}],"op":"subscribe"})"},
      {"okx_spot", "BTC-USDT", "/ws/v5/public",
       R"({"args":[{"channel":"books","instId":"BTC-USDT"},{"channel":"trades","instId":"BTC-USDT"}],"op":"subscribe"})"},
      {"blofin_usdt", "BTC-USDT", "/ws/public",
       R"({"args":[{"channel":"books","instId":"BTC-USDT"},{"channel":"trades","instId":"BTC-USDT"}],"op":"subscribe"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue m;
    script_okx_blofin(m);
    LiveFeed feed(m, kOkxBlofinBases);
    feed.start(c.venue, c.symbol);
    EXPECT_TRUE(feed.book_eventually(
        [](const OrderBook& b) { return shows_probe_book(b) && b.bids.size() == 2 && b.asks.size() == 1; }))
        << testing::PrintToString(feed.lines.all());
    EXPECT_THAT(m.received_ws(c.path), ElementsAre(c.subscription));
    EXPECT_TRUE(feed.lines.all().empty()) << feed.lines.all().front();
  }
}

}  // namespace

namespace {

// OKX's code spells its base with the default port, BloFin's without; a
// user's endpoints.json may spell either either way, and both reroute.
TEST(OkxBlofinStream, EitherSpellingOfTheDefaultPortReroutes) {
  struct Case {
    const char *venue, *symbol, *base;
  };
  const Case cases[] = {
      {"okx_swap", "BTC-USDT-SWAP", "wss://ws.okx.com"},
      {"okx_swap", "BTC-USDT-SWAP", "wss://WS.okx.com:443"},
      {"blofin_usdt", "BTC-USDT", "wss://openapi.blofin.com:443"},
      {"blofin_usdt", "BTC-USDT", "wss://openapi.blofin.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.base);
    mock::MockVenue m;
    script_okx_blofin(m);
    LiveFeed feed(m, {{c.base, "ws"}});
    feed.start(c.venue, c.symbol);
    EXPECT_TRUE(feed.book_eventually([](const OrderBook& b) { return shows_probe_book(b); }))
        << testing::PrintToString(feed.lines.all());
  }
}

}  // namespace
