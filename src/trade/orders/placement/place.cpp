// place_venue_order: the checks, the derived values, the road of the venue
// id, and the roads that take more than one request (Bitget's settings read,
// CoinW's and XT's closing and opening legs, the wallet builders).
#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/loaders.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

using Placed = Result<OrderId>;

// Awaitables are named before they are awaited (g++ 12 and temporaries
// inside co_await).
net::awaitable<Result<json::value>> send_call(SessionPtr session, VenueCall call) {
  net::awaitable<Result<json::value>> sending =
      send_venue_request(std::move(session), std::move(call.method), std::move(call.path), std::move(call.query),
                         std::move(call.body));
  co_return co_await std::move(sending);
}

Error unsupported(const FuturesSession& session) {
  return Error{fmt::format(fmt::runtime(tr("{}: заявки на эту биржу не поддерживаются")),
                           venue_short_name(session.venue))};
}

// The first leg went out, the second failed: the user must know the close
// happened.
Error after_closing_leg(std::string failure, std::int64_t closed) {
  failure += fmt::format(fmt::runtime(tr("; закрывающая часть {} уже отправлена")), closed);
  return Error{std::move(failure)};
}

SideHolding holding(const FuturesSession& session, std::string_view key) {
  return session.side_holdings.read([&](const TextMap<SideHolding>& map) {
    auto it = map.find(key);
    return it == map.end() ? SideHolding{} : it->second;
  });
}

// The opposite side's holding in whole units of `unit`, at most `limit`, at
// least 0.
std::int64_t closing_count(double held, double unit, std::int64_t limit) {
  return std::clamp<std::int64_t>(round_half_away(held / unit), 0, std::max<std::int64_t>(limit, 0));
}

net::awaitable<Placed> place_single(SessionPtr session, OrderBasics order, OrderRoute route) {
  // Phemex reads positions only for watched symbols; the order's symbol
  // stays watched whatever the order's fate.
  if (session->venue == Venue::phemex_usdt)
    session->watched_symbols.edit([&](auto& symbols) { symbols.emplace(order.symbol); });
  Result<VenueCall> call = route.build(*session, order);
  if (!call) co_return Error{call.error()};
  net::awaitable<Result<json::value>> sending = send_call(session, std::move(call).value());
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  co_return read_order_id(session->venue, *reply);
}

net::awaitable<Placed> place_bitget(SessionPtr session, OrderBasics order) {
  if (Result<> ready = contracts_ready(*session, order); !ready) co_return Error{ready.error()};

  const bool unified = uses_bitget_unified(*session);
  // A unified account's orders need its position mode; classic accounts
  // learn theirs when connecting.
  if (unified && session->position_mode.get() == PositionMode::unknown) {
    net::awaitable<Result<json::value>> reading =
        send_call(session, VenueCall{"GET", "/api/v3/account/settings", {}, {}});
    Result<json::value> settings = co_await std::move(reading);
    if (!settings) co_return Error{settings.error()};
    const json::value* hold = json_member(*settings, "holdMode");
    remember_position_mode(*session, hold ? *hold : json::value());
  }
  const bool hedge = session->position_mode.get() == PositionMode::hedge;
  net::awaitable<Result<json::value>> sending = send_call(session, bitget_call(unified, hedge, order));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  co_return read_order_id(session->venue, *reply);
}

net::awaitable<Placed> place_coinw(SessionPtr session, OrderBasics order) {
  const std::string symbol(order.symbol);
  net::awaitable<Result<double>> sizing = fetch_coinw_lot_sizes(session, symbol);
  Result<double> lot = co_await std::move(sizing);
  if (!lot) co_return Error{lot.error()};
  const double unit = *lot;
  if (!(unit > 0) || !std::isfinite(unit)) {
    co_return Error{is_english() ? fmt::format("CoinW: {} not found", symbol) : fmt::format("CoinW: {} не найден", symbol)};
  }
  const std::int64_t units = round_half_away(order.quantity_number / unit);
  // Below half a unit there is nothing to send, and nothing was placed.
  if (units < 1) co_return size_below_step(*session, order.quantity);

  // Both maps read once, before any request: a refresh that lands between
  // the legs is not seen.
  const std::string key = "cw:" + symbol;
  const SideHolding held = holding(*session, key);
  const std::int64_t closing = closing_count(order.is_buy ? held.short_qty : held.long_qty, unit, units);
  const std::string id_key = key + (order.is_buy ? ":short" : ":long");
  const std::string position_id = session->coinw_position_ids.read([&](const TextMap<std::string>& ids) {
    auto it = ids.find(id_key);
    return it == ids.end() ? std::string() : it->second;
  });

  Placed remembered = OrderId{};
  if (closing >= 1) {
    // The positions reader fills the ids a refresh after the holdings; a
    // close without one would name no position.
    if (position_id.empty()) {
      co_return Error{is_english() ? fmt::format("CoinW: position {} not found — refresh", symbol)
                                   : fmt::format("CoinW: позиция {} не найдена — обнови", symbol)};
    }
    if (!is_safe_request_value(position_id)) co_return invalid_order_value(position_id);
    net::awaitable<Result<json::value>> closing_leg = send_call(session, coinw_close_call(order, position_id, closing));
    Result<json::value> closed = co_await std::move(closing_leg);
    if (!closed) co_return Error{closed.error()};
    remembered = nonempty_text(read_coinw_close_id(*closed));
  }
  const std::int64_t remaining = units - closing;
  if (remaining > 0) {
    net::awaitable<Result<json::value>> opening = send_call(session, coinw_open_call(order, remaining));
    Result<json::value> opened = co_await std::move(opening);
    if (!opened) co_return closing >= 1 ? after_closing_leg(opened.error(), closing) : Error{opened.error()};
    remembered = read_order_id(Venue::coinw_usdt, *opened);
  }
  co_return remembered;
}

