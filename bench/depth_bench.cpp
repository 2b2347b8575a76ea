// The feed's hot road: a venue frame in, the book updated under its lock.
// Each figure stands next to a bare Boost.JSON parse of the same bytes into a
// monotonic buffer, and "allocs/msg" counts heap allocations per message (0
// for a warm book whose levels already exist).
//
// With VT_BENCH_DEPTH_DIR naming a folder that make_depth_frames wrote (or
// any folder holding snapshot.json, a Binance depth snapshot, and depth.jsonl,
// one combined-stream depthUpdate frame a line; bybit.jsonl and okx.jsonl
// when present), BM_Dir* run those frames three ways in each iteration: our
// parse and apply into a book built from the snapshot, a bare Boost.JSON
// parse, and a simdjson on-demand walk of every level (when the build found
// simdjson). The counters give each per frame in ns and our ratio to the two
// others; "allocs/frame" is ours once warm.
#include "alloc_count.h"
#include "book/frame_parser.h"
#include "book/order_book.h"
#include "venues/streams/binance.h"
#include "venues/streams/bybit.h"
#include "shell/json.h"
#include "venues/binance_family.h"
#include "venues/streams/okx_books.h"
#include "venues/streams/stream_apply.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
// Boost.JSON compiled into this program, as a project that builds it header
// only would: the bare parse then runs the parser inlined at this build's
// optimisation, not through the shared library's calls. The program's own
// definitions take the place of the library's, so the readers parse with
// the same code.
#include <boost/json/src.hpp>
#if VT_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const BinanceFamilyVenue& usdm() { return *binance_family_venue("binance_usdm"); }

// The DOM of one frame with every allocation in a buffer that is reused:
// what a parse costs when nothing goes to the heap.
struct BareParse {
  alignas(16) unsigned char buf[512 * 1024];
  bool parse(const std::string& text) {
    json::monotonic_resource mr(buf, sizeof buf);
    json::error_code ec;
    json::value v = json::parse(text, ec, &mr);
    benchmark::DoNotOptimize(v);
    return !ec;
  }
};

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
  // One lap to warm the reader and the book.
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
    Result<> read = reader->read(events[i++]);
    std::lock_guard lock(shared.mutex);
    failures += !read || !reader->apply(shared.book);
  }
  state.counters["allocs/msg"] = benchmark::Counter(
      static_cast<double>(g_allocs.load() - allocs_before - reseed_allocs) / static_cast<double>(state.iterations()));
  state.counters["failures"] = static_cast<double>(failures);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * events[0].size()));
}
BENCHMARK(BM_BinanceDepthEvent);

void BM_BareParseBinanceDepthEvent(benchmark::State& state) {
  const std::vector<std::string>& events = binance_events();
  auto bare = std::make_unique<BareParse>();
  std::size_t i = 0;
  for (auto _ : state) {
    bare->parse(events[i]);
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
    Result<> read = reader.read(frames[i]);
    std::lock_guard lock(shared.mutex);
    failures += !read || !reader.apply(shared.book, 0);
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
  auto bare = std::make_unique<BareParse>();
  std::size_t i = 0;
  for (auto _ : state) {
    bare->parse(frames[i]);
    if (++i == frames.size()) i = 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames[0].size()));
}
BENCHMARK(BM_BareParseBybitSnapshot200);

// ------------------------------------------------------------ frames from outside

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

enum class Stream { binance, bybit, okx };

struct DirFrames {
  Stream stream = Stream::binance;
  boost::json::value snapshot;  // Binance only; the others start with one
  std::vector<std::string> frames;
  bool chained_by_pu = false;
#if VT_HAVE_SIMDJSON
  std::vector<simdjson::padded_string> padded;
#endif
};

#if VT_HAVE_SIMDJSON
namespace sj = simdjson::ondemand;

// Both texts of every row of a side; counts the characters so that nothing
// is skipped unread.
bool walk_rows(sj::value side, std::size_t& chars) {
  sj::array rows;
  if (side.get_array().get(rows)) return false;
  for (auto row_result : rows) {
    sj::array row;
    if (row_result.get_array().get(row)) return false;
    int k = 0;
    for (auto element : row) {
      if (k++ >= 2) break;
      std::string_view text;
      if (element.get_string().get(text)) return false;
      chars += text.size();
    }
  }
  return true;
}

// Every member the readers use, every level.
bool walk_frame(sj::parser& parser, const simdjson::padded_string& frame, Stream stream, std::size_t& chars) {
  sj::document doc;
  if (parser.iterate(frame).get(doc)) return false;
  sj::object levels;
  if (stream == Stream::okx) {
    sj::array data;
    if (doc["data"].get_array().get(data)) return false;
    for (auto first : data) {
      if (first.get_object().get(levels)) return false;
      break;
    }
  } else if (doc["data"].get_object().get(levels)) {
    return false;
  }
  for (auto field : levels) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "b" || key == "a" || key == "bids" || key == "asks") {
      if (!walk_rows(field.value(), chars)) return false;
    } else if (key == "U" || key == "u" || key == "pu") {
      std::uint64_t id = 0;
      if (field.value().get_uint64().get(id)) return false;
      chars += id & 1;
    }
  }
  return true;
}
#endif

// The road of one stream: reader and book kept, the book seeded afresh.
struct Road {
  explicit Road(const DirFrames& d)
      : d(d), binance(*binance_family_venue(d.chained_by_pu ? "binance_usdm" : "binance_spot"), "BTCUSDT") {}
  const DirFrames& d;
  SharedBook shared;
  BinanceDepthReader binance;
  BybitReader bybit;
  OkxBooksReader okx_books;  // the generic runner's, for OKX
  FrameParser parser;

