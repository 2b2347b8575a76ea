// The feed's hot road: a venue frame in, the book updated under its lock.
// Each figure stands next to a bare Boost.JSON parse of the same bytes, and
// "allocs/msg" counts heap allocations per message (0 for a warm book whose
// levels already exist).
//
// With VT_BENCH_DEPTH_DIR naming a folder that holds snapshot.json (a Binance
// depth snapshot) and depth.jsonl (one combined-stream depthUpdate frame a
// line), BM_DepthDir applies those frames to a book built from that snapshot
// and reports the time per frame, so other programs can be measured on the
// same bytes.
#include "alloc_count.h"
#include "feed/binance_stream.h"
#include "feed/bybit_stream.h"
#include "feed/order_book.h"
#include "venues/binance_family.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>


namespace {

const BinanceFamilyVenue& usdm() { return *binance_family_venue("binance_usdm"); }

std::string price_text(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", p);
  return buf;
}

// A 1000-level snapshot around 63000 with a 0.1 tick; lastUpdateId 1000.
std::string binance_snapshot() {
  std::string s = R"({"lastUpdateId":1000,"E":1700000000000,"T":1700000000000,"bids":[)";
  for (int i = 0; i < 500; ++i) s += (i ? "," : "") + ("[\"" + price_text(62999.9 - i * 0.1) + "\",\"1.250\"]");
  s += R"(],"asks":[)";
  for (int i = 0; i < 500; ++i) s += (i ? "," : "") + ("[\"" + price_text(63000.0 + i * 0.1) + "\",\"1.250\"]");
  return s + "]}";
}

// Event i changes 20 existing bids and 20 existing asks; ids chain from 1001.
std::string binance_event(int i) {
  std::uint64_t first = 1001 + static_cast<std::uint64_t>(i) * 10, last = first + 9, prev = first - 1;
  std::string s = R"({"stream":"btcusdt@depth@100ms","data":{"e":"depthUpdate","E":1700000000123,"T":1700000000120,"s":"BTCUSDT","U":)" +
                  std::to_string(first) + R"(,"u":)" + std::to_string(last) + R"(,"pu":)" + std::to_string(i == 0 ? 999 : prev) +
                  R"(,"b":[)";
  for (int k = 0; k < 20; ++k) {
    s += (k ? "," : "") + ("[\"" + price_text(62999.9 - ((i + k * 7) % 200) * 0.1) + "\",\"" +
                           std::to_string(1 + (i + k) % 9) + ".125\"]");
  }
  s += R"(],"a":[)";
  for (int k = 0; k < 20; ++k) {
    s += (k ? "," : "") + ("[\"" + price_text(63000.0 + ((i + k * 7) % 200) * 0.1) + "\",\"" +
                           std::to_string(1 + (i + k) % 9) + ".5\"]");
  }
  return s + "]}}";
}

constexpr int kEvents = 4096;

const std::vector<std::string>& binance_events() {
  static const std::vector<std::string> events = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kEvents; ++i) v.push_back(binance_event(i));
    return v;
  }();
  return events;
}

void BM_BinanceDepthEvent(benchmark::State& state) {
  const std::vector<std::string>& events = binance_events();
  const boost::json::value snapshot = boost::json::parse(binance_snapshot());
  SharedBook shared;
  auto reader = std::make_unique<BinanceDepthReader>(usdm(), "BTCUSDT");
  // A snapshot restarts the reader's chain; the reader and its parser stay.
  auto reseed = [&] {
    std::lock_guard lock(shared.mutex);
    (void)reader->apply_snapshot(snapshot, shared.book);
  };
  reseed();
  // One lap to warm the parser's arena and the book's pool.
  for (const std::string& e : events) {
    std::lock_guard lock(shared.mutex);
    (void)reader->apply_frame(e, shared.book);
  }
  reseed();
  std::size_t i = 0, failures = 0;
  std::uint64_t reseed_allocs = 0;
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    if (i == events.size()) {
      // The chain ends with the prepared events: a fresh snapshot, untimed
      // and not counted.
      state.PauseTiming();
      const std::uint64_t at = g_allocs.load();
      reseed();
      reseed_allocs += g_allocs.load() - at;
      i = 0;
      state.ResumeTiming();
    }
    Result<const json::value*> parsed = reader->parse(events[i++]);
    std::lock_guard lock(shared.mutex);
    failures += !parsed || !reader->apply_message(**parsed, shared.book);
  }
  state.counters["allocs/msg"] = benchmark::Counter(
      static_cast<double>(g_allocs.load() - allocs_before - reseed_allocs) / static_cast<double>(state.iterations()));
  state.counters["failures"] = static_cast<double>(failures);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * events[0].size()));
}
BENCHMARK(BM_BinanceDepthEvent);

void BM_BareParseBinanceDepthEvent(benchmark::State& state) {
  const std::vector<std::string>& events = binance_events();
  std::size_t i = 0;
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(events[i]);
    benchmark::DoNotOptimize(v);
    if (++i == events.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * events[0].size()));
}
BENCHMARK(BM_BareParseBinanceDepthEvent);

