// The GRVT order signature: an EIP-712 signature of the Order type (with its
// OrderLeg array) under the "GRVT Exchange" domain of chain 325. Pure,
// callable from any thread; the type hashes and the domain separator are
// worked out once per process.
#pragma once

#include "trade/sign/eip712.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace json = boost::json;

struct GrvtOrderLeg {
  std::uint64_t asset_id = 0;       // signed as a uint256 word
  std::uint64_t contract_size = 0;  // size scaled by 10^base decimals
  std::uint64_t limit_price = 0;    // price scaled by 10^9; 0 for a market order
  bool is_buying_contract = false;
};

// The steps of one signature, for tests that check each against a vector.
struct GrvtSignSteps {
  Digest32 order_type_hash{};
  Digest32 leg_type_hash{};
  std::vector<Digest32> leg_struct_hashes;
  Digest32 legs_hash{};
  Digest32 order_struct_hash{};
  Digest32 domain_separator{};
  Digest32 digest{};
};

// {"r", "s", "signer", "v"}: r and s as "0x" + 64 hex digits, v = 27 +
// recovery id as a number, signer the key's address. The caller adds
// "expiration" (decimal text) and "nonce" and sends it as the order's
// "signature". An expiration below 1 is signed as 0. Never fails.
json::object grvt_sign_order(const WalletKey& key, std::uint64_t sub_account_id, bool is_market,
                             std::uint64_t time_in_force, bool post_only, bool reduce_only,
                             std::span<const GrvtOrderLeg> legs, std::uint32_t nonce, std::int64_t expiration,
                             GrvtSignSteps* steps = nullptr);
