// The Borvex order road and the trades window's rebuild.
//
// BM_BorvexClick: send_click_order on a headless Borvex column through the
// session gate, the size check, the spawned leg task, the URL, the browser
// header set and the body, the pooled connection, to the moment the task
// has place_borvex_order's reply (the refresh flag it raises last). The
// floor, timed in the same run: a bare curl easy handle posting the same
// URL, headers and body to the same loopback mock on a warm connection,
// to the end of its reply. Counters: p50_us, floor_p50_us, ratio (target
// 1.5 at most), allocs_gui (the screen's thread per click).
//
// BM_BorvexBuild: the request alone (URL, headers, body), with its heap
// allocations.
//
// BM_BorvexClosedTrades / BM_StableSortByTime: compute_borvex_closed_trades
// over 500 trades of 20 symbols, beside a stable sort of a copy of the same
// rows by time (target 2x at most; the trades window runs it every frame).
#include "alloc_count.h"
#include "order_road.h"

#include "borvex/api.h"
#include "borvex/closed_trades.h"
#include "borvex/session.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "support/mock_venue.h"
#include "ui/screen_layout.h"
#include "ui/screen_state.h"
#include "venues/borvex_hosts.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using order_road::median;
using order_road::mono_ns;
using Clock = std::chrono::steady_clock;
namespace json = boost::json;

constexpr const char* kCreatePath = "/capi/v1/futures/order/create";
constexpr double kPrice = 63250.1;

mock::MockVenue& venue() {
  static mock::MockVenue* v = [] {
    auto* m = new mock::MockVenue();  // lives for the process
    m->on("POST", kCreatePath, [](const mock::Request&) {
      order_road::g_read_ns.store(mono_ns(), std::memory_order_relaxed);
      return mock::Reply{.body = R"({"code":0,"msg":"success","data":{"orderId":"1"}})"};
    });
    Result<Endpoints> e = Endpoints::parse(fmt::format(R"({{"{}":"{}","{}":"{}"}})", kBorvexWebApiBase,
                                                       m->http_base(), kBorvexWebOrigin, m->http_base()));
    if (e.ok()) set_endpoints(std::move(e.value()));
    return m;
  }();
  return *v;
}

BorvexSessionPtr bench_session() {
  auto s = std::make_shared<BorvexSession>();
  s->client = http_client();
  s->clock = [] { return std::int64_t{1700000000000}; };
  s->credentials.c_token = "ctok-5e1d9a7c3b9f02aa";
  s->credentials.d = "dev-77aa41c0";
  s->credentials.user_id = "90417733";
  s->credentials.account_id = "55120098";
  return s;
}

// A headless screen of one Borvex column on connection 1, sized so a click
// at kPrice orders 0.012 coins.
struct BorvexScreen {
  Runtime rt{1};
  AppLog log;
  ScreenState s;

  BorvexScreen() {
    (void)venue();
    s.ex = rt.executor();
    s.log = &log;
    s.clock.wall_ms = [] { return std::int64_t{1700000000000}; };
    s.clock.mono = [] { return Clock::now(); };
    Connection c;
    c.id = 1;
    c.exchange = "borvex";
    c.name = "bench";
    c.view_only = false;
    s.connections.push_back(c);
    Instrument i;
    i.symbol = "BTCUSDT";
    i.tick = "0.1";
    i.step = "0.001";
    i.min_qty = 0.001;
    i.max_leverage = 100;
    s.instruments["borvex"].push_back(i);
    LadderColumn column = make_ladder_column(s.ex, 1, "borvex", "", "0.1", s.feed_options);
    column.feed.symbol = "BTCUSDT";
    column.setup_pending = false;
    column.qty = "0.012";
    s.columns.push_back(std::move(column));
    s.borvex_session = bench_session();
    s.borvex_session_valid->store(true);
  }
  ~BorvexScreen() {
    for (LadderColumn& c : s.columns) c.feed.task.abort();
  }

