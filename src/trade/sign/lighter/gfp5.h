// The quintic extension GF(p^5) = GF(p)[X]/(X^5 - 3) of the Goldilocks field,
// the base field of the ECgFp5 curve Lighter signs on. An element is five
// coefficients c0..c4 of 1, X, .., X^4; the output of the Poseidon2 sponge
// has the same shape. Pure and reentrant.
#pragma once

#include <array>
#include <cstdint>

using Quintic = std::array<std::uint64_t, 5>;

inline constexpr Quintic kQuinticZero{0, 0, 0, 0, 0};
inline constexpr Quintic kQuinticOne{1, 0, 0, 0, 0};

// The schoolbook product with X^5 = 3. The operands may hold any 64-bit
// words; the result is canonical.
Quintic quintic_mul(const Quintic& a, const Quintic& b);

// Coefficient by coefficient; canonical operands, canonical result.
Quintic gfp5_add(const Quintic& a, const Quintic& b);
Quintic gfp5_sub(const Quintic& a, const Quintic& b);
// a^(p^5 - 2) by square-and-multiply: the inverse, and 0 for 0.
Quintic gfp5_inverse(const Quintic& a);
