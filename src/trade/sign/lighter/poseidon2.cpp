/*
 * Hashes lists of 64-bit words to five field elements. Both entry points, the plain hash and the
 * transaction digest, go through one sponge, which writes up to eight words into the state and
 * runs the permutation, until the words are used up. The permutation mixes the state once, then
 * runs full, partial and full rounds; each step hands canonical words to the next, which the field
 * additions rely on. The linear layers add up in 128 bits and reduce once per output.
 */
#include "trade/sign/lighter/poseidon2.h"

#include <cassert>

// Each entry is the matrix diagonal less one: partial_round adds the sum of all twelve words to
// every product, and that sum already holds the word itself once.
const std::array<std::uint64_t, 12> DIAG_12 = {
    0xc3b6c08e23ba9300ull, 0xd84b5de94a324fb6ull, 0x0d0c371c5b35b84full, 0x7964f570e7188037ull,
    0x5daf18bbd996604bull, 0x6743bc47b9595257ull, 0x5528b9362c59bb70ull, 0xac45e25b7127b68bull,
    0xa2077d7dfbb606b5ull, 0xf3faac6faee378aeull, 0x0c6388b51545e883ull, 0xd27dbb6944917b60ull,
};

// Rows 0-3 before the partial rounds, rows 4-7 after them.
const std::array<std::array<std::uint64_t, 12>, 8> RC_EXT = {{
    {
        0xd70193d17ab3b7d6ull, 0xa2c3662a78a9162bull, 0x7a9fda827556ad44ull, 0xe8d5501818c99643ull,
        0x4c7a8fced4d5fd38ull, 0x55ab38985c0c513dull, 0x28a17bd016210b0bull, 0x8f8277679ec32fa8ull,
        0x768b3c3d68a460e9ull, 0x872a022eb559d941ull, 0xd1316dd4b3b97973ull, 0xa7b608e578321000ull,
    },
    {
        0x3fa02c87b0bee026ull, 0x7a38f0022e13c31eull, 0x00c054f3c5e8d20dull, 0x439f50f4bca7242full,
        0x4d0938aa57cd517full, 0xb2e03ac5fb6b9a7dull, 0xe29d1f4237bedca8ull, 0x05b7c844bc99b848ull,
        0x91cc0b73f34e17edull, 0x876e4427694bd755ull, 0x67002ae0725c612dull, 0x05351f20e0b6315full,
    },
    {
        0x2e3b9ef5457eb60bull, 0xd9ac17618c3783ddull, 0x0807528ad8874bcfull, 0xc78d546a455d2a0eull,
        0xf8b930c81e2481f0ull, 0x712707d8dff3b041ull, 0xdcb8c0aa0b9d34c3ull, 0x9baddbdf2ee3a468ull,
        0x2dd16d50c5176c78ull, 0x89eac5cfbc075cd3ull, 0x2a741dea181587f3ull, 0x1a4d6aa85a113d84ull,
    },
    {
        0x4d736286a2387e34ull, 0x8bad5dfc4fcb3ee3ull, 0x84fbd03adb77c56aull, 0x8d5cdd1a23ec53a2ull,
        0x036f08f08fff28ecull, 0xb717a3f4dbdfb443ull, 0x58a074b5509d645cull, 0xf92bf834e4b87718ull,
        0x1541c3a0baa5ac4bull, 0x22149e6783e67692ull, 0x9be8b5d9e112476full, 0x41e0969f62babb76ull,
    },
    {
        0xbc585ad3b9443dbbull, 0xf28dd3206975cbb1ull, 0xdd8815e53ca045e0ull, 0xde82c416b9e701baull,
        0xc5cb875233afa025ull, 0x7212697cd897ffa9ull, 0x67844790aa63cfd7ull, 0xdc0b9cfa97fe65c3ull,
        0xe8fe091869a82070ull, 0x62902bb2e413c6d1ull, 0x29f9f5001fb84f57ull, 0xbe1014796ef5f8beull,
    },
    {
        0x71feb53e9bdba19cull, 0x251054f592ebb71cull, 0xe1a57643a4bb284bull, 0xa4ba6f87a45b739bull,
        0x2c1fcade0b958c49ull, 0xbbb424cda9a3e360ull, 0x2ca647354c5f3f54ull, 0xc9277b64d152e084ull,
        0xdbc9ac97445eff17ull, 0x6f6cdf3198969f70ull, 0x1de29d14fa76d8f1ull, 0x73337458a8cc1d19ull,
    },
    {
        0xb87e775e2fb3ab23ull, 0xf166a1c7a565c80bull, 0xb24be06f426c747full, 0xc281e8c49482ce00ull,
        0x51974c3b3b726c2dull, 0x87444cf8caf7d619ull, 0x7c362f827a580cedull, 0x9567af14667647a0ull,
        0xcbf0473cbec54e37ull, 0xe3209dedeff4f620ull, 0xd43ad94e45a4c4eeull, 0x976981ee73f41768ull,
    },
    {
        0xef707a224e207258ull, 0x2fc779e10e6362eeull, 0x29b5ee60ad8c891full, 0x96b37b39d8bfd667ull,
        0x877df68a8b22e733ull, 0x5c41746f562c8d9full, 0x0c9d76751052b71aull, 0xfb3465341bf1c087ull,
        0xa0d14dc614d15eb1ull, 0xdc27d17136906fa6ull, 0x482e163b05ec397full, 0x0273a462992366efull,
    },
}};

