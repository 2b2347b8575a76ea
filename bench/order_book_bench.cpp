// The feed's road from a parsed frame into the book: one lock, 20 bid and 20
// ask changes, the lag. The "allocs" counter is heap allocations per message;
// a warm book must stay at 0.
#include "alloc_count.h"
#include "book/order_book.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory_resource>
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

// ------------------------------------------------------------ side layouts
// The same depth events applied to the layouts a side could take, for the
// choice PriceLevels made: a std::map on a pool (the old side), a sorted
// vector by ascending key for both sides (the best ask at the front, so an
// ask change moves every level behind it), and PriceLevels (the best of
// either side at the back, room on both ends, a branch-free search).

struct MapSide {
  explicit MapSide(bool) {}
  std::pmr::unsynchronized_pool_resource pool;
  std::pmr::map<std::int64_t, double> levels{&pool};
  void apply(const std::vector<BookLevel>& delta) {
    for (const BookLevel& l : delta) {
      if (l.qty == 0) {
        levels.erase(l.price_e8);
      } else {
        levels.insert_or_assign(l.price_e8, l.qty);
      }
    }
  }
  std::size_t size() const { return levels.size(); }
};

struct AscendingVectorSide {
  explicit AscendingVectorSide(bool) {}
  std::vector<PriceLevel> levels;
  void apply(const std::vector<BookLevel>& delta) {
    for (const BookLevel& l : delta) {
      auto it = std::lower_bound(levels.begin(), levels.end(), l.price_e8,
                                 [](const PriceLevel& a, std::int64_t k) { return a.first < k; });
      const bool held = it != levels.end() && it->first == l.price_e8;
      if (l.qty == 0) {
        if (held) levels.erase(it);
      } else if (held) {
        it->second = l.qty;
      } else {
        levels.insert(it, PriceLevel{l.price_e8, l.qty});
      }
    }
  }
  std::size_t size() const { return levels.size(); }
};

struct OurSide {
  explicit OurSide(bool bid) : levels(bid ? PriceLevels::Side::bid : PriceLevels::Side::ask) {}
  PriceLevels levels;
  void apply(const std::vector<BookLevel>& delta) { levels.apply_delta(delta); }
  std::size_t size() const { return levels.size(); }
};

template <class Side>
void BM_SideLayout(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Side bids(true), asks(false);
  std::vector<BookLevel> snap_b, snap_a;
  for (int i = 0; i < depth; ++i) {
    // Ascending keys: each layout builds this without moving its levels.
    snap_b.push_back({kMid - (depth - i) * kTick, 1.0});
    snap_a.push_back({kMid + i * kTick, 1.0});
  }
  bids.apply(snap_b);
  asks.apply(snap_a);
  const std::vector<Message> messages = make_messages(4096);
  for (const Message& m : messages) {
    bids.apply(m.bids);
    asks.apply(m.asks);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const Message& m = messages[i++ & 4095];
    bids.apply(m.bids);
    asks.apply(m.asks);
  }
  state.counters["levels"] = static_cast<double>(bids.size() + asks.size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_SideLayout, MapSide)->Arg(1000)->Arg(20000);
BENCHMARK_TEMPLATE(BM_SideLayout, AscendingVectorSide)->Arg(1000)->Arg(20000);
BENCHMARK_TEMPLATE(BM_SideLayout, OurSide)->Arg(1000)->Arg(20000);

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
