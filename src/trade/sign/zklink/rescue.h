// zkLink's Rescue hash over the BN254 scalar field: state width 3 (rate 2,
// capacity 1), 22 rounds of the S-boxes x^(1/5) then x^5, each followed by
// the 3×3 MDS matrix and three round constants; 135 constants in all.
// Pure and reentrant; the tables are read-only.
#pragma once

#include "trade/sign/zklink/bn254.h"

#include <array>
#include <cstddef>

using RescueState = std::array<Fr, 3>;

// The permutation, in place.
void rescue_permute(RescueState& state);

// The sponge over n elements (n from 1 to 255): the capacity element starts
// as n, the input is padded with ones to a whole number of pairs, and each
// pair is added to the rate elements before a permutation. The state after
// the last permutation: its first element is the hash, and the second is
// what a second squeeze gives.
RescueState rescue_sponge(const Fr* inputs, std::size_t n);

// The bits of `bytes`, most significant bit of each byte first, padded with
// zero bits to `total_bits` (at least 8·n), cut into groups of 253 bits and
// each group read with its first bit as the least significant: the elements
// zkLink hashes. Writes ceil(total_bits / 253) elements (at most `capacity`)
// and returns how many.
std::size_t pack_bits_into_elements(const unsigned char* bytes, std::size_t n, std::size_t total_bits, Fr* out,
                                    std::size_t capacity);
