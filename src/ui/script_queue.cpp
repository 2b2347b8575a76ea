#include "ui/script_queue.h"

#include "accounts/account_reads.h"
#include "accounts/connection_client.h"
#include "borvex/api.h"
#include "borvex/polls.h"
#include "services/update_check.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/connection_lifecycle.h"
#include "ui/order_tasks_sink.h"
#include "ui/screen_layout.h"
#include "ui/screen_state.h"
#include "ui/shabbat.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace {

// A step text decides how many decimals an order text gets; a row without
// a price step, or no row, gets 8.
constexpr std::uint32_t kDefaultDecimals = 8;
// A step text from a venue with absurdly many decimals would ask fmt for a
// text of that length: a double holds 17 significant digits at best.
constexpr std::uint32_t kMaxDecimals = 17;
// Alerts and other toasts together; the oldest goes first.
constexpr std::size_t kMaxToasts = 6;
// A script waits more than this between two balance reads.
constexpr std::chrono::seconds kBalancePeriod{1};

bool is_borvex(std::string_view venue) { return venue == venue_id(Venue::borvex); }

std::int64_t wall_now(const ScreenState& s) { return s.clock.wall_ms ? s.clock.wall_ms() : 0; }

// Tasks report through their handles; only a fault of our own lands here,
// as one line, and the frame goes on.
template <class Task>
void spawn_reported(const net::any_io_executor& ex, AppLog* log, Task task, std::string_view what) {
  net::co_spawn(ex, std::move(task), [log, what = std::string(what)](std::exception_ptr e) {
    if (!e) return;
    std::string text = "unknown error";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      text = x.what();
    } catch (...) {
    }
    const std::string line = fmt::format("{}: {}", what, text);
    if (log)
      log_line(*log, line);
    else
      log_line(line);
  });
}

template <class Task>
void spawn_reported(ScreenState& s, Task task, std::string_view what) {
  spawn_reported(s.ex, s.log, std::move(task), what);
}

std::uint32_t text_decimals(std::string_view step) { return std::min(step_text_decimals(step), kMaxDecimals); }

std::string fixed_text(double v, std::uint32_t decimals) { return fmt::format("{:.{}f}", v, decimals); }

const AccountClient* client_of(const ScreenState& s, std::uint32_t connection) {
  auto it = s.clients.find(connection);
  return it == s.clients.end() ? nullptr : &it->second;
}

// One script's turn at its queue; the runtime is held by a shared handle,
// so a script the commands remove from the map stays valid to the end.
class QueueRun {
 public:
  QueueRun(ScreenState& s, ScriptRuntime& r, std::string name, std::chrono::steady_clock::time_point now)
      : s_(s), r_(r), name_(std::move(name)), now_(now) {}

  void operator()(const ScriptOrder& o) {
    const char* side = o.buy ? "BUY" : "SELL";
    if (std::optional<std::string> reason = script_start_gate(s_, r_.connection)) {
      line(tr_format("{} не отправлена: {}", side, *reason));
      return;
    }
    // A copy: it shares the client and outlives a map change by a command.
    std::optional<AccountClient> client;
    if (const AccountClient* c = client_of(s_, r_.connection)) client = *c;
    std::string tif = "GTC";
    if (o.ioc) {
      if (client) {
        line(tr_format("{} IOC не отправлена: IOC пока только для Borvex", side));
        return;
      }
      tif = "IOC";
    }
    // "inf" or "nan" is no price a venue could read.
    if (!std::isfinite(o.price) || !std::isfinite(o.size)) {
      line(tr_format("{} не отправлена: {}", side, tr("цена или размер — не число")));
      return;
    }
    const std::optional<Instrument> row = script_connection_venue(s_, r_.connection, r_.symbol);
    const std::uint32_t price_decimals = row && !row->tick.empty() ? text_decimals(row->tick) : kDefaultDecimals;
    const std::uint32_t size_decimals = row ? text_decimals(row->step) : kDefaultDecimals;
    const std::string price = fixed_text(o.price, price_decimals);
    const std::string size = fixed_text(o.size, size_decimals);
    line(fmt::format("{} {} {} x {}", side, tif, price, size));
    screen_log(s_, tr_format("скрипт «{}»: {} {} {} {} x {}", name_, r_.symbol, side, tif, price, size));

    // With a client the leverage the user set on the ladder wins.
    std::int32_t leverage = r_.leverage;
    if (client) {
      for (const LadderColumn& column : s_.columns) {
        if (column.conn != r_.connection || column.sym() != r_.symbol) continue;
        leverage = static_cast<std::int32_t>(std::min<std::uint32_t>(column.lev, std::numeric_limits<std::int32_t>::max()));
        break;
      }
    }

    const std::string venue = connection_venue_id(s_.connections, r_.connection);
    if (client) {
      OrderRequest order;
      order.connection = r_.connection;
      order.venue = venue;
      order.symbol = r_.symbol;
      order.is_buy = o.buy;
      order.price = price;
      order.quantity = size;
      order.leverage = static_cast<std::uint32_t>(std::max<std::int32_t>(leverage, 1));
      order.reduce_only = false;
      order_sink(s_).place(order);
      return;
    }
    // The web session is Borvex's own: another connection without a client
    // has nowhere to send to.
    if (!s_.borvex_session || !is_borvex(venue)) return;
    BorvexOrderContext context{s_.borvex_session, s_.borvex_session_valid, s_.log, s_.refresh_requested};
    spawn_reported(s_, send_borvex_queue_order(std::move(context), r_.symbol, price, size, leverage, tif, o.buy),
                   "script order task");
    s_.refresh_requested->store(true);
  }

