#include "ui/order_sender.h"

#include "accounts/order_tasks.h"
#include "book/price_key.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "ui/borvex_orders.h"
#include "ui/connecting.h"
#include "ui/maker_screen.h"
#include "ui/order_size.h"
#include "ui/order_tasks_sink.h"
#include "ui/screen_recording.h"
#include "ui/shabbat.h"
#include "ui/toasts.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The order's price: `price` on the nearest multiple of the column's tick
// (a clicked row already is one; a hotkey's price came from the book),
// with exactly the column's decimals, worked on the integer key so no
// binary fraction shows.
std::string order_price_text(const LadderColumn& column, double price) {
  std::int64_t unit = price_key(column.feed.tick);
  if (unit <= 0) unit = column.feed.step_e8;
  const std::int64_t key = round_down_to_step(price_key(price) + std::max<std::int64_t>(unit, 1) / 2, unit);
  return format_price_key(key, column.feed.step_decimals);
}

// A connection that trades through the Borvex web session: one that is on
// the list and acts as Borvex. A connection that is gone is none: its
// leftover orders and positions have nobody to go through.
bool is_borvex_connection(const ScreenState& s, std::uint32_t id) {
  const bool listed = std::any_of(s.connections.begin(), s.connections.end(),
                                  [id](const Connection& c) { return c.id == id; });
  return listed && connection_venue_id(s.connections, id) == venue_id(Venue::borvex);
}

const AccountClient* running_client(const ScreenState& s, std::uint32_t connection) {
  auto it = s.clients.find(connection);
  return it == s.clients.end() ? nullptr : &it->second;
}

// The first position of the connection and symbol on the other side of
// the order (a buy meets a short, a sell a long), copied under the lock.
std::optional<Position> opposite_position(const ScreenState& s, std::uint32_t connection, std::string_view symbol,
                                          bool is_buy) {
  return s.positions->edit([&](const std::vector<Position>& list) -> std::optional<Position> {
    for (const Position& p : list)
      if (p.connection == connection && p.symbol == symbol && p.is_long != is_buy) return p;
    return std::nullopt;
  });
}

// The positions of the connection and symbol that a close of `side` takes,
// copied under the lock.
std::vector<Position> positions_to_close(const ScreenState& s, std::uint32_t connection, std::string_view symbol,
                                         CloseSide side) {
  return s.positions->edit([&](const std::vector<Position>& list) {
    std::vector<Position> out;
    for (const Position& p : list) {
      if (p.connection != connection || p.symbol != symbol) continue;
      if (side == CloseSide::both || p.is_long == (side == CloseSide::longs)) out.push_back(p);
    }
    return out;
  });
}

// A price no order can carry: not a number, not above zero, or past what a
// 1e-8 price key holds.
bool unusable_price(double price) { return !std::isfinite(price) || !(price > 0) || price >= 9e10; }

// The connection branch of send_click_order, after the common gates.
void send_connection_click(ScreenState& s, const LadderColumn& column, bool is_buy, double price, bool never_reduce) {
  if (std::optional<std::string> reason = trade_block_reason(s, column)) {
    refuse_order(s, tr_format("{}: ордер не отправлен, {}", column.sym(), *reason));
    return;
  }
  const AccountClient* client = running_client(s, column.conn);
  if (!client) return;

  // Only a Bybit one-way account takes a reduce-only limit order from a
  // click; the reversal's double order must open the other side.
  std::optional<double> cap;
  if (client->kind() == ConnectionKind::Bybit && s.one_way_mode && !never_reduce) {
    if (std::optional<Position> p = opposite_position(s, column.conn, column.sym(), is_buy)) cap = p->available_coins;
  }
  Result<OrderSize> size = check_column_order_size(column, price, s.instruments, /*no_minimum=*/cap.has_value());
  if (!size.ok()) {
    refuse_order(s, tr_format("{}: ордер не отправлен: {}", column.sym(), size.error()));
    return;
  }
  std::string quantity = size->quantity;
  if (cap) {
    // The cap is cut to the venue's own quantity step: a remainder below
    // one step would be refused by the venue.
    const std::optional<SizeRule> rule = find_size_rule(s.instruments, column.ex(), column.sym());
    double step = 1, asked = 0, capped = 0;
    if (rule && parse_decimal(rule->step, step)) {
      const std::string cut = round_to_step(quantity_step_decimals(rule->step), step, *cap);
      if (!parse_decimal(cut, capped)) capped = 0;
      if (!parse_decimal(quantity, asked)) asked = 0;
      if (std::isfinite(*cap) && capped < asked) quantity = cut;
    }
    if (!std::isfinite(*cap) || !(*cap > 0) || !(capped > 0)) {
      refuse_order(s, tr_format("{}: нет доступного объёма для закрытия", column.sym()));
      return;
    }
  }
  OrderRequest order;
  order.client = *client;
  order.connection = column.conn;
  order.venue = column.ex();
  order.symbol = column.sym();
  order.is_buy = is_buy;
  order.price = order_price_text(column, price);
  order.quantity = std::move(quantity);
  order.leverage = std::max(column.lev, 1u);
  order.reduce_only = cap.has_value();
  order_sink(s).place(order);
}

