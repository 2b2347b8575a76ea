/*
 * Decides on each call which account reads are due and starts them as detached tasks on the
 * screen's executor. Each step compares a steady time with its timer in AccountJobsState, stamps
 * the timer and spawns tasks that write to shared lists or result stores; a hook, where set, takes
 * the place of the real read. Account refreshes may overlap, so each carries a serial and the one
 * started later wins, list by list. run_account_refresh must run before run_borvex_polls in a
 * frame, because it sets the flag with which a refresh request reaches the Borvex account.
 * Clearing a timer makes its step due at the next call.
 */
#include "ui/account_jobs.h"

#include "accounts/account_reads.h"
#include "accounts/cancelled_orders.h"
#include "accounts/connection_client.h"
#include "accounts/connectivity.h"
#include "borvex/symbols.h"
#include "feed/recorder.h"
#include "shell/connection_entries.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "ui/screen_state.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace {

using OrderReader = std::function<net::awaitable<Result<std::vector<OpenOrder>>>(AccountClient, std::uint32_t)>;
using PositionReader = std::function<net::awaitable<Result<std::vector<Position>>>(AccountClient, std::uint32_t)>;
using AppliedMap = Shared<std::map<std::uint32_t, RefreshApplied>>;

// Takes the list's place for `serial` unless a newer refresh got there
// first; called under the list's lock, so the test and the replacement are
// one step.
bool claim(const AppliedMap& applied, std::uint32_t connection, std::uint64_t serial,
           std::uint64_t RefreshApplied::*list) {
  // The map's lock is taken inside the list's lock, for orders and positions alike. Code that took
  // them in the opposite order could deadlock with this.
  return applied->edit([&](std::map<std::uint32_t, RefreshApplied>& all) {
    std::uint64_t& last = all[connection].*list;
    // Say refreshes 7 and 8 overlap and 8 writes the orders first: 7 then finds 7 < 8 and is
    // dropped. Each list has its own serial, so if 8 failed to read positions, those of 7 are
    // still used.
    if (serial < last) return false;
    last = serial;
    return true;
  });
}

// Everything a refresh needs is carried here, so the detached task never reaches back into
// ScreenState. The log is a plain pointer and must outlive the task.
struct RefreshTask {
  OrderReader orders_reader;
  PositionReader positions_reader;
  AccountClient client;
  std::uint32_t connection = 0;
  std::uint64_t serial = 0;
  Shared<std::vector<OpenOrder>> orders;
  Shared<std::vector<Position>> positions;
  AppliedMap applied;
  AppLog* log = nullptr;
  std::string name;
};

net::awaitable<void> refresh_task(RefreshTask t) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Both reads start at once; a hook, when set, reads instead of the venue.
  net::awaitable<Result<std::vector<OpenOrder>>> orders_read =
      t.orders_reader ? t.orders_reader(t.client, t.connection) : fetch_account_open_orders(t.client, t.connection);
  net::awaitable<Result<std::vector<Position>>> positions_read =
      t.positions_reader ? t.positions_reader(t.client, t.connection) : fetch_account_positions(t.client, t.connection);
  // Resumes when both reads are done, so the slower one sets the time. A failed read is an error
  // value, not an exception, and so does not cancel the other.
  auto [orders, positions] = co_await (std::move(orders_read) && std::move(positions_read));
  std::string failed;
  if (orders) {
    std::vector<OpenOrder> fresh = std::move(*orders);
    const std::uint32_t connection = t.connection;
    t.orders->edit([&](std::vector<OpenOrder>& all) {
      if (!claim(t.applied, connection, t.serial, &RefreshApplied::orders)) return;
      // An order cancelled here may still be in the venue's list for a moment.
      std::erase_if(fresh, [&](const OpenOrder& o) { return is_order_cancelled(connection, o.id); });
      replace_connection_entries(all, connection, std::move(fresh));
    });
  } else {
    // A failed read leaves the list as it was and claims no serial, so the old entries stay on
    // screen until a refresh succeeds.
    failed = fmt::format("{} orders ERROR: {}", t.name, orders.error());
  }
  if (positions) {
    t.positions->edit([&](std::vector<Position>& all) {
      if (!claim(t.applied, t.connection, t.serial, &RefreshApplied::positions)) return;
      replace_connection_entries(all, t.connection, std::move(*positions));
    });
  } else {
    // Two failures share one log line, and the connection's name is written only once, at its
    // start.
    failed += failed.empty() ? fmt::format("{} positions ERROR: {}", t.name, positions.error())
                             : fmt::format("; positions ERROR: {}", positions.error());
  }
  if (!failed.empty()) log_line(*t.log, failed);
}

bool is_enabled(const ScreenState& s, std::uint32_t id) {
  return std::any_of(s.connections.begin(), s.connections.end(),
                     [id](const Connection& c) { return c.id == id && c.enabled; });
}