  void seed() {
    std::lock_guard lock(shared.mutex);
    if (d.stream == Stream::binance) (void)binance.apply_snapshot(d.snapshot, shared.book);
  }
  // One frame as its stream task takes it: read, lock, apply, guard.
  bool take(const std::string& frame) {
    switch (d.stream) {
      case Stream::binance: {
        if (!binance.read(frame)) return false;
        std::lock_guard lock(shared.mutex);
        return binance.apply(shared.book).ok();
      }
      case Stream::bybit: {
        if (!bybit.read(frame)) return false;
        std::lock_guard lock(shared.mutex);
        return bybit.apply(shared.book, 0).ok();
      }
      case Stream::okx: {
        if (okx_books.read(frame)) {
          std::lock_guard lock(shared.mutex);
          okx_books.apply(shared.book);
          return !guard_book(shared.book);
        }
        Result<const json::value*> parsed = parser.parse(frame);
        if (!parsed) return false;
        const json::value& message = **parsed;
        if (json_text_at(message, "event") == "error") return false;
        std::lock_guard lock(shared.mutex);
        (void)apply_stream_message("okx_swap", message, shared.book, 0);
        return !guard_book(shared.book);
      }
    }
    return false;
  }
};

void BM_Dir(benchmark::State& state, const DirFrames* d) {
  using Clock = std::chrono::steady_clock;
  Road road(*d);
  auto bare = std::make_unique<BareParse>();
#if VT_HAVE_SIMDJSON
  sj::parser simd;
  std::size_t chars = 0;
#endif
  // One untimed lap warms the reader, the parser and the book.
  road.seed();
  for (const std::string& f : d->frames) (void)road.take(f);
  double ours_ns = 0, bare_ns = 0, simd_ns = 0;
  std::uint64_t allocs = 0;
  std::size_t refused = 0, bad = 0;
  for (auto _ : state) {
    road.seed();
    const std::uint64_t allocs_at = g_allocs.load();
    Clock::time_point t0 = Clock::now();
    for (const std::string& f : d->frames) refused += !road.take(f);
    Clock::time_point t1 = Clock::now();
    allocs += g_allocs.load() - allocs_at;
    for (const std::string& f : d->frames) bad += !bare->parse(f);
    Clock::time_point t2 = Clock::now();
#if VT_HAVE_SIMDJSON
    for (const simdjson::padded_string& f : d->padded) bad += !walk_frame(simd, f, d->stream, chars);
#endif
    Clock::time_point t3 = Clock::now();
    ours_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    bare_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    simd_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double frames = static_cast<double>(d->frames.size()) * static_cast<double>(state.iterations());
  double bytes = 0;
  for (const std::string& f : d->frames) bytes += static_cast<double>(f.size());
  state.counters["frames"] = static_cast<double>(d->frames.size());
  state.counters["bytes/frame"] = bytes / static_cast<double>(d->frames.size());
  state.counters["ours_ns"] = ours_ns / frames;
  state.counters["bare_ns"] = bare_ns / frames;
  state.counters["x_bare"] = ours_ns / bare_ns;
#if VT_HAVE_SIMDJSON
  state.counters["simd_ns"] = simd_ns / frames;
  state.counters["x_simd"] = ours_ns / simd_ns;
  benchmark::DoNotOptimize(chars);
#endif
  state.counters["allocs/frame"] = static_cast<double>(allocs) / frames;
  state.counters["refused"] = static_cast<double>(refused);
  state.counters["unreadable"] = static_cast<double>(bad);
}

std::optional<DirFrames> load(const std::string& dir, Stream stream) {
  DirFrames d;
  d.stream = stream;
  if (stream == Stream::binance) {
    std::ifstream snap(dir + "/snapshot.json", std::ios::binary);
    if (!snap) return std::nullopt;
    std::stringstream text;
    text << snap.rdbuf();
    boost::json::error_code ec;
    d.snapshot = boost::json::parse(text.str(), ec);
    if (ec) return std::nullopt;
    d.frames = read_lines(dir + "/depth.jsonl");
    // Futures events carry "pu"; spot ones do not.
    if (!d.frames.empty()) d.chained_by_pu = d.frames[0].find("\"pu\":") != std::string::npos;
  } else {
    d.frames = read_lines(dir + (stream == Stream::bybit ? "/bybit.jsonl" : "/okx.jsonl"));
  }
  if (d.frames.empty()) return std::nullopt;
#if VT_HAVE_SIMDJSON
  for (const std::string& f : d.frames) d.padded.emplace_back(f);
#endif
  return d;
}

// Registered at start-up for each stream the folder holds.
const bool kDirRegistered = [] {
  const char* dir = std::getenv("VT_BENCH_DEPTH_DIR");
  if (!dir || !*dir) return false;
  static std::optional<DirFrames> binance = load(dir, Stream::binance);
  static std::optional<DirFrames> bybit = load(dir, Stream::bybit);
  static std::optional<DirFrames> okx = load(dir, Stream::okx);
  if (!binance) {
    std::fprintf(stderr, "VT_BENCH_DEPTH_DIR=%s: no snapshot.json and depth.jsonl to read\n", dir);
    return false;
  }
  // With --benchmark_repetitions=5 the rows end in the median and the
  // least of each counter, the ratios x_bare and x_simd among them: each
  // repetition's ratio is to the floors timed in that same repetition.
  auto add = [](const char* name, const DirFrames* d) {
    benchmark::RegisterBenchmark(name, BM_Dir, d)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  };
  add("BM_DirBinanceUsdmDepth", &*binance);
  if (bybit) add("BM_DirBybit50", &*bybit);
  if (okx) add("BM_DirOkxBooks", &*okx);
  return true;
}();

}  // namespace
