// The whole click road: from send_click_order on a ladder column whose
// connection has a running client (binance_usdm; bybit_linear with the
// contract's position mode known) through the placeholder, the spawned
// limit order task, the signing and the pooled connection, to the moment
// the loopback mock has read the whole signed request. The screen state is
// built headless, without ImGui; the connection is warm. The floor, timed
// in the same run and to the same point: a bare curl easy handle posting
// the same bytes to the same mock on a warm connection.
//
// Each runs over plain HTTP and over TLS (the mock with the tests'
// certificate, the floor's curl over the same kind); Bybit also on the first
// click on a symbol: its mode unknown until the screen's frame shows the
// symbol and reads it ahead, as it does on connecting.
//
// Counters (the target ratio is 1.3 at most), each over five runs, min and
// median among the aggregates:
//   p50_us, floor_p50_us   medians of single clicks and single bare posts
//   ratio                  p50 / floor p50
//   allocs_gui             heap allocations per click on the screen's thread
//   allocs_task            heap allocations per click on the runtime's thread
//                          (the task, the signing, the transfer)
//   mode_gets              Bybit position-mode reads per click (0: the order
//                          goes alone)
#include "alloc_count.h"
#include "order_road.h"

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "support/mock_venue.h"
#include "ui/connection_lifecycle.h"
#include "ui/screen_layout.h"
#include "ui/screen_state.h"
#include "venues/binance_family.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace order_road;

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr double kPrice = 63250.1;

// A headless screen of one column on `venue` whose connection 1 runs
// `client`, sized so a click at kPrice orders 0.012 coins.
struct ClickScreen {
  Runtime rt{1};
  AppLog log;
  ScreenState s;

  ClickScreen(const char* venue_id, AccountClient client) {
    s.ex = rt.executor();
    s.log = &log;
    s.clock.wall_ms = [] { return kTs; };
    s.clock.mono = [] { return Clock::now(); };
    Connection c;
    c.id = 1;
    c.exchange = venue_id;
    c.name = "bench";
    c.view_only = false;
    c.enabled = true;
    s.connections.push_back(c);
    s.clients.emplace(1, std::move(client));
    Instrument i;
    i.symbol = "BTCUSDT";
    i.tick = "0.1";
    i.step = "0.001";
    i.min_qty = 0.001;
    i.max_leverage = 100;
    s.instruments[venue_id].push_back(i);
    LadderColumn column = make_ladder_column(s.ex, 1, venue_id, "", "0.1", s.feed_options);
    column.feed.symbol = "BTCUSDT";
    column.setup_pending = false;
    column.qty = "0.012";
    s.columns.push_back(std::move(column));
  }
  ~ClickScreen() {
    for (LadderColumn& c : s.columns) c.feed.task.abort();
  }

  // The runtime thread's allocation count, read on that thread.
  std::uint64_t task_allocs() {
    return net::post(rt.executor(), net::use_future([] { return t_allocs; })).get();
  }

  struct Sample {
    double seconds;
    std::uint64_t gui_allocs, task_allocs;
    std::int64_t mode_gets;
  };
  // Runs before each click, untimed.
  std::function<void()> before_click;

  std::optional<Sample> click() {
    if (before_click) before_click();
    s.open_orders->set({});
    s.refresh_requested->store(false);
    const std::uint64_t task0 = task_allocs();
    const std::int64_t gets0 = g_mode_reads.load();
    const std::uint64_t gui0 = t_allocs;
    const std::int64_t t0 = mono_ns();
    send_click_order(s, 0, "BUY_OPEN", kPrice);
    const std::uint64_t gui = t_allocs - gui0;
    // The task raises the refresh flag when it ends.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!s.refresh_requested->load() && Clock::now() < deadline) std::this_thread::yield();
    if (!s.refresh_requested->load()) return std::nullopt;
    const double seconds = static_cast<double>(g_read_ns.load() - t0) * 1e-9;
    const std::vector<OpenOrder> list = s.open_orders->get();
    if (list.size() != 1 || list[0].id != "1") return std::nullopt;  // the reply settled the placeholder
    return Sample{seconds, gui, task_allocs() - task0, g_mode_reads.load() - gets0};
  }
};

