/*
 * Hashes an order from the inside out and signs it: each leg becomes a struct hash, the leg hashes
 * are hashed together, that result takes its place among the order's words, and the order hash
 * joins the domain separator in the digest. The type hashes and the separator come from one shared
 * set of constants. When steps is given, the intermediate hashes are copied out as well, without
 * changing the signature.
 */
#include "trade/sign/grvt_sign.h"

#include <boost/json/value.hpp>

namespace {

// The Order string is followed by the OrderLeg type it refers to.
constexpr std::string_view kLegType = "OrderLeg(uint256 assetID,uint64 contractSize,uint64 limitPrice,bool isBuyingContract)";
constexpr std::string_view kOrderType =
    "Order(uint64 subAccountID,bool isMarket,uint8 timeInForce,bool postOnly,bool reduceOnly,OrderLeg[] legs,"
    "uint32 nonce,int64 expiration)"
    "OrderLeg(uint256 assetID,uint64 contractSize,uint64 limitPrice,bool isBuyingContract)";
// The leg text stands twice and both copies must agree; the lengths catch a dropped or added
// character, but not a swap of equal length.
static_assert(kLegType.size() == 85 && kOrderType.size() == 219);

struct GrvtConstants {
  Digest32 leg_type = keccak256(kLegType);
  Digest32 order_type = keccak256(kOrderType);
  // No verifyingContract member.
  Digest32 domain = domain_separator("GRVT Exchange", "0", 325);
};

const GrvtConstants& constants() {
  static const GrvtConstants c;
  return c;
}

}  // namespace

json::object grvt_sign_order(const WalletKey& key, std::uint64_t sub_account_id, bool is_market,
                             std::uint64_t time_in_force, bool post_only, bool reduce_only,
                             std::span<const GrvtOrderLeg> legs, std::uint32_t nonce, std::int64_t expiration,
                             GrvtSignSteps* steps) {
  const GrvtConstants& k = constants();
  // Emptied first, because the loop appends: a reused object would otherwise keep the legs of the
  // previous order.
  if (steps) steps->leg_struct_hashes.clear();

  // The legs member is the hash of the legs' struct hashes one after another
  // (of nothing for no legs), absorbed as they come.
  Keccak256 legs_hasher;
  for (const GrvtOrderLeg& leg : legs) {
    const Digest32 asset = uint_word(leg.asset_id), size = uint_word(leg.contract_size),
                   price = uint_word(leg.limit_price), buy = bool_word(leg.is_buying_contract);
    const Digest32 leg_hash = hash_words({&k.leg_type, &asset, &size, &price, &buy});
    legs_hasher.update(leg_hash);
    if (steps) steps->leg_struct_hashes.push_back(leg_hash);
  }
  const Digest32 legs_hash = legs_hasher.finish();

  const Digest32 account = uint_word(sub_account_id), market = bool_word(is_market), tif = uint_word(time_in_force),
                 post = bool_word(post_only), reduce = bool_word(reduce_only), nonce_word = uint_word(nonce),
                 expiry = expiration_word(expiration);
  // The words follow the member order of kOrderType; changing that order in one place only would
  // sign a different order.
  const Digest32 order_hash =
      hash_words({&k.order_type, &account, &market, &tif, &post, &reduce, &legs_hash, &nonce_word, &expiry});
  const Digest32 digest = typed_data_digest(k.domain, order_hash);
  const RecoverableSignature sig = sign_digest(key, digest);

  if (steps) {
    steps->order_type_hash = k.order_type;
    steps->leg_type_hash = k.leg_type;
    steps->legs_hash = legs_hash;
    steps->order_struct_hash = order_hash;
    steps->domain_separator = k.domain;
    steps->digest = digest;
  }

  json::object out;
  out.reserve(6);  // room for the caller's "expiration" and "nonce"
  char hex[66];
  word_hex_to(sig.r, hex);
  // The buffer has no terminating null, so its size is passed; the object copies the characters,
  // which lets hex be reused for s.
  out.emplace("r", json::string_view(hex, sizeof hex));
  word_hex_to(sig.s, hex);
  out.emplace("s", json::string_view(hex, sizeof hex));
  out.emplace("signer", key.address_text());
  out.emplace("v", 27 + sig.recovery_id);
  return out;
}
