#include "trade/sign/zklink/zklink_sign.h"

#include "shell/lang.h"
#include "shell/text.h"
#include "trade/sign/zklink/rescue.h"

#include <fmt/format.h>
#include <gmp.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

static_assert(sizeof(mp_limb_t) == 8 && GMP_NUMB_BITS == 64, "scalars are handed to GMP as 64-bit limbs");

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr std::size_t kPaddedMessageBits = 736;  // zkLink pads every transaction message to this

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// v·10 + digit, false when that needs more than 128 bits.
bool append_digit(u128& v, unsigned digit) {
  if (v > (~u128{0} - digit) / 10) return false;
  v = v * 10 + digit;
  return true;
}

// Trimmed, an optional "+", then digits: the value while it fits 128 bits.
std::optional<u128> read_u128(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !all_digits(text)) return std::nullopt;
  u128 v = 0;
  for (char c : text)
    if (!append_digit(v, static_cast<unsigned>(c - '0'))) return std::nullopt;
  return v;
}

Error invalid_number(std::string_view text) {
  return Error{fmt::format(fmt::runtime(tr("ApexOmni: неверное число: {}")), text)};
}

U256 u256_from_be(const unsigned char* be) {
  U256 v{};
  for (int i = 0; i < 32; ++i) v[3 - i / 8] = (v[3 - i / 8] << 8) | be[i];
  return v;
}

void u256_to_be(const U256& v, unsigned char* be) {
  for (int i = 0; i < 32; ++i) be[i] = static_cast<unsigned char>(v[3 - i / 8] >> (8 * (7 - i % 8)));
}

void u256_to_le(const U256& v, unsigned char* le) {
  for (int i = 0; i < 32; ++i) le[i] = static_cast<unsigned char>(v[i / 8] >> (8 * (i % 8)));
}

std::string_view view(const unsigned char* p, std::size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// zkLink's deterministic nonce (franklin-crypto's Seed::deterministic_seed),
// step by step. It starts as RFC 6979 does, but a refused candidate changes
// only the key: the HMAC that made the candidate goes on with V ‖ 0x00, so
// the new key is HMAC(K, V ‖ V ‖ 0x00), and V stays as it was. A candidate is
// below l about once in 42 tries, so the retry is the usual path.
JubjubScalar deterministic_nonce(const JubjubScalar& sk, const Digest32& digest) {
  const Digest32 h1 = sha256(digest_bytes(digest));
  unsigned char buf[32 + 1 + 32 + 32];  // V ‖ tag ‖ sk ‖ h1, later V ‖ V ‖ 0x00
  Digest32 v, key{};
  v.fill(0x01);
  for (unsigned char tag : {0x00, 0x01}) {
    std::memcpy(buf, v.data(), 32);
    buf[32] = tag;
    u256_to_be(sk, buf + 33);
    std::memcpy(buf + 65, h1.data(), 32);
    key = hmac_sha256(digest_bytes(key), view(buf, sizeof buf));
    v = hmac_sha256(digest_bytes(key), digest_bytes(v));
  }
  JubjubScalar k;
  for (;;) {
    Digest32 candidate = hmac_sha256(digest_bytes(key), digest_bytes(v));
    k = u256_from_be(candidate.data());
    OPENSSL_cleanse(candidate.data(), candidate.size());
    if (u256_less(k, kJubjubOrder)) break;
    std::memcpy(buf, v.data(), 32);
    std::memcpy(buf + 32, v.data(), 32);
    buf[64] = 0x00;
    key = hmac_sha256(digest_bytes(key), view(buf, 65));
  }
  OPENSSL_cleanse(buf, sizeof buf);
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(v.data(), v.size());
  return k;
}

// (k + c·sk) mod l, on GMP's fixed-size limb functions: nothing allocated.
JubjubScalar scalar_mul_add(const JubjubScalar& c, const JubjubScalar& sk, const JubjubScalar& k) {
  mp_limb_t product[8], quotient[5], rest[4];
  mpn_mul_n(product, reinterpret_cast<const mp_limb_t*>(c.data()), reinterpret_cast<const mp_limb_t*>(sk.data()), 4);
  mpn_add(product, product, 8, reinterpret_cast<const mp_limb_t*>(k.data()), 4);  // below l^2 + l: no carry out
  mpn_tdiv_qr(quotient, rest, 0, product, 8, reinterpret_cast<const mp_limb_t*>(kJubjubOrder.data()), 4);
  JubjubScalar s;
  for (int i = 0; i < 4; ++i) s[i] = rest[i];
  OPENSSL_cleanse(product, sizeof product);
  OPENSSL_cleanse(quotient, sizeof quotient);
  OPENSSL_cleanse(rest, sizeof rest);
  return s;
}

}  // namespace

