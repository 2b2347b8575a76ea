// A GET of a 1 KiB JSON body from the loopback mock on a warm pooled
// connection: HttpClient awaited from a coroutine on the runtime, next to a
// bare curl easy handle doing the same on the calling thread. The difference
// of the medians is what the multi handle, the Asio plumbing and the
// coroutine hand-off cost per request.
#include "net/http_client.h"
#include "net/runtime.h"
#include "support/mock_venue.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

std::string kilobyte_json() {
  std::string body = R"({"symbol":"BTCUSDT","bids":[)";
  while (body.size() < 900) body += R"(["63250.10","0.512"],)";
  body.back() = ']';
  body += R"(,"pad":")";
  body.append(1024 - body.size() - 2, 'x');
  body += "\"}";
  return body;  // 1024 bytes
}

mock::MockVenue& venue() {
  static mock::MockVenue* v = [] {
    auto* m = new mock::MockVenue();  // lives for the process: the benchmarks share it
    m->on("GET", "/depth", mock::Reply{.body = kilobyte_json()});
    return m;
  }();
  return *v;
}

using Clock = std::chrono::steady_clock;

// One request timed inside the coroutine, so the hand-off from the benchmark
// thread to the runtime is not counted.
net::awaitable<std::optional<double>> timed_get(HttpClient& client, const std::string& url) {
  HttpRequest req;
  req.url = url;
  auto t0 = Clock::now();
  Result<HttpResponse> r = co_await client.send(std::move(req));
  auto took = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!r.ok() || r->body.size() != 1024) co_return std::nullopt;
  co_return took;
}

void BM_HttpClientGet(benchmark::State& state) {
  const std::string url = venue().http_base() + "/depth";
  Runtime rt(1);
  HttpClient client;
  if (!block_on(rt, timed_get(client, url))) {  // warms the pool
    state.SkipWithError("warm-up request failed");
    return;
  }
  for (auto _ : state) {
    std::optional<double> took = block_on(rt, timed_get(client, url));
    if (!took) {
      state.SkipWithError("request failed");
      break;
    }
    state.SetIterationTime(*took);
  }
}
BENCHMARK(BM_HttpClientGet)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

std::size_t count_body(char*, std::size_t size, std::size_t n, void* userp) {
  *static_cast<std::size_t*>(userp) += size * n;
  return size * n;
}

void BM_CurlEasyGet(benchmark::State& state) {
  const std::string url = venue().http_base() + "/depth";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::size_t got = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Vantrel-Terminal/1.0");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &count_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &got);
  if (curl_easy_perform(easy) != CURLE_OK) {  // warms the connection
    state.SkipWithError("warm-up request failed");
    curl_easy_cleanup(easy);
    return;
  }
  for (auto _ : state) {
    got = 0;
    auto t0 = Clock::now();
    CURLcode code = curl_easy_perform(easy);
    auto took = std::chrono::duration<double>(Clock::now() - t0).count();
    if (code != CURLE_OK || got != 1024) {
      state.SkipWithError("request failed");
      break;
    }
    state.SetIterationTime(took);
  }
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_CurlEasyGet)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
