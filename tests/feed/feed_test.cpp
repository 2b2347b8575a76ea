/*
 * Checks feeds from the outside: which kind an id selects, how a column reads and chooses its
 * price step, and how running feeds stop, restart and recover. The tests with a symbol point the
 * process-wide endpoint table at a loopback mock, then start the feed, because its connections
 * look up their hosts there. Runtime threads then fill the book and the collected failure lines
 * while the test thread polls both with a time limit. Those tests put the default endpoints back
 * when they are done, so that a later test does not inherit a mock that is gone.
 */
#include "feed/feed.h"

#include "feed_test_support.h"
#include "net/runtime.h"
#include "net/tcp_relay.h"
#include "streams/borvex_quote_mock.h"
#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// Pins exact matching of the id. A capital letter, a trailing space, an unlisted member of a known
// family such as "bybit_inverse" and the empty id all fall through to the borvex kind, so dispatch
// never fails and a misspelt id still gets a feed.
TEST(FeedKind, DispatchByVenueId) {
  struct Case {
    const char* id;
    FeedKind kind;
  };
  const Case kCases[] = {
      {"binance_usdm", FeedKind::binance_family}, {"binance_coinm", FeedKind::binance_family},
      {"binance_spot", FeedKind::binance_family}, {"binance_margin", FeedKind::binance_family},
      {"aster_usdm", FeedKind::binance_family},   {"aster_spot", FeedKind::binance_family},
      {"bybit_linear", FeedKind::bybit},          {"bybit_spot", FeedKind::bybit},
      {"okx_swap", FeedKind::generic},            {"lbank_usdt", FeedKind::generic},
      {"hl_spot", FeedKind::generic},             {"coinw_spot", FeedKind::generic},
      {"borvex", FeedKind::borvex},               {"", FeedKind::borvex},
      {"Binance_usdm", FeedKind::borvex},         {"bybit_inverse", FeedKind::borvex},
      {"okx_swap ", FeedKind::borvex},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(feed_kind(c.id), c.kind);
  }
}

// The ladder compares the column's Venue every frame: it must follow the id
// wherever the id is set, and an id that names no venue is none.
TEST(ColumnFeed, TheVenueFollowsTheIdWhereverItIsSet) {
  Runtime runtime(1);
  ColumnFeed column = new_column(runtime.executor(), "bitget_spot", "", "0.01");
  EXPECT_EQ(column.venue_id.text(), "bitget_spot");
  EXPECT_EQ(column.venue_id.venue(), Venue::bitget_spot);

  // Assigning to the id must refresh the parsed venue as well as the text. This assigns a
  // std::string and the loop below a C string, so both ways of setting it are covered.
  column.venue_id = std::string("okx_swap");  // a connection changed
  EXPECT_EQ(column.venue_id.text(), "okx_swap");
  EXPECT_EQ(column.venue_id.venue(), Venue::okx_swap);

  // Near misses of a real id. The text is kept exactly as given, while the venue parsed from the
  // previous id has to be cleared: a leftover okx_swap would show here on the first pass.
  for (const char* unknown : {"", "Bitget_spot", "bitget_spot "}) {
    SCOPED_TRACE(unknown);
    column.venue_id = unknown;
    EXPECT_EQ(column.venue_id.text(), unknown);
    EXPECT_EQ(column.venue_id.venue(), std::nullopt);
  }
  EXPECT_EQ(ColumnFeed{}.venue_id.venue(), std::nullopt);
}