// The Borvex branch: the pasted web session, then one leg or two.
void send_borvex_click(ScreenState& s, const LadderColumn& column, std::string_view word,
                       std::string_view time_in_force, double price) {
  if (!s.borvex_session) return;
  if (!s.borvex_session_valid || !s.borvex_session_valid->load() || !borvex_session_present(*s.borvex_session)) {
    refuse_order(s, std::string(tr("нет сессии: Настройки → Подключения → Borvex → вставь cookie")));
    return;
  }
  if (std::optional<std::string> reason = trade_block_reason(s, column)) {
    refuse_order(s, tr_format("{}: ордер не отправлен, {}", column.sym(), *reason));
    return;
  }
  // The contract list of Borvex itself: the column is on Borvex.
  Result<OrderSize> size = check_column_order_size(column, price, s.instruments);
  if (!size.ok()) {
    refuse_order(s, tr_format("{}: ордер не отправлен: {}", column.sym(), size.error()));
    return;
  }
  const std::optional<SizeRule> rule = find_size_rule(s.instruments, column.ex(), column.sym());
  const std::string step_text = rule ? rule->step : std::string("1");
  double m = 1;
  if (!parse_decimal(step_text, m) || !(m > 0) || !std::isfinite(m)) m = 1;
  const int decimals = quantity_step_decimals(step_text);
  const bool is_buy = word == "BUY_OPEN";

  std::vector<BorvexOrderLeg> legs;
  // One-way: the counter-order first closes this connection's own opposite
  // position (another account's position is none of this order's business),
  // and the rest opens, so the legs add up to the size asked.
  std::optional<Position> opposite;
  if (s.one_way_mode) opposite = opposite_position(s, column.conn, column.sym(), is_buy);
  if (opposite && opposite->available_coins >= 0.999 * m) {
    double h = 0;
    if (!parse_decimal(size->quantity, h)) h = 0;
    const double x = opposite->available_coins;
    const double z = std::isnan(x) ? h : std::min(h, x);
    std::string close_text = round_to_step(decimals, m, z);
    double closed = 0;
    if (!parse_decimal(close_text, closed)) closed = 0;
    legs.push_back(BorvexOrderLeg{is_buy ? "BUY_CLOSE" : "SELL_CLOSE", std::move(close_text)});
    const double rest = h - closed;
    if (rest >= 0.999 * m) legs.push_back(BorvexOrderLeg{std::string(word), round_to_step(decimals, m, rest)});
  } else {
    legs.push_back(BorvexOrderLeg{std::string(word), size->quantity});
  }

  s.refresh_requested->store(true);
  BorvexOrderContext context{s.borvex_session, s.borvex_session_valid, s.log, s.refresh_requested};
  net::co_spawn(s.ex,
                place_borvex_legs(std::move(context), column.sym(), std::move(legs), order_price_text(column, price),
                                  std::to_string(std::max(column.lev, 1u)), std::string(time_in_force)),
                net::detached);
}

}  // namespace

std::string_view column_off_text(const ScreenState& s, std::uint32_t connection) {
  const auto c = std::find_if(s.connections.begin(), s.connections.end(),
                              [connection](const Connection& each) { return each.id == connection; });
  if (c == s.connections.end() || c->enabled || !c->save_keys) return {};
  const KeyVault& vault = s.vault ? *s.vault : key_vault();
  if (vault.state() != VaultState::locked) return {};
  return tr("ключи закрыты мастер-паролем\nНастройки → Настройки → Ввести мастер-пароль");
}

std::optional<std::string> trade_block_reason(const ScreenState& s, const LadderColumn& column) {
  if (std::optional<std::string> reason = connection_block_reason(s, column)) return reason;
  // Bitget's spot stream can fall back to a book it cannot keep fresh; a
  // price read off a stale book must not become an order.
  if (column.venue() == Venue::bitget_spot) {
    bool connected = false;
    {
      std::lock_guard lock(column.feed.book->mutex);
      connected = column.feed.book->book.connected;
    }
    if (!connected) return std::string(tr("нет свежих данных стакана Bitget Spot"));
  }
  return std::nullopt;
}

OrderSink& order_sink(ScreenState& s) {
  if (!s.order_sink) s.order_sink = std::make_unique<OrderTaskSink>(s);
  return *s.order_sink;
}