// One constant per partial round, added to position 0 only. The permutation loops over this table,
// so its length sets the number of partial rounds.
const std::array<std::uint64_t, 22> RC_INT = {
    0xa571418d95897b60ull, 0x8f32676574fcf6d3ull, 0x731102d4e3fb1bbeull, 0x0330f08328a82d2bull,
    0x7f0449b6557f785dull, 0x62f06210658dcbcbull, 0xd5a98af9f89c458bull, 0x77ec69083a346385ull,
    0xef7ca48bbc27f890ull, 0x53e9652f61eac532ull, 0xa71c634abff4f0ccull, 0xb16f5f0d7e28ea29ull,
    0xc9dde31d0a003ab2ull, 0x2ddadf9775902533ull, 0xe4fa73fb16408b47ull, 0x90242ebc00d2ee59ull,
    0xbb02dffd9f381982ull, 0xdea328364c50907cull, 0x1395d3b924857cf8ull, 0x7d3ead0d5aec04e6ull,
    0xc2f12be3fed74668ull, 0x0ba3c338f8c3d285ull,
};

// The operands are widened before the arithmetic, since 2 * u0 or a sum of words would overflow 64
// bits. A row's weights add to 2 + 3 + 1 + 1 = 7, hence the bound on each result.
std::array<Wide, 4> apply_m4(const std::uint64_t* u) {
  const Wide u0 = u[0], u1 = u[1], u2 = u[2], u3 = u[3];
  return {2 * u0 + 3 * u1 + u2 + u3, u0 + 2 * u1 + 3 * u2 + u3, u0 + u1 + 2 * u2 + 3 * u3,
          3 * u0 + u1 + u2 + 2 * u3};
}

// The output is packed from out[0] whatever the first chunk is: first = 1, end = 3 reads
// state[4..11] and fills out[0..7]. The caller provides 4 (end - first) elements; first >= end
// writes nothing.
void apply_m4_chunks(const PoseidonState& state, std::size_t first, std::size_t end, Wide* out) {
  assert(first <= end && end <= 3);
  // The assert is gone in a build with NDEBUG, and then this bound keeps the reads inside the
  // state.
  if (end > 3) end = 3;  // the state has three chunks
  for (std::size_t i = first; i < end; ++i) {
    const std::array<Wide, 4> y = apply_m4(state.data() + 4 * i);
    for (std::size_t k = 0; k < 4; ++k) out[4 * (i - first) + k] = y[k];
  }
}

void external_linear_layer(PoseidonState& state) {
  Wide y[12];
  // All twelve products are taken before the state is written, because every output depends on all
  // three chunks.
  apply_m4_chunks(state, 0, 3, y);
  // Each sum stays below 28 * 2^64: one reduction per output.
  for (std::size_t k = 0; k < 4; ++k) {
    // t is the column sum over the chunks. Adding y[k] once more gives the chunk's own product
    // weight 2 and the other two weight 1. At most four products of below 7 * 2^64 meet in one
    // output, which gives the 28.
    const Wide t = y[k] + y[4 + k] + y[8 + k];
    state[k] = gl_reduce128(y[k] + t);
    state[4 + k] = gl_reduce128(y[4 + k] + t);
    state[8 + k] = gl_reduce128(y[8 + k] + t);
  }
}

