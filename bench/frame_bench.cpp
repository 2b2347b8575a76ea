// One frame of the trading screen's ladders: NewFrame to Render with eight
// columns side by side on a 1920 × 1080 screen, each with 500 levels a side
// and a full trade ring (8000 trades, so the tape and the minute clusters are
// full too). No window and no GL: the cost is building the draw data.
//
// Counters: "allocs" is heap allocations of our code per frame (ImGui's own
// buffers grow once and are reused); "MiB_per_column" is the heap one column
// holds with its book, trades and clusters, measured while it is built.
//
// The trades window ("Ваши сделки") over the ladders shows one tab at a
// time, so it has one benchmark per tab on the same screen: 40 positions,
// 200 open orders and the eight size lines, or a sorted 50-row page of
// 5,000 closed trades (4,500 from the trading clients' results, 500
// rebuilt each frame from a Borvex history of 1,000 fills). BM_LadderFrame
// of the same run is their floor.
#include "trade/session/direct/binance_client.h"
#include "alloc_count.h"
#include "book/order_book.h"
#include "shell/time.h"
#include "ui/columns_container.h"
#include "ui/connection_form.h"
#include "ui/connections_tab.h"
#include "ui/positions_panel.h"
#include "ui/screen_state.h"
#include "ui/theme.h"
#include "venues/venue.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <vector>


namespace {

constexpr int kColumns = 8;
constexpr int kLevels = 500;
constexpr std::int64_t kStep = 10'000'000;  // 0.1
constexpr double kMid = 2500.0;

void fill_column(LadderColumn& c, std::uint64_t seed) {
  c.conn = 1;
  c.feed.venue_id = "binance_usdm";
  c.feed.symbol = "ETHUSDT";
  c.feed.step_text = "0.1";
  c.feed.step_e8 = kStep;
  c.feed.step_decimals = 1;
  c.feed.tick = 0.1;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> qty(0.01, 40.0);
  std::vector<BookLevel> bids, asks;
  const std::int64_t mid = price_key(kMid);
  for (int i = 0; i < kLevels; ++i) {
    bids.push_back({mid - (i + 1) * kStep, qty(rng)});
    asks.push_back({mid + i * kStep, qty(rng)});
  }
  std::lock_guard<std::mutex> lock(c.feed.book->mutex);
  OrderBook& b = c.feed.book->book;
  apply_snapshot(b.bids, bids);
  apply_snapshot(b.asks, asks);
  // Two hours of trades wandering a few dollars around the mid.
  std::normal_distribution<double> walk(0, 0.15);
  std::uniform_real_distribution<double> size(0.001, 8.0);
  const std::int64_t start = now_ms() - 2 * 3'600'000;
  double px = kMid;
  for (int i = 0; i < static_cast<int>(TradeRing::kCapacity); ++i) {
    px = std::clamp(px + walk(rng), kMid - 6, kMid + 6);
    const double p = key_price(price_key(std::round(px * 10) / 10));
    push_trade(b, start + i * 900, p, size(rng), (i % 3) != 0);
  }
  b.connected = true;
}

struct Screen {
  ImGuiContext* ctx = nullptr;
  UiFonts fonts;
  Theme theme = default_theme();
  LadderViewPrefs prefs;
  std::vector<LadderColumn> columns;
  LadderScratch scratch;
  std::vector<ClickRequest> clicks;
  std::vector<CancelRequest> cancels;
  std::function<void()> overlay;  // drawn over the ladders, after them
  std::vector<LadderColumn>* shown = &columns;  // the columns the frame draws

  Screen() {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.f / 60.f;
    io.MousePos = ImVec2(3 * 240 + 200, 540);  // over the fourth ladder: hover row and distance
    Result<UiFonts> f = load_ui_fonts(*io.Fonts);
    if (f.ok()) fonts = *f;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    prefs.row_h = 16;
    columns.resize(kColumns);
    for (int i = 0; i < kColumns; ++i) fill_column(columns[static_cast<std::size_t>(i)], 11 + i);
  }
  ~Screen() { ImGui::DestroyContext(ctx); }

