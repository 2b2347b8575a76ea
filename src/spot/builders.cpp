// The request contents of the venues whose spot orders need a builder: the
// Hyperliquid order action and the Bitget place-order path and body.
#include "spot/spot_session.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"

#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

// A finite double as the decimal it was written as: the shortest digits
// that read back as the same double, times ten to `exp10`. Rounding these
// digits, not the binary value, keeps 0.29 at 0.29 where 0.29 * 100 in
// binary is 28.999999999999996.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; "0" for zero
  int exp10 = 0;       // value = digits * 10^exp10
};

Decimal to_decimal(double value) {
  Decimal d;
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  const std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  const std::string_view exp_text = text.substr(e + 1);
  const char* first = exp_text.data();
  if (!exp_text.empty() && exp_text.front() == '+') ++first;
  std::from_chars(first, exp_text.data() + exp_text.size(), exponent);
  for (char c : mantissa)
    if (c != '.') d.digits.push_back(c);
  // "d.ddd" has one digit before the point.
  d.exp10 = exponent - static_cast<int>(d.digits.size() - 1);
  return d;
}

// The exponent of the leading digit: floor(log10(|value|)) without the
// logarithm's rounding just below a power of ten.
int leading_exponent(const Decimal& d) { return d.exp10 + static_cast<int>(d.digits.size()) - 1; }

void add_one(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

enum class Rounding { toward_minus_infinity, half_away_from_zero };

// `d` rounded to a multiple of 10^-decimals.
Decimal round_to_decimals(Decimal d, int decimals, Rounding mode) {
  if (d.exp10 >= -decimals) return d;
  const std::size_t drop = static_cast<std::size_t>(-decimals - d.exp10);
  std::string kept;
  bool up = false;
  if (drop >= d.digits.size()) {
    // Every digit lies below the step: the first dropped digit is the
    // value's own leading one only when drop equals the digit count.
    kept = "0";
    const bool any = d.digits != "0";
    if (mode == Rounding::toward_minus_infinity) up = d.negative && any;
    else up = drop == d.digits.size() && d.digits.front() >= '5';
  } else {
    kept = d.digits.substr(0, d.digits.size() - drop);
    const std::string_view rest = std::string_view(d.digits).substr(kept.size());
    if (mode == Rounding::toward_minus_infinity) up = d.negative && rest.find_first_not_of('0') != std::string_view::npos;
    else up = rest.front() >= '5';
  }
  if (up) add_one(kept);
  const std::size_t nonzero = kept.find_first_not_of('0');
  d.digits = nonzero == std::string::npos ? "0" : kept.substr(nonzero);
  d.exp10 = -decimals;
  return d;
}

double to_double(const Decimal& d) {
  std::string text;
  if (d.negative) text.push_back('-');
  text += d.digits;
  text += 'e';
  text += std::to_string(d.exp10);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

double hl_spot_size(double size, std::uint32_t size_decimals) {
  if (!std::isfinite(size) || size == 0) return 0;
  return to_double(round_to_decimals(to_decimal(size), static_cast<int>(size_decimals),
                                     Rounding::toward_minus_infinity));
}

double hl_spot_price(double price, std::uint32_t size_decimals) {
  if (!(price > 0) || !std::isfinite(price)) return 0;
  // Five significant digits, then the venue's cap of eight decimals less
  // the size decimals.
  const Decimal d = to_decimal(price);
  const Decimal five = round_to_decimals(d, 4 - leading_exponent(d), Rounding::half_away_from_zero);
  const int decimals = std::max(0, 8 - static_cast<int>(std::min<std::uint32_t>(size_decimals, 8)));
  return to_double(round_to_decimals(five, decimals, Rounding::half_away_from_zero));
}

}  // namespace

Result<HlValue> build_hl_spot_order(const SpotSession& session, std::string_view symbol, bool is_buy, double price,
                                    double size, std::string_view tif) {
  Result<HlSpotPair> pair = find_hl_spot_pair(session, symbol);
  if (!pair.ok()) return Error{pair.error()};
  // 0.4 PURR at 0 size decimals floors to "0": no order to post.
  std::string size_text = format_hl_number(hl_spot_size(size, pair.value().size_decimals));
  double written = 0;
  if (!parse_decimal(size_text, written) || !(written > 0))
    return Error{std::string(tr("количество 0 после округления биржи"))};
  // The signature covers the members in this order.
  HlValue order = HlValue::map({
      {"a", HlValue::uint(pair.value().asset)},
      {"b", HlValue::boolean(is_buy)},
      {"p", HlValue::str(format_hl_number(hl_spot_price(price, pair.value().size_decimals)))},
      {"s", HlValue::str(std::move(size_text))},
      {"r", HlValue::boolean(false)},
      {"t", HlValue::map({{"limit", HlValue::map({{"tif", HlValue::str(std::string(tif))}})}})},
  });
  return HlValue::map({
      {"type", HlValue::str("order")},
      {"orders", HlValue::array({std::move(order)})},
      {"grouping", HlValue::str("na")},
  });
}

BitgetSpotOrder build_bitget_spot_order(std::uint8_t account_mode, bool unified_flag, std::string_view symbol,
                                        std::string_view side, std::optional<std::string_view> price,
                                        std::string_view size) {
  const bool unified = account_mode == 2 || (account_mode == 0 && unified_flag);
  json::object body;
  body["symbol"] = symbol;
  body["side"] = side;
  body["orderType"] = price ? "limit" : "market";
  if (price) body["price"] = *price;
  if (unified) {
    body["category"] = "SPOT";
    body["qty"] = size;
    if (price) {
      body["timeInForce"] = "gtc";
      if (unified_flag) body["rTokenTimeInForce"] = "gtc";
    }
    return {"/api/v3/trade/place-order", write_json(body)};
  }
  body["size"] = size;
  if (price) body["force"] = "gtc";
  return {"/api/v2/spot/trade/place-order", write_json(body)};
}
