#include "ui/account_jobs.h"

#include "accounts/account_reads.h"
#include "accounts/cancelled_orders.h"
#include "accounts/connection_client.h"
#include "feed/recorder.h"
#include "shell/log.h"
#include "ui/frame_jobs.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace {

using OrderReader = std::function<net::awaitable<Result<std::vector<OpenOrder>>>(AccountClient, std::uint32_t)>;
using PositionReader = std::function<net::awaitable<Result<std::vector<Position>>>(AccountClient, std::uint32_t)>;

net::awaitable<void> refresh_orders_task(OrderReader read, AccountClient client, std::uint32_t connection,
                                         Shared<std::vector<OpenOrder>> list, AppLog* log, std::string name) {
  net::awaitable<Result<std::vector<OpenOrder>>> reading =
      read ? read(client, connection) : fetch_account_open_orders(client, connection);
  Result<std::vector<OpenOrder>> orders = co_await std::move(reading);
  if (!orders) {
    log_line(*log, fmt::format("{} orders ERROR: {}", name, orders.error()));
    co_return;
  }
  std::vector<OpenOrder> fresh = std::move(*orders);
  list->edit([&](std::vector<OpenOrder>& all) {
    // An order cancelled here may still be in the venue's list for a moment.
    std::erase_if(fresh, [&](const OpenOrder& o) { return is_order_cancelled(connection, o.id); });
    replace_connection_entries(all, connection, std::move(fresh));
  });
}

net::awaitable<void> refresh_positions_task(PositionReader read, AccountClient client, std::uint32_t connection,
                                            Shared<std::vector<Position>> list, AppLog* log, std::string name) {
  net::awaitable<Result<std::vector<Position>>> reading =
      read ? read(client, connection) : fetch_account_positions(client, connection);
  Result<std::vector<Position>> positions = co_await std::move(reading);
  if (!positions) {
    log_line(*log, fmt::format("{} positions ERROR: {}", name, positions.error()));
    co_return;
  }
  list->edit([&](std::vector<Position>& all) { replace_connection_entries(all, connection, std::move(*positions)); });
}

bool is_enabled(const ScreenState& s, std::uint32_t id) {
  return std::any_of(s.connections.begin(), s.connections.end(),
                     [id](const Connection& c) { return c.id == id && c.enabled; });
}

bool expired(const std::optional<SteadyTime>& at, SteadyTime now, std::chrono::nanoseconds period) {
  return !at || now - *at > period;
}

// The clients without a private stream of their own, which the 3 s block
// polls; every spot client is one.
bool is_polled(const AccountClient& client) {
  switch (client.kind()) {
    case ConnectionKind::LBank: return true;
    case ConnectionKind::Spot: return true;
    case ConnectionKind::Venue: {
      const SessionPtr& session = client.venue();
      return session && !has_user_stream(session->venue_id, uses_bitget_unified(*session));
    }
    case ConnectionKind::BinanceFutures:
    case ConnectionKind::Bybit: return false;
  }
  return false;
}

// Refresh-now's choice: what changed an account is read back at once
// where no stream reports it. OKX's stream does; Bitget's classic account
// has one too.
bool refreshed_now(const AccountClient& client) {
  switch (client.kind()) {
    case ConnectionKind::Spot:
    case ConnectionKind::LBank: return true;
    case ConnectionKind::Venue: {
      const SessionPtr& session = client.venue();
      if (!session) return false;
      if (session->venue_id == "okx_swap") return false;
      if (session->venue_id == "bitget_usdt") return uses_bitget_unified(*session);
      return true;
    }
    case ConnectionKind::BinanceFutures:
    case ConnectionKind::Bybit: return false;
  }
  return false;
}

template <class Pick>
void refresh_where(ScreenState& s, Pick pick) {
  for (const auto& [id, client] : s.clients) {
    if (is_enabled(s, id) && pick(client)) spawn_account_refresh(s, id, client);
  }
}

}  // namespace