ZklinkKey::~ZklinkKey() { OPENSSL_cleanse(scalar.data(), sizeof scalar); }

std::optional<ZklinkKey> zklink_key(const std::array<unsigned char, 32>& private_key_be) {
  ZklinkKey key;
  key.scalar = u256_from_be(private_key_be.data());
  const bool zero = (key.scalar[0] | key.scalar[1] | key.scalar[2] | key.scalar[3]) == 0;
  if (zero || !u256_less(key.scalar, kJubjubOrder)) return std::nullopt;
  key.public_point = jubjub_mul_generator(key.scalar);
  return key;
}

std::array<unsigned char, 32> zklink_public_key(const ZklinkKey& key) { return jubjub_pack(key.public_point); }

ZklinkSlotNonce zklink_slot_nonce(std::string_view client_id) {
  const Digest32 d = sha256(client_id);
  // 2^32 and 2^64 are 1 modulo 2^32 - 1 and 2^64 - 1: the residue of D is
  // that of the sum of its 32-bit (or 64-bit) words.
  u64 sum32 = 0;
  u128 sum64 = 0;
  for (int w = 0; w < 4; ++w) {
    u64 word = 0;
    for (int b = 0; b < 8; ++b) word = (word << 8) | d[8 * w + b];
    sum64 += word;
    sum32 += (word >> 32) + (word & 0xffffffff);
  }
  ZklinkSlotNonce out;
  out.nonce_value = static_cast<std::uint32_t>(sum32 % 0xffffffffu);
  const u64 f = static_cast<u64>(sum64 % 0xffffffffffffffffu);
  // Through a double, as ApexOmni's client computes it: f is rounded to 53
  // bits before the division.
  out.slot_value = static_cast<u64>(static_cast<double>(f) / 4294967295.0);
  return out;
}

std::optional<std::uint32_t> zklink_account_id(std::string_view text) {
  std::optional<u128> v = read_u128(text);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(*v % 0xffffffffu);
}

std::optional<u128> scaled_decimal_u128(std::string_view text, std::uint32_t decimals) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;
  u128 v = 0;
  for (char c : whole)
    if (!append_digit(v, static_cast<unsigned>(c - '0'))) return std::nullopt;
  // Digits past `decimals` are dropped, not rounded; missing ones are zeros,
  // which leave a zero as it is (and end the loop for any count of decimals).
  for (std::uint32_t i = 0; i < decimals; ++i) {
    if (i >= fraction.size() && v == 0) break;
    if (!append_digit(v, i < fraction.size() ? static_cast<unsigned>(fraction[i] - '0') : 0)) return std::nullopt;
  }
  return v;
}

std::array<unsigned char, 5> pack_zklink_amount(u128 v) {
  constexpr u64 kMantissaMax = (u64{1} << 35) - 1;
  u64 mantissa = 0;
  unsigned exponent = 0;
  if (v <= kMantissaMax) {
    mantissa = static_cast<u64>(v);
  } else {
    // The smallest e with M·10^e >= v, then the nearer of the two packable
    // values below v: (v / 10^e, e) or (M, e - 1); a tie takes the second.
    u128 below = kMantissaMax;  // M·10^(e-1)
    u128 scale = 10;            // 10^e
    exponent = 1;
    while (below <= ~u128{0} / 10 && below * 10 < v) {
      below *= 10;
      scale *= 10;
      ++exponent;
    }
    const u128 loss_down = v % scale;
    const u128 loss_max = v - below;
    if (loss_down < loss_max) {
      mantissa = static_cast<u64>(v / scale);
    } else {
      mantissa = kMantissaMax;
      --exponent;
    }
  }
  const u64 packed = (mantissa << 5) | exponent;
  std::array<unsigned char, 5> out;
  for (int i = 0; i < 5; ++i) out[i] = static_cast<unsigned char>(packed >> (8 * (4 - i)));
  return out;
}

std::optional<std::uint8_t> zklink_fee_byte(double rate) {
  if (!std::isfinite(rate)) return std::nullopt;
  const double units = std::ceil(rate * 10000 - 0.000000001);
  if (units <= 0) return std::uint8_t{0};
  if (units >= 255) return std::uint8_t{255};
  return static_cast<std::uint8_t>(units);
}

