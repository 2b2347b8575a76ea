/*
 * Makes an 80-byte Schnorr signature, s followed by e. The nonce k comes from two SHA-256 blocks
 * over the key, the message and the clock; the encoding of k times the generator is hashed with
 * the message to the challenge e, and s = k - e key mod n ties them together. The big integers
 * live in a scratch set that each thread reuses, wiped at the end of every signature.
 */
#include "trade/sign/lighter/schnorr.h"

#include "trade/sign/lighter/goldilocks.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/scalar.h"

#include <openssl/crypto.h>

#include <chrono>
#include <string_view>

namespace {

// Big enough for e * key (below 2^638) and the 512-bit nonce, so no
// operation of a signature grows them.
constexpr mp_bitcnt_t kScratchBits = 1152;

struct Scratch {
  mpz_t key, k, e, t;
  Scratch() {
    mpz_init2(key, kScratchBits);
    mpz_init2(k, kScratchBits);
    mpz_init2(e, kScratchBits);
    mpz_init2(t, kScratchBits);
  }
  ~Scratch() {
    wipe();
    mpz_clear(key), mpz_clear(k), mpz_clear(e), mpz_clear(t);
  }
  // Every limb, not only the live ones: a shorter result leaves the high
  // limbs of a longer earlier value behind.
  static void wipe(mpz_ptr z) {
    // Goes by the allocated limb count and not the current size; setting the value to 0 afterwards
    // keeps z a valid integer for the next use.
    OPENSSL_cleanse(z->_mp_d, static_cast<std::size_t>(z->_mp_alloc) * sizeof(mp_limb_t));
    mpz_set_ui(z, 0);
  }
  void wipe() { wipe(key), wipe(k), wipe(e), wipe(t); }
};

Scratch& scratch() {
  // GMP integers are not for concurrent writes, so each thread has its own set, allocated on its
  // first signature and released when the thread ends.
  thread_local Scratch s;
  return s;
}

void put_le(unsigned char* out, std::uint64_t v, std::size_t n) {
  // Bytes from the eighth on are written as zero, since shifting a 64-bit value by 64 or more is
  // undefined.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(i < 8 ? v >> (8 * i) : 0);
}

}  // namespace

std::int64_t unix_nanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Digest32 lighter_nonce_block(const Scalar40& key, const Quintic& message, std::uint8_t tag, NanosClock clock) {
  // 1 tag byte, 40 of key, 40 of message and 16 of time: 97.
  unsigned char block[97];
  block[0] = tag;
  for (std::size_t i = 0; i < key.size(); ++i) block[1 + i] = key[i];
  for (std::size_t i = 0; i < 5; ++i) put_le(block + 41 + 8 * i, message[i], 8);
  const std::int64_t ns = clock();
  // Rounds down to 100 ns, so 1234567 becomes 1234500; a clock at or before the epoch counts as 0.
  const std::uint64_t count = ns > 0 ? static_cast<std::uint64_t>(ns) / 100 * 100 : 0;
  put_le(block + 81, count, 16);
  Digest32 d = sha256(std::string_view(reinterpret_cast<const char*>(block), sizeof block));
  OPENSSL_cleanse(block, sizeof block);
  return d;
}

LighterSignature lighter_schnorr_sign(const Scalar40& key_bytes, const Quintic& message_in, NanosClock clock) {
  Scratch& z = scratch();
  mpz_srcptr n = lighter_group_order();
  // The nonce block hashes the raw bytes of these words, so v and v + p must first become the same
  // word.
  const Quintic m{gl_canonical(message_in[0]), gl_canonical(message_in[1]), gl_canonical(message_in[2]),
                  gl_canonical(message_in[3]), gl_canonical(message_in[4])};

  mpz_import(z.key, key_bytes.size(), -1, 1, 0, 0, key_bytes.data());
  mpz_mod(z.key, z.key, n);
  Scalar40 key = scalar_to_bytes40(z.key);

  // k: D1 then D2, 512 bits, little-endian, modulo n.
  unsigned char nonce[64];
  // The tag keeps the two halves different even when both calls read the same time.
  Digest32 d1 = lighter_nonce_block(key, m, 1, clock);
  Digest32 d2 = lighter_nonce_block(key, m, 2, clock);
  for (std::size_t i = 0; i < 32; ++i) nonce[i] = d1[i], nonce[32 + i] = d2[i];
  mpz_import(z.k, sizeof nonce, -1, 1, 0, 0, nonce);
  mpz_mod(z.k, z.k, n);
  Scalar40 k = scalar_to_bytes40(z.k);

  const Quintic w = ecgfp5_encode(ecgfp5_mul(kEcGenerator, k));
  const std::uint64_t challenge_words[10] = {w[0], w[1], w[2], w[3], w[4], m[0], m[1], m[2], m[3], m[4]};
  const Quintic h = hash_to_quintic(challenge_words);
  // The five words are the base 2^64 digits of one integer, lowest first. It can exceed the
  // 319-bit n, hence the reduction.
  mpz_import(z.e, h.size(), -1, sizeof(std::uint64_t), 0, 0, h.data());
  mpz_mod(z.e, z.e, n);

  // s = (k + n - (e key mod n)) mod n, never negative on the way.
  mpz_mul(z.t, z.e, z.key);
  mpz_mod(z.t, z.t, n);
  // With n = 7, k = 2 and e key mod n = 5: 2 + 7 - 5 = 4, which is -3 mod 7.
  mpz_add(z.k, z.k, n);
  mpz_sub(z.k, z.k, z.t);
  mpz_mod(z.k, z.k, n);

  LighterSignature sig;
  const Scalar40 s = scalar_to_bytes40(z.k);
  const Scalar40 e = scalar_to_bytes40(z.e);
  for (std::size_t i = 0; i < 40; ++i) sig[i] = s[i], sig[40 + i] = e[i];

  // Comes after s and e are copied out, as it zeroes z.k and z.e too.
  z.wipe();
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(k.data(), k.size());
  OPENSSL_cleanse(nonce, sizeof nonce);
  OPENSSL_cleanse(d1.data(), d1.size());
  OPENSSL_cleanse(d2.data(), d2.size());
  return sig;
}
