// The Lighter signature verifier that only the tests have: R = s G + e PK,
// valid when Poseidon2(encode(R), m) read modulo n is e. With it the tests
// check signatures that take the time into their nonce and so never repeat.
#pragma once

#include "trade/sign/lighter/ecgfp5.h"
#include "trade/sign/lighter/gfp5.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/scalar.h"

#include <gmp.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace lighter_verify {

// Scalars in GMP, through their little-endian bytes.
struct Mpz {
  mpz_t z;
  Mpz() { mpz_init(z); }
  explicit Mpz(const char* decimal) { mpz_init_set_str(z, decimal, 10); }
  ~Mpz() { mpz_clear(z); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

inline void import_le(mpz_ptr z, const void* bytes, std::size_t n) { mpz_import(z, n, -1, 1, 0, 0, bytes); }

// Key bytes (little-endian) reduced modulo n, as lighter_keys gives them.
inline Scalar40 reduced_key(std::string_view bytes) {
  Mpz k;
  import_le(k.z, bytes.data(), bytes.size());
  mpz_mod(k.z, k.z, lighter_group_order());
  return scalar_to_bytes40(k.z);
}

// h0 + h1 2^64 + ... + h4 2^256 modulo n.
inline void challenge_scalar(mpz_ptr out, const Quintic& h) {
  mpz_import(out, 5, -1, sizeof(std::uint64_t), 0, 0, h.data());
  mpz_mod(out, out, lighter_group_order());
}

// `sig` is s then e, 40 bytes little-endian each.
inline bool verifies(const EcPoint& public_key, const Quintic& m, const std::string& sig) {
  if (sig.size() != 80) return false;
  Mpz s, e, e2;
  import_le(s.z, sig.data(), 40);
  import_le(e.z, sig.data() + 40, 40);
  if (mpz_cmp(s.z, lighter_group_order()) >= 0 || mpz_cmp(e.z, lighter_group_order()) >= 0) return false;
  const EcPoint r = ecgfp5_add(ecgfp5_mul(kEcGenerator, scalar_to_bytes40(s.z)),
                               ecgfp5_mul(public_key, scalar_to_bytes40(e.z)));
  const Quintic w = ecgfp5_encode(r);
  const std::uint64_t hashed[10] = {w[0], w[1], w[2], w[3], w[4], m[0], m[1], m[2], m[3], m[4]};
  challenge_scalar(e2.z, hash_to_quintic(hashed));
  return mpz_cmp(e.z, e2.z) == 0;
}

}  // namespace lighter_verify