void run_clicks(benchmark::State& state, ClickScreen& screen, CurlFloor& floor) {
  if (!screen.click() || !floor.post()) {  // warms both pools
    state.SkipWithError("warm-up request failed");
    return;
  }
  std::vector<double> ours, bare;
  std::uint64_t gui = 0, task = 0;
  std::int64_t gets = 0;
  for (auto _ : state) {
    std::optional<ClickScreen::Sample> c = screen.click();
    std::optional<double> f = floor.post();
    if (!c || !f) {
      state.SkipWithError("click failed");
      break;
    }
    ours.push_back(c->seconds);
    bare.push_back(*f);
    gui += c->gui_allocs;
    task += c->task_allocs;
    gets += c->mode_gets;
    state.SetIterationTime(c->seconds);
  }
  if (ours.empty()) return;
  const double p50 = median(ours), floor_p50 = median(bare);
  const double n = static_cast<double>(ours.size());
  state.counters["p50_us"] = p50 * 1e6;
  state.counters["floor_p50_us"] = floor_p50 * 1e6;
  state.counters["ratio"] = p50 / floor_p50;
  state.counters["allocs_gui"] = static_cast<double>(gui) / n;
  state.counters["allocs_task"] = static_cast<double>(task) / n;
  state.counters["mode_gets"] = static_cast<double>(gets) / n;
}

// Each variant runs five times in one process; the figures to read are the
// "_min" and "_median" rows of `ratio` (and of the other counters) over the
// five runs.
void five_runs(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Iterations(2000)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(5)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->DisplayAggregatesOnly(true);
}

// The venue of a variant: plain HTTP, or TLS with the tests' certificate;
// the floor posts over the same kind of connection.
struct Road {
  mock::MockVenue& mock;
  std::string ca_file;
};
Road road(bool tls) {
  if (!tls) return {venue(), {}};
  mock::MockVenue& m = tls_venue();
  return {m, m.cert_file()};
}

void BM_ClickBinanceUsdm(benchmark::State& state, bool tls) {
  const Road r = road(tls);
  BinanceClientPtr client = binance_client_for("binance_usdm", kKey, kSecret);
  client->clock = [] { return kTs; };
  CurlFloor floor(binance_signed_request(
                      *client, "POST", "/fapi/v1/order",
                      "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63250.1&quantity=0.012", kTs),
                  r.ca_file);
  ClickScreen screen("binance_usdm", AccountClient(client));
  run_clicks(state, screen, floor);
}
BENCHMARK_CAPTURE(BM_ClickBinanceUsdm, http, false)->Apply(five_runs);
BENCHMARK_CAPTURE(BM_ClickBinanceUsdm, tls, true)->Apply(five_runs);

// `first_click`: the contract's mode is forgotten before each click, as on a
// symbol just opened; the screen's frame that shows it reads the mode ahead
// (untimed, as the frames before a click are), and the click sends the order
// alone.
void BM_ClickBybitLinear(benchmark::State& state, bool tls, bool first_click) {
  const Road r = road(tls);
  BybitClientPtr client = new_bybit_client("bybit_linear", kKey, kSecret);
  client->clock = [] { return kTs; };
  client->position_modes.set({{"BTCUSDT", PositionMode::one_way}});
  json::object body;
  body["category"] = "linear";
  body["orderType"] = "Limit";
  body["positionIdx"] = 0;
  body["price"] = "63250.1";
  body["qty"] = "0.012";
  body["side"] = "Buy";
  body["symbol"] = "BTCUSDT";
  body["timeInForce"] = "GTC";
  CurlFloor floor(bybit_signed_request(*client, "/v5/order/create", write_json(body), true, kTs), r.ca_file);
  ClickScreen screen("bybit_linear", AccountClient(client));
  if (first_click) {
    screen.before_click = [client, &screen] {
      client->position_modes.set({});
      client->mode_reads.set({});
      column_symbols_step(screen.s);
      const auto deadline = Clock::now() + std::chrono::seconds(5);
      while (bybit_position_mode(*client, "BTCUSDT") == PositionMode::unknown && Clock::now() < deadline)
        std::this_thread::yield();
    };
  }
  run_clicks(state, screen, floor);
}
BENCHMARK_CAPTURE(BM_ClickBybitLinear, http, false, false)->Apply(five_runs);
BENCHMARK_CAPTURE(BM_ClickBybitLinear, tls, true, false)->Apply(five_runs);
BENCHMARK_CAPTURE(BM_ClickBybitLinear, http_first_click, false, true)->Apply(five_runs);
BENCHMARK_CAPTURE(BM_ClickBybitLinear, tls_first_click, true, true)->Apply(five_runs);

}  // namespace
