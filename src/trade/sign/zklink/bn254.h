// The scalar field of BN254, F_r with
// r = 21888242871839275222246405745257275088548364400416034343698204186575808495617,
// the field zkLink's Rescue hash and the Baby JubJub coordinates live in.
// Elements are four 64-bit limbs in Montgomery form (x·2^256 mod r), always
// fully reduced, so equal values have equal limbs. Fixed width and no heap:
// a signature runs some 6000 field products and 264 of the Rescue S-box
// x^(1/5), a 254-bit power each, which alone is left to GMP's powm on
// per-thread temporaries. Pure and reentrant.
#pragma once

#include <array>
#include <cstdint>

struct Fr {
  std::array<std::uint64_t, 4> m{};  // Montgomery form, below r
  friend bool operator==(const Fr&, const Fr&) = default;
};

// Plain 256-bit integers, four limbs, least significant first.
using U256 = std::array<std::uint64_t, 4>;

inline constexpr U256 kFrModulus = {0x43e1f593f0000001, 0x2833e84879b97091, 0xb85045b68181585d,
                                    0x30644e72e131a029};

Fr fr_zero();
Fr fr_one();
Fr fr_from_u64(std::uint64_t v);
// The element of a plain integer below r (a larger one is the caller's bug).
Fr fr_from_u256(const U256& v);
// The plain integer, below r.
U256 fr_to_u256(const Fr& a);
// 32 little-endian bytes of the plain value.
void fr_to_le_bytes(const Fr& a, unsigned char out[32]);

Fr fr_add(const Fr& a, const Fr& b);
Fr fr_sub(const Fr& a, const Fr& b);
Fr fr_neg(const Fr& a);
Fr fr_double(const Fr& a);
Fr fr_mul(const Fr& a, const Fr& b);
Fr fr_square(const Fr& a);
// a^e for a plain exponent.
Fr fr_pow(const Fr& a, const U256& e);
// 1/a by Fermat; 0 for 0.
Fr fr_inverse(const Fr& a);
// x^5 and its inverse map x^(1/5) (5 is prime to r - 1): Rescue's S-boxes.
Fr fr_pow5(const Fr& a);
Fr fr_root5(const Fr& a);

bool fr_is_zero(const Fr& a);
// Whether the plain value is odd: the sign bit of a packed point.
bool fr_is_odd(const Fr& a);

// Whether a < b as plain integers.
bool u256_less(const U256& a, const U256& b);
