// Coins to contracts, the hedge side word and scaled integers. The checks of
// the order's own texts are trade/sign/order_values.cpp.
#include "shell/json.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Contract decimals come from instrument lists; past this the text would be
// nonsense, so the count is clamped.
constexpr std::int64_t kMaxDecimals = 65535;
// The longest integer part a double has (DBL_MAX), its sign and point.
constexpr std::size_t kIntegerRoom = 312;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string fixed_decimal_text(double value, std::int64_t decimals) {
  if (!std::isfinite(value) || value == 0) value = 0;  // also turns -0 into 0
  const int digits = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, kMaxDecimals));
  // to_chars with a precision rounds the exact binary value, ties to even,
  // as glibc's "%.*f" does. The usual few digits are written on the stack,
  // so the text is allocated at its size, most often not at all.
  constexpr std::size_t kStack = kIntegerRoom + 32;
  if (static_cast<std::size_t>(digits) <= kStack - kIntegerRoom) {
    char buf[kStack];
    const std::to_chars_result r = std::to_chars(buf, buf + kStack, value, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
  }
  std::string out(kIntegerRoom + static_cast<std::size_t>(digits), '\0');
  const std::to_chars_result r =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, digits);
  out.resize(static_cast<std::size_t>(r.ptr - out.data()));
  return out;
}

std::string format_contract_qty(const FuturesSession& session, std::string_view symbol, double quantity) {
  const ContractSpec contract = symbol_contract_spec(session, symbol);
  return fixed_decimal_text(quantity / contract.contract_size, contract.size_decimals);
}

std::string_view hedge_position_side(const FuturesSession& session, std::string_view symbol, bool is_buy) {
  const SideHolding held = session.side_holdings.read([&](const TextMap<SideHolding>& map) {
    auto it = map.find(symbol);
    return it == map.end() ? SideHolding{} : it->second;
  });
  if (is_buy) return held.short_qty > 0 ? "SHORT" : "LONG";
  return held.long_qty > 0 ? "LONG" : "SHORT";
}

std::uint64_t decimal_to_scaled_int_text(std::string_view text, std::uint32_t digits) {
  std::string_view whole = text, fraction;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
  }
  if (fraction.size() > digits) fraction = fraction.substr(0, digits);
  const std::uint64_t padding = digits - fraction.size();

  // The joined text, its leading zeros dropped, then one optional "+" and
  // digits only; read without building it.
  std::uint64_t value = 0;
  bool seen = false;  // a byte past the leading zeros
  auto take = [&](char c) {
    if (!seen && c == '0') return true;
    if (!seen && c == '+') {
      seen = true;
      return true;
    }
    seen = true;
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
    return true;
  };
  for (char c : whole)
    if (!take(c)) return 0;
  for (char c : fraction)
    if (!take(c)) return 0;
  // The padding zeros: nothing to do while nothing but zeros was read; each
  // multiplies a value that is not 0, which overflows within 20 of them.
  if (value != 0) {
    for (std::uint64_t i = 0; i < padding; ++i) {
      if (value > std::numeric_limits<std::uint64_t>::max() / 10) return 0;
      value *= 10;
    }
  }
  return value;
}

OrderBasics order_basics(const FuturesSession& session, std::string_view symbol, std::string_view price,
                         std::string_view quantity, std::uint32_t leverage, bool is_buy) {
  OrderBasics b;
  b.symbol = symbol;
  b.price = price;
  b.quantity = quantity;
  b.leverage = leverage;
  b.is_buy = is_buy;
  if (!parse_decimal(quantity, b.quantity_number)) b.quantity_number = 0;
  if (!parse_decimal(price, b.price_number)) b.price_number = 0;
  b.contract = find_contract(session, symbol);
  const ContractSpec contract = b.contract.value_or(ContractSpec{});
  b.contracts = fixed_decimal_text(b.quantity_number / contract.contract_size, contract.size_decimals);
  double back = 0;
  b.whole = parse_decimal(b.contracts, back) ? round_half_away(back) : 0;
  return b;
}

Error no_contract_data(const FuturesSession& session, std::string_view symbol) {
  return Error{is_english() ? fmt::format("no contract data for {} on {}", symbol, session.venue_id)
                            : fmt::format("нет данных контракта {} на {}", symbol, session.venue_id)};
}

Error size_below_step(const FuturesSession& session, std::string_view quantity) {
  const std::string_view venue = venue_short_name(session.venue);
  return Error{is_english() ? fmt::format("{}: size {} is below the venue's step", venue, quantity)
                            : fmt::format("{}: размер {} меньше шага биржи", venue, quantity)};
}

bool is_positive_size(std::string_view text) {
  double n = 0;
  return parse_decimal(text, n) && n > 0;
}

std::optional<double> positive_number(const json::value* v) {
  if (!v) return std::nullopt;
  double n = 0;
  if (v->is_number()) n = v->to_number<double>();
  else if (!v->is_string() || !parse_decimal(v->get_string(), n)) return std::nullopt;
  if (!(n > 0) || !std::isfinite(n)) return std::nullopt;
  return n;
}

Result<> contracts_ready(const FuturesSession& session, const OrderBasics& order) {
  if (!order.contract) return no_contract_data(session, order.symbol);
  if (!is_positive_size(order.contracts)) return size_below_step(session, order.quantity);
  return {};
}