// The step is held as an integer of 1e-8 units: "0.5" gives 50,000,000. Decimals are counted from
// the text, not the value, so "0.010" keeps 3 although it equals 0.01. Unreadable or empty text
// counts as 0.01 with 2 decimals, yet step_text still holds what was passed. "25" gives
// 2,500,000,000, which no longer fits a signed 32-bit integer.
TEST(ColumnFeed, NewColumnReadsItsStep) {
  struct Case {
    const char* step;
    std::int64_t step_e8;
    std::uint32_t decimals;
  };
  const Case kCases[] = {
      {"0.5", 50'000'000, 1}, {"1", 100'000'000, 0},  {"0.010", 1'000'000, 3},
      {"abc", 1'000'000, 2},  {"", 1'000'000, 2},     {"25", 2'500'000'000, 0},
  };
  Runtime runtime(1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    // No symbol: no feed, nothing on the network.
    ColumnFeed column = new_column(runtime.executor(), "binance_usdm", "", c.step);
    EXPECT_EQ(column.step_e8, c.step_e8);
    EXPECT_EQ(column.step_decimals, c.decimals);
    EXPECT_EQ(column.step_text, c.step);
    EXPECT_FALSE(column.task);
    ASSERT_TRUE(column.book);
  }
}

// The wanted step is tick × multiplier, where the tick is the first entry of the list. The feed
// gets the largest listed step that divides it, and the column keeps the wanted step itself in
// step_e8. With tick 0.1 and multiplier 3 the wanted step is 0.3: neither 0.5 nor 1 divides it, so
// "0.1" is chosen while step_e8 is 30,000,000.
TEST(ColumnFeed, ResubscribeChoosesTheLargestStepThatDividesTheWantedOne) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    double multiplier;
    const char* chosen;
    double tick;
    std::int64_t step_e8;
    // Taken from the chosen step's text, not from the wanted step: a wanted 1 served by "0.1"
    // shows 1 decimal, served by "1" it shows 0.
    std::uint32_t decimals;
  };
  // The 0.0001 row guards against a plain floating-point remainder test, since these steps have no
  // exact binary form. In the "oops" row the tick falls back to 0.01 instead of moving on to the
  // readable 0.05, so ten ticks want 0.1 and 0.05 divides it.
  const Case kCases[] = {
      {"10 ticks of 0.1 take the step 1", {"0.1", "0.5", "1", "5"}, 10, "1", 0.1, 100'000'000, 0},
      {"5 ticks of 0.1 take 0.5", {"0.1", "0.5", "1", "5"}, 5, "0.5", 0.1, 50'000'000, 1},
      {"3 ticks divide by none but the tick", {"0.1", "0.5", "1"}, 3, "0.1", 0.1, 30'000'000, 1},
      {"one tick", {"0.01", "0.1"}, 1, "0.01", 0.01, 1'000'000, 2},
      {"decimal steps that binary cannot hold", {"0.0001", "0.0003", "0.0009"}, 9, "0.0009", 0.0001, 90'000, 4},
      {"unreadable steps are passed over", {"0.1", "x", "", "0"}, 10, "0.1", 0.1, 100'000'000, 1},
      {"an unreadable tick counts as 0.01", {"oops", "0.05"}, 10, "0.05", 0.01, 10'000'000, 2},
      {"an empty list", {}, 10, "0.01", 0.01, 10'000'000, 2},
  };
  Runtime runtime(1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ColumnFeed column = new_column(runtime.executor(), "binance_usdm", "", "0.1");
    resubscribe_column(column, runtime.executor(), "", c.steps, c.multiplier);
    EXPECT_EQ(column.step_text, c.chosen);
    EXPECT_DOUBLE_EQ(column.tick, c.tick);
    EXPECT_EQ(column.multiplier, c.multiplier);
    EXPECT_EQ(column.step_e8, c.step_e8);
    EXPECT_EQ(column.step_decimals, c.decimals);
  }
}

