// The account events that OKX swap and Bitget USDT futures streams write
// into the screen's lists themselves; every other venue's event only asks
// for a refresh.
#include "shell/json.h"
#include "shell/text.h"
#include "trade/cancelled_orders.h"
#include "trade/private_stream/families.h"
#include "trade/private_stream/venue_stream.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace {

std::span<const json::value> rows_of(const json::value& message) {
  const json::value* data = json_member(message, "data");
  const json::array* rows = data ? data->if_array() : nullptr;
  return rows ? std::span<const json::value>(rows->data(), rows->size()) : std::span<const json::value>();
}

// One order row read the same way for both venues; the names differ.
struct OrderNames {
  std::string_view id, price, state, type, size, filled;
};
constexpr OrderNames kOkxOrder{"ordId", "px", "state", "ordType", "sz", "accFillSz"};
constexpr OrderNames kBitgetOrder{"orderId", "price", "status", "orderType", "size", "accBaseVolume"};

void apply_orders(std::span<const json::value> rows, const OrderNames& names, bool contracts,
                  const FuturesSession& session, const AccountStreamContext& ctx) {
  if (rows.empty() || !ctx.open_orders) return;
  ctx.open_orders->edit([&](std::vector<OpenOrder>& orders) {
    for (const json::value& row : rows) {
      OpenOrder order;
      order.id = std::string(stream_text_at(row, names.id));
      // An order without an id cannot be matched or cancelled; one we
      // cancelled may still be reported live by a push already on its way.
      if (order.id.empty()) continue;
      const bool cancelled = is_order_cancelled(ctx.connection, order.id);
      if (cancelled && !contracts) continue;  // Bitget leaves the list alone
      order.symbol = std::string(stream_text_at(row, "instId"));
      order.side = stream_text_at(row, "side") == "buy" ? "BUY" : "SELL";
      order.price = stream_figure(row, names.price);
      order.connection = ctx.connection;
      const std::string_view state = stream_text_at(row, names.state);
      const bool resting = (state == "live" || state == "partially_filled") && stream_text_at(row, names.type) == "limit";
      if (resting) {
        double left = stream_figure(row, names.size) - stream_figure(row, names.filled);
        if (contracts) left *= symbol_contract_spec(session, order.symbol).contract_size;
        order.quantity = fmt_num(left);
      } else {
        mark_order_cancelled(ctx.connection, order.id);
      }
      replace_streamed_order(orders, std::move(order), resting && !cancelled);
    }
  });
}

// OKX swap positions: each row replaces its symbol's entry, or only the
// side it names in long/short mode; "pos" counts contracts.
void apply_okx_positions(std::span<const json::value> rows, const FuturesSession& session,
                         const AccountStreamContext& ctx) {
  if (rows.empty() || !ctx.positions) return;
  ctx.positions->edit([&](std::vector<Position>& positions) {
    for (const json::value& row : rows) {
      const std::string_view symbol = stream_text_at(row, "instId");
      const std::string_view pos_side = stream_text_at(row, "posSide");
      std::optional<bool> side;
      if (pos_side == "long") side = true;
      if (pos_side == "short") side = false;
      auto same = [&](const Position& p) {
        return p.connection == ctx.connection && p.symbol == symbol && (!side || p.is_long == *side);
      };
      std::optional<Position> old;
      if (auto it = std::find_if(positions.begin(), positions.end(), same); it != positions.end()) old = *it;
      std::erase_if(positions, same);
      const double qty = stream_figure(row, "pos") * symbol_contract_spec(session, symbol).contract_size;
      if (qty == 0 || !std::isfinite(qty)) continue;
      Position p;
      p.symbol = std::string(symbol);
      const std::string lever = json_text(json_member(row, "lever"));
      p.leverage = !lever.empty() ? lever : (old ? old->leverage : std::string());
      p.quantity_coins = std::fabs(qty);
      p.available_coins = p.quantity_coins;
      p.entry_price = stream_figure(row, "avgPx");
      const double liq = stream_figure(row, "liqPx");
      p.liquidation_price = liq > 0 ? liq : (old ? old->liquidation_price : 0);
      p.connection = ctx.connection;
      p.is_long = side ? *side : qty > 0;
      positions.push_back(std::move(p));
    }
  });
}

// Bitget positions: the message is the connection's whole set, so an empty
// "data" clears it. Leverage and liquidation price the row lacks come from
// the entry it replaces.
void apply_bitget_positions(const json::value& message, const AccountStreamContext& ctx) {
  const json::value* data = json_member(message, "data");
  if (!data || !data->is_array() || !ctx.positions) return;
  const std::span<const json::value> rows = rows_of(message);
  ctx.positions->edit([&](std::vector<Position>& positions) {
    std::vector<Position> old;
    for (const Position& p : positions)
      if (p.connection == ctx.connection) old.push_back(p);
    std::erase_if(positions, [&](const Position& p) { return p.connection == ctx.connection; });
    for (const json::value& row : rows) {
      const double total = stream_figure(row, "total");
      if (!(total > 0)) continue;
      Position p;
      p.symbol = std::string(stream_text_at(row, "instId"));
      p.is_long = stream_text_at(row, "holdSide") != "short";
      const auto before = std::find_if(old.begin(), old.end(), [&](const Position& o) {
        return o.symbol == p.symbol && o.is_long == p.is_long;
      });
      const Position* prev = before != old.end() ? &*before : nullptr;
      const std::string lever = json_text(json_member(row, "leverage"));
      p.leverage = !lever.empty() ? lever : (prev ? prev->leverage : std::string());
      p.quantity_coins = total;
      p.available_coins = std::max(0.0, stream_figure(row, "available"));
      p.entry_price = stream_figure(row, "openPriceAvg");
      const double liq = stream_figure(row, "liquidationPrice");
      p.liquidation_price = liq > 0 ? liq : (prev ? prev->liquidation_price : 0);
      p.connection = ctx.connection;
      // One entry per symbol and side, whatever the venue repeated.
      std::erase_if(positions, [&](const Position& q) {
        return q.connection == p.connection && q.symbol == p.symbol && q.is_long == p.is_long;
      });
      positions.push_back(std::move(p));
    }
  });
}

}  // namespace

void apply_okx_style_private_message(const FuturesSession& session, const json::value& message,
                                     const AccountStreamContext& ctx) {
  const json::value* arg = json_member(message, "arg");
  const std::string_view channel = arg ? stream_text_at(*arg, "channel") : std::string_view();
  if (session.venue == Venue::okx_swap) {
    if (channel == "positions") apply_okx_positions(rows_of(message), session, ctx);
    if (channel == "orders") apply_orders(rows_of(message), kOkxOrder, true, session, ctx);
  } else if (session.venue == Venue::bitget_usdt) {
    if (channel == "positions") apply_bitget_positions(message, ctx);
    if (channel == "orders") apply_orders(rows_of(message), kBitgetOrder, false, session, ctx);
  }
}
