// The checks of an order's own texts and the rounding the size readers
// share.
#include "trade/sign/order_values.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/sign/sign.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one "." that has a digit on each side.
bool is_plain_decimal(std::string_view text) {
  if (text.empty() || !is_digit(text.front()) || !is_digit(text.back())) return false;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (!is_digit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

Error invalid_order_value(std::string_view text) {
  return Error{is_english() ? fmt::format("invalid value \"{}\"", text) : fmt::format("недопустимое значение «{}»", text)};
}

Result<> check_order_values(std::string_view symbol, std::string_view price, std::string_view quantity) {
  if (!is_safe_request_value(symbol)) return invalid_order_value(symbol);
  double p = 0;
  // A limit price of 0 would rest nowhere (and some venues read it as "any price").
  if (!is_plain_decimal(price) || !parse_decimal(price, p) || !(p > 0)) return invalid_order_value(price);
  if (!is_plain_decimal(quantity)) return invalid_order_value(quantity);
  return {};
}

Result<> check_close_values(std::string_view symbol, std::string_view quantity) {
  if (!is_safe_request_value(symbol)) return invalid_order_value(symbol);
  if (!is_plain_decimal(quantity)) return invalid_order_value(quantity);
  return {};
}

std::int64_t round_half_away(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}
