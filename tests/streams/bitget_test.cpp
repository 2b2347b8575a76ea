// Bitget public streams: the plans, the reader of their pushes, the three
// book sources of bitget_spot (stream depth, REST poll, ticker), and feeds
// against the loopback venue.
#include "venues/streams/bitget.h"

#include "book/stream_fields.h"
#include "streams/bitget_mock.h"
#include "streams/stream_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

namespace {

using namespace streamtest;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr std::string_view kIds[] = {"bitget_usdt", "bitget_spot"};

TEST(BitgetStream, Plans) {
  Result<StreamPlan> usdt = plan_of("bitget_usdt", "BTCUSDT");
  ASSERT_TRUE(usdt.ok()) << usdt.error();
  EXPECT_EQ(usdt->url, "wss://ws.bitget.com/v2/ws/public");
  EXPECT_THAT(
      usdt->messages,
      ElementsAre(
          R"({"args":[{"channel":"books","instId":"BTCUSDT","instType":"USDT-FUTURES"},{"channel":"trade","instId":"BTCUSDT","instType":"USDT-FUTURES"}],"op":"subscribe"})"));
  EXPECT_EQ(usdt->ping_text, "ping");
  EXPECT_EQ(usdt->ping_secs, 25u);

  Result<StreamPlan> spot = plan_of("bitget_spot", "ETHUSDT");
  ASSERT_TRUE(spot.ok()) << spot.error();
  EXPECT_EQ(spot->url, "wss://ws.bitget.com/v2/ws/public");
  EXPECT_THAT(
      spot->messages,
      ElementsAre(
          R"({"args":[{"channel":"books","instId":"ETHUSDT","instType":"SPOT"},{"channel":"trade","instId":"ETHUSDT","instType":"SPOT"},{"channel":"ticker","instId":"ETHUSDT","instType":"SPOT"}],"op":"subscribe"})"));
  EXPECT_EQ(spot->ping_text, "ping");
  EXPECT_EQ(spot->ping_secs, 25u);
}

std::string push(std::string_view action, std::string_view channel, std::string_view data) {
  std::string out = "{";
  if (!action.empty()) out += R"("action":")" + std::string(action) + R"(",)";
  return out + R"("arg":{"instType":"SPOT","channel":")" + std::string(channel) +
         R"(","instId":"BTCUSDT"},"data":)" + std::string(data) + R"(,"ts":1699999999999})";
}

const std::string kSnapshot = push("snapshot", "books",
                                   R"([{"asks":[["101","0.5"],["102","2"]],"bids":[["100","1.2"],["99","3"]],"checksum":0,"seq":1,"ts":"1699999999000"}])");
const std::string kUpdate = push("update", "books",
                                 R"([{"asks":[["102","0"],["101.5","4"]],"bids":[["99","0"],["100","5"]],"checksum":0,"seq":2,"ts":"1699999999100"}])");
const std::string kTrades = push("snapshot", "trade",
                                 R"([{"ts":"1699999999500","price":"100.5","size":"0.12","side":"buy","tradeId":"1"},{"ts":"1699999999600","price":"100","size":"2","side":"Buy","tradeId":"2"}])");
const std::string kTicker = push("snapshot", "ticker",
                                 R"([{"instId":"BTCUSDT","lastPr":"100.5","bidPr":"90","askPr":"110","bidSz":"1","askSz":"1","ts":"1699999999700"}])");

