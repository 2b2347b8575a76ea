/*
 * Snaps integer prices in 1e-8 units to a step and writes them as decimal text, with no floating
 * point on the way. Both rounding functions start from C++ division, which truncates towards zero,
 * and move one step where the remainder's sign asks for it. The string form fills a local buffer
 * through the other overload.
 */
#include "book/price_key.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

constexpr std::int64_t kKeyMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kKeyMin = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::int64_t round_down_to_step(std::int64_t key, std::int64_t step) {
  if (step <= 1) return key;
  std::int64_t q = key / step, r = key % step;
  // Truncation went up here: -7 with step 5 gives q -1 and r -2, so q becomes -2 and the result
  // -10.
  if (r < 0) {
    if (q == kKeyMin / step) return key - r;  // the next multiple down would overflow: stay on this one
    --q;
  }
  return q * step;
}

std::int64_t round_up_to_step(std::int64_t key, std::int64_t step) {
  if (step <= 1) return key;
  std::int64_t q = key / step, r = key % step;
  if (r > 0) {
    if (q >= kKeyMax / step) return q * step;  // no multiple above fits
    ++q;
  }
  return q * step;
}

std::size_t format_price_key(std::int64_t key, unsigned decimals, char* out, std::size_t size) {
  if (decimals > 18) decimals = 18;
  const bool negative = key < 0;
  // Unsigned negation also holds for the least int64, whose magnitude int64 cannot represent.
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(key) : static_cast<std::uint64_t>(key);
  // The key holds 8 decimals: fewer are rounded half away from zero, more are zeros.
  std::uint64_t whole = mag / 100000000u, frac = mag % 100000000u;
  unsigned shown = decimals < 8 ? decimals : 8;
  std::uint64_t div = 1;
  for (unsigned i = shown; i < 8; ++i) div *= 10;
  frac = (frac + div / 2) / div;
  std::uint64_t unit = 100000000u / div;
  // Rounding may carry: 1.995 at 2 decimals gives frac 100, equal to unit, hence 2.00.
  if (frac >= unit) {
    frac -= unit;
    ++whole;
  }
  // Tested after rounding, so -0.001 at 2 decimals prints 0.00.
  const bool sign = negative && (whole != 0 || frac != 0);
  char* p = out;
  // One byte stays reserved for the terminator; longer text is cut.
  char* end = out + size - 1;
  auto put = [&](char c) {
    if (p < end) *p++ = c;
  };
  if (sign) put('-');
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  while (n) put(digits[--n]);
  if (decimals) {
    put('.');
    char fd[8];
    for (unsigned i = 0; i < shown; ++i) {
      fd[shown - 1 - i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    for (unsigned i = 0; i < shown; ++i) put(fd[i]);
    for (unsigned i = shown; i < decimals; ++i) put('0');
  }
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::string format_price_key(std::int64_t key, unsigned decimals) {
  // The longest text takes 31 characters: sign, 11 whole digits, point, 18 decimals.
  char buf[48];
  return std::string(buf, format_price_key(key, decimals, buf, sizeof buf));
}
