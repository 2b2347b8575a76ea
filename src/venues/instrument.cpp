#include "venues/instrument.h"

#include "shell/json.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

void sort_instruments(std::vector<Instrument>& list) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned: upper case before lower case, a prefix before its extensions.
  std::stable_sort(list.begin(), list.end(),
                   [](const Instrument& a, const Instrument& b) { return a.symbol < b.symbol; });
}

double number_field(const json::value* v) { return json_f64(v); }

double number_field(const json::object& o, std::string_view key) {
  return json_f64(o.if_contains(key));
}

double step_from_decimals(const json::value* v) {
  double d = std::trunc(number_field(v));
  // "nan" parses as a number; it counts as no decimals, like an absent value.
  if (std::isnan(d)) d = 0;
  return std::pow(10.0, -d);
}

std::string format_decimal(double v) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.12f", v);
  if (n < 0) return "0";
  // Values near DBL_MAX have over 300 integer digits: keep what snprintf wrote.
  std::string s(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
  if (s.find('.') == std::string::npos) return s;  // "inf", "nan"
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() ? "0" : s;
}

std::uint32_t clamp_leverage(double v) {
  double x = larger_of(v, 1.0);
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
  if (x >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(x);
}

double larger_of(double a, double b) { return std::fmax(a, b); }

std::optional<bool> read_is_reality(const json::value& entry) {
  const json::value* v = json_member(entry, "isReality");
  const json::string* s = v ? v->if_string() : nullptr;
  if (!s) return std::nullopt;
  if (*s == "yes") return true;
  if (*s == "no") return false;
  return std::nullopt;
}

namespace {

bool member_is(const json::value& entry, std::string_view key, std::string_view text) {
  const json::value* v = json_member(entry, key);
  const json::string* s = v ? v->if_string() : nullptr;
  return s && std::string_view(*s) == text;
}

}  // namespace

bool is_linear_usdt_market(std::string_view category, const json::value& entry) {
  bool kind_ok = category == "spot" || member_is(entry, "contractType", "LinearPerpetual");
  return kind_ok && member_is(entry, "quoteCoin", "USDT") && member_is(entry, "status", "Trading");
}
