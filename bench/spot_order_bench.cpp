// The spot click's road: from the call of place_spot_limit_order (the order
// of a spot ladder row) to the moment the loopback mock has read the whole
// signed request, on a warm pooled connection, for a Binance spot and an
// OKX spot connection. The floor, timed in the same run and to the same
// point: a bare curl easy handle posting the same URL, headers and body.
//
// Counters (the target ratio is 1.5 at most):
//   p50_us, floor_p50_us   medians of single requests
//   ratio                  p50 / floor p50
#include "order_road.h"

#include "trade/session/direct/binance_client.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "spot/spot_orders.h"
#include "spot/spot_session.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/sign/sign.h"
#include "trade/session/session.h"
#include "venues/binance_family.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace order_road;

constexpr const char* kPass = "Vantrel-Pass1";
constexpr const char* kBinanceQuery =
    "symbol=BTCUSDT&side=BUY&type=LIMIT&timeInForce=GTC&price=63250.1&quantity=0.012";
constexpr const char* kOkxBody =
    R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","px":"63250.1","sz":"0.012"})";

// The venue of both roads, stamping the clock once a whole request is read.
mock::MockVenue& spot_venue() {
  static mock::MockVenue* v = [] {
    auto* m = new mock::MockVenue();  // lives for the process: both benchmarks use it
    auto stamp = [](std::string body) {
      return [body](const mock::Request&) {
        g_read_ns.store(mono_ns(), std::memory_order_relaxed);
        return mock::Reply{.body = body};
      };
    };
    m->on("POST", "/api/v3/order", stamp(R"({"orderId":1,"status":"NEW"})"));
    m->on("POST", "/api/v5/trade/order",
          stamp(R"({"code":"0","msg":"","data":[{"ordId":"1","sCode":"0","sMsg":""}]})"));
    Result<Endpoints> e = Endpoints::parse(fmt::format(
        R"({{"{}":"{}","{}":"{}"}})", url_base(binance_family_venue("binance_spot")->rest_base), m->http_base(),
        url_base(private_rest_base(Venue::okx_spot)), m->http_base()));
    if (e.ok()) set_endpoints(std::move(e.value()));
    return m;
  }();
  return *v;
}

net::awaitable<std::optional<double>> spot_order(SpotSessionPtr spot, std::string symbol) {
  std::string price = "63250.1";
  std::string quantity = "0.012";
  const std::int64_t t0 = mono_ns();
  Result<SpotOrderResult> r =
      co_await place_spot_limit_order(spot, std::move(symbol), true, std::move(price), std::move(quantity));
  if (!r.ok()) co_return std::nullopt;
  co_return static_cast<double>(g_read_ns.load() - t0) * 1e-9;
}

// One order and one floor request per iteration, alternating, so both see
// the same machine; the iteration time is the order's.
void run_road(benchmark::State& state, SpotSessionPtr spot, const std::string& symbol, CurlFloor& floor) {
  Runtime rt(1);
  if (!block_on(rt, spot_order(spot, symbol)) || !floor.post()) {  // warms both pools
    state.SkipWithError("warm-up request failed");
    return;
  }
  std::vector<double> ours, bare;
  for (auto _ : state) {
    std::optional<double> s = block_on(rt, spot_order(spot, symbol));
    std::optional<double> f = floor.post();
    if (!s || !f) {
      state.SkipWithError("request failed");
      break;
    }
    ours.push_back(*s);
    bare.push_back(*f);
    state.SetIterationTime(*s);
  }
  if (ours.empty()) return;
  const double p50 = median(ours), floor_p50 = median(bare);
  state.counters["p50_us"] = p50 * 1e6;
  state.counters["floor_p50_us"] = floor_p50 * 1e6;
  state.counters["ratio"] = p50 / floor_p50;
}

void BM_BinanceSpotOrderToMock(benchmark::State& state) {
  spot_venue();
  BinanceClientPtr client = binance_client_for("binance_spot", kKey, kSecret);
  client->clock = [] { return kTs; };
  CurlFloor floor(binance_signed_request(*client, "POST", "/api/v3/order", kBinanceQuery, kTs));
  run_road(state, new_spot_session(client), "BTCUSDT", floor);
}
BENCHMARK(BM_BinanceSpotOrderToMock)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_OkxSpotOrderToMock(benchmark::State& state) {
  spot_venue();
  SessionPtr session = new_futures_session("okx_spot", kKey, kSecret, kPass);
  session->clock = [] { return kTs; };
  SignInput in;
  in.venue = session->venue;
  in.family = session->family;
  in.api_key = session->api_key;
  in.api_secret = session->api_secret;
  in.api_pass = session->api_pass;
  in.method = "POST";
  in.path = "/api/v5/trade/order";
  in.body = kOkxBody;
  in.ts = kTs;
  Result<HttpRequest> signed_request = sign_request(in);
  if (!signed_request.ok()) {
    state.SkipWithError(signed_request.error().c_str());
    return;
  }
  CurlFloor floor(*signed_request);
  run_road(state, new_spot_session(SpotVenueBackend{session, session->venue_id}), "BTC-USDT", floor);
}
BENCHMARK(BM_OkxSpotOrderToMock)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
