// The trading scripts' two roads, each beside its floor timed in the same
// benchmark:
// - one run of each built-in example on a full book (1000 levels a side,
//   trades, a long position), beside one run of an empty chunk: what the
//   example's own work costs over the engine's fixed cost of a run (fresh
//   environment, pcall, hook);
// - a Binance bookTicker frame arriving to the command in the script's
//   queue (the reference's read, the wake-up, the runner's thread, the run,
//   the push), beside the feed's road for the same frame (parse, both best
//   levels into a book under its lock).
// Counters: floor_ns (the floor's time per iteration, timed right before
// the subject) and x_floor (the subject's time over the floor's).
#include "book/frame_parser.h"
#include "book/order_book.h"
#include "book/stream_fields.h"
#include "scripts/engine.h"
#include "scripts/examples.h"
#include "scripts/lua_engine.h"
#include "scripts/reference_feed.h"
#include "shell/json.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::int64_t kMid = 6'325'000'000'000;  // 63250.0
constexpr std::int64_t kTick = 10'000'000;        // 0.1
constexpr int kFloorIterations = 20'000;
constexpr int kReactionFloorIterations = 200'000;

void fill_book(OrderBook& book) {
  std::vector<BookLevel> bids, asks;
  for (int i = 0; i < 1000; ++i) {
    bids.push_back({kMid - (1 + i) * kTick, 1.0 + i % 7});
    asks.push_back({kMid + i * kTick, 1.0 + i % 5});
  }
  apply_snapshot(book.bids, bids);
  apply_snapshot(book.asks, asks);
  const std::int64_t t0 = 1'767'000'000'000;
  for (int i = 0; i < 500; ++i) push_trade(book, t0 + i * 100, key_price(kMid + (i % 11) * kTick), 0.01, i % 2 == 0);
  book.mark_price = key_price(kMid);
  book.connected = true;
}

// The market, book and lists a script on the screen would see.
struct ScriptWorld {
  ScriptWorld() {
    runtime.id = 1;
    runtime.connection = 1;
    runtime.symbol = "BTCUSDT";
    run.record.name = "bench";
    run.record.sym = "BTCUSDT";
    run.market.venue_id = "binance_usdm";
    run.market.price_step = "0.1";
    run.market.tick = 0.1;
    run.market.lot = 0.001;
    run.market.tick_decimals = 1;
    run.market.lot_decimals = 3;
    run.market.min_qty = 0.001;
    run.market.max_leverage = 125;
    run.book = new_book();
    fill_book(run.book->book);
    run.open_orders = make_shared_slot<std::vector<OpenOrder>>();
    run.positions = make_shared_slot<std::vector<Position>>();
    // The trailing stop follows a long; the price stays above its pull-back.
    run.positions->set({Position{.symbol = "BTCUSDT", .leverage = "10", .quantity_coins = 0.01,
                                 .available_coins = 0.01, .entry_price = 63000, .connection = 1, .is_long = true}});
    run.reference = make_shared_slot<ScriptReference>();
  }
  ScriptRuntime runtime;
  ScriptRun run;
};

std::unique_ptr<LuaScriptSteps> open_steps(benchmark::State& state, std::string_view code, ScriptWorld& w) {
  Result<std::unique_ptr<LuaScriptSteps>> opened = LuaScriptSteps::open(code, w.runtime, w.run);
  if (!opened.ok()) {
    state.SkipWithError(opened.error().c_str());
    return nullptr;
  }
  return std::move(opened).value();
}

// Seconds per run of `steps`, `n` runs.
double time_runs(LuaScriptSteps& steps, int n) {
  const clock_type::time_point start = clock_type::now();
  for (int i = 0; i < n; ++i) {
    Result<> r = steps.step();
    benchmark::DoNotOptimize(r);
  }
  return std::chrono::duration<double>(clock_type::now() - start).count() / n;
}

void BM_ExampleRun(benchmark::State& state) {
  const ScriptExample& example = script_examples()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(example.name));
  ScriptWorld w;
  std::unique_ptr<LuaScriptSteps> empty = open_steps(state, "", w);
  std::unique_ptr<LuaScriptSteps> steps = open_steps(state, example.code, w);
  if (!empty || !steps) return;
  // Warm: the first run sets `state` up, the allocator reaches its size.
  for (int i = 0; i < 100; ++i) {
    if (Result<> r = steps->step(); !r.ok()) {
      state.SkipWithError(r.error().c_str());
      return;
    }
  }
  time_runs(*empty, 1000);
  const double floor_s = time_runs(*empty, kFloorIterations);

  const clock_type::time_point start = clock_type::now();
  std::int64_t runs = 0;
  for (auto _ : state) {
    Result<> r = steps->step();
    benchmark::DoNotOptimize(r);
    ++runs;
  }
  const double run_s = std::chrono::duration<double>(clock_type::now() - start).count() / static_cast<double>(runs);
  if (!w.runtime.take_queue().empty()) state.SkipWithError("the example sent a command on a quiet book");
  state.counters["floor_ns"] = floor_s * 1e9;
  state.counters["x_floor"] = run_s / floor_s;
}
BENCHMARK(BM_ExampleRun)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Two bookTicker frames whose best prices differ, so every frame is a change;
// both sit on levels the full book holds.
std::array<std::string, 2> ticker_frames() {
  std::array<std::string, 2> out;
  for (int i = 0; i < 2; ++i) {
    out[static_cast<std::size_t>(i)] = fmt::format(
        R"({{"stream":"btcusdt@bookTicker","data":{{"e":"bookTicker","u":40000000{},"s":"BTCUSDT",)"
        R"("b":"{}","B":"3.125","a":"{}","A":"0.842","T":1767000000000,"E":1767000000001}}}})",
        i, i == 0 ? "63249.9" : "63249.8", i == 0 ? "63250.0" : "63250.1");
  }
  return out;
}

