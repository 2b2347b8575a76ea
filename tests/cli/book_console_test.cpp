#include "cli/book_console.h"

#include "book/order_book.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(BookConsole, ChoosesTheFeedBySymbolPrefix) {
  struct Case {
    const char* arg;
    BookFeedChoice choice;
  };
  const Case kCases[] = {
      {"binance:BTCUSDT", {"binance_usdm", "BTCUSDT"}},
      {"binance:", {"binance_usdm", ""}},
      {"binance", {"borvex", "binance"}},
      {"bybit:ETHUSDT", {"bybit_linear", "ETHUSDT"}},
      {"bybit:", {"bybit_linear", ""}},
      {"okx_swap:BTC-USDT-SWAP", {"okx_swap", "BTC-USDT-SWAP"}},
      {"okx_swap:a:b", {"okx_swap", "a:b"}},
      // Binance spot has a stream of its own, not the generic one: the whole
      // text goes to Borvex.
      {"binance_spot:BTCUSDT", {"borvex", "binance_spot:BTCUSDT"}},
      {"Binance:BTCUSDT", {"borvex", "Binance:BTCUSDT"}},
      {"nope:x", {"borvex", "nope:x"}},
      {"BTC-SWAP-USDT", {"borvex", "BTC-SWAP-USDT"}},
      {"", {"borvex", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(choose_book_feed(c.arg), c.choice);
  }
}

TEST(BookConsole, SummaryLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> bids, asks;
    std::vector<std::pair<double, double>> trades;  // price, qty
    std::optional<std::int64_t> lag;
    const char* line;
  };
  const Case kCases[] = {
      {"an empty book", {}, {}, {}, std::nullopt,
       "ask None bid None last None | levels a=0 b=0 | asks at/below best bid: 0 | trades 0 | lag None ms\n"},
      {"whole numbers keep one zero", {{100, 1}, {99, 1}}, {{101, 1}}, {{100.5, 2}, {101, 1}}, 42,
       "ask Some(101.0) bid Some(100.0) last Some(101.0) | levels a=1 b=2 | asks at/below best bid: 0 | trades 2 | "
       "lag Some(42) ms\n"},
      {"a crossed book counts the asks at or below the best bid", {{100, 1}}, {{99, 1}, {100, 1}, {100.01, 1}}, {},
       -5, "ask Some(99.0) bid Some(100.0) last None | levels a=3 b=1 | asks at/below best bid: 2 | trades 0 | lag "
           "Some(-5) ms\n"},
      {"asks without bids", {}, {{0.00001, 1}, {63250.1, 1}}, {}, std::nullopt,
       "ask Some(1e-5) bid None last None | levels a=2 b=0 | asks at/below best bid: 0 | trades 0 | lag None ms\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OrderBook book;
    for (auto [p, q] : c.bids) book.bids[price_key(p)] = q;
    for (auto [p, q] : c.asks) book.asks[price_key(p)] = q;
    for (auto [p, q] : c.trades) push_trade(book, 1'700'000'000'000, p, q, true);
    book.feed_lag_ms = c.lag;
    EXPECT_EQ(book_summary_line(book), c.line);
  }
}

std::vector<std::string> read_lines(std::FILE* f) {
  std::rewind(f);
  std::vector<std::string> lines;
  std::string cur;
  for (int ch; (ch = std::fgetc(f)) != EOF;) {
    if (ch == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(ch);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

TEST(BookConsole, TenLinesOfABinanceBookFromTheMock) {
  mock::MockVenue venue;
  venue.on_ws("/public/stream", {});
  venue.on_ws("/market/stream", {});
  venue.on("GET", "/fapi/v1/depth",
           mock::Reply{.body = R"({"lastUpdateId":100,"bids":[["100.0","1.5"],["99.5","2"]],"asks":[["100.5","3"]]})"});
  Result<Endpoints> e = Endpoints::parse(R"({"wss://fstream.binance.com":")" + venue.ws_base() +
                                         R"(","https://fapi.binance.com":")" + venue.http_base() + R"("})");
  ASSERT_TRUE(e.ok()) << e.error();
  set_endpoints(std::move(e).value());

  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    Runtime runtime(2);
    BookConsoleOptions options;
    options.interval = 100ms;
    options.out = out;
    options.feed.error_line = [](std::string_view) {};
    const std::vector<std::string> args = {"binance:BTCUSDT"};
    run_book_console(runtime, args, options);
  }
  set_endpoints(Endpoints{});
  std::vector<std::string> lines = read_lines(out);
  std::fclose(out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back(),
            "ask Some(100.5) bid Some(100.0) last None | levels a=1 b=2 | asks at/below best bid: 0 | trades 0 | lag "
            "None ms");
  for (const mock::Request& r : venue.requests()) {
    if (r.path == "/public/stream") {
      EXPECT_EQ(r.query, "streams=btcusdt@depth@100ms");
    }
  }
}

}  // namespace