TEST(BitgetStream, SnapshotDeltasAndTrades) {
  for (std::string_view venue : kIds) {
    SCOPED_TRACE(venue);
    OrderBook book;
    play(venue, book, R"({"event":"subscribe","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"}})");
    EXPECT_TRUE(book.bids.empty() && book.asks.empty());
    EXPECT_EQ(play(venue, book, kSnapshot), std::nullopt);
    EXPECT_EQ(bids_of(book), (Levels{{100, 1.2}, {99, 3}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 0.5}, {102, 2}}));
    play(venue, book, kUpdate);
    EXPECT_EQ(bids_of(book), (Levels{{100, 5}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 0.5}, {101.5, 4}}));
    // Without "action" a push is a delta.
    play(venue, book, push("", "books", R"([{"bids":[["99.5","1"]]}])"));
    EXPECT_EQ(bids_of(book), (Levels{{100, 5}, {99.5, 1}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 0.5}, {101.5, 4}}));
    EXPECT_FALSE(book.feed_lag_ms);

    // "Buy" is not "buy": a sell.
    play(venue, book, kTrades);
    EXPECT_THAT(trades_of(book), ElementsAre(Trade{1699999999500, 100.5, 0.12, true}, Trade{1699999999600, 100, 2, false}));
    EXPECT_EQ(book.feed_lag_ms, kNow - 1699999999600);

    // Channels of other lengths are not read here: "books5", and the ticker
    // that the runner hands to apply_book_ticker itself.
    play(venue, book, push("snapshot", "books5", R"([{"asks":[["1","1"]],"bids":[["200","1"]]}])"));
    play(venue, book, kTicker);
    play(venue, book, push("snapshot", "books", "[]"));
    play(venue, book, push("snapshot", "books", "[1]"));
    play(venue, book, R"({"arg":{"channel":5},"action":"snapshot","data":[{"asks":[],"bids":[]}]})");
    EXPECT_EQ(bids_of(book), (Levels{{100, 5}, {99.5, 1}}));
    EXPECT_EQ(asks_of(book), (Levels{{101, 0.5}, {101.5, 4}}));
    EXPECT_EQ(book.trades.size(), 2u);
    EXPECT_FALSE(book.top_of_book_only);
  }
}

// The REST polls the mock has answered, in order (the WebSocket upgrades
// left out).
std::vector<mock::Request> polls_of(const mock::MockVenue& m) {
  std::vector<mock::Request> out;
  for (mock::Request& r : m.requests())
    if (r.path == "/api/v3/market/orderbook") out.push_back(std::move(r));
  return out;
}

const json::value kTickerData = parse(R"({"instId":"BTCUSDT","bidPr":"100","askPr":"101","bidSz":"1.5","askSz":"2","ts":"1"})");

TEST(BitgetSpotSources, RestBookThenTickerFallback) {
  OrderBook book;
  const Levels rest_bids{{100, 1.2}, {99.5, 3}}, rest_asks{{101, 0.5}, {101.5, 2}};

  // A REST book makes the column live.
  apply_bitget_rest_book(book, parse(bitget_rest_book("100", "101")));
  EXPECT_EQ(bids_of(book), rest_bids);
  EXPECT_EQ(asks_of(book), rest_asks);
  EXPECT_TRUE(book.connected);
  EXPECT_TRUE(book.book_updated_at);
  EXPECT_FALSE(book.top_of_book_only || book.rest_book_unavailable);

  // While it is live, the ticker changes nothing.
  apply_book_ticker(book, &kTickerData);
  EXPECT_EQ(bids_of(book), rest_bids);
  EXPECT_FALSE(book.top_of_book_only);

  // A failed poll leaves the levels and says the book is unavailable.
  const char* failures[] = {
      "null",
      R"({"code":"40034","msg":"Parameter does not exist","requestTime":1700000000000,"data":null})",
      R"({"code":"00000","msg":"success","data":{"a":[["101","1"]],"ts":"1"}})",  // no "b"
      R"({"code":0,"data":{"a":[],"b":[]}})",                                      // a number is not "00000"
      R"({"code":"00000","data":{"a":[["100","1"]],"b":[["101","1"]]}})",           // crossed
  };
  for (const char* reply : failures) {
    SCOPED_TRACE(reply);
    apply_bitget_rest_book(book, parse(reply));
    EXPECT_EQ(bids_of(book), rest_bids);
    EXPECT_EQ(asks_of(book), rest_asks);
    EXPECT_FALSE(book.connected);
    EXPECT_TRUE(book.rest_book_unavailable);
  }

  // Now the ticker stands in with the best bid and ask alone.
  apply_book_ticker(book, &kTickerData);
  EXPECT_EQ(bids_of(book), (Levels{{100, 1.5}}));
  EXPECT_EQ(asks_of(book), (Levels{{101, 2}}));
  EXPECT_TRUE(book.connected && book.top_of_book_only);
  EXPECT_FALSE(book.rest_book_unavailable);

  // A failed poll keeps a young ticker book; an old one goes offline.
  apply_bitget_rest_book(book, parse("null"));
  EXPECT_TRUE(book.connected);
  EXPECT_FALSE(book.rest_book_unavailable);
  book.book_updated_at = std::chrono::steady_clock::now() - std::chrono::seconds(11);
  apply_bitget_rest_book(book, parse("null"));
  EXPECT_FALSE(book.connected);
  EXPECT_TRUE(book.rest_book_unavailable);
  EXPECT_EQ(bids_of(book), (Levels{{100, 1.5}}));

  // A good poll replaces the ticker book.
  apply_bitget_rest_book(book, parse(bitget_rest_book("100", "101")));
  EXPECT_EQ(bids_of(book), rest_bids);
  EXPECT_TRUE(book.connected);
  EXPECT_FALSE(book.top_of_book_only || book.rest_book_unavailable);
}

