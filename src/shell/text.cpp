#include "shell/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

std::size_t fmt_num_to(double v, char* out, std::size_t size) {
  if (size == 0) return 0;
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
    std::size_t n = std::min(std::strlen(t), size);
    std::memcpy(out, t, n);
    return n;
  }
  auto r = fmt::format_to_n(out, size, "{:.6f}", v);
  std::size_t n = std::min(r.size, size);
  if (std::memchr(out, '.', n)) {
    while (n > 0 && out[n - 1] == '0') --n;
    if (n > 0 && out[n - 1] == '.') --n;
  }
  if (n == 2 && out[0] == '-' && out[1] == '0') {
    out[0] = '0';
    n = 1;
  }
  return n;
}

std::string fmt_num(double v) {
  char buf[400];  // 1e308 with six decimals fits
  return std::string(buf, fmt_num_to(v, buf, sizeof buf));
}

std::string percent_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == n) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string concat_pairs(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    out += k;
    out += v;
  }
  return out;
}

std::string concat_values(std::span<const std::string> values) {
  std::string out;
  for (const std::string& v : values) out += v;
  return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 with `bad` set to
// the length of the maximal ill-formed subpart to replace.
std::size_t utf8_at(std::string_view s, std::size_t i, std::size_t& bad) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  // The second byte's range rules out overlong forms and surrogates.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  std::size_t good = 1;
  if (len > 0 && i + 1 < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i + 1]);
    if (b >= lo && b <= hi) {
      good = 2;
      while (good < len && i + good < s.size() &&
             (static_cast<unsigned char>(s[i + good]) & 0xC0) == 0x80)
        ++good;
    }
  }
  if (len > 0 && good == len) return len;
  bad = good;
  return 0;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Well-formed bytes are copied a run at a time: every venue reply passes
  // here, and nearly all of it is ASCII.
  std::size_t i = 0, run = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    std::size_t n = utf8_at(s, i, bad);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(s.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    i += bad;
    run = i;
  }
  out.append(s.substr(run));
  return out;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    std::size_t n = utf8_at(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string trim_decimal_zeros(std::string_view text) {
  if (text.find('.') == std::string_view::npos) return std::string(text);
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

std::string_view trim(std::string_view t) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && ws(t.front())) t.remove_prefix(1);
  while (!t.empty() && ws(t.back())) t.remove_suffix(1);
  return t;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `len` bytes at `p`;
// every White_Space character takes at most three.
char32_t decode_at(const unsigned char* p, std::size_t len) {
  if (len == 1) return p[0] < 0x80 ? p[0] : 0xFFFFFFFF;
  if (len == 2) {
    if ((p[0] & 0xE0) != 0xC0 || (p[1] & 0xC0) != 0x80) return 0xFFFFFFFF;
    char32_t c = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    return c >= 0x80 ? c : 0xFFFFFFFF;
  }
  if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0xFFFFFFFF;
  char32_t c = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  return c >= 0x800 ? c : 0xFFFFFFFF;
}

// The byte length of the White_Space character that begins (or ends) `t`, or 0.
std::size_t leading_space(std::string_view t) {
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len)
    if (is_white_space(decode_at(p, len))) return len;
  return 0;
}

std::size_t trailing_space(std::string_view t) {
  for (std::size_t len = 1; len <= 3 && len <= t.size(); ++len) {
    const auto* p = reinterpret_cast<const unsigned char*>(t.data() + t.size() - len);
    if (is_white_space(decode_at(p, len))) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view t) {
  while (std::size_t n = leading_space(t)) t.remove_prefix(n);
  while (std::size_t n = trailing_space(t)) t.remove_suffix(n);
  return t;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string fixed_decimals(std::string_view tmpl) {
  std::string out;
  out.reserve(tmpl.size() + 2);
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    out.push_back(tmpl[i]);
    if (tmpl.compare(i, 3, "{:.") == 0) {
      std::size_t j = i + 3;
      while (j < tmpl.size() && tmpl[j] >= '0' && tmpl[j] <= '9') ++j;
      if (j > i + 3 && j < tmpl.size() && tmpl[j] == '}') {
        out.append(tmpl.substr(i + 1, j - i - 1));
        out.push_back('f');
        i = j - 1;
      }
    }
  }
  return out;
}
