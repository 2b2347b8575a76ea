// The closed-trade rebuild over 1,000, 10,000 and 100,000 fills of 50
// symbols (positions growing, partly closed, reversed, some still held),
// beside a floor measured in the same run: a bare std::stable_sort of the
// same fills by time. Compare ns_per_fill between the two and across sizes.
#include "results/closed_trades.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kSymbols = 50;

struct Workload {
  std::vector<Fill> fills;
  SignedPositions positions;
};

// Each symbol trades a random walk of sizes from a small set, so cycles
// close exactly, grow, shrink and reverse. The list comes newest first, as
// the venues page it, or shuffled (the sort's worst case).
Workload make_workload(std::size_t n, bool shuffled) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int> size_pick(0, 4);
  std::uniform_real_distribution<double> drift(-0.5, 0.5);
  static constexpr double kSizes[] = {0.5, 1, 1, 2, 3};
  Workload w;
  w.fills.reserve(n);
  std::vector<double> price(kSymbols, 100);
  std::vector<double> pos(kSymbols, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int s = static_cast<int>(rng() % kSymbols);
    price[s] = std::max(1.0, price[s] + drift(rng));
    const double q = kSizes[size_pick(rng)];
    // Lean back toward flat so cycles keep closing.
    const bool buy = pos[s] > 2 ? rng() % 4 == 0 : pos[s] < -2 ? rng() % 4 != 0 : rng() % 2 == 0;
    pos[s] += buy ? q : -q;
    w.fills.push_back(Fill{"SYM" + std::to_string(s) + "USDT", 1'700'000'000'000 + static_cast<std::int64_t>(i) * 250,
                           q, price[s], q * price[s] * 0.0004, buy});
  }
  for (int s = 0; s < kSymbols; ++s)
    if (pos[s] != 0) w.positions["SYM" + std::to_string(s) + "USDT"] = pos[s];
  if (shuffled) {
    std::shuffle(w.fills.begin(), w.fills.end(), rng);
  } else {
    std::reverse(w.fills.begin(), w.fills.end());
  }
  return w;
}

void per_fill(benchmark::State& state, std::size_t n) {
  // Inverted rate: seconds of run time per unit; a unit of 1e-9 fill reads
  // as nanoseconds per fill.
  state.counters["ns_per_fill"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(n) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Rebuild(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Workload w = make_workload(n, state.range(1) != 0);
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<ClosedTrade> out = rebuild_closed_trades(1, w.fills, w.positions, false);
    rows = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
  per_fill(state, n);
}

void BM_StableSortFloor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const Workload w = make_workload(n, state.range(1) != 0);
  std::vector<Fill> copy;
  for (auto _ : state) {
    copy = w.fills;
    std::stable_sort(copy.begin(), copy.end(), [](const Fill& a, const Fill& b) { return a.time_ms < b.time_ms; });
    benchmark::DoNotOptimize(copy.data());
  }
  per_fill(state, n);
}

// Second argument: 0 newest first, 1 shuffled.
BENCHMARK(BM_Rebuild)->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StableSortFloor)->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
