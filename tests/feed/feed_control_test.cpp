// The stop of a feed: no frame is applied once it came, no book write starts
// after stop() returned, and finished() waits for every coroutine of the
// feed, the helpers of its connections too.
#include "book/feed_control.h"

#include "venues/streams/bybit.h"
#include "feed/feed.h"
#include "feed_test_support.h"
#include "net/runtime.h"
#include "net/ws.h"
#include "streams/borvex_quote_mock.h"
#include "support/mock_venue.h"
#include "venues/streams/borvex_quote.h"
#include "venues/streams/stream_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct ReadProbe {
  std::atomic<int> applied{0};
  std::promise<std::string> why;
};

// Reads a stream whose first frame stops the feed, as a stop from another
// thread would land between a read and its frame.
net::awaitable<void> read_and_stop_at_first_frame(std::shared_ptr<FeedControl> control, std::string url,
                                                  std::shared_ptr<ReadProbe> probe) {
  Result<std::shared_ptr<WsStream>> opened = co_await open_feed_stream(*control, "binance_usdm", std::move(url));
  if (!opened) {
    probe->why.set_value(opened.error());
    co_return;
  }
  std::shared_ptr<WsStream> stream = std::move(opened).value();
  FeedControl::StreamHold hold(control, stream);
  std::function<Result<>(std::string_view)> on_text = [&](std::string_view) -> Result<> {
    ++probe->applied;
    control->stop();
    return {};
  };
  std::string why = co_await read_until_failure(*control, *stream, on_text);
  probe->why.set_value(why);
}

TEST(ReadUntilFailure, NoFrameIsAppliedAfterTheStop) {
  mock::MockVenue venue;
  feedtest::point({{"wss://fstream.binance.com", venue.ws_base()}});
  // Five frames in one burst: all of them are read before the stop lands.
  venue.on_ws("/burst", {.on_open = {"{}", "{}", "{}", "{}", "{}"}});
  Runtime runtime(2);
  auto control = FeedControl::make(runtime.executor(), {});
  auto probe = std::make_shared<ReadProbe>();
  std::future<std::string> why = probe->why.get_future();
  control->spawn(read_and_stop_at_first_frame(control, "wss://fstream.binance.com/burst", probe));
  ASSERT_EQ(why.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(why.get(), "stopped");
  EXPECT_EQ(probe->applied.load(), 1);
  EXPECT_TRUE(feedtest::eventually([&] { return control->finished(); }));
  set_endpoints(Endpoints{});
}

// What a feed kind needs of the mock, and a frame that changes its book
// every time (a trade at price n).
struct FloodCase {
  const char* venue;
  const char* symbol;
  std::string ws_base;  // the real base, pointed at the mock
  std::string path;     // where the trades come
  std::function<std::string(int)> trade;
};

std::vector<FloodCase> flood_cases() {
  return {
      {"binance_usdm", "BTCUSDT", "wss://fstream.binance.com", "/market/stream",
       [](int n) {
         return R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":1700000000000,"p":")" +
                std::to_string(n) + R"(","q":"1","T":1700000000000,"m":false}})";
       }},
      {"bybit_linear", "BTCUSDT", "wss://stream.bybit.com", "/v5/public/linear",
       [](int n) {
         return R"({"topic":"publicTrade.BTCUSDT","ts":1700000000000,"data":[{"T":1700000000000,"p":")" +
                std::to_string(n) + R"(","v":"1","S":"Buy"}]})";
       }},
      {"kraken_perp", "PF_XBTUSD", "wss://futures.kraken.com", "/ws/v1",
       [](int n) {
         return R"({"feed":"trade","product_id":"PF_XBTUSD","side":"buy","qty":1,"time":1700000000000,"price":)" +
                std::to_string(n) + "}";
       }},
      {"borvex", "BTC-USDT", streamtest::kBorvexQuoteBases[0].first, streamtest::kBorvexQuotePath,
       [](int n) {
         return R"({"topic":"trade","data":[{"v":")" + std::to_string(n) + R"(","p":")" + std::to_string(n) +
                R"(","q":"1","t":1700000000000,"m":false}]})";
       }},
  };
}

// What a write would change: the tape's length, its newest price, the flag.
std::tuple<std::size_t, double, bool> fingerprint(const BookHandle& book) {
  std::lock_guard lock(book->mutex);
  const OrderBook& b = book->book;
  return {b.trades.size(), b.trades.empty() ? 0.0 : b.trades.back().price, b.connected};
}