std::string bybit_snapshot(int shift) {
  std::string s = R"({"topic":"orderbook.200.BTCUSDT","type":"snapshot","ts":1700000000000,"data":{"s":"BTCUSDT","b":[)";
  for (int i = 0; i < 200; ++i) {
    s += (i ? "," : "") + ("[\"" + price_text(62999.9 - i * 0.1) + "\",\"" + std::to_string(1 + (i + shift) % 50) + ".001\"]");
  }
  s += R"(],"a":[)";
  for (int i = 0; i < 200; ++i) {
    s += (i ? "," : "") + ("[\"" + price_text(63000.0 + i * 0.1) + "\",\"" + std::to_string(1 + (i + shift) % 50) + ".002\"]");
  }
  return s + R"(],"u":123456,"seq":7890},"cts":1700000000000})";
}

const std::vector<std::string>& bybit_snapshots() {
  static const std::vector<std::string> v = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i) out.push_back(bybit_snapshot(i));
    return out;
  }();
  return v;
}

void BM_BybitSnapshot200(benchmark::State& state) {
  const std::vector<std::string>& frames = bybit_snapshots();
  SharedBook shared;
  BybitReader reader;
  for (const std::string& f : frames) (void)reader.apply_frame(f, shared.book, 0);
  std::size_t i = 0, failures = 0;
  const std::uint64_t allocs_before = g_allocs.load();
  for (auto _ : state) {
    Result<const json::value*> parsed = reader.parse(frames[i]);
    std::lock_guard lock(shared.mutex);
    failures += !parsed || !reader.apply_message(**parsed, shared.book, 0);
    if (++i == frames.size()) i = 0;
  }
  state.counters["allocs/msg"] = benchmark::Counter(
      static_cast<double>(g_allocs.load() - allocs_before) / static_cast<double>(state.iterations()));
  state.counters["failures"] = static_cast<double>(failures);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames[0].size()));
}
BENCHMARK(BM_BybitSnapshot200);

void BM_BareParseBybitSnapshot200(benchmark::State& state) {
  const std::vector<std::string>& frames = bybit_snapshots();
  std::size_t i = 0;
  for (auto _ : state) {
    boost::json::value v = boost::json::parse(frames[i]);
    benchmark::DoNotOptimize(v);
    if (++i == frames.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames[0].size()));
}
BENCHMARK(BM_BareParseBybitSnapshot200);

// ------------------------------------------------------------ frames from outside

struct DirFrames {
  boost::json::value snapshot;
  std::vector<std::string> frames;
  bool chained_by_pu = false;
};

std::optional<DirFrames> load_dir(const std::string& dir) {
  std::ifstream snap(dir + "/snapshot.json", std::ios::binary);
  std::ifstream lines(dir + "/depth.jsonl", std::ios::binary);
  if (!snap || !lines) return std::nullopt;
  std::stringstream text;
  text << snap.rdbuf();
  boost::json::error_code ec;
  DirFrames d;
  d.snapshot = boost::json::parse(text.str(), ec);
  if (ec) return std::nullopt;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) d.frames.push_back(line);
  }
  // Futures events carry "pu"; spot ones do not.
  if (!d.frames.empty()) d.chained_by_pu = d.frames[0].find("\"pu\":") != std::string::npos;
  return d;
}

void BM_DepthDir(benchmark::State& state, const DirFrames* d) {
  const BinanceFamilyVenue& venue = *binance_family_venue(d->chained_by_pu ? "binance_usdm" : "binance_spot");
  std::size_t failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto shared = std::make_unique<SharedBook>();
    BinanceDepthReader reader(venue, "BTCUSDT");
    (void)reader.apply_snapshot(d->snapshot, shared->book);
    failures = 0;
    state.ResumeTiming();
    for (const std::string& f : d->frames) {
      Result<const json::value*> parsed = reader.parse(f);
      std::lock_guard lock(shared->mutex);
      failures += !parsed || !reader.apply_message(**parsed, shared->book);
    }
    state.PauseTiming();
    shared.reset();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(d->frames.size());
  state.counters["frames"] = n;
  state.counters["per_frame"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["refused"] = static_cast<double>(failures);
}

// Registered at start-up when the folder is given and readable.
const bool kDirRegistered = [] {
  const char* dir = std::getenv("VT_BENCH_DEPTH_DIR");
  if (!dir || !*dir) return false;
  static std::optional<DirFrames> frames = load_dir(dir);
  if (!frames || frames->frames.empty()) {
    std::fprintf(stderr, "VT_BENCH_DEPTH_DIR=%s: no snapshot.json and depth.jsonl to read\n", dir);
    return false;
  }
  benchmark::RegisterBenchmark("BM_DepthDir", BM_DepthDir, &*frames);
  return true;
}();

}  // namespace
