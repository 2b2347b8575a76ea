// The timed account work of the frame update: the refresh of open orders
// and positions, the financial results and the trades window's fills.
// Every block compares ScreenClock's monotonic clock with its own timer,
// starts its tasks and never waits for them; the tasks leave their results
// in the screen's shared slots.
#pragma once

#include "accounts/account_client.h"
#include "accounts/results_tasks.h"
#include "results/finrez.h"
#include "shell/result.h"
#include "trade/open_order.h"
#include "trade/position.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace net = boost::asio;

struct ScreenState;

using SteadyTime = std::chrono::steady_clock::time_point;

// Refresh-now honours one request per this long; a later one waits.
inline constexpr std::chrono::milliseconds kRefreshNowGap{300};
inline constexpr std::chrono::seconds kFullRefreshPeriod{30};
inline constexpr std::chrono::seconds kPolledRefreshPeriod{3};
inline constexpr std::chrono::seconds kResultsPeriod{20};
inline constexpr std::chrono::seconds kFillsLookPeriod{15};
inline constexpr std::chrono::seconds kFillsPerConnection{60};
// The results never look further back than 90 days, the fills 14 days.
inline constexpr std::int64_t kResultsFloorMs = 7'776'000'000;
inline constexpr std::int64_t kFillsFloorMs = 1'209'600'000;

// The readers and task starters the blocks use; empty members are the real
// ones (the account reads, run_results_task, fills_snapshot_task). Tests
// put fakes here.
struct AccountJobHooks {
  std::function<net::awaitable<Result<std::vector<OpenOrder>>>(AccountClient, std::uint32_t)> read_open_orders;
  std::function<net::awaitable<Result<std::vector<Position>>>(AccountClient, std::uint32_t)> read_positions;
  std::function<void(std::uint32_t connection, std::int64_t since)> start_results;
  std::function<void(std::uint32_t connection, std::int64_t since, std::set<std::string> symbols)> start_fills;
};

// What the account blocks keep between frames.
struct AccountJobsState {
  // The refresh timers; an absent one counts as expired.
  std::optional<SteadyTime> refresh_now_at;
  std::optional<SteadyTime> full_refresh_at;
  std::optional<SteadyTime> refresh_at;

  // The financial results: the reset points read at start, the map the
  // results tasks fill, the last start of the tasks.
  FinrezState finrez;
  FinrezResults finrez_results = make_shared_slot<std::map<std::uint32_t, FinrezValue>>();
  std::optional<SteadyTime> results_started;

  // The trades window: the reset time read at start (trades_reset), the map
  // the fills tasks fill, the last look and each connection's last load.
  std::int64_t trades_reset_ms = 0;
  ClosedTradesByConn closed_trades_by_conn =
      make_shared_slot<std::map<std::uint32_t, Result<std::vector<ClosedTrade>>>>();
  std::optional<SteadyTime> fills_looked;
  std::map<std::uint32_t, SteadyTime> fills_started;

  AccountJobHooks hooks;
};

// The name a refresh log line gives the client: connection_kind_label.
std::string account_client_name(const AccountClient& client);

// One refresh of a connection: open orders and positions read at once,
// each list replaced through replace_connection_entries when its own read
// succeeds (orders the cancelled list knows left out, taking the
// open-orders lock first, then the cancelled list's); a failure leaves its
// list and logs "{name} orders ERROR: {error}" or "{name} positions ERROR:
// {error}".
void spawn_account_refresh(ScreenState& s, std::uint32_t connection, const AccountClient& client);

// The three refresh blocks of the update, in order: refresh-now (a raised
// refresh_requested; sets balances_due; at most every 0.3 s, a request
// inside that is carried over; Spot, LBank and Venue clients, okx_swap
// skipped, bitget_usdt only when unified), the full refresh every 30 s,
// and the 3 s refresh of LBank clients and Venue clients without a user
// stream. Only clients of enabled connections are refreshed.
void run_account_refresh(ScreenState& s, SteadyTime now);

// The financial results: while the results window is open, at most every
// 20 s, one results task per client of an enabled connection from
// max(finrez_since, now - 90 days).
void run_results_step(ScreenState& s, SteadyTime now);

// The trades window's fills: while it is open or a recording runs, a look
// more than 15 s after the last; each client at most once per 60 s, from
// max(trades reset, now - 14 days), with the column symbols while
// recording.
void run_fills_step(ScreenState& s, SteadyTime now);

// A recording started: the next frame looks again and every connection
// loads again.
void restart_fills_snapshots(ScreenState& s);

// The reset state changed (reset, undo, hide): written now, and the
// results read again on the next frame.
void finrez_changed(ScreenState& s);
