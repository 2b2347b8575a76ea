// A screen state for the frame-update tests: its own runtime, an in-memory
// log, clocks the test moves, an order sink and a clipboard that record, and
// feeds pointed at a loopback mock that answers nothing, so a column that
// starts a feed never leaves the machine.
#pragma once

#include "accounts/account_client.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "ui/clipboard.h"
#include "ui/hotkeys.h"
#include "ui/screen_layout.h"
#include "ui/screen_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

class RecordingSink final : public OrderSink {
 public:
  void place(const OrderRequest& order) override { placed.push_back(order); }
  std::vector<OrderRequest> placed;
};

class FakeClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override { return held; }
  void set_text(std::string_view t) override { held = std::string(t); }
  std::optional<std::string> held;
};

// 2024-01-05 (a Friday), 12:00 UTC.
inline constexpr std::int64_t kFridayNoonUtc = 1704456000000;
inline constexpr std::int64_t kHourMs = 3'600'000;

class ScreenFixture {
 public:
  ScreenFixture() {
    // Every venue base a feed of these tests could use, to the quiet mock.
    std::string map = "{";
    for (const char* base : {"https://fapi.binance.com", "wss://fstream.binance.com", "wss://stream.bybit.com",
                             "https://api.bybit.com", "wss://ws.okx.com:443", "https://www.okx.com"}) {
      if (map.size() > 1) map += ",";
      map += std::string("\"") + base + "\":\"" +
             (std::string(base).starts_with("wss") ? quiet_.ws_base() : quiet_.http_base()) + "\"";
    }
    Result<Endpoints> e = Endpoints::parse(map + "}");
    if (e.ok()) set_endpoints(std::move(e).value());

    s.ex = runtime.executor();
    s.log = &log;
    s.clock.wall_ms = [this] { return wall; };
    s.clock.mono = [this] { return mono; };
    s.feed_options.reconnect_pause = std::chrono::milliseconds(60000);
    s.feed_options.error_line = [](std::string_view) {};
    s.hotkeys = default_hotkeys();
    auto owned_sink = std::make_unique<RecordingSink>();
    sink = owned_sink.get();
    s.order_sink = std::move(owned_sink);
    auto owned_clipboard = std::make_unique<FakeClipboard>();
    clipboard = owned_clipboard.get();
    s.clipboard = std::move(owned_clipboard);
    s.max_columns = 8;
  }
  ~ScreenFixture() {
    for (LadderColumn& c : s.columns) c.feed.task.abort();
  }

  // A connection that may trade, with a running trading client. The sender
  // only asks whether one runs, so every venue gets the same stand-in; a
  // test that sends for real puts its own in s.clients.
  Connection& add_connection(std::uint32_t id, const char* venue, bool enabled = true) {
    Connection c;
    c.id = id;
    c.exchange = venue;
    c.name = "acc" + std::to_string(id);
    c.view_only = false;
    c.enabled = enabled;
    s.connections.push_back(c);
    s.clients.insert_or_assign(id, AccountClient(binance_client_for("binance_usdm", "stand-in", "stand-in")));
    return s.connections.back();
  }

  // A column without a feed task, its book filled by the test.
  LadderColumn& add_column(std::uint32_t conn, const char* venue, const char* symbol, const char* tick = "0.1") {
    LadderColumn c = make_ladder_column(s.ex, conn, venue, "", tick, s.feed_options);
    c.feed.symbol = symbol;
    c.setup_pending = false;
    s.columns.push_back(std::move(c));
    return s.columns.back();
  }

  void add_instrument(const char* venue, const char* symbol, const char* tick, const char* step, double min_qty,
                      const char* base = "") {
    Instrument i;
    i.symbol = symbol;
    i.base = base;
    i.tick = tick;
    i.step = step;
    i.min_qty = min_qty;
    i.max_leverage = 50;
    s.instruments[venue].push_back(i);
  }

  void fill_book(LadderColumn& c, std::vector<BookLevel> bids, std::vector<BookLevel> asks) {
    std::lock_guard lock(c.feed.book->mutex);
    apply_snapshot(c.feed.book->book.bids, bids);
    apply_snapshot(c.feed.book->book.asks, asks);
  }

  std::string log_text() const {
    std::string out;
    for (const std::string& l : log.lines()) out += l + "\n";
    return out;
  }
  std::size_t log_count() const { return log.lines().size(); }

  mock::MockVenue quiet_;
  Runtime runtime{1};
  AppLog log;
  std::int64_t wall = kFridayNoonUtc;
  std::chrono::steady_clock::time_point mono = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RecordingSink* sink = nullptr;
  FakeClipboard* clipboard = nullptr;
  ScreenState s;
};

}  // namespace screentest