// A timer that was never set is due at once. The comparison is strict: with a period of 10 s and a
// last run at 100 s, 110 s is not yet due.
bool expired(const std::optional<SteadyTime>& at, SteadyTime now, std::chrono::nanoseconds period) {
  return !at || now - *at > period;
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
      // Unified Bitget accounts run no private stream, so they are read back here like the venues
      // without one.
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
  // Spawning only queues the tasks and leaves s.clients alone, so the loop over it stays valid.
  for (const auto& [id, client] : s.clients) {
    if (is_enabled(s, id) && pick(client)) spawn_account_refresh(s, id, client);
  }
}

// The connection the Borvex account is read under while the session may
// be used: the first enabled Borvex one.
std::optional<std::uint32_t> borvex_running_connection(const ScreenState& s) {
  // The flag's pointer is tested before it is loaded; a missing session, a missing flag and a
  // cleared flag all mean that there is no running connection.
  if (!s.borvex_session || !s.borvex_session_valid || !s.borvex_session_valid->load()) return std::nullopt;
  return borvex_snapshot_connection(s.connections);
}

// A wall clock before 1970 gives no start time for a read; the job is
// skipped with one line and tried again on its next period.
bool wall_clock_usable(ScreenState& s, std::int64_t wall, std::string_view job) {
  if (wall >= 0) return true;
  screen_log(s, fmt::format(fmt::runtime(tr("часы компьютера раньше 1970 года, пропущено: {}")), job));
  return false;
}

}  // namespace

std::string account_client_name(const AccountClient& client) { return connection_kind_label(client); }

void spawn_account_refresh(ScreenState& s, std::uint32_t connection, const AccountClient& client) {
  AccountJobsState& jobs = s.account_jobs;
  RefreshTask task{jobs.hooks.read_open_orders,
                   jobs.hooks.read_positions,
                   client,
                   connection,
                   ++jobs.refresh_serial,
                   s.open_orders,
                   s.positions,
                   jobs.refresh_applied,
                   s.log,
                   account_client_name(client)};
  net::co_spawn(s.ex, refresh_task(std::move(task)), net::detached);
}

// The checks are independent, so one call may start two refreshes of the same connection, for
// instance when a request and the full refresh fall together. The serials make the later one win.
void run_account_refresh(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;

  // Refresh-now: a task changed an account.
  if (s.refresh_requested->exchange(false)) {
    s.balances_due = true;
    // The first request runs at once because refresh_now_at is still empty. Putting the flag back
    // joins requests in quick succession into one refresh after the gap.
    if (jobs.refresh_now_at && now - *jobs.refresh_now_at <= kRefreshNowGap) {
      s.refresh_requested->store(true);  // honoured on a later frame
    } else {
      jobs.refresh_now_at = now;
      jobs.borvex_poll_now = true;  // the Borvex account too, in this frame
      refresh_where(s, refreshed_now);
    }
  }

  // The full refresh of every kind.
  if (expired(jobs.full_refresh_at, now, kFullRefreshPeriod)) {
    // Stamped at the start, so slow reads do not push back the next round.
    jobs.full_refresh_at = now;
    refresh_where(s, [](const AccountClient&) { return true; });
  }

  // The connectivity check of every running client, enabled or not.
  if (expired(jobs.check_at, now, kConnectivityPeriod)) {
    jobs.check_at = now;
    for (const auto& [id, client] : s.clients) {
      net::awaitable<void> check = jobs.hooks.check_connectivity ? jobs.hooks.check_connectivity(client.kind(), client)
                                                                 : check_client_connectivity(client.kind(), client);
      net::co_spawn(s.ex, std::move(check), net::detached);
    }
  }

  // The polled refresh, only when some client has no stream; otherwise its
  // timer stays as it was.
  const bool any_polled = std::any_of(s.clients.begin(), s.clients.end(),
                                      [](const auto& entry) { return connection_needs_polling(entry.second); });
  // A disabled client can make any_polled true, but refresh_where still skips it. Since the timer
  // rests while nothing needs polling, a polled client added after a long pause is read without
  // waiting.
  if (any_polled && expired(jobs.refresh_at, now, kPolledRefreshPeriod)) {
    jobs.refresh_at = now;
    refresh_where(s, connection_needs_polling);
  }
}

