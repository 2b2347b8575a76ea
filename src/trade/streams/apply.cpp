// The account events that OKX swap and Bitget USDT futures streams write
// into the screen's lists themselves; every other venue's event only asks
// for a refresh.
#include "shell/json.h"
#include "shell/text.h"
#include "trade/session/cancelled_orders.h"
#include "trade/streams/families.h"
#include "trade/streams/venue_stream.h"
#include "trade/streams/stream_rows.h"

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
  OrderRowNames row;
  std::string_view state, type;
};
constexpr OrderNames kOkxOrder{{"ordId", "px", "sz", "accFillSz", FigureForm::number_or_text, false}, "state", "ordType"};
constexpr OrderNames kBitgetOrder{{"orderId", "price", "size", "accBaseVolume", FigureForm::number_or_text, false},
                                  "status", "orderType"};

// The venue's update time of a row: "uTime", else "cTime".
std::int64_t update_time(const json::value& row) {
  if (const std::int64_t t = row_time_ms(json_member(row, "uTime"))) return t;
  return row_time_ms(json_member(row, "cTime"));
}

// A figure that may be missing but not damaged, nor below 0.
bool sound_or_missing(const json::value& row, std::string_view key) {
  const RowFigure f = row_figure(row, key, FigureForm::number_or_text);
  return !f.bad() && f.value >= 0;
}

void apply_orders(std::span<const json::value> rows, const OrderNames& names, bool contracts,
                  const FuturesSession& session, const AccountStreamContext& ctx) {
  if (rows.empty() || !ctx.open_orders) return;
  std::size_t damaged = 0;
  ctx.open_orders->edit([&](std::vector<OpenOrder>& orders) {
    for (const json::value& row : rows) {
      const std::string_view state = stream_text_at(row, names.state);
      const bool resting = (state == "live" || state == "partially_filled") && stream_text_at(row, names.type) == "limit";
      // An order without an id cannot be matched or cancelled, nor one
      // without a price or size that reads be shown.
      std::optional<SoundOrder> sound = read_sound_order(row, names.row, resting);
      if (!sound || stream_text_at(row, "instId").empty()) {
        ++damaged;
        continue;
      }
      if (!ctx.guards->orders.admit(sound->id, update_time(row))) continue;  // a late, older event
      OpenOrder order;
      order.id = std::move(sound->id);
      // One we cancelled may still be reported live by a push already on
      // its way.
      const bool cancelled = is_order_cancelled(ctx.connection, order.id);
      if (cancelled && !contracts) continue;  // Bitget leaves the list alone
      order.symbol = std::string(stream_text_at(row, "instId"));
      order.side = stream_text_at(row, "side") == "buy" ? "BUY" : "SELL";
      order.price = sound->price;
      order.connection = ctx.connection;
      if (resting) {
        double left = sound->left;
        if (contracts) left *= symbol_contract_spec(session, order.symbol).contract_size;
        order.quantity = fmt_num(left);
      } else {
        mark_order_cancelled(ctx.connection, order.id);
      }
      replace_streamed_order(orders, std::move(order), resting && sound->left > 0 && !cancelled);
    }
  });
  log_damaged_rows(ctx, venue_short_name(session.venue), damaged);
}

void apply_positions(std::vector<PositionRow>& rows, const PositionFrame& frame, std::size_t damaged,
                     const FuturesSession& session, const AccountStreamContext& ctx) {
  ctx.positions->edit([&](std::vector<Position>& positions) {
    apply_position_rows(positions, ctx.guards->positions, frame, rows);
  });
  log_damaged_rows(ctx, venue_short_name(session.venue), damaged);
}