  void frame() {
    ImGui::NewFrame();
    apply_theme(theme, fonts);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    ColumnsFrameIn in;
    in.prefs = &prefs;
    in.theme = &theme;
    in.view = [](std::size_t) {
      ColumnView v;
      v.connection_enabled = true;
      return v;
    };
    clicks.clear();
    cancels.clear();
    draw_ladder_columns(*shown, LadderRect{0, 0, 1920, 1080}, in, scratch, clicks, cancels);
    ImGui::End();
    if (overlay) overlay();
    ImGui::Render();
  }
};

// Three frames to warm (buffers at their size), then the timed frames with
// the allocations each makes; `before_frame` runs ahead of every one.
template <class BeforeFrame>
void time_frames(benchmark::State& state, Screen& screen, BeforeFrame before_frame) {
  for (int i = 0; i < 3; ++i) screen.frame();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    before_frame();
    const std::uint64_t before = g_allocs.load(std::memory_order_relaxed);
    screen.frame();
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}

void time_frames(benchmark::State& state, Screen& screen) {
  time_frames(state, screen, [] {});
}

void BM_LadderFrame(benchmark::State& state) {
  Screen screen;
  time_frames(state, screen);
}
BENCHMARK(BM_LadderFrame)->Unit(benchmark::kMicrosecond);

// The same frame with the settings window open over the ladders on
// "Подключения": 30 connection cards on as many venues, the form of one
// open with its keys typed. BM_LadderFrame of the same run is the floor.
void BM_LadderFrameWithConnectionsTab(benchmark::State& state) {
  Screen screen;
  KeyVault vault(std::nullopt);  // no settings folder: the state reads "none", nothing is written
  AppLog log;
  ScreenState s;
  s.log = &log;
  s.vault = &vault;
  s.theme = screen.theme;
  s.fonts = screen.fonts;
  const auto venues = venue_table();
  for (std::uint32_t i = 0; i < 30; ++i) {
    const VenueInfo& row = venues[i % venues.size()];
    Connection c = connection_from_venue(i + 1, row, kConnectionColors[i % kConnectionColors.size()]);
    c.enabled = i % 3 != 0;
    s.connections.push_back(c);
  }
  for (int i = 0; i < 40; ++i) log_line(log, "binance_usdm: подключено, баланс 1234.5 USDT");
  s.open_settings = 2;
  s.key_texts[2] = KeyTextEntry{"typed-key-0123456789", "typed-secret-0123456789", ""};
  screen.overlay = [&s] {
    ImGui::SetNextWindowPos(ImVec2(420, 60));
    ImGui::SetNextWindowSize(ImVec2(1000, 960));
    ImGui::Begin("Настройки", nullptr, ImGuiWindowFlags_NoSavedSettings);
    connections_section(s);
    ImGui::End();
  };
  time_frames(state, screen);
  state.counters["cards"] = static_cast<double>(s.connections.size());
}
BENCHMARK(BM_LadderFrameWithConnectionsTab)->Unit(benchmark::kMicrosecond);

// The screen of the trades window: the ladders' columns move into the
// screen state, so the size lines read the same books the ladders draw.
struct TradesScreen {
  Screen screen;
  AppLog log;
  ScreenState s;
  FrameRequests requests;

