// Test support of the direct clients' private streams: the REST and stream
// hosts on one loopback venue, the screen's lists and flags a stream writes
// into, short timings with the failure lines collected, and a damage run of
// fixture frames through a list applier.
#pragma once

#include "client_mock.h"
#include "feed/feed_test_support.h"
#include "trade/position_cases.h"  // prints Position and OpenOrder
#include "venues/instrument_cases.h"

#include "shell/log.h"
#include "trade/streams/account_stream.h"
#include "support/stream_screen.h"
#include "trade/session/cancelled_orders.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace stream_test {

using namespace std::chrono_literals;
using feedtest::eventually;

// Every listed REST base to the mock's http base and every stream base to
// its ws base, while this object lives.
class StreamHosts {
 public:
  StreamHosts(std::vector<std::string> rest, std::vector<std::string> ws) {
    std::vector<std::pair<std::string, std::string>> map;
    for (const std::string& b : rest) map.emplace_back(url_base(b), venue.http_base());
    for (const std::string& b : ws) map.emplace_back(url_base(b), venue.ws_base());
    loopback::point(map);
  }
  ~StreamHosts() { set_endpoints(Endpoints{}); }
  StreamHosts(const StreamHosts&) = delete;
  StreamHosts& operator=(const StreamHosts&) = delete;

  mock::MockVenue venue;
};

// The screen's side of the streams: the lists, the refresh flag, one live
// flag and a memory-only log.
struct Screen : test_support::StreamScreen {
  // The log lines without their "[HH:MM:SS] " stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const std::string& l : log.lines()) out.push_back(l.size() > 11 ? l.substr(11) : l);
    return out;
  }
  std::size_t count_lines(std::string_view text) const {
    std::size_t n = 0;
    for (const std::string& l : lines()) n += l == text;
    return n;
  }
  // Takes the refresh request as the screen's frame does.
  bool take_refresh() { return refresh->exchange(false); }
};

// Failure lines of a task, collected.
class ErrorLines {
 public:
  std::vector<std::string> all() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = 5s) const {
    return eventually([&] { return all().size() >= n; }, limit);
  }
  // Every pause `pause`, pings every `ping`.
  AccountStreamOptions options(std::chrono::milliseconds pause = 50ms, std::chrono::milliseconds ping = 20s) const {
    AccountStreamOptions o;
    o.venue_pause = o.bybit_pause = o.binance_spot_pause = pause;
    o.binance_key_retry = o.binance_no_stream = o.binance_loss_pause = pause;
    o.ping_interval = ping;
    o.error_line = [state = state_](std::string_view line) {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line);
    };
    return o;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Connection 7 is the stream's; 9 is another connection whose entries no
// frame may touch.
inline constexpr std::uint32_t kConn = 7;
inline constexpr std::uint32_t kOther = 9;

inline std::vector<OpenOrder> other_orders() {
  return {{"555", "BTCUSDT", "BUY", "1", 100, kOther}, {"pending-x", "BTCUSDT", "BUY", "1", 100, kOther}};
}
inline std::vector<Position> other_positions() {
  return {{"BTCUSDT", "10", 1, 1, 100, 50, kOther, true}, {"BTCUSDT", "10", 2, 2, 100, 150, kOther, false}};
}

// One table row of pushed frames: the connection's lists before (beside the
// other connection's entries), the frames, and the lists after.
struct ApplyCase {
  const char* name;
  std::vector<OpenOrder> orders;
  std::vector<Position> positions;
  std::vector<std::string> frames;
  std::vector<OpenOrder> want_orders;
  std::vector<Position> want_positions;
  const char* cancelled = nullptr;  // marked cancelled before the frames
};

inline void run_apply_cases(std::span<const ApplyCase> cases,
                            const std::function<void(const boost::json::value&, const AccountStreamContext&)>& apply) {
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cancelled) mark_order_cancelled(kConn, c.cancelled);
    Screen screen;
    std::vector<OpenOrder> orders = other_orders();
    orders.insert(orders.end(), c.orders.begin(), c.orders.end());
    std::vector<Position> positions = other_positions();
    positions.insert(positions.end(), c.positions.begin(), c.positions.end());
    screen.orders->set(orders);
    screen.positions->set(positions);
    for (const std::string& f : c.frames) apply(boost::json::parse(f), screen.context(kConn));

    std::vector<OpenOrder> want_orders = other_orders();
    want_orders.insert(want_orders.end(), c.want_orders.begin(), c.want_orders.end());
    std::vector<Position> want_positions = other_positions();
    want_positions.insert(want_positions.end(), c.want_positions.begin(), c.want_positions.end());
    EXPECT_EQ(screen.orders->get(), want_orders);
    EXPECT_EQ(screen.positions->get(), want_positions);
  }
}

// Every fixture frame, then every one-node damage of each played twice
// after the good frames before it, on lists that start with `orders` and
// `positions` of this connection and the other connection's entries. No
// throw, the other connection untouched, at most one entry per order id.
inline void damage_run(const std::vector<std::string>& frames, const std::vector<OpenOrder>& orders,
                       const std::vector<Position>& positions,
                       const std::function<void(const boost::json::value&, const AccountStreamContext&)>& apply) {
  std::vector<boost::json::value> parsed;
  for (const std::string& f : frames) parsed.push_back(boost::json::parse(f));
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + frames[i].substr(0, 120));
    std::size_t tried = 0;
    instrument_cases::for_each_mutation(parsed[i], [&](const boost::json::value& damaged) {
      Screen screen;
      std::vector<OpenOrder> start_orders = other_orders();
      start_orders.insert(start_orders.end(), orders.begin(), orders.end());
      std::vector<Position> start_positions = other_positions();
      start_positions.insert(start_positions.end(), positions.begin(), positions.end());
      screen.orders->set(start_orders);
      screen.positions->set(start_positions);
      const AccountStreamContext ctx = screen.context(kConn);
      for (std::size_t j = 0; j < i; ++j) apply(parsed[j], ctx);
      EXPECT_NO_THROW(apply(damaged, ctx));
      EXPECT_NO_THROW(apply(damaged, ctx));
      ++tried;
      std::vector<OpenOrder> others;
      std::map<std::string, int> ids;
      for (const OpenOrder& o : screen.orders->get()) {
        if (o.connection == kOther) others.push_back(o);
        else ASSERT_EQ(++ids[o.id], 1) << "id " << o.id << " listed twice";
      }
      ASSERT_EQ(others, other_orders());
      std::vector<Position> other_pos;
      for (const Position& p : screen.positions->get())
        if (p.connection == kOther) other_pos.push_back(p);
      ASSERT_EQ(other_pos, other_positions());
    });
    EXPECT_GT(tried, 0u);
  }
}

}  // namespace stream_test
