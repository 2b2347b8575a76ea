// The direct clients' half of the click road: from the call of
// send_binance_request (the limit order of the order task) or of
// place_bybit_order (mode known) to the moment the loopback mock has read
// the whole signed request, on a warm pooled connection. The floor, timed
// in the same run and to the same point: a bare curl easy handle posting
// the same URL, headers and body to the same mock. Then the signing step
// alone (signing text, HMAC, URL and headers) next to the bare HMAC of the
// same bytes.
//
// Counters (the targets are 1.5 at most):
//   p50_us, floor_p50_us   medians of single requests
//   ratio                  p50 / floor p50
//   allocs_per_request     heap allocations on the client's thread per call
//   p50_ns, floor_p50_ns   (signing) medians over batches of calls
#include "alloc_count.h"
#include "order_road.h"

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "net/runtime.h"
#include "shell/codec.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "support/mock_venue.h"
#include "venues/binance_family.h"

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
#include <vector>

namespace {

using namespace order_road;

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kLimitQuery = "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63250.1&quantity=0.012";

struct Sample {
  double seconds;           // call to whole request read
  std::uint64_t allocs;     // on the client's (the runtime's only) thread
};

net::awaitable<std::optional<Sample>> binance_order(BinanceClientPtr client) {
  std::string method = "POST";
  std::string path = "/fapi/v1/order";
  std::string query = kLimitQuery;
  const std::uint64_t a0 = t_allocs;
  const std::int64_t t0 = mono_ns();
  Result<std::string> r = co_await send_binance_request(client, std::move(method), std::move(path), std::move(query));
  const std::uint64_t allocs = t_allocs - a0;
  if (!r.ok()) co_return std::nullopt;
  co_return Sample{static_cast<double>(g_read_ns.load() - t0) * 1e-9, allocs};
}

net::awaitable<std::optional<Sample>> bybit_order(BybitClientPtr client, json::object body) {
  const std::uint64_t a0 = t_allocs;
  const std::int64_t t0 = mono_ns();
  Result<json::value> r = co_await place_bybit_order(client, std::move(body));
  const std::uint64_t allocs = t_allocs - a0;
  if (!r.ok()) co_return std::nullopt;
  co_return Sample{static_cast<double>(g_read_ns.load() - t0) * 1e-9, allocs};
}

// One client request and one floor request per iteration, alternating, so
// both see the same machine; the iteration time is the client's.
template <class Client>
void run_road(benchmark::State& state, Client client_call, CurlFloor& floor, Runtime& rt) {
  if (!block_on(rt, client_call()) || !floor.post()) {  // warms both pools
    state.SkipWithError("warm-up request failed");
    return;
  }
  std::vector<double> ours, bare;
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    std::optional<Sample> s = block_on(rt, client_call());
    std::optional<double> f = floor.post();
    if (!s || !f) {
      state.SkipWithError("request failed");
      break;
    }
    ours.push_back(s->seconds);
    bare.push_back(*f);
    allocs += s->allocs;
    state.SetIterationTime(s->seconds);
  }
  if (ours.empty()) return;
  const double p50 = median(ours), floor_p50 = median(bare);
  state.counters["p50_us"] = p50 * 1e6;
  state.counters["floor_p50_us"] = floor_p50 * 1e6;
  state.counters["ratio"] = p50 / floor_p50;
  state.counters["allocs_per_request"] = static_cast<double>(allocs) / static_cast<double>(ours.size());
}

BinanceClientPtr binance_client() {
  BinanceClientPtr c = binance_client_for("binance_usdm", kKey, kSecret);
  c->clock = [] { return kTs; };
  return c;
}

BybitClientPtr bybit_client() {
  BybitClientPtr c = new_bybit_client("bybit_linear", kKey, kSecret);
  c->clock = [] { return kTs; };
  c->position_modes.set({{"BTCUSDT", PositionMode::one_way}});
  return c;
}

json::object bybit_body() {
  json::object o;
  o["category"] = "linear";
  o["symbol"] = "BTCUSDT";
  o["side"] = "Buy";
  o["orderType"] = "Limit";
  o["qty"] = "0.012";
  o["price"] = "63250.1";
  o["timeInForce"] = "GTC";
  return o;
}

void BM_BinanceOrderToMock(benchmark::State& state) {
  venue();
  Runtime rt(1);
  BinanceClientPtr client = binance_client();
  CurlFloor floor(binance_signed_request(*client, "POST", "/fapi/v1/order", kLimitQuery, kTs));
  run_road(state, [&] { return binance_order(client); }, floor, rt);
}
BENCHMARK(BM_BinanceOrderToMock)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_BybitOrderToMock(benchmark::State& state) {
  venue();
  Runtime rt(1);
  BybitClientPtr client = bybit_client();
  json::object body = bybit_body();
  body["positionIdx"] = 0;
  CurlFloor floor(bybit_signed_request(*client, "/v5/order/create", write_json(body), true, kTs));
  run_road(state, [&] { return bybit_order(client, bybit_body()); }, floor, rt);
}
BENCHMARK(BM_BybitOrderToMock)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The signing step in batches, next to the bare HMAC over the same bytes.
template <class Step, class Floor>
void run_signing(benchmark::State& state, Step step, Floor floor) {
  constexpr int kBatch = 64;
  std::vector<double> ours, bare;
  std::uint64_t allocs = 0, calls = 0;
  for (auto _ : state) {
    std::int64_t t0 = mono_ns();
    const std::uint64_t a0 = t_allocs;
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(step());
    allocs += t_allocs - a0;
    calls += kBatch;
    std::int64_t t1 = mono_ns();
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(floor());
    std::int64_t t2 = mono_ns();
    ours.push_back(static_cast<double>(t1 - t0) / kBatch);
    bare.push_back(static_cast<double>(t2 - t1) / kBatch);
  }
  const double p50 = median(ours), floor_p50 = median(bare);
  state.counters["p50_ns"] = p50;
  state.counters["floor_p50_ns"] = floor_p50;
  state.counters["ratio"] = p50 / floor_p50;
  state.counters["allocs_per_request"] = static_cast<double>(allocs) / static_cast<double>(calls);
}

void BM_BinanceSigningStep(benchmark::State& state) {
  BinanceClientPtr client = binance_client();
  const std::string signed_text = std::string(kLimitQuery) + "&timestamp=1700000000123&recvWindow=5000";
  run_signing(
      state, [&] { return binance_signed_request(*client, "POST", "/fapi/v1/order", kLimitQuery, kTs); },
      [&] { return hmac_sha256(client->api_secret, signed_text); });
}
BENCHMARK(BM_BinanceSigningStep);

void BM_BybitSigningStep(benchmark::State& state) {
  BybitClientPtr client = bybit_client();
  json::object body = bybit_body();
  body["positionIdx"] = 0;
  const std::string payload = write_json(body);
  const std::string signed_text = "1700000000123" + client->api_key + "5000" + payload;
  run_signing(
      state, [&] { return bybit_signed_request(*client, "/v5/order/create", payload, true, kTs); },
      [&] { return hmac_sha256(client->api_secret, signed_text); });
}
BENCHMARK(BM_BybitSigningStep);

}  // namespace
