// What the order-road benchmarks share: the loopback venue that stamps the
// monotonic clock once it has read a whole request, the test keys, and the
// floor: a bare curl POST of the same prepared request on one warm easy
// handle, timed to the same stamp.
#pragma once

#include "net/http_client.h"
#include "shell/endpoints.h"
#include "shell/result.h"
#include "support/mock_venue.h"
#include "venues/binance_family.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace order_road {

constexpr std::int64_t kTs = 1700000000123;
constexpr const char* kKey = "vk-3f9a1c2e7b5d0a4c6e8f1b3d5a7c9e0f2b4d6a8c0e2f4b6d8a0c2e4f6b8d0a2c";
constexpr const char* kSecret = "vs-8d2e4f6a1b3c5d7e9f0a2c4e6a8c0e2f4b6d8a0c2e4f6b8d0a2c4e6a8c0e2f4";

inline std::int64_t mono_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Set by the mock's handler once it has read a whole request.
inline std::atomic<std::int64_t> g_read_ns{0};

// Bybit position-list reads the venue has answered.
inline std::atomic<std::int64_t> g_mode_reads{0};

// Points endpoints.json's Binance USD-M and Bybit REST bases at `m`.
inline void point_endpoints_at(const mock::MockVenue& m) {
  Result<Endpoints> e = Endpoints::parse(fmt::format(R"({{"{}":"{}","{}":"{}"}})",
                                                     url_base(binance_family_venue("binance_usdm")->rest_base),
                                                     m.http_base(), url_base(kBybitRestBase), m.http_base()));
  if (e.ok()) set_endpoints(std::move(e.value()));
}

// A venue for Binance USD-M and Bybit orders (and Bybit's one-way position
// list, which a first click on a symbol reads), plain or with TLS.
inline mock::MockVenue* make_venue(mock::Options options) {
  auto* m = new mock::MockVenue(options);  // lives for the process: the benchmarks share it
  auto stamp = [](std::string body) {
    return [body](const mock::Request&) {
      g_read_ns.store(mono_ns(), std::memory_order_relaxed);
      return mock::Reply{.body = body};
    };
  };
  m->on("POST", "/fapi/v1/order", stamp(R"({"orderId":1,"status":"NEW"})"));
  m->on("POST", "/v5/order/create", stamp(R"({"retCode":0,"retMsg":"OK","result":{"orderId":"1"}})"));
  m->on("GET", "/v5/position/list", [](const mock::Request&) {
    g_mode_reads.fetch_add(1, std::memory_order_relaxed);
    return mock::Reply{.body = R"({"retCode":0,"retMsg":"OK","result":{"list":[{"symbol":"BTCUSDT","positionIdx":0,)"
                               R"("size":"0"}],"category":"linear"}})"};
  });
  return m;
}

// The plain venue, endpoints.json pointed at it (again: a TLS benchmark may
// have pointed it elsewhere).
inline mock::MockVenue& venue() {
  static mock::MockVenue* v = make_venue({});
  point_endpoints_at(*v);
  return *v;
}

// The same venue over TLS with the tests' certificate; clients made after
// this call trust it (VANTREL_CA_FILE).
inline mock::MockVenue& tls_venue() {
  static mock::MockVenue* v = [] {
    mock::MockVenue* m = make_venue({.tls = true});
    setenv("VANTREL_CA_FILE", m->cert_file().c_str(), 1);
    return m;
  }();
  point_endpoints_at(*v);
  return *v;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

inline std::size_t drop_body(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// A bare curl POST of a prepared request on one warm easy handle.
class CurlFloor {
 public:
  // `ca_file`: the certificate a TLS venue presents ("" for plain HTTP).
  explicit CurlFloor(const HttpRequest& request, const std::string& ca_file = {}) : body_(request.body) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    easy_ = curl_easy_init();
    url_ = resolve_url(request.url);
    for (const auto& [name, value] : request.headers)
      headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    if (body_.empty()) headers_ = curl_slist_append(headers_, "Content-Type:");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "Vantrel-Terminal/1.0");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &drop_body);
    if (!ca_file.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file.c_str());
  }
  ~CurlFloor() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  CurlFloor(const CurlFloor&) = delete;
  CurlFloor& operator=(const CurlFloor&) = delete;

  std::optional<double> post() {
    const std::int64_t t0 = mono_ns();
    if (curl_easy_perform(easy_) != CURLE_OK) return std::nullopt;
    return static_cast<double>(g_read_ns.load() - t0) * 1e-9;
  }

 private:
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string url_;
  std::string body_;
};

}  // namespace order_road
