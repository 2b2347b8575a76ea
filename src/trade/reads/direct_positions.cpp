// The direct clients' position readers of the text-figure form, which the
// Bybit private stream shares with the account reads.
#include "trade/reads/direct_positions.h"

#include "shell/json.h"
#include "trade/reads/open_orders/rows.h"

#include <cmath>

namespace {

const json::string* text_member(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  return v ? v->if_string() : nullptr;
}

std::string text_or_empty(const json::value& row, std::string_view key) {
  const json::string* s = text_member(row, key);
  return s ? std::string(*s) : std::string();
}

// A text figure that must be there: none when the member is no text or does
// not read as a finite number.
std::optional<double> required_text_figure(const json::value& row, std::string_view key) {
  const json::string* s = text_member(row, key);
  double d = 0;
  if (!s || !parse_decimal(*s, d) || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

double text_figure(const json::value* v) {
  const json::string* s = v ? v->if_string() : nullptr;
  return s ? open_orders::number(v) : 0.0;
}

std::optional<Position> read_binance_position(const json::value& row, std::uint32_t connection) {
  const std::optional<double> size = required_text_figure(row, "positionAmt");
  if (!size || *size == 0) return std::nullopt;
  Position p;
  p.symbol = text_or_empty(row, "symbol");
  p.leverage = text_or_empty(row, "leverage");
  p.quantity_coins = p.available_coins = std::fabs(*size);
  p.entry_price = text_figure(json_member(row, "entryPrice"));
  p.liquidation_price = text_figure(json_member(row, "liquidationPrice"));
  p.connection = connection;
  p.is_long = *size > 0;
  return p;
}

std::optional<Position> read_bybit_position(const json::value& row, std::uint32_t connection) {
  const std::optional<double> size = required_text_figure(row, "size");
  if (!size || *size == 0) return std::nullopt;
  Position p;
  p.symbol = text_or_empty(row, "symbol");
  p.leverage = text_or_empty(row, "leverage");
  // Bybit writes sizes unsigned; the record's size is never below 0.
  p.quantity_coins = p.available_coins = std::fabs(*size);
  // An "avgPrice" text decides, read or not; "entryPrice" only without one.
  p.entry_price = text_member(row, "avgPrice") ? text_figure(json_member(row, "avgPrice"))
                                               : text_figure(json_member(row, "entryPrice"));
  p.liquidation_price = text_figure(json_member(row, "liqPrice"));
  p.connection = connection;
  const json::value* idx = json_member(row, "positionIdx");
  const std::int64_t index = idx && idx->is_int64() ? idx->get_int64() : (idx && idx->is_uint64() ? -1 : 0);
  if (index == 1 || index == 2) {
    p.is_long = index == 1;
  } else {
    const json::string* side = text_member(row, "side");
    p.is_long = side && std::string_view(*side) == "Buy";
  }
  return p;
}
