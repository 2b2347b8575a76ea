// The timed account work of the frame update: the refresh of open orders
// and positions, the financial results and the trades window's fills.
// Every block compares ScreenClock's monotonic clock with its own timer,
// starts its tasks and never waits for them; the tasks leave their results
// in the screen's shared slots.
#pragma once

#include "accounts/account_client.h"
#include "accounts/results_tasks.h"
#include "borvex/polls.h"
#include "borvex/user_stream.h"
#include "feed/feed.h"
#include "results/finrez.h"
#include "shell/result.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"
#include "ui/account_jobs_state.h"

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

// Refresh-now honours one request per this long; a later one waits.
inline constexpr std::chrono::milliseconds kRefreshNowGap{300};
inline constexpr std::chrono::seconds kFullRefreshPeriod{30};
inline constexpr std::chrono::seconds kConnectivityPeriod{10};
inline constexpr std::chrono::seconds kPolledRefreshPeriod{3};
inline constexpr std::chrono::seconds kResultsPeriod{20};
inline constexpr std::chrono::seconds kFillsLookPeriod{15};
inline constexpr std::chrono::seconds kFillsPerConnection{60};
// The results never look further back than 90 days, the fills 14 days.
inline constexpr std::int64_t kResultsFloorMs = 7'776'000'000;
inline constexpr std::int64_t kFillsFloorMs = 1'209'600'000;

// The name a refresh log line gives the client: connection_kind_label.
std::string account_client_name(const AccountClient& client);

// One refresh of a connection, one task: open orders and positions read at
// once, each list replaced through replace_connection_entries when its own
// read succeeds and no newer refresh of the connection has been applied to
// it (orders the cancelled list knows left out, taking the open-orders lock
// first, then the cancelled list's). A failure leaves its list and logs one
// line: "{name} orders ERROR: {error}", "{name} positions ERROR: {error}",
// or both joined by "; " when both reads failed.
void spawn_account_refresh(ScreenState& s, std::uint32_t connection, const AccountClient& client);

// The four blocks of the update, in order: refresh-now (a raised
// refresh_requested; sets balances_due; at most every 0.3 s, a request
// inside that is carried over; Spot, LBank and Venue clients, okx_swap
// skipped, bitget_usdt only when unified), the full refresh after more
// than 30 s, the connectivity check of every client after more than 10 s
// (check_client_connectivity; disabled connections too; its result is not
// read), and after more than 3 s the refresh of the clients that need
// polling (connection_needs_polling); while none does, that block does
// nothing and keeps its timer. Only clients of enabled connections are
// refreshed.
void run_account_refresh(ScreenState& s, SteadyTime now);

// The Borvex polls (open orders, then positions) of the first enabled
// Borvex connection: with a session that borvex_session_valid still vouches
// for, after a refresh request or more than 1.5 s after the last poll.
void run_borvex_polls(ScreenState& s, SteadyTime now);

// The financial results: while the results window is open, at most every
// 20 s, one results task per client of an enabled connection from
// max(finrez_since, now - 90 days); then, with a valid Borvex session, the
// Borvex results snapshot of the first enabled Borvex connection from
// max(finrez_since, now - 14 days). A wall clock before 1970 skips the job
// with one line.
void run_results_step(ScreenState& s, SteadyTime now);

// The trades window's fills: while it is open or a recording runs, a look
// more than 15 s after the last; each client at most once per 60 s, from
// max(trades reset, now - 14 days), with the column symbols while
// recording; then, with a valid Borvex session and an enabled Borvex
// connection, the Borvex trade history of the last 14 days. A wall clock
// before 1970 skips the job with one line.
void run_fills_step(ScreenState& s, SteadyTime now);

// A recording started: the next frame looks again and every connection
// loads again.
void restart_fills_snapshots(ScreenState& s);

// The reset state changed (reset, undo, hide): written now, and the
// results read again on the next frame.
void finrez_changed(ScreenState& s);
