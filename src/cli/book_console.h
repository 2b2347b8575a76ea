// --book: one fresh order book fed by the feed its symbol argument selects,
// summed up in one line a second, ten times.
#pragma once

#include "book/feed_control.h"

#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

class Runtime;
struct OrderBook;

// Which feed a --book SYMBOL selects, first match wins: "binance:" and a
// symbol (the prefix alone too) the Binance USD-M stream, "bybit:" and a
// symbol Bybit linear, "VENUE:" and a symbol where VENUE is a generic stream
// venue that venue, anything else the Borvex quote feed with the whole text.
struct BookFeedChoice {
  std::string venue_id;
  std::string symbol;
  bool operator==(const BookFeedChoice&) const = default;
};
BookFeedChoice choose_book_feed(std::string_view symbol_arg);

// "ask {} bid {} last {} | levels a={} b={} | asks at/below best bid: {} |
// trades {} | lag {} ms" and a line feed; optional values as "Some(x)" or
// "None". The caller holds the book's lock.
std::string book_summary_line(const OrderBook& book);

struct BookConsoleOptions {
  std::chrono::milliseconds interval{1000};
  int lines = 10;
  std::FILE* out = stdout;
  FeedOptions feed{};
};

// args: SYMBOL (default "BTC-SWAP-USDT"), STEP (default "0.1"). The feed runs
// on the runtime and is left running when the mode returns.
void run_book_console(Runtime& runtime, std::span<const std::string> args);
void run_book_console(Runtime& runtime, std::span<const std::string> args, const BookConsoleOptions& options);
