// The Goldilocks field GF(p), p = 2^64 - 2^32 + 1, on plain 64-bit words.
// Every function takes any 64-bit pattern where it says so and returns the
// canonical residue in [0, p). Reduction uses 2^64 = 2^32 - 1 (mod p) and
// 2^96 = -1 (mod p): no division anywhere. Pure, header-only so the rounds of
// the permutation and the curve's multiplications inline.
#pragma once

#include <cstdint>

using Wide = unsigned __int128;

inline constexpr std::uint64_t kGoldilocksP = 0xFFFFFFFF00000001ull;
// 2^64 mod p, and what subtracting p once adds modulo 2^64.
inline constexpr std::uint64_t kGoldilocksEpsilon = 0xFFFFFFFFull;

// The one 64 x 64 -> 128 product of the field code.
inline Wide gl_mul_wide(std::uint64_t a, std::uint64_t b) { return static_cast<Wide>(a) * b; }

// All of 0 or all of 1: the corrections below are masks, not branches, since
// their conditions depend on the data and would mispredict half the time.
inline std::uint64_t gl_mask(bool c) { return -static_cast<std::uint64_t>(c); }

// Any 64-bit pattern to [0, p): a value at or above p loses p once.
inline std::uint64_t gl_canonical(std::uint64_t v) { return v - (kGoldilocksP & gl_mask(v >= kGoldilocksP)); }

// Any 128-bit value to [0, p). With x = lo + 2^64 (b + 2^32 a), a and b of 32
// bits: x = lo - a + b (2^32 - 1) (mod p).
inline std::uint64_t gl_reduce128(Wide x) {
  const std::uint64_t lo = static_cast<std::uint64_t>(x);
  const std::uint64_t hi = static_cast<std::uint64_t>(x >> 64);
  const std::uint64_t hi_hi = hi >> 32;
  const std::uint64_t hi_lo = hi & kGoldilocksEpsilon;
  std::uint64_t t0 = lo - hi_hi;
  t0 -= kGoldilocksEpsilon & gl_mask(lo < hi_hi);  // the borrow took 2^64 = 2^32 - 1 too many
  const std::uint64_t t1 = hi_lo * kGoldilocksEpsilon;  // below 2^64
  std::uint64_t t2 = t0 + t1;
  t2 += kGoldilocksEpsilon & gl_mask(t2 < t1);  // the carry dropped 2^64 = 2^32 - 1; cannot carry again
  return gl_canonical(t2);
}

// a canonical, b any 64-bit pattern.
inline std::uint64_t gl_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t s = a + b;
  s += kGoldilocksEpsilon & gl_mask(s < a);  // the wrap dropped 2^64 = 2^32 - 1; s was below p, so no second wrap
  return gl_canonical(s);
}

// Canonical operands.
inline std::uint64_t gl_sub(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t d = a - b;
  return d - (kGoldilocksEpsilon & gl_mask(a < b));  // adds p modulo 2^64
}

inline std::uint64_t gl_mul(std::uint64_t a, std::uint64_t b) { return gl_reduce128(gl_mul_wide(a, b)); }

// The S-box of the permutation, x^7.
inline std::uint64_t gl_pow7(std::uint64_t x) {
  const std::uint64_t x2 = gl_mul(x, x);
  const std::uint64_t x3 = gl_mul(x2, x);
  const std::uint64_t x4 = gl_mul(x2, x2);
  return gl_mul(x3, x4);
}