  void operator()(const ScriptCancel& c) {
    std::optional<OpenOrder> order = s_.open_orders->read([&](const std::vector<OpenOrder>& list) {
      for (const OpenOrder& o : list)
        if (o.connection == r_.connection && o.symbol == r_.symbol && o.id == c.id) return std::optional<OpenOrder>(o);
      return std::optional<OpenOrder>();
    });
    if (!order) {
      line(tr_format("снять {}: такой заявки уже нет", c.id));
      return;
    }
    line(tr_format("снять {}", c.id));
    cancel_column_orders(s_, *order);
  }

  void operator()(const ScriptCancelAll&) {
    const std::vector<OpenOrder> orders = s_.open_orders->read([&](const std::vector<OpenOrder>& list) {
      std::vector<OpenOrder> mine;
      for (const OpenOrder& o : list)
        if (o.connection == r_.connection && o.symbol == r_.symbol) mine.push_back(o);
      return mine;
    });
    line(tr_format("снять все заявки: {}", orders.size()));
    for (const OpenOrder& o : orders) cancel_column_orders(s_, o);
  }

  void operator()(const ScriptClose&) {
    line(std::string(tr("закрыть позицию по рынку")));
    close_position_at_market(s_, r_.connection, r_.symbol, CloseSide::both);
  }

  void operator()(const ScriptAlert& a) {
    // The script API cuts it already; a longer one is cut here all the same.
    const std::string text = truncate_chars(a.text, kScriptAlertChars);
    screen_log(s_, tr_format("скрипт «{}» {}: {}", name_, r_.symbol, text));
    line(tr_format("сигнал: {}", text));
    s_.toasts.push_back(Toast{fmt::format("{} · {}\n{}", name_, r_.symbol, text), now_});
    if (s_.toasts.size() > kMaxToasts)
      s_.toasts.erase(s_.toasts.begin(), s_.toasts.begin() + static_cast<std::ptrdiff_t>(s_.toasts.size() - kMaxToasts));
  }

  void operator()(const ScriptSetLeverage& l) {
    const std::int32_t leverage = std::max<std::int32_t>(1, l.leverage);
    r_.leverage = leverage;
    line(tr_format("плечо {}x", leverage));
    const std::string venue = connection_venue_id(s_.connections, r_.connection);
    if (const AccountClient* client = client_of(s_, r_.connection); client && is_listed_venue(venue)) {
      // A copy: the task outlives a change of the client map.
      const AccountClient held = *client;
      start_leverage_task(s_, r_.connection, held, r_.symbol, static_cast<std::uint32_t>(leverage));
    }
  }

 private:
  void line(const std::string& text) { r_.log->append(text, wall_now(s_), s_.tz_hours); }

  ScreenState& s_;
  ScriptRuntime& r_;
  std::string name_;
  std::chrono::steady_clock::time_point now_;
};

// Stage 1: the direct Borvex path open exactly while the gates allow it. A
// slot for an older session takes the new one.
void keep_borvex_context(ScreenState& s, ScriptRuntime& r) {
  // The gate is asked before the slot's lock: locks here are never nested.
  const bool open = !r.stop->load() && is_borvex(connection_venue_id(s.connections, r.connection)) &&
                    s.borvex_session && !script_start_gate(s, r.connection);
  r.borvex_context->edit([&](std::optional<ScriptBorvexContext>& slot) {
    if (!open) {
      slot.reset();
      return;
    }
    if (slot && slot->session == s.borvex_session) return;
    slot = ScriptBorvexContext{s.ex, s.borvex_session, s.borvex_session_valid, s.refresh_requested, s.log, {}};
    // Called on the script's thread: it holds copies of the handles only,
    // never the screen.
    const BorvexOrderContext context{s.borvex_session, s.borvex_session_valid, s.log, s.refresh_requested};
    slot->send = [ex = s.ex, context](std::string symbol, std::string price, std::string size, std::int32_t leverage,
                                      std::string time_in_force, bool buy) {
      spawn_reported(ex, context.log,
                     send_borvex_queue_order(context, std::move(symbol), std::move(price), std::move(size), leverage,
                                             std::move(time_in_force), buy),
                     "script order task");
      // The Borvex polls look again on the next frame, as after a queued order.
      if (context.refresh) context.refresh->store(true);
    };
  });
}

