#include "trade/sign/zklink/bn254.h"

#include <gmp.h>

#include <cstring>

static_assert(sizeof(mp_limb_t) == 8 && GMP_NUMB_BITS == 64, "field limbs are handed to GMP as they are");

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr const U256& kR = kFrModulus;
// -r^-1 mod 2^64, the Montgomery reduction factor.
constexpr u64 kInv = 0xc2e1f593efffffff;
// 2^256 mod r (one in Montgomery form) and 2^512 mod r (into Montgomery form).
constexpr U256 kOneM = {0xac96341c4ffffffb, 0x36fc76959f60cd29, 0x666ea36f7879462e, 0x0e0a77c19a07df2f};
constexpr U256 kR2 = {0x1bb8e645ae216da7, 0x53fe3ab1e35c59e3, 0x8c49833d53bb8085, 0x0216d0b17f4e44a5};
// r - 2 (Fermat's inverse) and 1/5 mod r - 1.
constexpr U256 kRMinus2 = {0x43e1f593efffffff, 0x2833e84879b97091, 0xb85045b68181585d, 0x30644e72e131a029};
constexpr U256 kInv5 = {0xcfe7f7a98ccccccd, 0x535cb9d394945a0d, 0x93736af8679aad17, 0x26b6a528b427b354};

// a - b over four limbs; the borrow out.
inline u64 sub4(U256& out, const U256& a, const U256& b) {
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
    out[i] = static_cast<u64>(d);
    borrow = static_cast<u64>(d >> 64) & 1;
  }
  return borrow;
}

// One subtraction of r when t >= r: inputs stay below 2r.
inline void reduce_once(U256& t) {
  U256 s;
  if (!sub4(s, t, kR)) t = s;
}

// lo(a·b + c + carry), with carry set to the high word.
inline u64 mac(u64 a, u64 b, u64 c, u64& carry) {
  const u128 acc = static_cast<u128>(a) * b + c + carry;
  carry = static_cast<u64>(acc >> 64);
  return static_cast<u64>(acc);
}

// One row of the Montgomery product (CIOS): t = (t + a·bi + m·r) / 2^64,
// without the extra carry word: r's top limb is below 2^62, so t stays
// below 2r < 2^255.
inline void mont_row(const U256& a, u64 bi, u64& t0, u64& t1, u64& t2, u64& t3) {
  u64 c = 0;
  t0 = mac(a[0], bi, t0, c);
  t1 = mac(a[1], bi, t1, c);
  t2 = mac(a[2], bi, t2, c);
  t3 = mac(a[3], bi, t3, c);
  const u64 high = c;
  const u64 m = t0 * kInv;
  c = 0;
  (void)mac(m, kR[0], t0, c);  // zero by the choice of m
  t0 = mac(m, kR[1], t1, c);
  t1 = mac(m, kR[2], t2, c);
  t2 = mac(m, kR[3], t3, c);
  t3 = high + c;
}

// a·b/2^256 mod r. The running value stays in locals: kept in an array it
// went through memory and cost a third more.
inline U256 mont_mul(const U256& a, const U256& b) {
  u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  mont_row(a, b[0], t0, t1, t2, t3);
  mont_row(a, b[1], t0, t1, t2, t3);
  mont_row(a, b[2], t0, t1, t2, t3);
  mont_row(a, b[3], t0, t1, t2, t3);
  U256 t = {t0, t1, t2, t3};
  reduce_once(t);
  return t;
}

Fr wrap(const U256& m) {
  Fr f;
  f.m = m;
  return f;
}

}  // namespace

Fr fr_zero() { return Fr{}; }
Fr fr_one() { return wrap(kOneM); }
Fr fr_from_u64(std::uint64_t v) { return wrap(mont_mul(U256{v, 0, 0, 0}, kR2)); }
Fr fr_from_u256(const U256& v) { return wrap(mont_mul(v, kR2)); }
U256 fr_to_u256(const Fr& a) { return mont_mul(a.m, U256{1, 0, 0, 0}); }