// Gives a test a mock that serves what a binance_usdm feed needs: the two WebSocket paths for
// depth and trades, and the REST snapshot of the book.
class FeedLife : public testing::Test {
 protected:
  void SetUp() override {
    feedtest::point({{"wss://fstream.binance.com", venue_.ws_base()}, {"https://fapi.binance.com", venue_.http_base()}});
    venue_.on_ws("/public/stream", {});
    venue_.on_ws("/market/stream", {});
    venue_.on("GET", "/fapi/v1/depth",
              mock::Reply{.body = R"({"lastUpdateId":1,"bids":[["1","1"]],"asks":[["2","1"]]})"});
  }
  // The table outlives the fixture, so it is reset here, before venue_ is destroyed.
  void TearDown() override { set_endpoints(Endpoints{}); }
  // Counts the requests to exactly this path whose query contains query_part. The empty default is
  // found in any query, so it counts them all.
  std::size_t opens(const std::string& path, const std::string& query_part = "") const {
    std::size_t n = 0;
    for (const mock::Request& r : venue_.requests()) {
      n += r.path == path && r.query.find(query_part) != std::string::npos;
    }
    return n;
  }

  // Members are destroyed in reverse order, so the runtime ends before the mock its connections
  // talk to. lines_ may go first because the error callback shares ownership of the collector's
  // state.
  mock::MockVenue venue_;
  Runtime runtime_{2};
  feedtest::Lines lines_;
};

TEST_F(FeedLife, AbortEndsTheDepthAndTradeTasksForGood) {
  BookHandle book = new_book();
  FeedTask task = start_feed(runtime_.executor(), "binance_usdm", "BTCUSDT", "0.1", book, lines_.options(20ms));
  ASSERT_TRUE(venue_.wait_for_ws("/market/stream", 1, 5s));
  ASSERT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return b.connected; }));
  EXPECT_FALSE(task.finished());
  task.abort();
  ASSERT_TRUE(feedtest::eventually([&] { return task.finished(); }));
  // Nothing reconnects after the stop, and the stop is no failure to report.
  const std::size_t accepted = venue_.accepts();
  // More than seven reconnect pauses of 20 ms, so a retry that survived the abort would show up as
  // a new accept.
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(venue_.accepts(), accepted);
  EXPECT_TRUE(lines_.all().empty());
  EXPECT_EQ(venue_.push_ws("/public/stream", "{}"), 0u);
  EXPECT_EQ(venue_.push_ws("/market/stream", "{}"), 0u);
}

// The pause is 10 s but the feed must finish within 2 s, which holds only if abort() cuts the
// pause short instead of waiting it out.
TEST_F(FeedLife, AbortDuringThePauseStopsTheRetries) {
  BookHandle book = new_book();
  feedtest::point({{"wss://fstream.binance.com", "ws://127.0.0.1:1"}});
  FeedTask task = start_feed(runtime_.executor(), "binance_usdm", "BTCUSDT", "0.1", book, lines_.options(10s));
  ASSERT_TRUE(lines_.wait_for(2));  // depth and trades each failed once and pause
  task.abort();
  ASSERT_TRUE(feedtest::eventually([&] { return task.finished(); }, 2s));
  // Still the two lines from before the abort: no second attempt was made, and the stop itself
  // added none.
  EXPECT_EQ(lines_.all().size(), 2u);
}