// Stage 2.
void refresh_balance(ScreenState& s, ScriptRuntime& r, std::chrono::steady_clock::time_point now, bool due) {
  if (!due && r.last_balance && now - *r.last_balance <= kBalancePeriod) return;
  r.last_balance = now;
  if (const AccountClient* client = client_of(s, r.connection)) {
    spawn_reported(s, refresh_script_balance(*client, r.balance), "script balance task");
  } else if (s.borvex_session && is_borvex(connection_venue_id(s.connections, r.connection))) {
    spawn_reported(s, refresh_borvex_script_balance(s.borvex_session, r.balance), "script balance task");
  }
}

// Stage 3 of a running script.
void run_queue(ScreenState& s, ScriptRuntime& r, std::chrono::steady_clock::time_point now) {
  if (const AccountClient* client = client_of(s, r.connection)) watch_connection_symbol(*client, r.symbol);
  std::vector<ScriptCommand> commands = r.take_queue();
  if (commands.empty()) return;
  std::string name;
  for (const ScriptRecord& record : s.scripts.records)
    if (record.id == r.id) {
      name = record.name;
      break;
    }
  QueueRun run(s, r, std::move(name), now);
  for (const ScriptCommand& command : commands) std::visit(run, command);
}

}  // namespace

std::optional<std::string> script_start_gate(const ScreenState& s, std::uint32_t connection) {
  if (s.maker.update && update_blocks_trading(*s.maker.update)) return std::string(tr("вышло обязательное обновление"));
  if (std::optional<std::string_view> shabbat = shabbat_block(s, ShabbatGate::scripts)) return std::string(*shabbat);
  return connection_block_reason(s, connection);
}

std::optional<Instrument> script_connection_venue(const ScreenState& s, std::uint32_t connection,
                                                  std::string_view symbol) {
  const std::string venue = connection_venue_id(s.connections, connection);
  if (const Instrument* instrument = find_instrument(s.instruments, venue, symbol)) return *instrument;
  // Before the frame has taken the Borvex list in, the process's list
  // answers.
  if (is_borvex(venue) && !s.instruments.contains(venue)) {
    if (std::optional<BorvexSymbol> row = find_borvex_symbol(symbol)) {
      std::vector<Instrument> one = borvex_instruments({*row});
      if (!one.empty()) return one.front();
    }
  }
  return std::nullopt;
}

void drain_script_commands(ScreenState& s, std::chrono::steady_clock::time_point now) {
  const bool balances_due = std::exchange(s.balances_due, false);
  std::vector<std::uint64_t> ids;
  ids.reserve(s.scripts.running.size());
  for (const auto& [id, runtime] : s.scripts.running) ids.push_back(id);

  auto lookup = [&s](std::uint64_t id) -> ScriptRuntimePtr {
    auto it = s.scripts.running.find(id);
    return it == s.scripts.running.end() ? nullptr : it->second;
  };
  for (std::uint64_t id : ids) {
    ScriptRuntimePtr r = lookup(id);
    if (!r) continue;
    keep_borvex_context(s, *r);
    const bool ended = r->stop->load();
    if (!ended) {
      if (!(r = lookup(id))) continue;
      refresh_balance(s, *r, now, balances_due);
    }
    if (!(r = lookup(id))) continue;
    if (ended) {
      r->clear_queue();
      continue;
    }
    run_queue(s, *r, now);
  }
}

void stop_screen_scripts(ScreenState& s) {
  stop_all_scripts(s.scripts);  // wakes each runner: no run follows
  for (auto& [id, runtime] : s.scripts.running) {
    runtime->clear_queue();
    runtime->borvex_context->set(std::nullopt);
  }
}

net::awaitable<void> send_borvex_queue_order(BorvexOrderContext context, std::string symbol, std::string price,
                                             std::string size, std::int32_t leverage, std::string time_in_force,
                                             bool buy) {
  std::vector<BorvexOrderLeg> legs{BorvexOrderLeg{buy ? "BUY_OPEN" : "SELL_OPEN", std::move(size)}};
  net::awaitable<void> placing = place_borvex_legs(std::move(context), std::move(symbol), std::move(legs),
                                                   std::move(price), std::to_string(leverage), std::move(time_in_force));
  co_await std::move(placing);
}

net::awaitable<void> refresh_borvex_script_balance(BorvexSessionPtr session, Shared<std::optional<double>> cell) {
  if (!session || !cell) co_return;
  net::awaitable<Result<std::string>> asking = fetch_borvex_available(session);
  const Result<std::string> body = co_await std::move(asking);
  if (!body.ok()) co_return;
  const std::optional<BorvexBalance> balance = parse_borvex_balance(body.value());
  if (balance && std::isfinite(balance->available)) cell->set(balance->available);
}
