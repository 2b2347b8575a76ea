#include "cli/book_console.h"

#include "feed/feed.h"
#include "book/order_book.h"
#include "net/runtime.h"
#include "shell/json.h"

#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr std::string_view kDefaultSymbol = "BTC-SWAP-USDT";
constexpr std::string_view kDefaultStep = "0.1";

std::string optional_number(std::optional<double> v) {
  return v ? "Some(" + format_double_debug(*v) + ")" : std::string("None");
}

}  // namespace

BookFeedChoice choose_book_feed(std::string_view symbol_arg) {
  if (symbol_arg.size() > 7 && symbol_arg.starts_with("binance:")) {
    return {"binance_usdm", std::string(symbol_arg.substr(8))};
  }
  if (symbol_arg.size() >= 6 && symbol_arg.starts_with("bybit:")) {
    return {"bybit_linear", std::string(symbol_arg.substr(6))};
  }
  if (std::size_t colon = symbol_arg.find(':'); colon != std::string_view::npos) {
    std::string_view venue = symbol_arg.substr(0, colon);
    if (is_generic_feed_venue(venue)) return {std::string(venue), std::string(symbol_arg.substr(colon + 1))};
  }
  return {"borvex", std::string(symbol_arg)};
}

std::string book_summary_line(const OrderBook& book) {
  std::optional<double> ask, bid, last;
  std::optional<std::int64_t> best_bid;
  if (!book.asks.empty()) ask = key_price(book.asks.best().first);
  if (!book.bids.empty()) {
    best_bid = book.bids.best().first;
    bid = key_price(*best_bid);
  }
  if (book.last_trade) last = book.last_trade->first;
  // A non-zero count means a crossed book.
  std::size_t crossed = 0;
  if (best_bid) {
    for (const auto& [key, qty] : book.asks.from_best()) {
      if (key > *best_bid) break;
      ++crossed;
    }
  }
  std::string lag = book.feed_lag_ms ? "Some(" + std::to_string(*book.feed_lag_ms) + ")" : std::string("None");
  return "ask " + optional_number(ask) + " bid " + optional_number(bid) + " last " + optional_number(last) +
         " | levels a=" + std::to_string(book.asks.size()) + " b=" + std::to_string(book.bids.size()) +
         " | asks at/below best bid: " + std::to_string(crossed) + " | trades " + std::to_string(book.trades.size()) +
         " | lag " + lag + " ms\n";
}

void run_book_console(Runtime& runtime, std::span<const std::string> args) {
  run_book_console(runtime, args, BookConsoleOptions{});
}

void run_book_console(Runtime& runtime, std::span<const std::string> args, const BookConsoleOptions& options) {
  const std::string symbol_arg = args.size() > 0 ? args[0] : std::string(kDefaultSymbol);
  const std::string step = args.size() > 1 ? args[1] : std::string(kDefaultStep);
  BookHandle book = new_book();
  BookFeedChoice choice = choose_book_feed(symbol_arg);
  // The feed is never stopped here: it ends with the runtime.
  start_feed(runtime.executor(), choice.venue_id, choice.symbol, step, book, options.feed);
  for (int i = 0; i < options.lines; ++i) {
    std::this_thread::sleep_for(options.interval);
    std::string line;
    {
      std::lock_guard lock(book->mutex);
      line = book_summary_line(book->book);
    }
    std::fwrite(line.data(), 1, line.size(), options.out);
    std::fflush(options.out);
  }
}