net::awaitable<Placed> place_xt(SessionPtr session, OrderBasics order) {
  if (!order.contract) co_return no_contract_data(*session, order.symbol);
  const std::int64_t n = order.whole;
  if (n < 1) co_return size_below_step(*session, order.quantity);
  const SideHolding held = holding(*session, order.symbol);
  const std::int64_t closing = closing_count(order.is_buy ? held.short_qty : held.long_qty, 1.0, n);

  struct Leg {
    std::int64_t count;
    std::string_view side;
  };
  Leg legs[2];
  std::size_t count = 0;
  if (closing >= 1) legs[count++] = {closing, order.is_buy ? "SHORT" : "LONG"};
  if (n - closing >= 1) legs[count++] = {n - closing, order.is_buy ? "LONG" : "SHORT"};

  Placed remembered = OrderId{};
  for (std::size_t i = 0; i < count; ++i) {
    net::awaitable<Result<json::value>> sending = send_call(session, xt_leg_call(order, legs[i].count, legs[i].side));
    Result<json::value> reply = co_await std::move(sending);
    if (!reply) co_return i > 0 ? after_closing_leg(reply.error(), closing) : Error{reply.error()};
    remembered = read_order_id(Venue::xt_usdt, *reply);
  }
  co_return remembered;
}

net::awaitable<Placed> place_hyperliquid(SessionPtr session, OrderBasics order) {
  Result<HlValue> action =
      build_hl_perp_order(*session, order.symbol, order.is_buy, order.price_number, order.quantity_number, false, "Gtc");
  if (!action) co_return Error{action.error()};
  // orders[0].s: the size as the venue reads it.
  if (action->item(1).item(0).item(3).text() == "0") co_return size_below_step(*session, order.quantity);
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(action).value(), session);
  Result<json::value> data = co_await std::move(posting);
  if (!data) co_return Error{data.error()};
  co_return read_order_id(Venue::hyperliquid, *data);
}

// The wallet venues' own placements, which take the caller's texts and the
// size in coins; a limit that opens, as every road here places.
using WalletPlacement = net::awaitable<Result<json::value>> (*)(SessionPtr session, std::string symbol,
                                                                std::string price, double quantity, bool is_buy,
                                                                bool reduce_only, bool is_market);

net::awaitable<Placed> place_wallet(SessionPtr session, WalletPlacement place, std::string symbol, std::string price,
                                    OrderBasics order) {
  net::awaitable<Result<json::value>> placing =
      place(session, std::move(symbol), std::move(price), order.quantity_number, order.is_buy, false, false);
  Result<json::value> reply = co_await std::move(placing);
  if (!reply) co_return Error{reply.error()};
  co_return read_order_id(session->venue, *reply);
}

}  // namespace

net::awaitable<Result<OrderId>> place_venue_order(SessionPtr session, std::string symbol, std::string price,
                                                  std::string quantity, std::uint32_t leverage, bool is_buy) {
  if (!session) co_return Error{"no session"};
  const OrderRoute route = order_route(session->venue);
  if (route.road == Road::unsupported) co_return unsupported(*session);
  if (Result<> values = check_order_values(symbol, price, quantity); !values) co_return Error{values.error()};
  // Its views of the three texts stay valid while this frame awaits the
  // branch that takes it.
  const OrderBasics order = order_basics(*session, symbol, price, quantity, leverage, is_buy);

  switch (route.road) {
    case Road::single: {
      net::awaitable<Placed> placing = place_single(session, order, route);
      co_return co_await std::move(placing);
    }
    case Road::bitget: {
      net::awaitable<Placed> placing = place_bitget(session, order);
      co_return co_await std::move(placing);
    }
    case Road::coinw: {
      net::awaitable<Placed> placing = place_coinw(session, order);
      co_return co_await std::move(placing);
    }
    case Road::xt: {
      net::awaitable<Placed> placing = place_xt(session, order);
      co_return co_await std::move(placing);
    }
    case Road::hyperliquid: {
      net::awaitable<Placed> placing = place_hyperliquid(session, order);
      co_return co_await std::move(placing);
    }
    case Road::apex: {
      net::awaitable<Placed> placing = place_wallet(session, place_apex_order, symbol, price, order);
      co_return co_await std::move(placing);
    }
    case Road::grvt: {
      net::awaitable<Placed> placing = place_wallet(session, place_grvt_order, symbol, price, order);
      co_return co_await std::move(placing);
    }
    case Road::edgex: {
      net::awaitable<Placed> placing = place_wallet(session, place_edgex_order, symbol, price, order);
      co_return co_await std::move(placing);
    }
    case Road::lighter: {
      net::awaitable<Placed> placing = place_wallet(session, place_lighter_order, symbol, price, order);
      co_return co_await std::move(placing);
    }
    case Road::unsupported: break;
  }
  co_return unsupported(*session);
}