  struct Sample {
    double seconds;       // to the reply at the task
    double read_seconds;  // to the mock's having read the request
    std::uint64_t gui_allocs;
  };
  std::optional<Sample> click() {
    s.refresh_requested->store(false);
    const std::uint64_t gui0 = t_allocs;
    const std::int64_t t0 = mono_ns();
    send_click_order(s, 0, "BUY_OPEN", kPrice);
    const std::uint64_t gui = t_allocs - gui0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!s.refresh_requested->load() && Clock::now() < deadline) std::this_thread::yield();
    if (!s.refresh_requested->load()) return std::nullopt;
    const std::int64_t t1 = mono_ns();
    return Sample{static_cast<double>(t1 - t0) * 1e-9,
                  static_cast<double>(order_road::g_read_ns.load() - t0) * 1e-9, gui};
  }
};

// The same request as the last create the mock read, posted bare.
class BareCreate {
 public:
  explicit BareCreate(const mock::Request& sent) : body_(sent.body) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    easy_ = curl_easy_init();
    url_ = venue().http_base() + sent.target;
    for (const auto& [name, value] : sent.headers) {
      if (name == "Host" || name == "Content-Length") continue;
      headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    }
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &order_road::drop_body);
  }
  ~BareCreate() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  BareCreate(const BareCreate&) = delete;
  BareCreate& operator=(const BareCreate&) = delete;

  struct Sample {
    double seconds, read_seconds;
  };
  std::optional<Sample> post() {
    const std::int64_t t0 = mono_ns();
    if (curl_easy_perform(easy_) != CURLE_OK) return std::nullopt;
    const std::int64_t t1 = mono_ns();
    return Sample{static_cast<double>(t1 - t0) * 1e-9,
                  static_cast<double>(order_road::g_read_ns.load() - t0) * 1e-9};
  }

 private:
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string url_;
  std::string body_;
};

void BM_BorvexClick(benchmark::State& state) {
  BorvexScreen screen;
  if (!screen.click()) {  // warms the pool, and gives the request to copy
    state.SkipWithError("warm-up click failed");
    return;
  }
  std::optional<mock::Request> sent;
  for (const mock::Request& r : venue().requests())
    if (r.path == kCreatePath) sent = r;
  if (!sent) {
    state.SkipWithError("no create reached the mock");
    return;
  }
  BareCreate floor(*sent);
  if (!floor.post()) {
    state.SkipWithError("bare post failed");
    return;
  }
  std::vector<double> ours, bare, ours_read, bare_read;
  std::uint64_t gui = 0;
  for (auto _ : state) {
    std::optional<BorvexScreen::Sample> c = screen.click();
    std::optional<BareCreate::Sample> f = floor.post();
    if (!c || !f) {
      state.SkipWithError("click failed");
      break;
    }
    ours.push_back(c->seconds);
    bare.push_back(f->seconds);
    ours_read.push_back(c->read_seconds);
    bare_read.push_back(f->read_seconds);
    gui += c->gui_allocs;
    state.SetIterationTime(c->seconds);
  }
  if (ours.empty()) return;
  const double p50 = median(ours), floor_p50 = median(bare);
  const double read_p50 = median(ours_read), floor_read_p50 = median(bare_read);
  state.counters["p50_us"] = p50 * 1e6;
  state.counters["floor_p50_us"] = floor_p50 * 1e6;
  state.counters["ratio"] = floor_p50 > 0 ? p50 / floor_p50 : 0;
  // The same road cut where bench_click cuts it: the mock has read the
  // whole request.
  state.counters["read_p50_us"] = read_p50 * 1e6;
  state.counters["floor_read_p50_us"] = floor_read_p50 * 1e6;
  state.counters["ratio_read"] = floor_read_p50 > 0 ? read_p50 / floor_read_p50 : 0;
  state.counters["allocs_gui"] = static_cast<double>(gui) / static_cast<double>(ours.size());
}
BENCHMARK(BM_BorvexClick)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_BorvexBuild(benchmark::State& state) {
  (void)venue();
  BorvexSessionPtr session = bench_session();
  std::uint64_t allocs = 0, n = 0;
  for (auto _ : state) {
    const std::uint64_t a0 = t_allocs;
    std::string url = borvex_request_url(*session, kCreatePath);
    BorvexHeaders headers = borvex_headers(*session);
    // The create body as the order call writes it: texts in the listed order.
    json::object o;
    o.reserve(13);
    o["side"] = "BUY_OPEN";
    o["type"] = "LIMIT";
    o["price"] = "63250.1";
    o["price_type"] = "INPUT";
    o["leverage"] = "5";
    o["symbol_id"] = "BTCUSDT";
    o["client_order_id"] = "1700000000000001";
    o["time_in_force"] = "GTC";
    o["is_all"] = "0";
    o["check_risklimit"] = "1";
    o["quantity_base"] = "0.012";
    o["position_mode"] = "0";
    o["business_type"] = "USDT";
    std::string body = write_json_in_order(o);
    allocs += t_allocs - a0;
    ++n;
    benchmark::DoNotOptimize(url);
    benchmark::DoNotOptimize(headers);
    benchmark::DoNotOptimize(body);
  }
  state.counters["allocs"] = n ? static_cast<double>(allocs) / static_cast<double>(n) : 0;
}
BENCHMARK(BM_BorvexBuild);