namespace {

void full_round(PoseidonState& x, const std::array<std::uint64_t, 12>& rc) {
  // gl_add wants its first operand canonical: x[i] is, as it comes out of a linear layer, while
  // the round constant may be any word.
  for (std::size_t i = 0; i < 12; ++i) x[i] = gl_pow7(gl_add(x[i], rc[i]));
  external_linear_layer(x);
}

// The internal matrix is DIAG_12 + 1 on the diagonal and 1 elsewhere.
void partial_round(PoseidonState& x, std::uint64_t rc) {
  // Only position 0 passes the S-box here, and it must do so before the sum, which takes in the
  // new value.
  x[0] = gl_pow7(gl_add(x[0], rc));
  Wide sum = 0;
  for (std::uint64_t v : x) sum += v;
  const std::uint64_t s = gl_reduce128(sum);
  // The product and s fit 128 bits together: both x[j] and s are below p, so the total stays below
  // 2^128.
  for (std::size_t j = 0; j < 12; ++j) x[j] = gl_reduce128(gl_mul_wide(x[j], DIAG_12[j]) + s);
}

// The sponge over the words of `head` followed by those of `tail`, as if
// they were one list.
Quintic absorb(std::span<const std::uint64_t> head, std::span<const std::uint64_t> tail, std::size_t* permutations) {
  const std::size_t total = head.size() + tail.size();
  if (total == 0) return kQuinticZero;
  PoseidonState state{};
  std::size_t at = 0;
  while (at < total) {
    // Ten words make a block of 8 and a block of 2. The second overwrites positions 0 and 1 only;
    // positions 2 to 11 keep what the first permutation left there.
    const std::size_t block = total - at < 8 ? total - at : 8;
    // The index runs on across the seam, so one block can mix both lists: with a head of four
    // words, the first block also takes up to four words of the tail.
    for (std::size_t i = 0; i < block; ++i, ++at)
      state[i] = gl_canonical(at < head.size() ? head[at] : tail[at - head.size()]);
    poseidon2_permute(state);
    // Adds to what the caller's counter already holds; it is not reset here.
    if (permutations) ++*permutations;
  }
  return {state[0], state[1], state[2], state[3], state[4]};
}

}  // namespace

void poseidon2_permute(PoseidonState& state) {
  // This layer comes before the first round constants. It accepts any 64-bit words and leaves
  // canonical ones, as the first full round needs.
  external_linear_layer(state);
  for (std::size_t r = 0; r < 4; ++r) full_round(state, RC_EXT[r]);
  for (std::uint64_t rc : RC_INT) partial_round(state, rc);
  for (std::size_t r = 4; r < 8; ++r) full_round(state, RC_EXT[r]);
}

Quintic hash_to_quintic(std::span<const std::uint64_t> words, std::size_t* permutations) {
  return absorb(words, {}, permutations);
}

Quintic lighter_tx_digest(std::uint64_t tx_type, std::uint64_t nonce, std::uint64_t expired_at,
                          std::span<const std::uint64_t> fields) {
  // The order of these words is part of the digest. As the header is never empty, at least one
  // permutation runs even without fields; five fields make nine words and so two permutations.
  const std::uint64_t header[4] = {304, tx_type, nonce, expired_at};
  return absorb(header, fields, nullptr);
}

std::vector<std::uint64_t> bytes_to_words(std::string_view bytes, std::size_t width) {
  assert(width >= 1 && width <= 8);
  // Width 0 would divide by zero below and never advance the loop; above 8 the shift would reach
  // 64 bits, which is undefined.
  if (width == 0 || width > 8) width = 8;  // a word holds eight bytes
  std::vector<std::uint64_t> words;
  // Rounds up: 10 bytes at width 4 give 13 / 4 = 3 words, the last one from two bytes.
  words.reserve((bytes.size() + width - 1) / width);
  for (std::size_t at = 0; at < bytes.size(); at += width) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i)
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    // At width 8 a word can be p or more; the sponge reduces it when it absorbs it.
    words.push_back(w);
  }
  return words;
}
