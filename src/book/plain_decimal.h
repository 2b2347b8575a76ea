// The short road of a venue's decimal text ("63250.1", "0.125"): its digits
// read in one pass as one integer and the count after the point, then put
// together exactly. read_price_key and read_quantity (order_book.h) take it
// first; a reader that scans the characters anyway (the book frame scanner)
// gathers the digits on its way and asks the same questions here, so both
// give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// "digits" or "digits.digits" with at most 19 digits in all: the digits as
// one integer and how many stand after the point.
struct PlainDecimal {
  std::uint64_t mantissa = 0;
  unsigned decimals = 0;
  bool negative = false;
};

inline constexpr std::uint64_t kPlainPow10[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull};
inline constexpr double kPlainPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The text split as above, an optional '-' before; false for anything else
// (an exponent, a sign '+', spaces, more than 19 digits).
inline bool read_plain(std::string_view t, PlainDecimal& d) {
  // One pass over the characters: a venue's texts are short, and two
  // from_chars calls cost more than the digits themselves. At most 19
  // digits in all, so the mantissa never overflows.
  const char* p = t.data();
  const char* const end = p + t.size();
  d.negative = p != end && *p == '-';
  p += d.negative;
  std::uint64_t m = 0;
  const char* const whole = p;
  while (p != end && static_cast<unsigned char>(*p - '0') < 10) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  std::size_t digits = static_cast<std::size_t>(p - whole);
  if (digits == 0) return false;
  d.decimals = 0;
  if (p != end) {
    if (*p != '.') return false;
    const char* const frac = ++p;
    while (p != end && static_cast<unsigned char>(*p - '0') < 10) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    if (p != end || p == frac) return false;
    d.decimals = static_cast<unsigned>(p - frac);
    digits += d.decimals;
  }
  if (digits > 19) return false;
  d.mantissa = m;
  return true;
}

// The price key (units of 1e-8) of a split text, exact: at most 8 decimals
// and under 2^51 key units. False for any other, which price_key of its
// double then keys.
inline constexpr std::uint64_t kPlainKeyBound[9] = {
    (1ull << 51) / kPlainPow10[8], (1ull << 51) / kPlainPow10[7], (1ull << 51) / kPlainPow10[6],
    (1ull << 51) / kPlainPow10[5], (1ull << 51) / kPlainPow10[4], (1ull << 51) / kPlainPow10[3],
    (1ull << 51) / kPlainPow10[2], (1ull << 51) / kPlainPow10[1], (1ull << 51) / kPlainPow10[0]};  // by decimals
inline bool plain_price_key(const PlainDecimal& d, std::int64_t& key) {
  if (d.decimals > 8 || d.mantissa >= kPlainKeyBound[d.decimals]) return false;
  const auto units = static_cast<std::int64_t>(d.mantissa * kPlainPow10[8 - d.decimals]);
  key = d.negative ? -units : units;
  return true;
}

// The double of a split text: a mantissa of at most 2^53 over a power of ten
// a double holds is one correctly rounded division. False above 2^53, which
// the general decimal read then takes.
inline bool plain_double(const PlainDecimal& d, double& out) {
  if (d.mantissa > (1ull << 53)) return false;
  const double v = static_cast<double>(d.mantissa) / kPlainPow10d[d.decimals];
  out = d.negative ? -v : v;
  return true;
}
