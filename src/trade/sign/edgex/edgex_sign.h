// edgeX order signatures: the l2 amounts of an order derived from its decimal
// texts, and the EIP-712 signature of its LimitOrderParams (with the nested
// OrderBase) under the "EdgeX" domain of the venue's metadata. All pure and
// callable from any thread.
#pragma once

#include "shell/result.h"
#include "trade/sign/eip712.h"
#include "trade/sign/venue_meta.h"

#include <cstdint>
#include <string>
#include <string_view>

// The derived fields of one order.
struct EdgexOrderAmounts {
  std::string size;            // "l2Size": the size text unchanged
  std::string value;           // "l2Value": the exact product of price and size
  std::string fee;             // "l2LimitFee": a non-negative decimal integer
  std::uint64_t nonce = 0;     // "l2Nonce": first 4 bytes of SHA-256 of the client order id
  std::int64_t expiration = 0; // seconds: (expiry ms - 8 days) / 1000
};

// A decimal text as an integer and its count of fraction digits.
struct DecimalMantissa {
  enum class Read {
    ok,
    unreadable,    // empty, a lone sign or a character that is not a digit: mantissa 0
    out_of_range,  // digits that do not fit a signed 128-bit integer: mantissa 0
  };
  __int128 mantissa = 0;
  std::uint32_t decimals = 0;  // bytes after the first "."; counted whatever they are
  Read read = Read::ok;
};

// Trimmed, split at the first "."; the digits on both sides read as one
// signed decimal ("+" or "-" allowed in front). "1e-3" has no "." and does
// not read: mantissa 0, decimals 0.
DecimalMantissa parse_decimal_mantissa(std::string_view text);

// `price` times `size`, the fee limit (ceiling of value x fee rate, clamped
// to 0..2^63-1), the nonce of `client_order_id` and the signed expiration of
// `expiry_ms`. A text that does not read counts as 0. The value is exact even
// where it leaves the 128-bit range (edgex_sign_order then refuses it).
// Never fails.
EdgexOrderAmounts multiply_decimal_text(std::string_view price, std::string_view size, double fee_rate,
                                        std::string_view client_order_id, std::int64_t expiry_ms);

// An address text as an EIP-712 address word: trimmed, every leading "0x"
// removed, up to 20 bytes of hex pairs placed from byte 12 on; a pair that
// is not hex (any byte outside ASCII included) gives 0.
Digest32 address_word(std::string_view text);

// The steps of one signature, for tests that check each against a vector.
struct EdgexSignSteps {
  __int128 amount_synthetic = 0;
  __int128 amount_collateral = 0;
  __int128 amount_fee = 0;
  Digest32 order_base_struct_hash{};
  Digest32 limit_order_struct_hash{};
  Digest32 domain_separator{};
  Digest32 digest{};
};

// "l2Signature": r, s and 27 + recovery id in 130 lower-case hex digits, no
// "0x". Refused, with nothing signed, when the contract id or the collateral
// coin id is not a decimal, or when an amount has more than 38 fraction
// digits or its mantissa or scaled value leaves the signed 128-bit range.
Result<std::string> edgex_sign_order(const WalletKey& key, const EdgexMetadata& metadata,
                                     const EdgexContract& contract, std::uint64_t account_id,
                                     bool is_buying_synthetic, const EdgexOrderAmounts& amounts,
                                     EdgexSignSteps* steps = nullptr);