TEST_F(FeedLife, ResubscribeRestartsOnlyWhenSymbolOrStepChanged) {
  ColumnFeed column = new_column(runtime_.executor(), "binance_usdm", "BTCUSDT", "0.1", lines_.options());
  ASSERT_TRUE(column.task);
  ASSERT_TRUE(venue_.wait_for_ws("/public/stream", 1, 5s));
  // A copy of the handle, so the old feed can still be asked whether it finished after the column
  // has moved on to another.
  const FeedTask first = column.task;
  const BookHandle first_book = column.book;
  const std::vector<std::string> steps = {"0.1", "0.5", "1"};

  // "0.1" × 1 chooses "0.1" again: the same feed keeps its book.
  resubscribe_column(column, runtime_.executor(), "BTCUSDT", steps, 1, lines_.options());
  EXPECT_EQ(column.task, first);
  EXPECT_EQ(column.book, first_book);
  EXPECT_FALSE(first.finished());

  // Another step: a new feed on a fresh book, the old one ended.
  resubscribe_column(column, runtime_.executor(), "BTCUSDT", steps, 10, lines_.options());
  EXPECT_NE(column.task, first);
  EXPECT_NE(column.book, first_book);
  EXPECT_EQ(column.step_text, "1");
  ASSERT_TRUE(feedtest::eventually([&] { return first.finished(); }));
  const FeedTask second = column.task;

  // Another symbol: the same again, and the new feed asks for it.
  resubscribe_column(column, runtime_.executor(), "ETHUSDT", steps, 10, lines_.options());
  EXPECT_NE(column.task, second);
  ASSERT_TRUE(feedtest::eventually([&] { return second.finished(); }));
  ASSERT_TRUE(feedtest::eventually([&] { return opens("/public/stream", "ethusdt") == 1; }));

  // Stopping drops the task but keeps a book in the column, emptied and marked offline, so readers
  // of column.book need no null check afterwards.
  stop_column_feed(column);
  EXPECT_FALSE(column.task);
  {
    std::lock_guard lock(column.book->mutex);
    EXPECT_TRUE(column.book->book.bids.empty());
    EXPECT_FALSE(column.book->book.connected);
  }
  EXPECT_TRUE(lines_.all().empty());
}

TEST_F(FeedLife, BorvexAndUnknownIdsGetTheBorvexQuoteFeed) {
  feedtest::point({{streamtest::kBorvexQuoteBases[0].first, venue_.ws_base()}});
  venue_.on_ws(streamtest::kBorvexQuotePath, {});
  // The mock's list of received texts grows over both rounds, so this is a running total. A feed
  // sends four: in the second round the total is 8, and its first and third texts are at indices 4
  // and 6.
  std::size_t subscriptions = 0;
  for (const char* id : {"borvex", "no_such_venue"}) {
    SCOPED_TRACE(id);
    BookHandle book = new_book();
    FeedTask task = start_feed(runtime_.executor(), id, "BTC-USDT", "0.5", book, lines_.options(10ms));
    // The symbol and the column's step go into the subscriptions.
    subscriptions += 4;
    ASSERT_TRUE(venue_.wait_for_received(streamtest::kBorvexQuotePath, subscriptions, 5s));
    std::vector<std::string> sent = venue_.received_ws(streamtest::kBorvexQuotePath);
    EXPECT_THAT(sent[subscriptions - 4], HasSubstr(R"("id":"depthBTC-USDT:real")"));
    EXPECT_THAT(sent[subscriptions - 2], HasSubstr(R"("newDumpScale":"0.5")"));
    ASSERT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return b.connected; }));
    task.abort();
    ASSERT_TRUE(feedtest::eventually([&] { return task.finished(); }));
  }
  EXPECT_TRUE(lines_.all().empty());
}

