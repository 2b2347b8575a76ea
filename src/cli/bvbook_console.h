// --bvbook: the Borvex quote feed of one contract on a fresh order book,
// watched for a while: how often each depth arrives, how often the best
// prices move, and whether the book ever crossed.
#pragma once

#include "book/feed_control.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

class Runtime;
struct OrderBook;

// The positive differences between neighbours, in order.
std::vector<std::int64_t> collect_time_gaps(const std::vector<std::int64_t>& times);
// The gap at index count / 2 of the sorted gaps (the upper middle of an even
// count); 0 without a gap.
std::int64_t median_of(const std::vector<std::int64_t>& times);

// What the sampling saw. The version lists hold each new non-zero version:
// the feed sets both back to 0 on a reconnect, and a 0 counted as a sample
// would make the next gap span the whole history.
struct BvbookSampler {
  std::vector<std::int64_t> snapshots;
  std::vector<std::int64_t> merged;
  std::int64_t last_snapshot = 0;
  std::int64_t last_merged = 0;
  std::int64_t best_bid = 0;  // price keys, 0 for an empty side
  std::int64_t best_ask = 0;
  std::uint64_t changes = 0;
  std::uint64_t crossed = 0;

  // One look at the locked book.
  void sample(const OrderBook& book);
};

// The three report lines, the book locked by the caller.
std::string bvbook_report(const BvbookSampler& sampler, const OrderBook& book, const std::string& symbol,
                          const std::string& step, std::uint64_t seconds);

struct BvbookConsoleOptions {
  std::chrono::milliseconds interval{5};
  std::FILE* out = stdout;
  FeedOptions feed{};
};

// args: SYMBOL (default "BTC-SWAP-USDT"), STEP (default "0.1"), SECONDS
// (default 30, see read_console_seconds).
void run_bvbook_console(Runtime& runtime, std::span<const std::string> args, const BvbookConsoleOptions& options = {});
// The same until `deadline` (tests shorten it), the report naming `seconds`.
void run_bvbook_console(Runtime& runtime, const std::string& symbol, const std::string& step, std::uint64_t seconds,
                        std::chrono::steady_clock::time_point deadline, const BvbookConsoleOptions& options);