void send_click_order(ScreenState& s, std::size_t index, std::string_view side, double price, bool never_reduce) {
  // A Ctrl click rests whatever the IOC switch says; the switch reaches
  // only Borvex, a connection's limit order is always good till cancelled.
  std::string_view word = side;
  std::string_view time_in_force = s.bv_ioc ? "IOC" : "GTC";
  if (word == "SELL_GTC" || word == "BUY_GTC") {
    word = word == "SELL_GTC" ? "SELL_OPEN" : "BUY_OPEN";
    time_in_force = "GTC";
  }
  // A required update comes first, even in Shabbat: it is what the user
  // must act on.
  if (std::optional<std::string> block = maker_order_block(s)) {
    refuse_order(s, std::string(*block));
    s.menu.open.update = true;
    return;
  }
  if (std::optional<std::string_view> block = shabbat_block(s, ShabbatGate::trading)) {
    refuse_order(s, std::string(*block));
    return;
  }
  if (index >= s.columns.size()) return;
  const LadderColumn& column = s.columns[index];
  if (unusable_price(price)) {
    refuse_order(s, tr_format("{}: ордер не отправлен: {}", column.sym(), tr("ждём цену")));
    return;
  }
  if (is_listed_venue(column.ex()))
    send_connection_click(s, column, word == "BUY_OPEN", price, never_reduce);
  else
    send_borvex_click(s, column, word, time_in_force, price);
}

void close_position_at_market(ScreenState& s, std::uint32_t connection, std::string_view symbol, CloseSide side) {
  if (std::optional<std::string_view> block = shabbat_block(s, ShabbatGate::trading)) {
    refuse_order(s, std::string(*block));
    return;
  }
  {
    // The block reason asks only for the column's connection.
    LadderColumn probe;
    probe.conn = connection;
    if (std::optional<std::string> reason = trade_block_reason(s, probe)) {
      refuse_order(s, tr_format("{}: закрытие не отправлено, {}", symbol, *reason));
      return;
    }
  }
  // Through the running client; else the web session closes only the
  // positions of a Borvex connection.
  const AccountClient* client = running_client(s, connection);
  if (!client && (!s.borvex_session || !is_borvex_connection(s, connection))) return;
  const std::vector<Position> taken = positions_to_close(s, connection, symbol, side);
  if (taken.empty()) {
    refuse_order(s, tr_format("{}: нет открытой позиции", symbol));
    return;
  }
  s.refresh_requested->store(true);
  if (!client) {
    for (const Position& p : taken) {
      BorvexOrderContext context{s.borvex_session, s.borvex_session_valid, s.log, s.refresh_requested};
      net::co_spawn(s.ex, close_borvex_position_task(std::move(context), std::string(symbol), p.is_long),
                    net::detached);
    }
    return;
  }
  // Whole quantity steps of the connection's own venue: a remainder below
  // one step would be refused. Without a rule the venue gets what is
  // available.
  const std::optional<SizeRule> rule =
      find_size_rule(s.instruments, connection_venue_id(s.connections, connection), symbol);
  for (const Position& p : taken) {
    std::string quantity = close_quantity_text(p.available_coins, rule);
    if (quantity.empty()) {
      refuse_order(s, tr_format("{}: нет доступного объёма для закрытия", symbol));
      continue;
    }
    CloseJob job{.client = *client};
    job.symbol = std::string(symbol);
    job.quantity = std::move(quantity);
    job.is_long = p.is_long;
    job.refresh_flag = s.refresh_requested;
    job.log = s.log;
    net::co_spawn(s.ex, close_account_position(std::move(job)), net::detached);
  }
}

void cancel_column_orders(ScreenState& s, const OpenOrder& order) {
  // A placeholder the venue has not confirmed has nothing to cancel yet.
  if (order.id.starts_with("pending")) return;
  if (const AccountClient* client = running_client(s, order.connection)) {
    CancelJob job{.client = *client};
    job.symbol = order.symbol;
    job.order_id = order.id;
    job.open_orders = s.open_orders;
    job.refresh_flag = s.refresh_requested;
    job.log = s.log;
    job.recorder = current_recorder(*s.recording.current);
    job.connection = order.connection;
    net::co_spawn(s.ex, cancel_account_order(std::move(job)), net::detached);
    return;
  }
  if (!s.borvex_session || !is_borvex_connection(s, order.connection)) return;
  s.refresh_requested->store(true);
  BorvexOrderContext context{s.borvex_session, s.borvex_session_valid, s.log, s.refresh_requested};
  net::co_spawn(s.ex, cancel_borvex_order_task(std::move(context), order), net::detached);
}
