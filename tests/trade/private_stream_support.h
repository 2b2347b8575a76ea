// What the private stream tests share: sessions on a stopped clock with the
// test keys, the screen's handles a stream writes into, and a stream task
// started against the loopback mock with short timings and its failure
// lines collected.
#pragma once

#include "feed/feed.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/log.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"
#include "trade/streams/account_stream.h"
#include "support/stream_screen.h"
#include "trade/orders/placement/placement.h"
#include "trade/streams/venue_stream.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"
#include "trade/placement_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace stream_test {

using namespace std::chrono_literals;
using placement_test::kClock;
using placement_test::kKey;
using placement_test::kPass;
using placement_test::kSecret;

inline constexpr std::string_view kSwap = "BTC-USDT-SWAP";

// A session of `venue_id` with the test keys (Kraken's secret is base64, as
// Kraken issues it) on a clock stopped at kClock; Gate's user id and the OKX
// contract size (0.01) as connecting fills them.
inline SessionPtr stream_session(std::string_view venue_id) {
  const std::string_view secret = venue_id.starts_with("kraken") ? placement_test::kBase64Secret : kSecret;
  SessionPtr s = new_futures_session(venue_id, kKey, secret, kPass);
  EXPECT_TRUE(s) << venue_id;
  if (!s) return s;
  s->clock = [] { return kClock; };
  // A key's stamp of its own: the cases share one key and each expects the
  // nonce of a fresh process (the sharing itself is session_test's).
  if (s->key_last_request_ms) s->key_last_request_ms = std::make_shared<std::atomic<std::int64_t>>(0);
  s->login_account_id.set("42");
  s->contract_specs.edit([](auto& m) { m[std::string(kSwap)] = ContractSpec{0, 0.01}; });
  return s;
}

// The screen's lists and flags, and a log of its own.
struct Screen : test_support::StreamScreen {
  std::size_t log_count(std::string_view part) const {
    std::size_t n = 0;
    for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
  }
};

// Polls until `pred` holds or `limit` passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

// The failure lines of a stream task, in order.
class Lines {
 public:
  std::function<void(std::string_view)> sink() {
    return [state = state_](std::string_view line) {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 5s) const {
    return eventually([&] { return all().size() >= n; }, limit);
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The private WebSocket bases of the venues built here, and every private
// REST base, pointed at one mock for the life of the object.
class StreamHosts {
 public:
  StreamHosts() {
    std::set<std::string> ws = {"wss://ws.okx.com",       "wss://openapi.blofin.com",   "wss://ws.bitget.com",
                                "wss://api.gateio.ws",    "wss://fx-ws.gateio.ws",      "wss://ws.phemex.com",
                                "wss://fapi.bitunix.com", "wss://ws-api-spot.kucoin.com", "wss://api.huobi.pro",
                                "wss://api.hbdm.com",     "wss://contract.mexc.com",    "wss://api.bitfinex.com",
                                "wss://stream.xt.com",    "wss://fstream.xt.com",       "wss://api.whitebit.com",
                                "wss://ws-auth.kraken.com", "wss://futures.kraken.com", "wss://open-api-ws.bingx.com",
                                "wss://open-api-swap.bingx.com", "wss://dstream.binance.com"};
    // WEEX, CoinW, Crypto.com, OrangeX and the wallet venues.
    ws.insert({"wss://ws-spot.weex.com", "wss://ws-contract.weex.com", "wss://ws.futurescw.com",
               "wss://stream.crypto.com", "wss://api.orangex.com", "wss://api.hyperliquid.xyz",
               "wss://mainnet.zklighter.elliot.ai", "wss://quote.edgex.exchange", "wss://trades.grvt.io",
               "wss://quote.omni.apex.exchange"});
    std::set<std::string> rest = {url_base(kGrvtAuthBase), url_base(kOrangexAuthUrl)};
    for (std::size_t i = 0; i < kVenueCount; ++i) {
      const std::string_view base = private_rest_base(static_cast<Venue>(i));
      if (!base.empty()) rest.insert(url_base(base));
    }
    std::string map = "{";
    auto add = [&](const std::string& from, const std::string& to) {
      if (map.size() > 1) map += ',';
      map += fmt::format(R"("{}":"{}")", from, to);
    };
    for (const std::string& b : ws) add(b, venue.ws_base());
    for (const std::string& b : rest) add(b, venue.http_base());
    map += '}';
    Result<Endpoints> e = Endpoints::parse(map);
    EXPECT_TRUE(e.ok()) << e.error();
    if (e.ok()) set_endpoints(std::move(e.value()));
  }
  ~StreamHosts() { set_endpoints(Endpoints{}); }
  StreamHosts(const StreamHosts&) = delete;
  StreamHosts& operator=(const StreamHosts&) = delete;

  mock::MockVenue venue;
};

// Timings where one venue second lasts `second`, every pause is short, and
// the failure lines go to `lines`.
inline AccountStreamOptions short_options(Lines& lines, std::chrono::milliseconds second = 1000ms) {
  AccountStreamOptions o;
  o.second = second;
  o.venue_pause = 50ms;
  o.bitget_login_wait = 1000ms;
  o.error_line = lines.sink();
  return o;
}

// One stream task of a session on a runtime of its own, stopped at the end.
class LiveStream {
 public:
  LiveStream(SessionPtr session, AccountStreamContext ctx, AccountStreamOptions options)
      : task_(start_venue_user_stream(runtime_.executor(), std::move(session), std::move(ctx), std::move(options))) {}
  ~LiveStream() {
    task_.abort();
    eventually([&] { return task_.finished(); });
  }
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;
  bool started() const { return static_cast<bool>(task_); }

 private:
  Runtime runtime_{2};
  FeedTask task_;
};

}  // namespace stream_test
