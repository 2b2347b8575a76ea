// The ECgFp5 curve y^2 = x (x^2 + 2x + 263 X) over GF(p^5), in its prime-order
// group, on which Lighter's API keys sign. Points are (X : Z : U : T) with
// x = X/Z and u = U/T. Variable time: these handle the signer's own secrets
// on the user's machine, not a remote party's input. Pure and reentrant.
#pragma once

#include "trade/sign/lighter/gfp5.h"

#include <array>

struct EcPoint {
  Quintic x, z, u, t;
};

// A scalar as 40 bytes, least significant first.
using Scalar40 = std::array<unsigned char, 40>;

inline constexpr EcPoint kEcNeutral{kQuinticZero, kQuinticOne, kQuinticZero, kQuinticOne};
extern const EcPoint kEcGenerator;

// The complete addition formulas: valid for every pair, equal points and the
// neutral included, so doubling is a point added to itself.
EcPoint ecgfp5_add(const EcPoint& a, const EcPoint& b);
// k * P, left to right from the highest set bit: R + R, then R + P for a 1.
EcPoint ecgfp5_mul(const EcPoint& p, const Scalar40& k);
// w = T / U; the neutral (U = 0) encodes to 0.
Quintic ecgfp5_encode(const EcPoint& p);
