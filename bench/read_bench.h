// What the benchmarks of the positions and open-orders reads share: the OKX
// session with its contract table, the floor (a bare boost::json::parse of
// the reply's bytes), and the read from those bytes through the reply
// checker and the venue's row walk to the records, each counting its
// allocations per record. Uses the counters of alloc_count.h, which belongs
// to exactly one source of a benchmark program.
#pragma once

#include "alloc_count.h"
#include "shell/result.h"
#include "trade/session/reply.h"
#include "trade/session/session.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace read_bench {

// The OKX contract table: 300 symbols, each row's look-up lands in it.
constexpr int kOkxSymbols = 300;

inline std::string okx_symbol(int i) { return fmt::format("C{:03}-USDT-SWAP", i); }

inline SessionPtr okx_session() {
  SessionPtr s = new_futures_session("okx_swap", "k", "s", "p");
  s->contract_specs.edit([](TextMap<ContractSpec>& m) {
    for (int i = 0; i < kOkxSymbols; ++i) m[okx_symbol(i)] = ContractSpec{2, 0.01};
  });
  return s;
}

// The parse alone of a reply of `rows` rows.
inline void bare_parse(benchmark::State& state, const std::string& body, int rows) {
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocs.load(std::memory_order_relaxed);
    boost::json::value v = boost::json::parse(body);
    benchmark::DoNotOptimize(v);
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
  }
  // The parse's own share of the read's allocations, per row.
  state.counters["allocs_per_record"] =
      static_cast<double>(allocs) / static_cast<double>(rows * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

// The whole read of a reply whose `rows` rows all become records:
// `read(session, payload, out)` appends them and gives a Result<>.
template <class Record, class Read>
void read_records(benchmark::State& state, FuturesSession& session, const std::string& body, int rows, Read read) {
  std::vector<Record> out;
  std::uint64_t allocs = 0;
  std::size_t records = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocs.load(std::memory_order_relaxed);
    out.clear();
    Result<boost::json::value> payload = check_venue_reply(session.venue_id, session.family, 200, body);
    if (!payload) state.SkipWithError(payload.error().c_str());
    Result<> done = read(session, *payload, out);
    if (!done) state.SkipWithError(done.error().c_str());
    benchmark::DoNotOptimize(out.data());
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
    records += out.size();
  }
  if (records != static_cast<std::size_t>(rows) * state.iterations()) state.SkipWithError("not every row read");
  state.counters["records"] = static_cast<double>(out.size());
  // Everything the read allocates, the parse's nodes included, per record.
  state.counters["allocs_per_record"] = records ? static_cast<double>(allocs) / static_cast<double>(records) : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

}  // namespace read_bench