Result<ZklinkMessage> zklink_order_message(const ZklinkOrder& order) {
  const std::optional<std::uint32_t> account = zklink_account_id(order.account_id);
  if (!account) return invalid_number(order.account_id);
  const std::optional<u128> size = scaled_decimal_u128(order.size, order.decimals);
  if (!size) return invalid_number(order.size);
  const std::optional<u128> price = scaled_decimal_u128(order.price, order.decimals);
  if (!price || (*price >> 120) != 0) return invalid_number(order.price);
  const std::optional<std::uint8_t> maker = zklink_fee_byte(order.maker_fee_rate);
  if (!maker) return invalid_number(fmt::format("{}", order.maker_fee_rate));
  const std::optional<std::uint8_t> taker = zklink_fee_byte(order.taker_fee_rate);
  if (!taker) return invalid_number(fmt::format("{}", order.taker_fee_rate));
  const ZklinkSlotNonce sn = zklink_slot_nonce(order.client_id);

  ZklinkMessage m{};
  auto put = [&m](std::size_t at, u128 value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) m[at + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
  };
  m[0] = 254;  // a contract order
  put(1, *account, 4);
  m[5] = 0;  // sub-account
  put(6, sn.slot_value & 0xffff, 2);
  put(8, sn.nonce_value & 0xffffff, 3);
  m[11] = static_cast<unsigned char>(order.pair_id);
  m[12] = order.buy ? 1 : 0;
  const std::array<unsigned char, 5> packed = pack_zklink_amount(*size);
  std::memcpy(m.data() + 13, packed.data(), packed.size());
  put(18, *price, 15);
  m[33] = *maker;
  m[34] = *taker;
  m[35] = 0;  // no subsidy
  return m;
}

Digest32 zklink_message_hash(std::string_view message) {
  assert(message.size() * 8 <= kPaddedMessageBits);
  Fr elements[3];
  const std::size_t n =
      pack_bits_into_elements(reinterpret_cast<const unsigned char*>(message.data()),
                              std::min(message.size(), kPaddedMessageBits / 8), kPaddedMessageBits, elements, 3);
  Digest32 out;
  fr_to_le_bytes(rescue_sponge(elements, n)[0], out.data());
  return out;
}

JubjubScalar zklink_challenge(const JubjubAffine& public_point, const JubjubAffine& r_point, const Digest32& digest) {
  unsigned char bytes[96];
  fr_to_le_bytes(public_point.x, bytes);
  fr_to_le_bytes(r_point.x, bytes + 32);
  std::memcpy(bytes + 64, digest.data(), 32);
  Fr elements[4];  // 768 bits: 253, 253, 253 and 9
  const std::size_t n = pack_bits_into_elements(bytes, sizeof bytes, 8 * sizeof bytes, elements, 4);
  const RescueState state = rescue_sponge(elements, n);
  const U256 s0 = fr_to_u256(state[0]), s1 = fr_to_u256(state[1]);
  // Bits 0..124 from the first squeeze, 125..249 from the second: below
  // 2^250 < l, so no reduction.
  constexpr u64 kLow61 = (u64{1} << 61) - 1;  // 125 = 64 + 61
  const u64 t0 = s1[0], t1 = s1[1] & kLow61;
  return {s0[0], (s0[1] & kLow61) | (t0 << 61), (t0 >> 3) | (t1 << 61), t1 >> 3};
}

std::array<unsigned char, 64> zklink_musig_sign(const ZklinkKey& key, const Digest32& digest) {
  JubjubScalar k = deterministic_nonce(key.scalar, digest);
  const JubjubAffine r = jubjub_mul_generator(k);
  const JubjubScalar c = zklink_challenge(key.public_point, r, digest);
  const JubjubScalar s = scalar_mul_add(c, key.scalar, k);
  OPENSSL_cleanse(k.data(), sizeof k);
  std::array<unsigned char, 64> out;
  const std::array<unsigned char, 32> packed = jubjub_pack(r);
  std::memcpy(out.data(), packed.data(), 32);
  u256_to_le(s, out.data() + 32);
  return out;
}

Result<std::string> zklink_sign_order(const ZklinkOrder& order, const ZklinkKey& key) {
  Result<ZklinkMessage> message = zklink_order_message(order);
  if (!message.ok()) return Error{message.error()};
  const Digest32 digest = zklink_message_hash(view(message->data(), message->size()));
  const std::array<unsigned char, 64> signature = zklink_musig_sign(key, digest);
  std::string out;
  out.reserve(2 + 2 * signature.size());
  out += "0x";
  to_hex_to(out, signature.data(), signature.size());
  return out;
}