void run_borvex_polls(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;
  // The flag is exchanged before the timer is tested, so it is cleared also when the poll is due
  // anyway; tested second, it could survive and cause another poll in the next frame.
  if (!std::exchange(jobs.borvex_poll_now, false) &&
      !borvex_poll_due(jobs.borvex_polled, now, BorvexPollPeriods{}.orders))
    return;
  // Stamped before the session is looked up, so without a usable session the next timed attempt
  // comes a full period later instead of on every frame.
  jobs.borvex_polled = now;
  const std::optional<std::uint32_t> id = borvex_running_connection(s);
  if (!id) return;
  if (jobs.hooks.start_borvex_polls) {
    jobs.hooks.start_borvex_polls(*id);
    return;
  }
  // Works on a copy, so the screen's log fills in for this poll without changing the stored
  // report.
  BorvexPollReport report = jobs.borvex_report;
  if (!report.log) report.log = s.log;
  net::co_spawn(s.ex,
                poll_borvex_open_orders(s.borvex_session, borvex_symbols(), s.open_orders, s.borvex_session_valid,
                                        report, *id),
                net::detached);
  net::co_spawn(s.ex, poll_borvex_positions(s.borvex_session, s.positions, report, *id), net::detached);
}

void run_results_step(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;
  if (!s.menu.open.results || !expired(jobs.results_started, now, kResultsPeriod)) return;
  // Set before the clock test, so that a bad wall clock writes its line once per period and not
  // once per frame.
  jobs.results_started = now;
  const std::int64_t wall = s.clock.wall_ms();
  if (!wall_clock_usable(s, wall, tr("обновление результатов"))) return;
  for (const auto& [id, client] : s.clients) {
    if (!is_enabled(s, id)) continue;
    // The later of the two starts wins, which limits how far back a read goes. With a wall time of
    // 10000 and a floor of 4000, a start of 2000 is raised to 6000, while 7000 stays.
    const std::int64_t since = std::max(finrez_since(jobs.finrez, id, s.tz_hours, wall), wall - kResultsFloorMs);
    if (jobs.hooks.start_results) {
      jobs.hooks.start_results(id, since);
    } else {
      net::co_spawn(s.ex, run_results_task(client, jobs.finrez_results, since, id), net::detached);
    }
  }
  if (const std::optional<std::uint32_t> id = borvex_running_connection(s)) {
    const std::int64_t since = std::max(finrez_since(jobs.finrez, *id, s.tz_hours, wall), wall - kBorvexHistoryMs);
    if (jobs.hooks.start_borvex_results) {
      jobs.hooks.start_borvex_results(*id, since);
    } else {
      net::co_spawn(s.ex, poll_borvex_snapshot(s.borvex_session, since, jobs.finrez_results, *id), net::detached);
    }
  }
}

void run_fills_step(ScreenState& s, SteadyTime now) {
  AccountJobsState& jobs = s.account_jobs;
  RecorderHandle recorder = current_recorder(*s.recording.current);
  // An active recorder needs the fills even while the trades window is closed.
  if (!s.menu.open.trades && !recorder) return;
  if (!expired(jobs.fills_looked, now, kFillsLookPeriod)) return;
  jobs.fills_looked = now;
  const std::int64_t wall = s.clock.wall_ms();
  if (!wall_clock_usable(s, wall, tr("загрузка сделок"))) return;
  const std::int64_t since = std::max(jobs.trades_reset_ms, wall - kFillsFloorMs);
  for (const auto& [id, client] : s.clients) {
    // A second, per-connection limit under the general look period: each look passes over the
    // connections started too recently, so a new client is picked up at the next look without
    // re-reading the others.
    if (auto it = jobs.fills_started.find(id);
        it != jobs.fills_started.end() && now - it->second <= kFillsPerConnection)
      continue;
    jobs.fills_started[id] = now;
    std::set<std::string> symbols;
    // Symbols are gathered only for the recorder, from the columns showing this connection; the
    // set drops duplicates and stays empty when nothing is recorded.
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
  if (borvex_running_connection(s)) {
    // Borvex trades have no entry in fills_started, so they are read on each look, over a window
    // of fixed length.
    const std::int64_t borvex_since = wall - kBorvexHistoryMs;
    if (jobs.hooks.start_borvex_trades) {
      jobs.hooks.start_borvex_trades(borvex_since);
    } else {
      BorvexPollReport report = jobs.borvex_report;
      if (!report.log) report.log = s.log;
      net::co_spawn(s.ex, poll_borvex_trades(s.borvex_session, s.borvex_trades, report, borvex_since), net::detached);
    }
  }
}

// Both must go: with only fills_looked reset, the step would run but still pass over each
// connection started within its own period.
void restart_fills_snapshots(ScreenState& s) {
  s.account_jobs.fills_looked.reset();
  s.account_jobs.fills_started.clear();
}

void finrez_changed(ScreenState& s) {
  // Saving needs the log to report to, so without one the state is changed in memory only. The
  // result is dropped on purpose.
  if (s.log) (void)save_finrez_state(s.account_jobs.finrez, finrez_path(s.settings_dir), *s.log);
  // Makes the results due at the next step with the window open, so that they are read again from
  // the new start times.
  s.account_jobs.results_started.reset();
}
