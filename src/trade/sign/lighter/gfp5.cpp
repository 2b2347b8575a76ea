#include "trade/sign/lighter/gfp5.h"

#include "trade/sign/lighter/goldilocks.h"

namespace {

// p^5 - 2 as five 64-bit limbs, least significant first; it is below 2^320.
constexpr std::array<std::uint64_t, 5> inverse_exponent() {
  std::array<std::uint64_t, 5> r{1, 0, 0, 0, 0};
  for (int round = 0; round < 5; ++round) {
    Wide carry = 0;
    for (std::uint64_t& limb : r) {
      const Wide t = static_cast<Wide>(limb) * kGoldilocksP + carry;
      limb = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
  }
  std::uint64_t borrow = 2;
  for (std::uint64_t& limb : r) {
    const std::uint64_t before = limb;
    limb -= borrow;
    borrow = before < borrow ? 1 : 0;
  }
  return r;
}

constexpr std::array<std::uint64_t, 5> kInverseExponent = inverse_exponent();
static_assert(kInverseExponent[4] >> 63 == 1);

// A sum of five products, each below 2^128, kept as 128 bits plus the
// carries out of them.
struct Sum5 {
  Wide low = 0;
  std::uint64_t carries = 0;
  void add(std::uint64_t a, std::uint64_t b) {
    const Wide p = gl_mul_wide(a, b);
    low += p;
    carries += low < p ? 1 : 0;
  }
  // 2^128 = -2^32 (mod p), since 2^96 = -1.
  std::uint64_t reduce() const { return gl_sub(gl_reduce128(low), gl_reduce128(static_cast<Wide>(carries) << 32)); }
};

}  // namespace

Quintic quintic_mul(const Quintic& a_in, const Quintic& b_in) {
  Quintic a, b, b3;
  for (int i = 0; i < 5; ++i) {
    a[i] = gl_canonical(a_in[i]);
    b[i] = gl_canonical(b_in[i]);
    b3[i] = gl_reduce128(gl_mul_wide(b[i], 3));  // folds X^5 = 3 into the high terms
  }
  Sum5 r0, r1, r2, r3, r4;
  r0.add(a[0], b[0]), r0.add(a[1], b3[4]), r0.add(a[2], b3[3]), r0.add(a[3], b3[2]), r0.add(a[4], b3[1]);
  r1.add(a[0], b[1]), r1.add(a[1], b[0]), r1.add(a[2], b3[4]), r1.add(a[3], b3[3]), r1.add(a[4], b3[2]);
  r2.add(a[0], b[2]), r2.add(a[1], b[1]), r2.add(a[2], b[0]), r2.add(a[3], b3[4]), r2.add(a[4], b3[3]);
  r3.add(a[0], b[3]), r3.add(a[1], b[2]), r3.add(a[2], b[1]), r3.add(a[3], b[0]), r3.add(a[4], b3[4]);
  r4.add(a[0], b[4]), r4.add(a[1], b[3]), r4.add(a[2], b[2]), r4.add(a[3], b[1]), r4.add(a[4], b[0]);
  return {r0.reduce(), r1.reduce(), r2.reduce(), r3.reduce(), r4.reduce()};
}

Quintic gfp5_add(const Quintic& a, const Quintic& b) {
  return {gl_add(a[0], b[0]), gl_add(a[1], b[1]), gl_add(a[2], b[2]), gl_add(a[3], b[3]), gl_add(a[4], b[4])};
}

Quintic gfp5_sub(const Quintic& a, const Quintic& b) {
  return {gl_sub(a[0], b[0]), gl_sub(a[1], b[1]), gl_sub(a[2], b[2]), gl_sub(a[3], b[3]), gl_sub(a[4], b[4])};
}

// p^5 - 2 has its top bit at 319, so no square is spent on leading zeros.
Quintic gfp5_inverse(const Quintic& a) {
  Quintic r = kQuinticOne;
  for (int limb = 4; limb >= 0; --limb) {
    for (int bit = 63; bit >= 0; --bit) {
      r = quintic_mul(r, r);
      if ((kInverseExponent[limb] >> bit) & 1) r = quintic_mul(r, a);
    }
  }
  return r;
}