void fr_to_le_bytes(const Fr& a, unsigned char out[32]) {
  const U256 v = fr_to_u256(a);
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<unsigned char>(v[i] >> (8 * b));
}

Fr fr_add(const Fr& a, const Fr& b) {
  U256 t;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 s = static_cast<u128>(a.m[i]) + b.m[i] + carry;
    t[i] = static_cast<u64>(s);
    carry = static_cast<u64>(s >> 64);
  }
  reduce_once(t);  // a + b < 2r < 2^256: no carry out
  return wrap(t);
}

Fr fr_sub(const Fr& a, const Fr& b) {
  U256 t;
  if (sub4(t, a.m, b.m)) {
    u64 carry = 0;
    for (int i = 0; i < 4; ++i) {
      const u128 s = static_cast<u128>(t[i]) + kR[i] + carry;
      t[i] = static_cast<u64>(s);
      carry = static_cast<u64>(s >> 64);
    }
  }
  return wrap(t);
}

Fr fr_neg(const Fr& a) { return fr_sub(Fr{}, a); }
Fr fr_double(const Fr& a) { return fr_add(a, a); }
Fr fr_mul(const Fr& a, const Fr& b) { return wrap(mont_mul(a.m, b.m)); }
Fr fr_square(const Fr& a) { return wrap(mont_mul(a.m, a.m)); }

Fr fr_pow(const Fr& a, const U256& e) {
  // Fixed 4-bit windows from the top: 252 squarings and one product a window.
  Fr table[16];
  table[0] = fr_one();
  for (int i = 1; i < 16; ++i) table[i] = fr_mul(table[i - 1], a);
  Fr acc = fr_one();
  bool started = false;
  for (int nibble = 63; nibble >= 0; --nibble) {
    const unsigned w = static_cast<unsigned>(e[nibble / 16] >> (4 * (nibble % 16))) & 15;
    if (started)
      for (int s = 0; s < 4; ++s) acc = fr_square(acc);
    if (w) {
      acc = started ? fr_mul(acc, table[w]) : table[w];
      started = true;
    }
  }
  return acc;
}

Fr fr_inverse(const Fr& a) { return fr_pow(a, kRMinus2); }

Fr fr_pow5(const Fr& a) {
  const Fr a2 = fr_square(a);
  return fr_mul(fr_square(a2), a);
}

// GMP's mpz_powm (sliding windows over its assembly REDC) takes this 254-bit
// power in about three quarters of the time of our own windows on these
// limbs, and the power is the bulk of a Rescue permutation. Its temporaries are
// the thread's own and keep their size, so a warm thread allocates nothing.
Fr fr_root5(const Fr& a) {
  struct Scratch {
    mpz_t result;
    Scratch() { mpz_init2(result, 512); }
    ~Scratch() { mpz_clear(result); }
  };
  thread_local Scratch scratch;
  const U256 plain = fr_to_u256(a);
  mpz_t base, exponent, modulus;  // read-only views of the limbs
  mpz_roinit_n(base, reinterpret_cast<const mp_limb_t*>(plain.data()), 4);
  mpz_roinit_n(exponent, reinterpret_cast<const mp_limb_t*>(kInv5.data()), 4);
  mpz_roinit_n(modulus, reinterpret_cast<const mp_limb_t*>(kR.data()), 4);
  mpz_powm(scratch.result, base, exponent, modulus);
  U256 out{};
  const std::size_t n = mpz_size(scratch.result);
  const mp_limb_t* limbs = mpz_limbs_read(scratch.result);
  for (std::size_t i = 0; i < n && i < 4; ++i) out[i] = limbs[i];
  return fr_from_u256(out);
}

bool fr_is_zero(const Fr& a) { return (a.m[0] | a.m[1] | a.m[2] | a.m[3]) == 0; }
bool fr_is_odd(const Fr& a) { return fr_to_u256(a)[0] & 1; }

bool u256_less(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}
