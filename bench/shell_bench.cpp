// The number texts of a ladder frame: every visible row formats a price and a
// quantity each frame, so these must not allocate.
#include "shell/json.h"
#include "shell/text.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FmtNumTo(benchmark::State& state) {
  char buf[64];
  double v = 63250.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fmt_num_to(v, buf, sizeof buf));
    v += 0.5;
  }
}
BENCHMARK(BM_FmtNumTo);

void BM_FormatDouble(benchmark::State& state) {
  char buf[32];
  double v = 63250.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_double(v, buf));
    v += 0.01;
  }
}
BENCHMARK(BM_FormatDouble);

void BM_ParseDecimal(benchmark::State& state) {
  double out = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_decimal("63250.12345678", out));
  }
}
BENCHMARK(BM_ParseDecimal);

}  // namespace