TEST(BitgetSpotSources, TickerLevels) {
  struct Case {
    const char* name;
    const char* data;
    Levels bids, asks;
  };
  const Case cases[] = {
      {"both sides", R"({"bidPr":"100","bidSz":"1","askPr":"101","askSz":"2"})", {{100, 1}}, {{101, 2}}},
      {"numbers", R"({"bidPr":100,"bidSz":1,"askPr":101,"askSz":2})", {{100, 1}}, {{101, 2}}},
      {"a bid at 0 gives an ask-only book", R"({"bidPr":"0","bidSz":"1","askPr":"101","askSz":"2"})", {}, {{101, 2}}},
      {"no bid size", R"({"bidPr":"100","askPr":"101","askSz":"2"})", {}, {{101, 2}}},
      {"an ask that is no number", R"({"bidPr":"100","bidSz":"1","askPr":"abc","askSz":"2"})", {{100, 1}}, {}},
      {"an infinite size", R"({"bidPr":"100","bidSz":"1e999","askPr":"101","askSz":"2"})", {}, {{101, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    json::value data = parse(c.data);
    apply_book_ticker(book, &data);
    EXPECT_EQ(bids_of(book), c.bids);
    EXPECT_EQ(asks_of(book), c.asks);
    EXPECT_TRUE(book.connected && book.top_of_book_only);
  }
  // Neither side: nothing happens at all.
  for (const char* data : {R"({"bidPr":"0","askPr":"-1","askSz":"2"})", "{}", "[1,2]", "null"}) {
    SCOPED_TRACE(data);
    OrderBook book;
    book.bids[price_key(5)] = 1;
    json::value v = parse(data);
    apply_book_ticker(book, &v);
    apply_book_ticker(book, nullptr);
    EXPECT_EQ(bids_of(book), (Levels{{5, 1}}));
    EXPECT_FALSE(book.connected || book.top_of_book_only || book.book_updated_at);
  }
}

TEST(BitgetSpotSources, LiveStreamDepthOutranksRestAndTicker) {
  OrderBook book;
  book.ws_depth_live = true;
  book.connected = true;
  book.bids[price_key(50)] = 1;
  book.asks[price_key(51)] = 1;
  apply_bitget_rest_book(book, parse(bitget_rest_book("100", "101")));
  apply_book_ticker(book, &kTickerData);
  apply_bitget_rest_book(book, parse("null"));
  EXPECT_EQ(bids_of(book), (Levels{{50, 1}}));
  EXPECT_EQ(asks_of(book), (Levels{{51, 1}}));
  EXPECT_TRUE(book.connected);
  EXPECT_FALSE(book.top_of_book_only || book.rest_book_unavailable || book.book_updated_at);
}

TEST(BitgetStream, DamagedFrames) {
  for (std::string_view venue : kIds) {
    SCOPED_TRACE(venue);
    fuzz_frames(venue, {{kSnapshot}, {kUpdate}, {kTrades}});
  }
  // The REST reply and the ticker, damaged node by node: no crash, and a
  // book that is either the reply's or untouched.
  const json::value rest = parse(bitget_rest_book("100", "101"));
  instrument_cases::for_each_mutation(rest, [](const json::value& damaged) {
    OrderBook book;
    apply_bitget_rest_book(book, damaged);
    apply_book_ticker(book, &damaged);
    ASSERT_LE(book.bids.size() + book.asks.size(), 4u);
    EXPECT_FALSE(book.connected && book_crossed(book));
  });
  instrument_cases::for_each_mutation(kTickerData, [](const json::value& damaged) {
    OrderBook book;
    apply_book_ticker(book, &damaged);
    ASSERT_LE(book.bids.size() + book.asks.size(), 2u);
  });
}

TEST(BitgetStream, LiveFeedAgainstTheMockVenue) {
  struct Case {
    const char *venue, *subscription;
  };
  const Case cases[] = {
      {"bitget_usdt",
       R"({"args":[{"channel":"books","instId":"BTCUSDT","instType":"USDT-FUTURES"},{"channel":"trade","instId":"BTCUSDT","instType":"USDT-FUTURES"}],"op":"subscribe"})"},
      {"bitget_spot",
       R"({"args":[{"channel":"books","instId":"BTCUSDT","instType":"SPOT"},{"channel":"trade","instId":"BTCUSDT","instType":"SPOT"},{"channel":"ticker","instId":"BTCUSDT","instType":"SPOT"}],"op":"subscribe"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue m;
    script_bitget(m);
    LiveFeed feed(m, kBitgetBases);
    feed.start(c.venue, "BTCUSDT");
    // The ticker after the depth changes nothing: the stream's book, with
    // the update applied, stays.
    EXPECT_TRUE(feed.book_eventually([](const OrderBook& b) {
      return b.connected && bids_of(b) == Levels{{100, 1.2}, {99.5, 4}} && asks_of(b) == Levels{{101, 0.5}} &&
             trades_of(b) == std::vector<Trade>{{1700000000200, 100.5, 0.12, true}};
    })) << testing::PrintToString(feed.lines.all());
    EXPECT_THAT(m.received_ws("/v2/ws/public"), ElementsAre(c.subscription));
    const bool spot = std::string_view(c.venue) == "bitget_spot";
    {
      std::lock_guard lock(feed.book()->mutex);
      EXPECT_EQ(feed.book()->book.ws_depth_live, spot);
      EXPECT_FALSE(feed.book()->book.top_of_book_only);
    }
    EXPECT_TRUE(feed.lines.all().empty());
  }
}

// bitget_spot without stream depth: the REST poll feeds the column, the
// ticker stands in when the poll fails, the stream's depth takes over and
// stops the polls, and a stream failure does not take a polled book offline.
TEST(BitgetSpotFeed, PollTickerAndStreamDepth) {
  mock::MockVenue m;
  // The REST book: answered at once, answered late (the poll then stays in
  // flight for a while), or failing.
  enum Rest { ok, slow, failing };
  auto rest = std::make_shared<std::atomic<int>>(ok);
  auto slow_answers = std::make_shared<std::atomic<int>>(0);
  m.on("GET", "/api/v3/market/orderbook", [rest, slow_answers](const mock::Request&) {
    if (*rest == failing) return mock::Reply{.status = 502, .body = "<html>Bad Gateway</html>", .content_type = "text/html"};
    mock::Reply reply{.body = bitget_rest_book("100", "101")};
    if (*rest == slow) {
      reply.delay_ms = 600;
      ++*slow_answers;
    }
    return reply;
  });
  m.on_ws("/v2/ws/public", {.on_message = [](const std::string& msg) -> std::vector<std::string> {
            if (msg == "ping") return {"pong"};
            return {R"({"event":"subscribe","arg":{"instType":"SPOT","channel":"books","instId":"BTCUSDT"}})"};
          }});
  LiveFeed feed(m, kBitgetBases);
  FeedOptions options = feed.lines.options(50ms);
  options.plan_second = 10ms;  // a poll every 20 ms, a ping every 250 ms
  feed.start("bitget_spot", "BTCUSDT", options);

  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) {
    return b.connected && bids_of(b) == Levels{{100, 1.2}, {99.5, 3}} && asks_of(b) == Levels{{101, 0.5}, {101.5, 2}};
  }));
  std::vector<mock::Request> polls = polls_of(m);
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls.front().target, "/api/v3/market/orderbook?category=SPOT&symbol=BTCUSDT&limit=100");
  ASSERT_TRUE(m.wait_for_ws("/v2/ws/public", 1, 2s));

  // The stream fails while only the poll feeds the book: one line, and the
  // column stays live. A poll is held in flight meanwhile, so only the
  // failure's own handling can touch the book.
  *rest = slow;
  ASSERT_TRUE(feedtest::eventually([&] { return *slow_answers > 0; }, 2s));
  m.close_ws("/v2/ws/public");
  ASSERT_TRUE(feed.lines.wait_for(1, 2s));
  EXPECT_EQ(feed.lines.all().front(), "bitget_spot feed BTCUSDT: closed by server");
  ASSERT_TRUE(m.wait_for_ws("/v2/ws/public", 2, 2s));
  {
    std::lock_guard lock(feed.book()->mutex);
    EXPECT_TRUE(feed.book()->book.connected);
    EXPECT_FALSE(feed.book()->book.rest_book_unavailable);
  }

  // The poll fails: unavailable, then the ticker's top of book.
  *rest = failing;
  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) { return !b.connected && b.rest_book_unavailable; }));
  m.push_ws("/v2/ws/public", push("snapshot", "ticker", R"([{"bidPr":"100","bidSz":"1","askPr":"101","askSz":"2","ts":"1"}])"));
  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) {
    return b.connected && b.top_of_book_only && bids_of(b) == Levels{{100, 1}} && asks_of(b) == Levels{{101, 2}};
  }));

  // Stream depth: live, and the polls stop.
  m.push_ws("/v2/ws/public", push("snapshot", "books", R"([{"asks":[["100.8","3"]],"bids":[["100.2","4"]],"ts":"1"}])"));
  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) {
    return b.connected && b.ws_depth_live && !b.top_of_book_only && bids_of(b) == Levels{{100.2, 4}};
  }));
  *rest = ok;
  std::this_thread::sleep_for(60ms);
  const std::size_t polled = polls_of(m).size();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(polls_of(m).size(), polled);
  // A delta is taken once the depth is live, even without "action".
  m.push_ws("/v2/ws/public", push("", "books", R"([{"asks":[["100.8","0"]],"bids":[]}])"));
  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) { return b.asks.empty(); }));

  // The stream fails with live depth: offline until the poll takes over.
  m.close_ws("/v2/ws/public");
  ASSERT_TRUE(feed.lines.wait_for(2, 2s));
  ASSERT_TRUE(feed.book_eventually([](const OrderBook& b) {
    return !b.ws_depth_live && b.connected && bids_of(b) == Levels{{100, 1.2}, {99.5, 3}};
  }));
  EXPECT_GT(polls_of(m).size(), polled);
}

}  // namespace
