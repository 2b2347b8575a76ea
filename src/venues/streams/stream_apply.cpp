#include "venues/streams/stream_apply.h"

#include "book/stream_fields.h"
#include "shell/json.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

json::value finite_or_null(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

}  // namespace

void apply_book_sides(OrderBook& book, const json::value* bids, const json::value* asks, bool is_snapshot) {
  apply_book_rows(book, bids, asks, is_snapshot, [](const json::value& row) { return parse_trade_or_level(row); });
}

bool not_snapshot(const json::value& item) {
  const json::value* type = json_member(item, "type");
  const json::string* s = type ? type->if_string() : nullptr;
  return !(s && *s == "snapshot");
}

std::optional<double> first_positive_number(std::initializer_list<std::string_view> keys, const json::value& object) {
  for (std::string_view key : keys) {
    double v = json_f64(json_member(object, key));
    if (v > 0) return v;
  }
  return std::nullopt;
}

std::optional<std::int64_t> first_positive_integer(std::initializer_list<std::string_view> keys,
                                                   const json::value& object) {
  for (std::string_view key : keys) {
    const json::value* v = json_member(object, key);
    if (!v) continue;
    if (const std::int64_t* i = v->if_int64(); i && *i > 0) return *i;
    if (const std::uint64_t* u = v->if_uint64(); u && *u > 0) {
      return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(*u);
    }
    double d = json_f64(v);
    if (d >= 1) return saturate_ms(std::trunc(d));
  }
  return std::nullopt;
}

json::array levels_to_json(std::span<const BookLevel> levels, double divisor) {
  json::array out;
  out.reserve(levels.size());
  for (const BookLevel& l : levels) out.push_back(json::array{finite_or_null(key_price(l.price_e8)), finite_or_null(l.qty / divisor)});
  return out;
}

json::array pairs_to_json(std::span<const std::pair<double, double>> pairs, double divisor) {
  json::array out;
  out.reserve(pairs.size());
  for (const auto& [price, qty] : pairs) out.push_back(json::array{finite_or_null(price), finite_or_null(qty / divisor)});
  return out;
}

std::int64_t saturate_ms(double ms) {
  if (std::isnan(ms)) return 0;
  if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ms);
}

std::int64_t venue_time_ms(const json::value* v) {
  if (!v) return 0;
  if (const std::int64_t* i = v->if_int64()) return *i;
  if (const std::uint64_t* u = v->if_uint64()) {
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(*u);
  }
  return saturate_ms(json_f64(v));
}

std::int64_t ns_to_ms(const json::value* v) {
  if (!v) return 0;
  if (const std::int64_t* i = v->if_int64()) return *i / 1'000'000;
  if (const std::uint64_t* u = v->if_uint64()) return static_cast<std::int64_t>(*u / 1'000'000);
  if (const json::string* s = v->if_string()) {
    const char* begin = s->data();
    const char* end = begin + s->size();
    std::int64_t whole = 0;
    if (auto [ptr, ec] = std::from_chars(begin, end, whole); ec == std::errc() && ptr == end) return whole / 1'000'000;
    std::uint64_t big = 0;
    if (auto [ptr, ec] = std::from_chars(begin, end, big); ec == std::errc() && ptr == end)
      return static_cast<std::int64_t>(big / 1'000'000);
  }
  return saturate_ms(json_f64(v) / 1e6);
}

bool push_venue_trade(OrderBook& book, std::int64_t exchange_ms, double price, double qty, bool is_buy) {
  if (!(price > 0) || !std::isfinite(price) || !std::isfinite(qty)) return false;
  push_trade(book, exchange_ms, price, qty, is_buy);
  return true;
}

void apply_trade_rows(OrderBook& book, const json::value* rows, const TradeRowFields& fields, std::int64_t now) {
  const json::array* list = rows ? rows->if_array() : nullptr;
  if (!list) return;
  for (const json::value& row : *list) {
    const std::int64_t at = venue_time_ms(json_member(row, fields.time));
    if (at <= 0) continue;
    set_feed_lag(book, now, at);
    // A size text that is no number ("nan") is no trade, not one of size 0.
    const json::value* qty = json_member(row, fields.qty);
    if (qty && qty->is_string() && !json_decimal_text(qty)) continue;
    (void)push_venue_trade(book, at, json_f64(json_member(row, fields.price)), json_f64(qty),
                           json_text_view(json_member(row, fields.side)) == fields.buy);
  }
}

std::string_view json_text_at(const json::value& v, std::string_view key) {
  return json_text_view(json_member(v, key));
}