// OKX swap positions: each row replaces its symbol's entry, or only the
// side it names in long/short mode; "pos" counts contracts.
void apply_okx_positions(std::span<const json::value> list, const FuturesSession& session,
                         const AccountStreamContext& ctx) {
  if (list.empty() || !ctx.positions) return;
  // Read before the list is locked: the lock is held for the merge alone.
  std::vector<PositionRow> rows;
  rows.reserve(list.size());
  std::size_t damaged = 0;
  for (const json::value& item : list) {
    PositionRow row;
    row.symbol = std::string(stream_text_at(item, "instId"));
    const std::string_view pos_side = stream_text_at(item, "posSide");
    if (pos_side == "long") row.sides = PositionRow::Sides::long_side;
    if (pos_side == "short") row.sides = PositionRow::Sides::short_side;
    row.time_ms = update_time(item);
    const RowFigure pos = row_figure(item, "pos", FigureForm::number_or_text);
    const RowFigure lever = row_figure(item, "lever", FigureForm::number_or_text);
    const double qty = pos.value * symbol_contract_spec(session, row.symbol).contract_size;
    const bool sound = !row.symbol.empty() && pos.ok() && std::isfinite(qty) && !lever.bad() &&
                       (lever.missing() || lever.value > 0) && sound_or_missing(item, "avgPx") &&
                       sound_or_missing(item, "liqPx");
    if (!sound) {
      row.damaged = true;
      ++damaged;
    } else if (qty != 0) {
      Position p;
      p.symbol = row.symbol;
      p.leverage = lever.ok() ? json_text(json_member(item, "lever")) : std::string();
      p.quantity_coins = std::fabs(qty);
      p.available_coins = p.quantity_coins;
      p.entry_price = row_figure(item, "avgPx", FigureForm::number_or_text).value;
      p.liquidation_price = row_figure(item, "liqPx", FigureForm::number_or_text).value;
      p.is_long = row.sides == PositionRow::Sides::both ? qty > 0 : row.sides == PositionRow::Sides::long_side;
      row.position = std::move(p);
    }
    rows.push_back(std::move(row));
  }
  apply_positions(rows, PositionFrame{ctx.connection, true, false, 0}, damaged, session, ctx);
}

// Bitget positions: the message is the connection's whole set, so an empty
// "data" clears it. Leverage and liquidation price the row lacks come from
// the entry it replaces.
void apply_bitget_positions(const json::value& message, const FuturesSession& session,
                            const AccountStreamContext& ctx) {
  const json::value* data = json_member(message, "data");
  if (!data || !data->is_array() || !ctx.positions) return;
  const std::span<const json::value> list = rows_of(message);
  std::vector<PositionRow> rows;
  rows.reserve(list.size());
  std::size_t damaged = 0;
  for (const json::value& item : list) {
    PositionRow row;
    row.symbol = std::string(stream_text_at(item, "instId"));
    const bool is_long = stream_text_at(item, "holdSide") != "short";
    row.sides = is_long ? PositionRow::Sides::long_side : PositionRow::Sides::short_side;
    row.time_ms = update_time(item);
    const RowFigure total = row_figure(item, "total", FigureForm::number_or_text);
    const RowFigure lever = row_figure(item, "leverage", FigureForm::number_or_text);
    const bool sound = !row.symbol.empty() && total.ok() && total.value >= 0 && !lever.bad() &&
                       (lever.missing() || lever.value > 0) && sound_or_missing(item, "available") &&
                       sound_or_missing(item, "openPriceAvg") && sound_or_missing(item, "liquidationPrice");
    if (!sound) {
      row.damaged = true;
      ++damaged;
    } else if (total.value > 0) {
      Position p;
      p.symbol = row.symbol;
      p.is_long = is_long;
      p.leverage = lever.ok() ? json_text(json_member(item, "leverage")) : std::string();
      p.quantity_coins = total.value;
      p.available_coins = row_figure(item, "available", FigureForm::number_or_text).value;
      p.entry_price = row_figure(item, "openPriceAvg", FigureForm::number_or_text).value;
      p.liquidation_price = row_figure(item, "liquidationPrice", FigureForm::number_or_text).value;
      row.position = std::move(p);
    }
    rows.push_back(std::move(row));
  }
  apply_positions(rows, PositionFrame{ctx.connection, true, true, row_time_ms(json_member(message, "ts"))}, damaged,
                  session, ctx);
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
    if (channel == "positions") apply_bitget_positions(message, session, ctx);
    if (channel == "orders") apply_orders(rows_of(message), kBitgetOrder, false, session, ctx);
  }
}
