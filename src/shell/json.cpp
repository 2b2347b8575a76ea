#include "shell/json.h"

#include <boost/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>

double json_f64(const json::value& v) {
  switch (v.kind()) {
    case json::kind::double_: return v.get_double();
    case json::kind::int64: return static_cast<double>(v.get_int64());
    case json::kind::uint64: return static_cast<double>(v.get_uint64());
    case json::kind::string: {
      double d = 0;
      const json::string& s = v.get_string();
      return parse_decimal(std::string_view(s.data(), s.size()), d) ? d : 0.0;
    }
    default: return 0.0;
  }
}

double json_f64(const json::value* v) { return v ? json_f64(*v) : 0.0; }

std::string json_text(const json::value& v) {
  switch (v.kind()) {
    case json::kind::string: return std::string(v.get_string());
    case json::kind::int64: return std::to_string(v.get_int64());
    case json::kind::uint64: return std::to_string(v.get_uint64());
    case json::kind::double_: return format_double(v.get_double());
    default: return {};
  }
}

std::string json_text(const json::value* v) { return v ? json_text(*v) : std::string(); }

const json::value* json_member(const json::value& v, std::string_view key) {
  const json::object* o = v.if_object();
  if (!o) return nullptr;
  return o->if_contains(key);
}

std::span<const json::value> json_rows(const json::value& v) {
  if (const json::array* a = v.if_array()) return {a->data(), a->size()};
  for (std::string_view name : {"data", "list", "records", "rows"}) {
    const json::value* m = json_member(v, name);
    if (!m) continue;
    if (const json::array* a = m->if_array()) return {a->data(), a->size()};
  }
  return {};
}

const json::value* json_first(const json::value& v, std::initializer_list<std::string_view> names) {
  const json::object* o = v.if_object();
  if (!o) return nullptr;
  for (std::string_view name : names) {
    if (const json::value* m = o->if_contains(name)) return m;
  }
  return nullptr;
}

std::string json_first_text(const json::value& v, std::initializer_list<std::string_view> names) {
  const json::value* m = json_first(v, names);
  if (!m) return {};
  if (const json::string* s = m->if_string()) return std::string(*s);
  if (m->is_double()) return format_double(m->get_double());
  return json::serialize(*m);
}

namespace {

// Sign, digits with at most one point (a digit on at least one side), and an
// exponent of digits: what a venue writes for a number. from_chars alone
// also takes "inf", "nan" and "infinity", which no venue means as a figure.
bool is_decimal_form(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == t.size()) return true;
  if (t[i] != 'e' && t[i] != 'E') return false;
  ++i;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

}  // namespace

bool parse_decimal(std::string_view text, double& out) {
  // from_chars has no leading '+'; venues and users do write "+0.5".
  std::string_view t = text;
  if (!is_decimal_form(t)) return false;
  if (t[0] == '+') t.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  // An underflow still reads (as 0 or a subnormal, as strtod gives it); an
  // overflow ("1e400") is no figure a venue sent.
  if (ec == std::errc::result_out_of_range) {
    std::string copy(t);
    d = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  if (end != t.data() + t.size() || !std::isfinite(d)) return false;
  out = d;
  return true;
}

namespace {

// kk_min, kk_max: the decimal exponents (value = 0.ddd × 10^kk) still written
// without an exponent.
std::size_t format_shortest(double d, char* out, int kk_min, int kk_max) {
  if (!std::isfinite(d)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  if (d == 0) {
    const char* z = std::signbit(d) ? "-0.0" : "0.0";
    std::size_t n = std::strlen(z);
    std::memcpy(out, z, n);
    return n;
  }
  // Shortest round-trip digits, then laid out like the JSON of browsers and
  // serde: plain decimals for exponents -5..15, scientific outside.
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  char* p = sci;
  char* o = out;
  if (*p == '-') {
    *o++ = '-';
    ++p;
  }
  char digits[20];
  int n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
  // The value is 0.d1d2...dn × 10^kk.
  int kk = exp + 1;
  if (n <= kk && kk <= kk_max) {
    std::memcpy(o, digits, n);
    o += n;
    for (int i = n; i < kk; ++i) *o++ = '0';
    *o++ = '.';
    *o++ = '0';
  } else if (0 < kk && kk <= kk_max) {
    std::memcpy(o, digits, kk);
    o += kk;
    *o++ = '.';
    std::memcpy(o, digits + kk, n - kk);
    o += n - kk;
  } else if (kk_min <= kk && kk <= 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = kk; i < 0; ++i) *o++ = '0';
    std::memcpy(o, digits, n);
    o += n;
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, n - 1);
      o += n - 1;
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 6, kk - 1).ptr;
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::size_t format_double(double d, char* out) { return format_shortest(d, out, -4, 16); }

std::string format_double(double d) {
  char buf[32];
  return std::string(buf, format_double(d, buf));
}

std::string format_double_debug(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[32];
  return std::string(buf, format_shortest(d, buf, -3, 16));
}

std::string format_double_plain(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[400];
  std::string s(buf, format_shortest(d, buf, -400, 400));
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  if (s == "-0") s = "0";
  return s;
}
