// The recorder's two costs: what a producer (the frame update, an order task)
// pays per event, and how many events per second the writer gets to disk.
#include "feed/recorder.h"

#include <boost/json.hpp>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path bench_dir() {
  fs::path dir = fs::temp_directory_path() / "vantrel_recorder_bench";
  fs::create_directories(dir);
  return dir;
}

void fill_book(OrderBook& book) {
  std::vector<BookLevel> bids, asks;
  for (int i = 0; i < 200; ++i) {
    bids.push_back({6'325'000'000'000 - (1 + i) * 10'000'000, 0.5 + i});
    asks.push_back({6'325'000'000'000 + i * 10'000'000, 0.25 + i});
  }
  apply_snapshot(book.bids, bids);
  apply_snapshot(book.asks, asks);
  push_trade(book, 1'700'000'000'000, 63250.0, 0.01, true);
  book.connected = true;
  book.feed_lag_ms = 12;
}

json::value order_request(std::uint64_t request) {
  return json::object{{"connection", 0},   {"price", "63250.1"}, {"quantity", "0.001"}, {"reduce_only", false},
                      {"request", request}, {"side", "BUY"},      {"symbol", "BTCUSDT"}};
}

// A producer's cost per event: envelope, clock reads and the hand-over, the
// data already built. "dropped" shows when the writer fell behind.
void BM_RecordEvent(benchmark::State& state) {
  RecordingState rec_state;
  Result<fs::path> path = start_recording_file(rec_state, bench_dir() / "producer.jsonl");
  if (!path.ok()) {
    state.SkipWithError(path.error().c_str());
    return;
  }
  RecorderHandle rec = current_recorder(*rec_state.current);
  std::vector<json::value> data;
  for (int i = 0; i < 1024; ++i) data.push_back(order_request(static_cast<std::uint64_t>(i)));
  std::size_t i = 0;
  for (auto _ : state) {
    record_event(*rec, "limit_request", data[i++ & 1023]);
  }
  state.counters["dropped"] = static_cast<double>(rec->dropped.load());
  state.SetItemsProcessed(state.iterations());
  (void)stop_recording(rec_state);
}
BENCHMARK(BM_RecordEvent);

// The frame update's copy of one column: 50 levels a side, the last trade.
void BM_BookEventData(benchmark::State& state) {
  BookHandle handle = new_book();
  fill_book(handle->book);
  for (auto _ : state) {
    std::lock_guard lock(handle->mutex);
    benchmark::DoNotOptimize(book_event_data("binance_usdm", 0, "BTCUSDT", handle->book, {}, {}));
  }
}
BENCHMARK(BM_BookEventData);

// Sustained book events per second to disk: a burst the channel holds, then
// the stop, which returns once the writer has written and flushed them all.
void BM_BookEventsToDisk(benchmark::State& state) {
  BookHandle handle = new_book();
  fill_book(handle->book);
  const json::value data = book_event_data("binance_usdm", 0, "BTCUSDT", handle->book, {}, {});
  const fs::path file = bench_dir() / "disk.jsonl";
  std::uint64_t dropped = 0;
  for (auto _ : state) {
    RecordingState rec_state;
    if (Result<fs::path> p = start_recording_file(rec_state, file); !p.ok()) {
      state.SkipWithError(p.error().c_str());
      return;
    }
    RecorderHandle rec = current_recorder(*rec_state.current);
    for (std::size_t i = 0; i < Recorder::kSlots; ++i) record_event(*rec, "book", data);
    dropped += rec->dropped.load();
    (void)stop_recording(rec_state);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Recorder::kSlots));
  state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(file)) * state.iterations());
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_BookEventsToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
