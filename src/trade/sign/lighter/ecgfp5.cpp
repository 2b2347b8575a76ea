/*
 * Does the curve arithmetic behind Lighter's signatures on fractional coordinates, so that adding
 * and doubling need no field inversion. The scalar product is built from the one addition formula
 * alone, and the single inversion is left to the encoding at the end.
 */
#include "trade/sign/lighter/ecgfp5.h"

#include "trade/sign/lighter/goldilocks.h"

// Z = U = 1 and T = 4, so the generator encodes to w = 4.
const EcPoint kEcGenerator{
    {12883135586176881569ull, 4356519642755055268ull, 5248930565894896907ull, 2165973894480315022ull,
     2448410071095648785ull},
    kQuinticOne,
    kQuinticOne,
    {4, 0, 0, 0, 0},
};

namespace {

// Times b = 263 X: the coefficients move up one place and X^5 = 3 wraps c4.
Quintic mul_b(const Quintic& a, std::uint64_t factor = 263) {
  return {gl_reduce128(gl_mul_wide(a[4], 3 * factor)), gl_reduce128(gl_mul_wide(a[0], factor)),
          gl_reduce128(gl_mul_wide(a[1], factor)), gl_reduce128(gl_mul_wide(a[2], factor)),
          gl_reduce128(gl_mul_wide(a[3], factor))};
}

Quintic twice(const Quintic& a) { return gfp5_add(a, a); }

}  // namespace

EcPoint ecgfp5_add(const EcPoint& p1, const EcPoint& p2) {
  const Quintic t1 = quintic_mul(p1.x, p2.x);
  const Quintic t2 = quintic_mul(p1.z, p2.z);
  const Quintic t3 = quintic_mul(p1.u, p2.u);
  const Quintic t4 = quintic_mul(p1.t, p2.t);
  // The cross sum X1 Z2 + X2 Z1 for one product instead of two: (X1 + Z1)(X2 + Z2) less t1 and t2.
  // t6 does the same for U and T.
  const Quintic t5 = gfp5_sub(quintic_mul(gfp5_add(p1.x, p1.z), gfp5_add(p2.x, p2.z)), gfp5_add(t1, t2));
  const Quintic t6 = gfp5_sub(quintic_mul(gfp5_add(p1.u, p1.t), gfp5_add(p2.u, p2.t)), gfp5_add(t3, t4));
  const Quintic bt2 = mul_b(t2);
  const Quintic t7 = gfp5_add(t1, bt2);
  const Quintic t8 = quintic_mul(t4, t7);
  const Quintic t9 = quintic_mul(t3, gfp5_add(mul_b(t5, 2 * 263), twice(t7)));
  const Quintic t10 = quintic_mul(gfp5_add(t4, twice(t3)), gfp5_add(t5, t7));
  return {
      mul_b(gfp5_sub(t10, t8)),
      gfp5_sub(t8, t9),
      quintic_mul(t6, gfp5_sub(bt2, t1)),
      gfp5_add(t8, t9),
  };
}

EcPoint ecgfp5_mul(const EcPoint& p, const Scalar40& k) {
  EcPoint r = kEcNeutral;
  bool started = false;
  for (int byte = 39; byte >= 0; --byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool set = (k[byte] >> bit) & 1;
      started = started || set;
      if (!started) continue;
      // For k = 5 (binary 101) r runs P, 2P, 4P, 5P. At the first set bit this doubles the
      // neutral, which stays neutral; k = 0 never gets here.
      r = ecgfp5_add(r, r);
      if (set) r = ecgfp5_add(r, p);
    }
  }
  return r;
}

Quintic ecgfp5_encode(const EcPoint& p) { return quintic_mul(p.t, gfp5_inverse(p.u)); }
