// What every private account stream shares: the handles of the screen it
// writes into, its timings, and the few list edits all of them make.
//
// Threads: a context is copied into each stream task of a connection; the
// lists are edited under their own locks (one at a time, never across an
// await), the two flags are atomics stored by the stream and read or
// exchanged by the screen.
#pragma once

#include "net/ws.h"
#include "shell/log.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct RecorderSlot;  // feed/recorder.h
struct StreamGuards;  // trade/streams/stream_rows.h

// A fresh set of a connection's event clocks (stream_rows.cpp).
std::shared_ptr<StreamGuards> new_stream_guards();

// The screen's handles one connection's stream writes into.
struct AccountStreamContext {
  std::uint32_t connection = 0;  // marks this connection's entries in both lists
  Shared<std::vector<OpenOrder>> open_orders;
  Shared<std::vector<Position>> positions;
  // App-wide: a stream stores true, the screen's frame exchanges it back.
  std::shared_ptr<std::atomic<bool>> refresh_requested;
  AppLog* app_log = nullptr;  // nullptr: the process log
  std::shared_ptr<RecorderSlot> recorder;  // RecordingState::current
  // This connection's: true while its stream delivers events, so the
  // 3-second refresh skips it; false again at every end of a run.
  std::shared_ptr<std::atomic<bool>> live;
  // The newest event time per order and per position side: one set per
  // context made, shared by its copies (every stream task of the
  // connection), so an older event on any of them changes nothing.
  std::shared_ptr<StreamGuards> guards = new_stream_guards();
};

// The timings of the private streams and where their failure lines go. The
// defaults are the program's; tests shorten them and collect the lines.
struct AccountStreamOptions {
  // One second of the periods a venue's set-up gives in whole seconds.
  std::chrono::milliseconds second{1000};
  std::chrono::milliseconds venue_pause{5000};    // between runs of a venue stream
  std::chrono::milliseconds bybit_pause{3000};    // between runs of the Bybit stream
  std::chrono::milliseconds binance_spot_pause{5000};
  // The Binance-family futures stream: after a listen-key failure, when no
  // base accepted the connection, after a lost connection; and the period
  // of the listen key's extension.
  std::chrono::milliseconds binance_key_retry{30000};
  std::chrono::milliseconds binance_no_stream{5000};
  std::chrono::milliseconds binance_loss_pause{1000};
  std::chrono::milliseconds binance_keepalive{1500000};
  std::chrono::milliseconds ping_interval{20000};  // Bybit, MEXC and Ourbit spot
  std::chrono::milliseconds bitget_login_wait{8000};
  std::chrono::milliseconds okx_deadline{35000};
  std::chrono::milliseconds read_deadline{kWsReadDeadline};
  // Receives each failure line without its line end. Empty: the standard
  // error stream. Called on a runtime thread.
  std::function<void(std::string_view)> error_line{};
  // Local Unix ms for every timestamp a frame carries. Empty: the clock of
  // the connection's client or session.
  std::function<std::int64_t()> clock{};
};

// One failure line to options.error_line, else stderr in one write.
void report_stream_line(const AccountStreamOptions& options, std::string_view line);

// A line of the terminal log: the context's log, else the process log.
void log_stream_line(const AccountStreamContext& ctx, std::string_view text);

// Asks the screen for an immediate refresh (a no-op without a flag).
void request_refresh(const AccountStreamContext& ctx);
// Stores the connection's live-stream flag (a no-op without one).
void set_stream_live(const AccountStreamContext& ctx, bool on);

// One order event of a stream applied to the shared list: the connection's
// entry with the event's id goes, and so does the placeholder the order
// sender showed while the order was on its way (an id of at least 7 bytes
// that begins with "pending", the same symbol and side, a price within
// 1e-12); then, when `keep`, the event's order is appended. So a connection
// holds at most one entry per id.
void replace_streamed_order(std::vector<OpenOrder>& orders, OpenOrder event, bool keep);
