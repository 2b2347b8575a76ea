#include "trade/session/session.h"

#include "shell/json.h"
#include "trade/sign/hosts.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <optional>
#include <string>

std::int64_t venue_now_ms(const FuturesSession& session) {
  return session.local_ms() + session.time_offset_ms.load(std::memory_order_relaxed);
}

std::int64_t next_request_ms(FuturesSession& session) {
  // One atomic carries the order: every value handed out is the value an
  // atomic read-modify-write stored, and each such store is larger than the
  // one before it, so relaxed order is enough.
  std::atomic<std::int64_t>& stamp = session.key_last_request_ms ? *session.key_last_request_ms : session.last_request_ms;
  const std::int64_t c = venue_now_ms(session);
  std::int64_t last = stamp.load(std::memory_order_relaxed);
  while (c > last)
    if (stamp.compare_exchange_weak(last, c, std::memory_order_relaxed)) return c;
  // The clock has not moved past the last stamp: take the next one after it.
  return stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::shared_ptr<std::atomic<std::int64_t>> key_request_stamp(Venue family, std::string_view api_key) {
  // Kept for the whole run: a key whose sessions all closed and reopened
  // still never repeats what the venue saw. A handful of keys at most.
  static std::mutex mu;
  static std::map<std::pair<Venue, std::string>, std::shared_ptr<std::atomic<std::int64_t>>> stamps;
  std::lock_guard lock(mu);
  std::shared_ptr<std::atomic<std::int64_t>>& stamp = stamps[{family, std::string(api_key)}];
  if (!stamp) stamp = std::make_shared<std::atomic<std::int64_t>>(0);
  return stamp;
}

namespace {

// Where a family's public time endpoint keeps the server time: `outer` (when
// set), then its first element (when `first`), then `inner` (when set).
struct TimeEndpoint {
  std::string_view path;
  std::string_view outer;
  bool first = false;
  std::string_view inner;
};

// None for the families whose signatures carry no venue time.
std::optional<TimeEndpoint> time_endpoint(Venue family, bool bitget_unified) {
  switch (family) {
    case Venue::cdc_perp:
    case Venue::mexc_usdt:
    case Venue::grvt_perp:
    case Venue::apex_usdt:
    case Venue::upbit_krw:
    case Venue::htx_linear:
    case Venue::edgex_perp:
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
    case Venue::lbank_spot:
    case Venue::blofin_usdt:
    case Venue::kraken_perp:
    case Venue::kraken_spot:
    case Venue::hyperliquid:
    case Venue::bitunix_usdt:
    case Venue::orangex_usdt:
    case Venue::lighter_perp:
    case Venue::whitebit_usdt:
    case Venue::bitfinex_perp:
    case Venue::xt_usdt:
    case Venue::xt_spot: return std::nullopt;
    case Venue::okx_swap: return TimeEndpoint{"/api/v5/public/time", "data", true, "ts"};
    case Venue::gate_usdt: return TimeEndpoint{"/api/v4/spot/time", {}, false, "server_time"};
    case Venue::weex_usdt: return TimeEndpoint{"/capi/v3/market/time", {}, false, "serverTime"};
    case Venue::bingx_swap: return TimeEndpoint{"/openApi/swap/v2/server/time", "data", false, "serverTime"};
    case Venue::bitget_usdt:
      return TimeEndpoint{bitget_unified ? "/api/v3/market/time" : "/api/v2/public/time", "data", false, "serverTime"};
    case Venue::phemex_usdt: return TimeEndpoint{"/public/time", "data", false, "serverTime"};
    case Venue::binance_coinm: return TimeEndpoint{"/dapi/v1/time", {}, false, "serverTime"};
    // KuCoin, and every id that is no family of its own (never a session's
    // family_id), read the KuCoin futures clock.
    case Venue::kucoin_usdt:
    VT_CASE_VENUES_UNDER_A_SIBLING_FAMILY:
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return TimeEndpoint{"/api/v1/timestamp", "data", false, {}};
  }
  return std::nullopt;
}

const json::value* time_member(const json::value& reply, const TimeEndpoint& at) {
  const json::value* v = &reply;
  if (!at.outer.empty()) {
    const json::object* o = v->if_object();
    v = o ? o->if_contains(at.outer) : nullptr;
    if (!v) return nullptr;
  }
  if (at.first) {
    const json::array* a = v->if_array();
    if (!a || a->empty()) return nullptr;
    v = &a->front();
  }
  if (!at.inner.empty()) {
    const json::object* o = v->if_object();
    v = o ? o->if_contains(at.inner) : nullptr;
  }
  return v;
}

// Whole ms of a venue's time value: a number as it is, a text read as a
// number, anything else 0; out-of-range values saturate and NaN gives 0.
std::int64_t time_value_ms(const json::value& v) {
  if (const std::int64_t* i = v.if_int64()) return *i;
  if (const std::uint64_t* u = v.if_uint64())
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(*u);
  double d = 0;
  if (const double* f = v.if_double()) d = *f;
  else if (const json::string* s = v.if_string()) {
    // Read as an integer first: a double has no room for every ms digit.
    std::int64_t whole = 0;
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), whole);
    if (ec == std::errc{} && end == s->data() + s->size() && !s->empty()) return whole;
    d = json_f64(v);
  } else
    return 0;
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace

net::awaitable<void> sync_server_time(SessionPtr session) {
  const std::optional<TimeEndpoint> at = time_endpoint(session->family, uses_bitget_unified(*session));
  if (!at) co_return;
  const std::int64_t before = session->local_ms();
  HttpRequest request;
  request.url = std::string(time_rest_base(session->family, uses_bitget_unified(*session)));
  request.url += at->path;
  Result<json::value> reply = co_await get_json(*session->http, std::move(request));
  // Every failure leaves the old offset: connecting goes on with it.
  if (!reply.ok()) co_return;
  const json::value* member = time_member(reply.value(), *at);
  if (!member) co_return;
  const std::int64_t server = time_value_ms(*member);
  if (server <= 0) co_return;
  const std::int64_t after = session->local_ms();
  // In 128 bits: a test clock may stand anywhere.
  const __int128 mid = (static_cast<__int128>(before) + after) / 2;
  __int128 offset = static_cast<__int128>(server) - mid;
  offset = std::clamp<__int128>(offset, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max());
  session->time_offset_ms.store(static_cast<std::int64_t>(offset), std::memory_order_relaxed);
}

net::awaitable<void> resync_server_time(SessionPtr session) { co_await sync_server_time(std::move(session)); }
