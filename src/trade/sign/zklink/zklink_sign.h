// zkLink order signatures for ApexOmni: the 36-byte contract message of an
// order, its Rescue digest and the musig Schnorr signature on Baby JubJub
// that the venue checks against the zkLink key registered for the account.
// Everything here is pure and reentrant; a signature allocates only its
// output text.
#pragma once

#include "shell/codec.h"
#include "shell/result.h"
#include "trade/sign/zklink/jubjub.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One order as ApexOmni's order form describes it.
struct ZklinkOrder {
  std::string account_id;  // decimal, the ApexOmni account id
  std::string client_id;   // the "clientId" the request sends, any text
  std::string size;        // decimal coins
  std::string price;       // decimal limit price
  std::uint32_t pair_id = 0;  // the market's l2PairId; its low byte is signed
  double taker_fee_rate = 0;  // a fraction: 0.0005 for 0.05 %
  double maker_fee_rate = 0;
  std::uint32_t decimals = 0;  // size and price are scaled by 10^decimals
  bool buy = false;
};

// The private key with its public point sk·G, worked out once: every
// signature's challenge needs the point's x. The scalar is wiped when the
// record goes.
struct ZklinkKey {
  JubjubScalar scalar{};  // below l
  JubjubAffine public_point{};
  ZklinkKey() = default;
  ZklinkKey(const ZklinkKey&) = default;
  ZklinkKey& operator=(const ZklinkKey&) = default;
  ~ZklinkKey();
};

// The key of 32 big-endian bytes, as zklink_key_from_seeds gives them; none
// for 0 (its public point would be the neutral element) or a value that is
// not below l.
std::optional<ZklinkKey> zklink_key(const std::array<unsigned char, 32>& private_key_be);

// The public point as zkLink packs it: y little-endian with x's lowest bit
// in the top bit of the last byte.
std::array<unsigned char, 32> zklink_public_key(const ZklinkKey& key);

using ZklinkMessage = std::array<unsigned char, 36>;

// The slot and the nonce of a client id: D is SHA-256 of its bytes read
// big-endian; the nonce value is D mod (2^32 - 1); the slot value is
// D mod (2^64 - 1) taken to a double, divided by 4294967295.0 and truncated.
// The message keeps the low 16 bits of the slot and the low 24 of the nonce.
struct ZklinkSlotNonce {
  std::uint64_t slot_value = 0;
  std::uint32_t nonce_value = 0;
};
ZklinkSlotNonce zklink_slot_nonce(std::string_view client_id);

// The account id text (trimmed, an optional "+", decimal digits, at most
// 128 bits) modulo 2^32 - 1; none when it does not read.
std::optional<std::uint32_t> zklink_account_id(std::string_view text);

// The decimal text (trimmed, an optional "+", digits with at most one ".")
// times 10^decimals, extra fraction digits dropped; none when it does not
// read (a "-" included) or does not fit 128 bits.
std::optional<unsigned __int128> scaled_decimal_u128(std::string_view text, std::uint32_t decimals);

// The 40-bit float of zkLink amounts, big-endian: a 35-bit mantissa times 32
// plus a 5-bit decimal exponent. Above 2^35 - 1, e is the smallest exponent
// with (2^35 - 1)·10^e >= v, and of the two packable values below v,
// (v / 10^e, e) and (2^35 - 1, e - 1), the one that loses less is taken; a
// tie takes the second.
std::array<unsigned char, 5> pack_zklink_amount(unsigned __int128 v);

// ceil(rate * 10000 - 1e-9) clamped to 0 ... 255; none for NaN or infinity.
std::optional<std::uint8_t> zklink_fee_byte(double rate);

// The contract message, big-endian: 254, account id, 0, slot, nonce, pair,
// direction, packed size, price (15 bytes), maker fee, taker fee, 0. A number
// that does not read fails with "ApexOmni: неверное число: {}" (through tr)
// naming the text; nothing is signed then.
Result<ZklinkMessage> zklink_order_message(const ZklinkOrder& order);

// zkLink's hash of a transaction message of at most 92 bytes: its bits,
// most significant first, padded with zeros to 736, cut into elements of 253
// bits (first bit least significant), through the Rescue sponge; the first
// element written as 32 bytes little-endian.
Digest32 zklink_message_hash(std::string_view message);

// The musig challenge c of a signature: the bits of PK_x ‖ R_x ‖ digest (32
// bytes little-endian each, most significant bit of each byte first) in
// elements of 253 bits through the Rescue sponge, squeezed twice; the low
// 125 bits of each squeeze joined, the first one low.
JubjubScalar zklink_challenge(const JubjubAffine& public_point, const JubjubAffine& r_point, const Digest32& digest);

// The musig signature of a digest: k from zkLink's deterministic HMAC-SHA256
// nonce of the key and the digest, R = k·G, s = k + c·sk mod l. The packed R
// then s little-endian.
std::array<unsigned char, 64> zklink_musig_sign(const ZklinkKey& key, const Digest32& digest);

// The order's signature: "0x" and 128 lower-case hex digits of R ‖ s, or the
// message's failure. The same order and key always give the same text.
Result<std::string> zklink_sign_order(const ZklinkOrder& order, const ZklinkKey& key);
