// Field readers the Binance-family and Bybit streams share. Venues send ids
// and times as JSON integers; Boost.JSON keeps integers up to the i64 range
// as int64 and only larger ones as uint64, so "unsigned" means either kind
// with a value >= 0.
#pragma once

#include "book/order_book.h"
#include "shell/json.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace json = boost::json;

// An unsigned JSON integer; none for a missing value, a negative integer, a
// floating-point number or anything else.
inline std::optional<std::uint64_t> json_unsigned(const json::value* v) {
  if (!v) return std::nullopt;
  if (const std::uint64_t* u = v->if_uint64()) return *u;
  if (const std::int64_t* i = v->if_int64(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

// A venue time in ms: an unsigned integer that is not negative read as i64.
inline std::optional<std::int64_t> json_time_ms(const json::value* v) {
  std::optional<std::uint64_t> u = json_unsigned(v);
  if (!u || *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*u);
}

// A JSON text holding one decimal number.
inline std::optional<double> json_decimal_text(const json::value* v) {
  if (!v) return std::nullopt;
  const json::string* s = v->if_string();
  double out = 0;
  if (!s || !parse_decimal(std::string_view(s->data(), s->size()), out)) return std::nullopt;
  return out;
}

// The member of an object as a text view; empty for anything else.
inline std::string_view json_text_view(const json::value* v) {
  if (!v) return {};
  const json::string* s = v->if_string();
  return s ? std::string_view(s->data(), s->size()) : std::string_view();
}