// The feed's road for one frame: parse, read the best levels, write them
// into the book under its lock.
void frame_to_book(FrameParser& parser, std::string_view frame, SharedBook& book) {
  Result<const json::value*> parsed = parser.parse(frame);
  if (!parsed) return;
  const json::value* data = json_member(**parsed, "data");
  if (!data) return;
  const std::optional<double> b = json_decimal_text(json_member(*data, "b"));
  const std::optional<double> bq = json_decimal_text(json_member(*data, "B"));
  const std::optional<double> a = json_decimal_text(json_member(*data, "a"));
  const std::optional<double> aq = json_decimal_text(json_member(*data, "A"));
  if (!b || !bq || !a || !aq) return;
  const BookLevel bid{price_key(*b), *bq}, ask{price_key(*a), *aq};
  std::lock_guard lock(book.mutex);
  apply_delta(book.book.bids, std::span<const BookLevel>(&bid, 1));
  apply_delta(book.book.asks, std::span<const BookLevel>(&ask, 1));
}

constexpr std::string_view kFollower = "if binance_changed() then buy_ioc(binance_ask(), 0.001) end";

void BM_ReferenceFrameToQueue(benchmark::State& state) {
  const std::array<std::string, 2> frames = ticker_frames();
  {
    // The floor, the same frames.
    FrameParser parser;
    BookHandle book = new_book();
    fill_book(book->book);
    for (int i = 0; i < 1000; ++i) frame_to_book(parser, frames[static_cast<std::size_t>(i & 1)], *book);
    const clock_type::time_point start = clock_type::now();
    for (int i = 0; i < kReactionFloorIterations; ++i)
      frame_to_book(parser, frames[static_cast<std::size_t>(i & 1)], *book);
    state.counters["floor_ns"] =
        std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / kReactionFloorIterations;
  }

  ScriptWorld w;
  w.run.reference_symbol = "BTCUSDT";
  w.run.interval_ms = 60'000;  // only the frames wake it
  Result<std::shared_ptr<CompiledScript>> compiled =
      LuaScriptEngine().compile(ScriptRecord{.name = "bench", .code = std::string(kFollower)});
  if (!compiled.ok()) {
    state.SkipWithError(compiled.error().c_str());
    return;
  }
  std::shared_ptr<CompiledScript> script = compiled.value();
  std::thread runner([&] { script->run(w.runtime, w.run); });
  FrameParser parser;  // the reference task's own
  const std::shared_ptr<ScriptWake> wake = w.runtime.wake;

  // What the reference task does with one frame, then the wait for its
  // command; the first run (at the start) sends nothing.
  std::size_t k = 0;
  auto react = [&] {
    const std::string& frame = frames[k++ & 1];
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now().time_since_epoch()).count();
    Result<bool> changed =
        w.run.reference->edit([&](ScriptReference& ref) { return apply_book_ticker(parser, frame, ref, now); });
    if (changed.ok() && changed.value()) wake->notify();
    for (;;) {
      std::vector<ScriptCommand> got = w.runtime.take_queue();
      if (!got.empty()) return got.size();
      if (w.runtime.stop->load()) return std::size_t{0};
    }
  };
  while (w.runtime.runs.load() == 0) std::this_thread::yield();
  for (int i = 0; i < 200; ++i) react();

  const clock_type::time_point start = clock_type::now();
  std::int64_t n = 0;
  std::size_t commands = 0;
  for (auto _ : state) {
    commands += react();
    ++n;
  }
  const double ns = std::chrono::duration<double, std::nano>(clock_type::now() - start).count() / static_cast<double>(n);
  w.runtime.request_stop();
  runner.join();
  if (commands != static_cast<std::size_t>(n)) state.SkipWithError(w.runtime.end_reason->get().c_str());
  state.counters["x_floor"] = ns / state.counters["floor_ns"];
}
BENCHMARK(BM_ReferenceFrameToQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
