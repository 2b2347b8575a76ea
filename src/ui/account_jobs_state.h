// What the timed account work of the frame update keeps between frames:
// its timers, the refresh numbers, the Borvex polls' report, the financial
// results and the trades window's fills, and the readers and task starters
// it uses (account_jobs.h runs the blocks).
#pragma once

#include "accounts/account_client.h"
#include "accounts/results_tasks.h"
#include "borvex/polls.h"
#include "borvex/user_stream.h"
#include "feed/feed.h"
#include "results/finrez.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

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

using SteadyTime = std::chrono::steady_clock::time_point;

// The readers and task starters the blocks use; empty members are the real
// ones (the account reads, run_results_task, fills_snapshot_task). Tests
// put fakes here.
struct AccountJobHooks {
  std::function<net::awaitable<Result<std::vector<OpenOrder>>>(AccountClient, std::uint32_t)> read_open_orders;
  std::function<net::awaitable<Result<std::vector<Position>>>(AccountClient, std::uint32_t)> read_positions;
  std::function<void(std::uint32_t connection, std::int64_t since)> start_results;
  std::function<void(std::uint32_t connection, std::int64_t since, std::set<std::string> symbols)> start_fills;
  std::function<net::awaitable<void>(ConnectionKind, AccountClient)> check_connectivity;
  // The Borvex account: the open-order and position polls of a connection,
  // the trade history since a time, the results snapshot of a connection.
  std::function<void(std::uint32_t connection)> start_borvex_polls;
  std::function<void(std::int64_t since)> start_borvex_trades;
  std::function<void(std::uint32_t connection, std::int64_t since)> start_borvex_results;
  // The connections' running parts (connection_lifecycle.h): the leverage
  // task's request and the Borvex user stream's start.
  std::function<net::awaitable<Result<>>(AccountClient, std::string symbol, std::uint32_t leverage)> set_leverage;
  std::function<FeedTask(BorvexSessionPtr, BvUserContext)> start_borvex_stream;
};

// The numbers of the refreshes whose replies a connection's lists hold.
struct RefreshApplied {
  std::uint64_t orders = 0;
  std::uint64_t positions = 0;
};

// What the account blocks keep between frames.
struct AccountJobsState {
  // The refresh timers; an absent one counts as expired.
  std::optional<SteadyTime> refresh_now_at;
  std::optional<SteadyTime> full_refresh_at;
  std::optional<SteadyTime> check_at;
  std::optional<SteadyTime> refresh_at;

  // Every refresh takes the next number. Two refreshes of one connection
  // may run at once; a reply older than the one a list already holds is
  // dropped, so a slow old read never brings back what a newer one removed.
  std::uint64_t refresh_serial = 0;
  Shared<std::map<std::uint32_t, RefreshApplied>> refresh_applied =
      make_shared_slot<std::map<std::uint32_t, RefreshApplied>>();

  // The Borvex polls: a refresh request seen by the refresh-now block polls
  // on the same frame, else more than 1.5 s after the last; the report the
  // polls share.
  bool borvex_poll_now = false;
  std::optional<SteadyTime> borvex_polled;
  BorvexPollReport borvex_report;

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