  explicit TradesScreen(std::uint8_t mode) {
    s.log = &log;
    s.theme = screen.theme;
    s.fonts = screen.fonts;
    s.tz_hours = 3;
    s.columns = std::move(screen.columns);
    screen.shown = &s.columns;
    Instrument eth;
    eth.symbol = "ETHUSDT";
    eth.tick = "0.1";
    eth.step = "0.001";
    eth.min_qty = 0.001;
    s.instruments["binance_usdm"].push_back(eth);

    const char* symbols[] = {"BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "ADAUSDT",
                             "DOGEUSDT", "LTCUSDT", "LINKUSDT", "DOTUSDT", "AVAXUSDT"};
    Connection bv;
    bv.id = 9;
    bv.exchange = "borvex";
    bv.name = "borvex";
    s.connections.push_back(bv);
    for (std::uint32_t id = 1; id <= 4; ++id) {
      Connection c;
      c.id = id;
      c.exchange = "binance_usdm";
      c.name = "acc" + std::to_string(id);
      s.connections.push_back(c);
      s.clients.insert_or_assign(id, AccountClient(binance_client_for("binance_usdm", "bench", "bench")));
    }
    for (int i = 0; i < 40; ++i)
      s.frame_positions.push_back(Position{.symbol = symbols[i % 10],
                                           .leverage = "10",
                                           .quantity_coins = 0.5 + i,
                                           .entry_price = 2500.25 + i,
                                           .connection = static_cast<std::uint32_t>(1 + i % 4),
                                           .is_long = i % 2 == 0});
    for (int i = 0; i < 200; ++i)
      s.frame_orders.push_back(OpenOrder{.id = std::to_string(1000 + i),
                                         .symbol = symbols[i % 10],
                                         .side = i % 3 ? "BUY" : "SELL",
                                         .quantity = "0.125",
                                         .price = 2400.5 + i,
                                         .connection = static_cast<std::uint32_t>(1 + i % 4)});

    const std::int64_t now = now_ms();
    std::map<std::uint32_t, Result<std::vector<ClosedTrade>>> results;
    for (std::uint32_t id = 1; id <= 4; ++id) {
      std::vector<ClosedTrade> rows;
      for (int i = 0; i < 1125; ++i)
        rows.push_back(ClosedTrade{.symbol = symbols[i % 10],
                                   .qty = 1.5,
                                   .notional = 3750,
                                   .avg_open = 2500,
                                   .avg_close = 2510,
                                   .pnl_pct = 0.4,
                                   .net_pnl = (i % 7) - 3.25,
                                   .fee = 0.75,
                                   .fills = 2,
                                   .open_ms = now - (i + 2) * 600'000,
                                   .close_ms = now - (i + 1) * 600'000,
                                   .conn = id,
                                   .is_long = i % 2 == 0});
      results.emplace(id, std::move(rows));
    }
    s.account_jobs.closed_trades_by_conn->set(std::move(results));
    std::vector<BorvexTrade> history;
    for (int i = 0; i < 500; ++i) {
      const bool is_long = i % 2 == 0;
      const std::int64_t at = now - (1000 - 2 * i) * 60'000;
      history.push_back({.symbol_id = symbols[i % 10], .side = is_long ? "BUY_OPEN" : "SELL_OPEN", .time_ms = at,
                         .quantity = 2, .price = 100});
      history.push_back({.symbol_id = symbols[i % 10], .side = is_long ? "SELL_CLOSE" : "BUY_CLOSE",
                         .time_ms = at + 30'000, .quantity = 2, .price = 101, .pnl = 2, .fee = 0.1});
    }
    s.borvex_trades->set(std::move(history));

    s.panels.mode = mode;
    s.panels.trades_mask_loaded = true;  // no settings folder to read it from
    s.panels.sort = TradesSort{8, true};  // by net profit, largest first
    screen.overlay = [this] {
      ImGui::SetNextWindowPos(ImVec2(400, 300));
      ImGui::SetNextWindowSize(ImVec2(1120, 520));
      ImGui::Begin("Ваши сделки", nullptr, ImGuiWindowFlags_NoSavedSettings);
      draw_positions_panel(s, requests);
      ImGui::End();
    };
  }
};

// `changing`: before every frame one closed trade's fee changes, as when a
// fills task has replaced a connection's list, so the tab filters and
// sorts all 5,000 rows again; otherwise it reuses the rows it kept.
void run_trades_window(benchmark::State& state, std::uint8_t mode, bool changing = false) {
  TradesScreen t(mode);
  double fee = 0;
  time_frames(state, t.screen, [&] {
    if (!changing) return;
    fee += 0.01;
    t.s.account_jobs.closed_trades_by_conn->edit([fee](auto& m) { m.at(1).value().front().fee = fee; });
  });
  state.counters["closed_trades"] = static_cast<double>(t.s.panels.kept.size());
}

void BM_LadderFrameWithPositionsTab(benchmark::State& state) { run_trades_window(state, 1); }
BENCHMARK(BM_LadderFrameWithPositionsTab)->Unit(benchmark::kMicrosecond);

void BM_LadderFrameWithClosedTradesTab(benchmark::State& state) { run_trades_window(state, 0); }
BENCHMARK(BM_LadderFrameWithClosedTradesTab)->Unit(benchmark::kMicrosecond);

void BM_LadderFrameWithClosedTradesTabChanging(benchmark::State& state) { run_trades_window(state, 0, true); }
BENCHMARK(BM_LadderFrameWithClosedTradesTabChanging)->Unit(benchmark::kMicrosecond);

// Bytes in use: the arena's and the large blocks glibc maps on their own
// (the trade ring's 256 KB is one of those).
std::size_t heap_bytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_ColumnMemory(benchmark::State& state) {
  double mib = 0;
  for (auto _ : state) {
    const std::size_t before = heap_bytes();
    auto column = std::make_unique<LadderColumn>();
    fill_column(*column, 5);
    mib = static_cast<double>(heap_bytes() - before) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(column.get());
  }
  state.counters["MiB_per_column"] = mib;
}
BENCHMARK(BM_ColumnMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