// Trades pour in while the feed is stopped: what the book shows when stop()
// has returned is what it shows for good.
TEST(FeedStop, NoBookWriteAfterStopReturns) {
  constexpr int kRounds = 8;
  for (const FloodCase& c : flood_cases()) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue venue;
    feedtest::point({{c.ws_base, venue.ws_base()}, {"https://fapi.binance.com", venue.http_base()}});
    venue.on("GET", "/fapi/v1/depth",
             mock::Reply{.body = R"({"lastUpdateId":1,"bids":[["1","1"]],"asks":[["2","1"]]})"});
    venue.on_ws(c.path, {});
    if (std::string(c.venue) == "binance_usdm") venue.on_ws("/public/stream", {});
    Runtime runtime(3);
    feedtest::Lines lines;
    int late_rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
      BookHandle book = new_book();
      FeedTask task = start_feed(runtime.executor(), c.venue, c.symbol, "0.1", book, lines.options(20ms));
      std::atomic<bool> pouring{true};
      std::thread pourer([&] {
        for (int n = 1; pouring; ++n) {
          venue.push_ws(c.path, c.trade(n));
          if (n % 16 == 0) std::this_thread::sleep_for(200us);
        }
      });
      ASSERT_TRUE(feedtest::book_eventually(book, [](const OrderBook& b) { return b.trades.size() > 50; }))
          << testing::PrintToString(lines.all());
      task.abort();
      const auto at_stop = fingerprint(book);
      EXPECT_TRUE(feedtest::eventually([&] { return task.finished(); }));
      std::this_thread::sleep_for(20ms);
      late_rounds += fingerprint(book) != at_stop;
      pouring = false;
      pourer.join();
    }
    EXPECT_EQ(late_rounds, 0) << "rounds of " << kRounds << " whose book changed after stop() returned";
    set_endpoints(Endpoints{});
  }
}

// The pings, the send queue and the idle watch of a connection run beside
// its reader: finished() must count them.
TEST(FeedStop, FinishedWaitsForTheHelpersOfAConnection) {
  struct Case {
    const char* venue;
    const char* symbol;
    std::string ws_base;
    std::string path;
    const char* ping;  // the helper's text the venue sees
    int tasks;         // at least this many while connected
  };
  const Case kCases[] = {
      {"bybit_linear", "BTCUSDT", "wss://stream.bybit.com", "/v5/public/linear", R"({"op":"ping"})", 2},
      {"kraken_spot", "BTC/USD", "wss://ws.kraken.com", "/v2", R"({"method":"ping"})", 2},
      {"okx_swap", "BTC-USDT-SWAP", "wss://ws.okx.com:443", "/ws/v5/public", "ping", 3},
      {"borvex", "BTC-USDT", streamtest::kBorvexQuoteBases[0].first, streamtest::kBorvexQuotePath, "ping", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue venue;
    feedtest::point({{c.ws_base, venue.ws_base()}});
    venue.on_ws(c.path, {});
    Runtime runtime(2);
    feedtest::Lines lines;
    FeedOptions options = lines.options(20ms, 10ms);
    options.plan_second = 2ms;
    auto control = FeedControl::make(runtime.executor(), options);
    BookHandle book = new_book();
    const std::string venue_id = c.venue;
    if (venue_id == "bybit_linear") {
      control->spawn(run_bybit_public_stream(control, c.symbol, "bybit_linear", bybit_stream_url("bybit_linear"), book));
    } else if (venue_id == "borvex") {
      control->spawn(run_borvex_quote_feed(control, c.symbol, "0.1", book));
    } else {
      control->spawn(supervise_venue_stream(control, venue_id, c.symbol, book));
    }
    ASSERT_TRUE(feedtest::eventually([&] {
      std::vector<std::string> got = venue.received_ws(c.path);
      return std::count(got.begin(), got.end(), std::string(c.ping)) >= 2;
    })) << testing::PrintToString(venue.received_ws(c.path));
    EXPECT_GE(control->running(), c.tasks);
    control->stop();
    EXPECT_TRUE(feedtest::eventually([&] { return control->finished(); }));
    EXPECT_EQ(control->running(), 0);
    EXPECT_TRUE(lines.all().empty()) << testing::PrintToString(lines.all());
    set_endpoints(Endpoints{});
  }
}

// Now that finished() waits for the helpers, a helper that outlived its
// connection would hold up the stop: with the program's own ping and idle
// periods (6 s and more) connections that end at once leave none behind.
TEST(FeedStop, HelpersOfAConnectionThatEndedAtOnceEndWithIt) {
  struct Case {
    const char* venue;
    const char* symbol;
    std::string ws_base;
    std::string path;
  };
  const Case kCases[] = {
      {"bybit_linear", "BTCUSDT", "wss://stream.bybit.com", "/v5/public/linear"},
      {"okx_swap", "BTC-USDT-SWAP", "wss://ws.okx.com:443", "/ws/v5/public"},
      {"borvex", "BTC-USDT", streamtest::kBorvexQuoteBases[0].first, streamtest::kBorvexQuotePath},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.venue);
    mock::MockVenue venue;
    feedtest::point({{c.ws_base, venue.ws_base()}});
    venue.on_ws(c.path, {.close_after_open = true});
    Runtime runtime(2);
    feedtest::Lines lines;
    BookHandle book = new_book();
    FeedTask task = start_feed(runtime.executor(), c.venue, c.symbol, "0.1", book, lines.options(10ms, 20000ms));
    ASSERT_TRUE(lines.wait_for(3)) << testing::PrintToString(lines.all());
    task.abort();
    EXPECT_TRUE(feedtest::eventually([&] { return task.finished(); }, 1s));
    set_endpoints(Endpoints{});
  }
}

}  // namespace
