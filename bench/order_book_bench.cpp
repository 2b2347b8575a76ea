// The feed's road from a parsed frame into the book: one lock, 20 bid and 20
// ask changes, the lag. The "allocs" counter is heap allocations per message;
// a warm book must stay at 0.
#include "alloc_count.h"
#include "feed/order_book.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>


namespace {

constexpr std::int64_t kMid = 6'325'000'000'000;  // 63250.0
constexpr std::int64_t kTick = 10'000'000;        // 0.1

struct Message {
  std::vector<BookLevel> bids, asks;
};

// Depth events as a busy perpetual sends them: most changes touch levels near
// the top that exist, about one in eight removes a level and a later event
// brings it back.
std::vector<Message> make_messages(std::size_t count) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> depth(0, 199);
  std::uniform_int_distribution<int> eighth(0, 7);
  std::uniform_real_distribution<double> qty(0.001, 5.0);
  std::vector<Message> out(count);
  for (Message& m : out) {
    for (int i = 0; i < 20; ++i) {
      double q = eighth(rng) == 0 ? 0.0 : qty(rng);
      m.bids.push_back({kMid - (1 + depth(rng)) * kTick, q});
      m.asks.push_back({kMid + depth(rng) * kTick, eighth(rng) == 0 ? 0.0 : qty(rng)});
    }
  }
  return out;
}

void fill_snapshot(OrderBook& book) {
  std::vector<BookLevel> bids, asks;
  for (int i = 0; i < 1000; ++i) {
    bids.push_back({kMid - (1 + i) * kTick, 1.0});
    asks.push_back({kMid + i * kTick, 1.0});
  }
  apply_snapshot(book.bids, bids);
  apply_snapshot(book.asks, asks);
}

void BM_ApplyDepthEvent20x20(benchmark::State& state) {
  BookHandle handle = new_book();
  fill_snapshot(handle->book);
  const std::vector<Message> messages = make_messages(4096);
  // One lap over the messages first, so every removed level has been seen.
  for (const Message& m : messages) {
    apply_delta(handle->book.bids, m.bids);
    apply_delta(handle->book.asks, m.asks);
  }
  std::size_t i = 0;
  std::int64_t venue_ms = 1'700'000'000'000;
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    const Message& m = messages[i++ & 4095];
    std::lock_guard lock(handle->mutex);
    apply_delta(handle->book.bids, m.bids);
    apply_delta(handle->book.asks, m.asks);
    handle->book.feed_lag_ms = now_ms() - ++venue_ms;
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ApplyDepthEvent20x20);

void BM_ApplySnapshot1000x1000(benchmark::State& state) {
  BookHandle handle = new_book();
  std::vector<BookLevel> bids, asks;
  for (int i = 0; i < 1000; ++i) {
    bids.push_back({kMid - (1 + i) * kTick, 1.0});
    asks.push_back({kMid + i * kTick, 1.0});
  }
  apply_snapshot(handle->book.bids, bids);
  apply_snapshot(handle->book.asks, asks);
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    std::lock_guard lock(handle->mutex);
    apply_snapshot(handle->book.bids, bids);
    apply_snapshot(handle->book.asks, asks);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ApplySnapshot1000x1000);

// A trade lands in the ring and in its minute and price cluster.
void BM_PushTrade(benchmark::State& state) {
  OrderBook book;
  std::int64_t ms = 1'700'000'000'000;
  int k = 0;
  for (auto _ : state) {
    ++k;
    push_trade(book, ms += 37, 63250.0 + (k & 15) * 0.1, 0.01, (k & 1) != 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushTrade);

}  // namespace
