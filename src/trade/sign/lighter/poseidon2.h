// Lighter's transaction hash: the Poseidon2 permutation of width 12 over the
// Goldilocks field (4 full rounds, 22 partial rounds, 4 full rounds, S-box
// x^7) and the overwrite sponge of rate 8 that gives five field elements.
// Pure and reentrant; nothing here allocates but `bytes_to_words`.
#pragma once

#include "trade/sign/lighter/gfp5.h"
#include "trade/sign/lighter/goldilocks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Positions 0-7 are the rate, 8-11 the capacity.
using PoseidonState = std::array<std::uint64_t, 12>;

extern const std::array<std::uint64_t, 12> DIAG_12;
extern const std::array<std::array<std::uint64_t, 12>, 8> RC_EXT;
extern const std::array<std::uint64_t, 22> RC_INT;

// The circulant matrix with first row (2, 3, 1, 1) on four words, without
// reduction: any 64-bit inputs, each result below 7 * 2^64.
std::array<Wide, 4> apply_m4(const std::uint64_t* u);
// apply_m4 on the chunks first..end-1 of four elements each; chunk i goes to
// out[4 (i - first)] .. out[4 (i - first) + 3].
void apply_m4_chunks(const PoseidonState& state, std::size_t first, std::size_t end, Wide* out);
// 2 M4 on the diagonal blocks and M4 off them, each output reduced once.
void external_linear_layer(PoseidonState& state);
void poseidon2_permute(PoseidonState& state);

// The sponge: words overwrite positions 0.. of the state eight at a time, each
// made canonical, each block followed by one permutation; the first five
// positions are the result. No padding and no length: [7] and [7, 0] hash
// alike. An empty list gives five zeros without a permutation. When
// `permutations` is given it counts the permutations run.
Quintic hash_to_quintic(std::span<const std::uint64_t> words, std::size_t* permutations = nullptr);

// The digest a Lighter transaction signs: hash_to_quintic of 304, tx_type,
// nonce, expired_at, then the fields as the builder lists them.
Quintic lighter_tx_digest(std::uint64_t tx_type, std::uint64_t nonce, std::uint64_t expired_at,
                          std::span<const std::uint64_t> fields);

// The bytes cut into runs of `width` bytes (1 to 8; another width counts as
// 8), each read little-endian with the missing high bytes zero. Empty bytes
// give no words.
std::vector<std::uint64_t> bytes_to_words(std::string_view bytes, std::size_t width = 8);