std::string account_client_name(const AccountClient& client) { return connection_kind_label(client); }

void spawn_account_refresh(ScreenState& s, std::uint32_t connection, const AccountClient& client) {
  const std::string name = account_client_name(client);
  AccountJobsState& jobs = s.account_jobs;
  net::co_spawn(s.ex, refresh_orders_task(jobs.hooks.read_open_orders, client, connection, s.open_orders, s.log, name),
                net::detached);
  net::co_spawn(s.ex, refresh_positions_task(jobs.hooks.read_positions, client, connection, s.positions, s.log, name),
                net::detached);
}

void run_account_refresh(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;

  // Refresh-now: a task changed an account.
  if (s.refresh_requested->exchange(false)) {
    s.balances_due = true;
    if (jobs.refresh_now_at && now - *jobs.refresh_now_at <= kRefreshNowGap) {
      s.refresh_requested->store(true);  // honoured on a later frame
    } else {
      jobs.refresh_now_at = now;
      refresh_where(s, refreshed_now);
    }
  }

  // The full refresh of every kind.
  if (expired(jobs.full_refresh_at, now, kFullRefreshPeriod)) {
    jobs.full_refresh_at = now;
    refresh_where(s, [](const AccountClient&) { return true; });
  }

  // The polled refresh, only when some client has no stream.
  const bool any_polled =
      std::any_of(s.clients.begin(), s.clients.end(), [](const auto& entry) { return is_polled(entry.second); });
  if (any_polled && expired(jobs.refresh_at, now, kPolledRefreshPeriod)) {
    jobs.refresh_at = now;
    refresh_where(s, is_polled);
  }
}

void run_results_step(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;
  if (!s.menu.open.results || !expired(jobs.results_started, now, kResultsPeriod)) return;
  jobs.results_started = now;
  const std::int64_t wall = s.clock.wall_ms();
  for (const auto& [id, client] : s.clients) {
    if (!is_enabled(s, id)) continue;
    const std::int64_t since = std::max(finrez_since(jobs.finrez, id, s.tz_hours, wall), wall - kResultsFloorMs);
    if (jobs.hooks.start_results) {
      jobs.hooks.start_results(id, since);
    } else {
      net::co_spawn(s.ex, run_results_task(client, jobs.finrez_results, since, id), net::detached);
    }
  }
  // The Borvex results come here with the Borvex session.
}

void run_fills_step(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;
  RecorderHandle recorder = current_recorder(*s.recording.current);
  if (!s.menu.open.trades && !recorder) return;
  if (!expired(jobs.fills_looked, now, kFillsLookPeriod)) return;
  jobs.fills_looked = now;
  const std::int64_t wall = s.clock.wall_ms();
  const std::int64_t since = std::max(jobs.trades_reset_ms, wall - kFillsFloorMs);
  for (const auto& [id, client] : s.clients) {
    if (auto it = jobs.fills_started.find(id);
        it != jobs.fills_started.end() && now - it->second <= kFillsPerConnection)
      continue;
    jobs.fills_started[id] = now;
    std::set<std::string> symbols;
    if (recorder) {
      for (const LadderColumn& column : s.columns)
        if (column.conn == id && !column.sym().empty()) symbols.insert(column.sym());
    }
    if (jobs.hooks.start_fills) {
      jobs.hooks.start_fills(id, since, std::move(symbols));
    } else {
      net::co_spawn(s.ex,
                    fills_snapshot_task(client, id, since, recorder, std::move(symbols), jobs.closed_trades_by_conn),
                    net::detached);
    }
  }
  // The Borvex trades come here with the Borvex session.
}

void restart_fills_snapshots(ScreenState& s) {
  s.account_jobs.fills_looked.reset();
  s.account_jobs.fills_started.clear();
}

void finrez_changed(ScreenState& s) {
  if (s.log) (void)save_finrez_state(s.account_jobs.finrez, finrez_path(s.settings_dir), *s.log);
  s.account_jobs.results_started.reset();
}
