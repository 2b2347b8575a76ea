/*
 * Compares, frame by frame, what the screen holds with what is running, and starts or aborts
 * background work where the two differ. ScreenState carries the memory between frames:
 * borvex_stream_for is the session the stream was started with, and leverage_tasks keeps the last
 * value sent for a connection and symbol. A sending coroutine reports its end through a shared
 * flag, which later frames poll instead of waiting.
 */
#include "ui/connection_lifecycle.h"

#include "trade/session/direct/bybit_client.h"
#include "accounts/connection_client.h"
#include "accounts/order_tasks.h"
#include "borvex/user_stream.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "ui/screen_state.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using SetLeverage = std::function<net::awaitable<Result<>>(AccountClient, std::string, std::uint32_t)>;

// The arguments are copied into the coroutine frame, since the task outlasts the call that started
// it; the log is a plain pointer and has to outlive the task.
net::awaitable<void> leverage_task(SetLeverage set, AccountClient client, std::string symbol, std::uint32_t leverage,
                                   AppLog* log, std::shared_ptr<std::atomic<bool>> done) {
  net::awaitable<Result<>> sending = set ? set(client, symbol, leverage) : set_account_leverage(client, symbol, leverage);
  Result<> sent = co_await std::move(sending);
  if (!sent.ok()) {
    log_line(*log, fmt::format(fmt::runtime(tr("{symbol}: плечо {leverage}x ERROR {error}")),
                               fmt::arg("symbol", symbol), fmt::arg("leverage", leverage),
                               fmt::arg("error", sent.error())));
  }
  done->store(true);
}

}  // namespace

void start_leverage_task(ScreenState& s, std::uint32_t connection, const AccountClient& client, const std::string& symbol,
                         std::uint32_t leverage) {
  LeverageTask& entry = s.leverage_tasks[std::make_pair(connection, symbol)];
  entry.leverage = leverage;
  // A new flag, not a reset of the old one: an earlier task for the pair that still runs holds its
  // own flag and cannot mark this one as ended.
  entry.done = std::make_shared<std::atomic<bool>>(false);
  // A task that ends by an exception has ended too; the next change of
  // the column's leverage may send again.
  net::co_spawn(s.ex, leverage_task(s.account_jobs.hooks.set_leverage, client, symbol, leverage, s.log, entry.done),
                [done = entry.done](std::exception_ptr) { done->store(true); });
}

void borvex_stream_step(ScreenState& s) {
  if (s.borvex_stream && s.borvex_stream_for == s.borvex_session) return;
  if (!s.borvex_stream && !s.borvex_session) {
    s.borvex_stream_for.reset();
    return;
  }
  s.borvex_stream.abort();
  s.borvex_stream = FeedTask();
  s.borvex_stream_for.reset();
  if (!s.borvex_session) return;
  // Cleared before the start, because the new stream shares this flag and a later store could wipe
  // out what it reported.
  s.borvex_connected->store(false);
  BvUserContext ctx;
  ctx.session_valid = s.borvex_session_valid;
  ctx.refresh = s.refresh_requested;
  ctx.connected = s.borvex_connected;
  ctx.log = s.log;
  const auto& start = s.account_jobs.hooks.start_borvex_stream;
  s.borvex_stream = start ? start(s.borvex_session, std::move(ctx))
                          : start_bvuser_stream(s.ex, s.borvex_session, std::move(ctx));
  s.borvex_stream_for = s.borvex_session;
}

void column_symbols_step(ScreenState& s) {
  // Runs every frame, so it allocates nothing: few columns, so an earlier
  // column of the same pair is looked for linearly.
  const auto& cols = s.columns;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const LadderColumn& column = cols[i];
    const std::string& symbol = column.sym();
    if (symbol.empty() || !is_listed_venue(column.ex())) continue;
    if (std::any_of(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(i), [&](const LadderColumn& c) {
          return c.conn == column.conn && c.sym() == symbol && is_listed_venue(c.ex());
        }))
      continue;
    auto client = s.clients.find(column.conn);
    // No entry is made without a client, so the leverage goes out on the first frame that has one.
    if (client == s.clients.end()) continue;
    watch_connection_symbol(client->second, symbol);
    // Bybit orders carry the contract's position mode: read before the
    // first click, so the click sends the order alone.
    if (client->second.kind() == ConnectionKind::Bybit)
      read_bybit_mode_ahead(client->second.bybit(), symbol, s.ex, std::chrono::steady_clock::now());

    const std::uint32_t leverage = column.lev;
    auto entry = s.leverage_tasks.find(std::pair<std::uint32_t, std::string_view>(column.conn, symbol));
    // With 10x sent and the column now at 20x, nothing goes out while the 10x task runs; the first
    // frame after it ends sends 20x. A refused 10x is not repeated by itself, as the entry still
    // says 10.
    if (entry == s.leverage_tasks.end() || (entry->second.leverage != leverage && entry->second.done->load()))
      start_leverage_task(s, column.conn, client->second, symbol, leverage);
  }
}

void forget_finished_leverage(ScreenState& s, std::uint32_t conn, std::string_view symbol, std::uint32_t leverage) {
  auto entry = s.leverage_tasks.find(std::pair<std::uint32_t, std::string_view>(conn, symbol));
  if (entry == s.leverage_tasks.end()) return;
  // With an ended entry for 10x, a call with 10 erases it and the next frame sends 10x again; a
  // call with 20 leaves it, since the differing value is enough for the step to send.
  if (entry->second.leverage == leverage && entry->second.done->load()) s.leverage_tasks.erase(entry);
}