// A link that goes silent while the venue keeps publishing: each kind of
// feed must notice by its read deadline, take the book offline, say why and
// connect again. OKX keeps its own idle rule in place of the read deadline.
TEST(DeadLink, EveryKindOfFeedMarksTheBookOfflineAndReconnects) {
  constexpr auto kDeadline = 400ms;
  // Kept apart from kDeadline so the timing shows which rule fired: a feed on the read deadline
  // must go offline 300 to 650 ms after the silence, the OKX one after 600 to 950 ms.
  constexpr auto kOkxIdle = 700ms;
  const std::string kNoData = "WebSocket stopped responding: no data for 400 ms";
  struct Case {
    const char* venue;
    const char* symbol;
    std::vector<std::string> ws_bases;  // the real bases sent through the relay
    std::vector<std::string> paths;     // where the venue keeps publishing
    std::vector<std::string> lines;     // one failure line each
    std::chrono::milliseconds deadline;
  };
  const Case kCases[] = {
      {"binance_usdm", "BTCUSDT", {"wss://fstream.binance.com"}, {"/public/stream", "/market/stream"},
       {"binance depth BTCUSDT: " + kNoData, "binance trades BTCUSDT: " + kNoData}, kDeadline},
      {"bybit_linear", "BTCUSDT", {"wss://stream.bybit.com"}, {"/v5/public/linear"},
       {"bybit feed BTCUSDT: " + kNoData}, kDeadline},
      {"kraken_perp", "PF_XBTUSD", {"wss://futures.kraken.com"}, {"/ws/v1"},
       {"kraken_perp feed PF_XBTUSD: " + kNoData}, kDeadline},
      {"borvex", "BTC-USDT", {streamtest::kBorvexQuoteBases[0].first}, {streamtest::kBorvexQuotePath},
       {"borvex feed BTC-USDT: " + kNoData}, kDeadline},
      {"okx_swap", "BTC-USDT-SWAP", {"wss://ws.okx.com:443"}, {"/ws/v5/public"},
       {"okx_swap feed BTC-USDT-SWAP: okx_swap WebSocket stopped responding"}, kOkxIdle},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue venue;
    relaytest::TcpRelay relay(venue.port());
    // The REST base goes straight to the mock, so relay.accepts() counts WebSocket links alone.
    std::vector<std::pair<std::string, std::string>> bases = {{"https://fapi.binance.com", venue.http_base()}};
    for (const std::string& b : c.ws_bases) bases.emplace_back(b, relay.ws_base());
    feedtest::point(bases);
    venue.on("GET", "/fapi/v1/depth",
             mock::Reply{.body = R"({"lastUpdateId":1,"bids":[["1","1"]],"asks":[["2","1"]]})"});
    for (const std::string& p : c.paths) venue.on_ws(p, {});
    // The venue publishes every 20 ms whatever happens on the way.
    std::atomic<bool> publishing{true};
    // From here to the join the checks are EXPECT, not ASSERT: a fatal check would return early
    // and destroy a joinable std::thread, which terminates the program.
    std::thread publisher([&] {
      while (publishing) {
        for (const std::string& p : c.paths) venue.push_ws(p, "{}");
        std::this_thread::sleep_for(20ms);
      }
    });

    Runtime runtime(2);
    feedtest::Lines lines;
    FeedOptions options = lines.options(20ms);
    options.read_deadline = kDeadline;
    options.idle_deadline = kOkxIdle;
    BookHandle book = new_book();
    FeedTask task = start_feed(runtime.executor(), c.venue, c.symbol, "0.1", book, options);
    EXPECT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return b.connected; }));
    // Frames keep a link with a short deadline open.
    std::this_thread::sleep_for(2 * c.deadline);
    EXPECT_TRUE(lines.all().empty()) << testing::PrintToString(lines.all());
    const std::size_t links = relay.accepts();

    const auto silenced = std::chrono::steady_clock::now();
    relay.silence();
    EXPECT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return !b.connected; }, c.deadline + 2s))
        << "still shown live";
    const auto offline_after = std::chrono::steady_clock::now() - silenced;
    // The wait counts from the last frame, which can precede silence() by about one publishing
    // interval, so the book may go offline slightly before a full deadline has passed.
    EXPECT_GE(offline_after, c.deadline - 100ms);
    EXPECT_LE(offline_after, c.deadline + 250ms);
    EXPECT_TRUE(lines.wait_for(c.lines.size(), 2s));
    // Searched without regard to order, because the depth and trade streams of binance_usdm time
    // out independently.
    for (const std::string& line : c.lines) EXPECT_THAT(lines.all(), testing::Contains(line));
    // A new connection through the relay brings the book back.
    EXPECT_TRUE(feedtest::eventually([&] { return relay.accepts() >= links + c.paths.size(); }));
    EXPECT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return b.connected; }));

    task.abort();
    EXPECT_TRUE(feedtest::eventually([&] { return task.finished(); }));
    publishing = false;
    publisher.join();
    set_endpoints(Endpoints{});
  }
}

}  // namespace