// 500 fills of 20 symbols: per symbol 25 fills, an open and a close by
// turns (12 closed cycles each), listed newest first as the venue lists
// them, with every tenth pair of neighbours swapped.
std::vector<BorvexTrade> history() {
  std::vector<BorvexTrade> out;
  out.reserve(500);
  for (int i = 499; i >= 0; --i) {
    const int symbol = i % 20;
    const int step = i / 20;  // 25 fills per symbol
    BorvexTrade t;
    t.symbol_id = fmt::format("SYM{:02}USDT", symbol);
    const bool is_long = (step / 2) % 2 == 0;
    const bool open = step % 2 == 0;
    t.side = open ? (is_long ? "BUY_OPEN" : "SELL_OPEN") : (is_long ? "SELL_CLOSE" : "BUY_CLOSE");
    t.time_ms = 1700000000000 + static_cast<std::int64_t>(i) * 1000;
    t.quantity = 1 + symbol;
    t.price = 100 + step;
    t.pnl = open ? 0 : 1.5;
    t.fee = 0.01;
    out.push_back(std::move(t));
  }
  for (std::size_t i = 0; i + 1 < out.size(); i += 10) std::swap(out[i], out[i + 1]);
  return out;
}

std::vector<BorvexSymbol> symbol_list() {
  std::vector<BorvexSymbol> out;
  for (int s = 0; s < 20; ++s) {
    BorvexSymbol b;
    b.symbol_id = fmt::format("SYM{:02}USDT", s);
    b.contract_multiplier = 0.01;
    out.push_back(b);
  }
  return out;
}

void BM_BorvexClosedTrades(benchmark::State& state) {
  const std::vector<BorvexTrade> trades = history();
  const std::vector<BorvexSymbol> symbols = symbol_list();
  std::size_t rows = 0;
  for (auto _ : state) {
    std::vector<ClosedTrade> out = compute_borvex_closed_trades(trades, symbols);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_BorvexClosedTrades);

void BM_StableSortByTime(benchmark::State& state) {
  const std::vector<BorvexTrade> trades = history();
  for (auto _ : state) {
    std::vector<BorvexTrade> copy = trades;
    std::stable_sort(copy.begin(), copy.end(),
                     [](const BorvexTrade& a, const BorvexTrade& b) { return a.time_ms < b.time_ms; });
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StableSortByTime);

}  // namespace
