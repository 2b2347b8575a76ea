// The market recorder: market snapshots and the program's own order traffic
// to a JSON-lines file while the user records.
//
// Producers on any thread hand events to a Recorder through a bounded channel
// of 2048 slots and never wait: a full channel drops the event and counts it.
// One writer thread ("vantrel-recording") owns the file, batches lines in an
// 8192-byte buffer and flushes about every 500 ms. Every object in the file
// has its keys in ascending byte order.
//
// File: <settings>/recordings/vantrel-<start ms>.jsonl, mode 0600 (it holds
// the user's orders and positions). The first line is the
// header {"book_levels_per_side":50,"event":"start",...,"schema":
// "vantrel.recording.v1"}; each event is {"data","elapsed_us","event",
// "received_ms"}; an orderly stop ends it with {"dropped_events","event":
// "stop","received_ms"}. A file without that last line was not closed normally.
#pragma once

#include "book/order_book.h"
#include "shell/result.h"

#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace json = boost::json;

inline constexpr std::string_view kRecordingSchema = "vantrel.recording.v1";
inline constexpr std::string_view kRecordingThreadName = "vantrel-recording";

class RecordChannel;  // the bounded queue between producers and the writer

// One running recording. Shared: producers keep clones of the handle; an old
// handle goes quiet once the recording stops.
struct Recorder {
  static constexpr std::size_t kSlots = 2048;

  std::shared_ptr<RecordChannel> channel;
  std::chrono::steady_clock::time_point started;
  std::int64_t started_ms = 0;               // wall clock of the start
  std::atomic<std::uint64_t> next_request{1};  // order tasks take request ids here
  std::atomic<std::uint64_t> dropped{0};     // events lost: channel full or writer gone
  std::atomic<bool> active{true};            // false from the stop on

  // The next request id of this recording: 1, 2, ...
  std::uint64_t take_request_id() { return next_request.fetch_add(1, std::memory_order_relaxed); }
};
using RecorderHandle = std::shared_ptr<Recorder>;

// The slot producers read the running recorder from; the mutex is held only to
// clone or swap the handle.
struct RecorderSlot {
  std::mutex mutex;
  RecorderHandle recorder;
};

class RecordingWriter;  // the writer thread and its result

// Held by the application object.
struct RecordingState {
  std::optional<std::filesystem::path> path;  // the last started file; kept after a stop
  std::shared_ptr<RecorderSlot> current = std::make_shared<RecorderSlot>();
  // Destroying the last reference to a running writer stops it in order, stop
  // line included.
  std::shared_ptr<RecordingWriter> writer;
};

// Creates "recordings" under `settings_dir`, opens a new
// "vantrel-<ms>.jsonl" there (never over an existing file), writes the header
// and starts the writer. Returns the file's path, or the error; on error
// nothing is put into the slot. Refused while a recording runs.
Result<std::filesystem::path> start_recording(RecordingState& state, const std::filesystem::path& settings_dir);

// The same with a file the caller names (an existing file is overwritten).
Result<std::filesystem::path> start_recording_file(RecordingState& state, const std::filesystem::path& file);

// Takes the recorder out of the slot, ends it, waits for the writer (which
// drains the queue and writes the stop line). Success with nothing running.
// A failed writer gives its error with the count of events lost; a writer that
// threw gives "recording writer stopped unexpectedly".
Result<> stop_recording(RecordingState& state);

// A new handle to the running recorder, or none.
RecorderHandle current_recorder(RecorderSlot& slot);

// True when a writer exists and its thread has ended: the recording stopped
// by itself (a write failure) while the slot still holds it.
bool is_writer_finished(const RecordingState& state);

// Queues one event without waiting; never fails visibly. Dropped when the
// recording stopped; counted in `dropped` when the channel is full or the
// writer has failed.
void record_event(Recorder& recorder, std::string_view kind, json::value data);

// A BingX private order update: when the message's "o" member is an object
// holding "i" and "s", records "bingx_order" with the known order keys of
// "o", "exchange_ms" = the message's "E" as sent (null when absent) and the
// connection index.
void record_bingx_order(Recorder& recorder, std::uint32_t connection, const json::value& message);

// What a "book" event copies of an open order and a position of the column's
// connection and symbol.
struct RecordedOrder {
  std::string id;
  std::string side;      // "BUY" or "SELL"
  std::string quantity;  // coins, decimal text
  double price = 0;
};
struct RecordedPosition {
  bool is_long = false;
  double quantity_coins = 0;
  double entry_price = 0;
};

inline constexpr std::size_t kRecordedLevelsPerSide = 50;

// The "data" of a "book" event for one column. The caller holds the book's
// lock; `orders` and `positions` are already those of the column's connection
// and symbol.
json::value book_event_data(std::string_view venue, std::uint32_t connection, std::string_view symbol,
                            const OrderBook& book, std::span<const RecordedOrder> orders,
                            std::span<const RecordedPosition> positions);
