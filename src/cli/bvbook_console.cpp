#include "cli/bvbook_console.h"

#include "book/order_book.h"
#include "cli/console_args.h"
#include "feed/feed.h"
#include "net/runtime.h"
#include "shell/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

constexpr std::string_view kDefaultSymbol = "BTC-SWAP-USDT";
constexpr std::string_view kDefaultStep = "0.1";
constexpr std::uint64_t kDefaultSeconds = 30;

std::string best_text(const PriceLevels& side) {
  if (side.empty()) return "None";
  return "Some(" + format_double_debug(key_price(side.best().first)) + ")";
}

}  // namespace

std::vector<std::int64_t> collect_time_gaps(const std::vector<std::int64_t>& times) {
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] > times[i - 1]) gaps.push_back(times[i] - times[i - 1]);
  }
  return gaps;
}

std::int64_t median_of(const std::vector<std::int64_t>& times) {
  std::vector<std::int64_t> gaps = collect_time_gaps(times);
  if (gaps.empty()) return 0;
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

void BvbookSampler::sample(const OrderBook& book) {
  const BorvexDepthState& q = book.quote_depth;
  if (q.full_version != last_snapshot) {
    last_snapshot = q.full_version;
    if (q.full_version != 0) snapshots.push_back(q.full_version);
  }
  if (q.merged_version != last_merged) {
    last_merged = q.merged_version;
    if (q.merged_version != 0) merged.push_back(q.merged_version);
  }
  const std::int64_t bid = book.bids.empty() ? 0 : book.bids.best().first;
  const std::int64_t ask = book.asks.empty() ? 0 : book.asks.best().first;
  if (bid != 0 && ask != 0 && bid >= ask) ++crossed;
  if (bid != best_bid || ask != best_ask) ++changes;
  best_bid = bid;
  best_ask = ask;
}

std::string bvbook_report(const BvbookSampler& s, const OrderBook& book, const std::string& symbol,
                          const std::string& step, std::uint64_t seconds) {
  const auto& wins = book.quote_depth.depth_counts;
  std::string text = fmt::format(
      "{} step {}, {} s: near snapshots {} (every {} ms), merged updates {} (every {} ms), best bid/ask changed {} "
      "times, crossed samples {}\n",
      symbol, step, seconds, s.snapshots.size(), median_of(s.snapshots), s.merged.size(), median_of(s.merged),
      s.changes, s.crossed);
  // The feed runs one connection: the racers' places stay 0 until it races.
  text += fmt::format("first to bring a near snapshot: main {}, racers [{}, {}]\n", wins[0], wins[1], wins[2]);
  text += fmt::format("levels now: {} bids / {} asks, best {} / {}\n", book.bids.size(), book.asks.size(),
                      best_text(book.bids), best_text(book.asks));
  return text;
}

void run_bvbook_console(Runtime& runtime, std::span<const std::string> args, const BvbookConsoleOptions& options) {
  const std::string symbol = args.size() > 0 ? args[0] : std::string(kDefaultSymbol);
  const std::string step = args.size() > 1 ? args[1] : std::string(kDefaultStep);
  const std::uint64_t seconds = console_seconds_arg(args, 2, kDefaultSeconds);
  run_bvbook_console(runtime, symbol, step, seconds, saturating_deadline(std::chrono::steady_clock::now(), seconds),
                     options);
}

void run_bvbook_console(Runtime& runtime, const std::string& symbol, const std::string& step, std::uint64_t seconds,
                        std::chrono::steady_clock::time_point deadline, const BvbookConsoleOptions& options) {
  BookHandle book = new_book();
  FeedTask feed = start_feed(runtime.executor(), "borvex", symbol, step, book, options.feed);
  BvbookSampler sampler;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(options.interval);
    std::lock_guard lock(book->mutex);
    sampler.sample(book->book);
  }
  std::string text;
  {
    std::lock_guard lock(book->mutex);
    text = bvbook_report(sampler, book->book, symbol, step, seconds);
  }
  std::fwrite(text.data(), 1, text.size(), options.out);
  std::fflush(options.out);
  feed.abort();
}
