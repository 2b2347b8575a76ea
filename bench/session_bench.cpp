// Request stamps of a futures session: Kraken, Bitfinex and the Hyperliquid
// actions take one per request from any task, so eight threads stamping one
// session at once is the contended case. The floor is what the stamp cannot
// avoid: a clock read and one read-modify-write of one shared atomic. The
// stamp may retry its compare-and-swap; it should stay within 2x the floor.
#include "shell/time.h"
#include "trade/session/session.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace {

FuturesSession& shared_session() {
  static SessionPtr session = new_futures_session("kraken_spot", "k", "s", "");
  return *session;
}

std::atomic<std::int64_t> g_floor_counter{0};

void BM_NextRequestMs(benchmark::State& state) {
  FuturesSession& session = shared_session();
  for (auto _ : state) benchmark::DoNotOptimize(next_request_ms(session));
}
BENCHMARK(BM_NextRequestMs)->Threads(1)->Threads(8)->UseRealTime();

void BM_ClockAndFetchAddFloor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(now_ms());
    benchmark::DoNotOptimize(g_floor_counter.fetch_add(1, std::memory_order_relaxed));
  }
}
BENCHMARK(BM_ClockAndFetchAddFloor)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
