// GRVT order signatures against grvt.json (ethers, cross-checked with an
// independent exchange client), step by step, and the properties every
// signature must have: it recovers to the signer, s is low, r and s keep
// their leading zeros, and it repeats exactly.
#include "trade/sign/grvt_sign.h"

#include "shell/json_writer.h"
#include "trade/wallet_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace wallet_vectors;

// Holds one order's arguments in the form grvt_sign_order takes them. The key has no default, so a
// case is built from its key and the other fields are filled in afterwards. expiration_text is the
// one field that is not signed.
struct GrvtCase {
  explicit GrvtCase(const WalletKey& k) : key(k) {}
  WalletKey key;
  std::uint64_t sub_account = 0;
  bool is_market = false;
  std::uint64_t tif = 0;
  bool post_only = false;
  bool reduce_only = false;
  std::vector<GrvtOrderLeg> legs;
  std::uint32_t nonce = 0;
  std::int64_t expiration = 0;
  std::string expiration_text;

  // Each call signs afresh from the fields and keeps nothing, which the repeat check relies on.
  // Pass steps to get the intermediate hashes too.
  json::object sign(GrvtSignSteps* steps = nullptr) const {
    return grvt_sign_order(key, sub_account, is_market, tif, post_only, reduce_only, legs, nonce, expiration, steps);
  }
};

// Ids, sizes and prices are decimal strings in the JSON, while nonce and timeInForce are numbers.
// A missing member throws from at() instead of leaving a zero that would be signed.
GrvtCase read_case(const json::object& in) {
  const json::object& o = in.at("order").as_object();
  GrvtCase c(key_of(text(in, "private_key")));
  c.sub_account = std::stoull(text(o, "subAccountID"));
  c.is_market = o.at("isMarket").as_bool();
  c.tif = o.at("timeInForce").to_number<std::uint64_t>();
  c.post_only = o.at("postOnly").as_bool();
  c.reduce_only = o.at("reduceOnly").as_bool();
  for (const json::value& l : o.at("legs").as_array()) {
    const json::object& leg = l.as_object();
    c.legs.push_back({std::stoull(text(leg, "assetID")), std::stoull(text(leg, "contractSize")),
                      std::stoull(text(leg, "limitPrice")), leg.at("isBuyingContract").as_bool()});
  }
  c.nonce = o.at("nonce").to_number<std::uint32_t>();
  // Kept as text because the request JSON carries the expiration as a string, while the signer
  // takes the integer.
  c.expiration_text = text(o, "expiration");
  c.expiration = std::stoll(c.expiration_text);
  return c;
}

// The digest the signature object was made over, for the recovery checks.
Digest32 digest_of(const GrvtCase& c) {
  GrvtSignSteps steps;
  (void)c.sign(&steps);
  return steps.digest;
}

RecoverableSignature signature_of(const json::object& out) {
  RecoverableSignature sig{};
  sig.r = array_of<32>(std::string(out.at("r").as_string()));
  sig.s = array_of<32>(std::string(out.at("s").as_string()));
  // Undoes the offset in v: 27 gives recovery id 0 and 28 gives 1.
  sig.recovery_id = static_cast<int>(out.at("v").to_number<std::int64_t>()) - 27;
  return sig;
}

// Pass out exactly as sign() returned it: the last check compares its whole JSON with a new
// signature, so any added member fails it.
void expect_signature_properties(const GrvtCase& c, const json::object& out) {
  const Digest32 digest = digest_of(c);
  const RecoverableSignature sig = signature_of(out);
  // "0x" plus 64 hex digits. A dropped leading zero byte would leave 64 characters.
  EXPECT_EQ(out.at("r").as_string().size(), 66u);
  EXPECT_EQ(out.at("s").as_string().size(), 66u);
  EXPECT_EQ(out.at("signer").as_string(), signer_address(c.key));
  EXPECT_EQ(signer_address(c.key).size(), 42u);
  EXPECT_TRUE(low_s(sig.s)) << out.at("s").as_string();
  // Ties r, s, v and the digest together: with the wrong v, recovery yields another key and so
  // another address.
  EXPECT_EQ(recovered_address(sig, digest), signer_address(c.key));
  EXPECT_EQ(write_json(c.sign()), write_json(out)) << "a second signature differs";
}

TEST(GrvtVectors, EveryCaseOfGrvtJsonStepByStep) {
  const json::array file = vector_file("grvt.json");
  // Without this stop, an unread file would run the loop zero times and pass.
  ASSERT_FALSE(file.empty()) << "tests/trade/grvt.json was not read: is VANTREL_SOURCE set?";
  for (const json::value& v : file) {
    const json::object& kase = v.as_object();
    SCOPED_TRACE(text(kase, "name"));
    ASSERT_EQ(text(kase, "kind"), "order");
    const json::object& want = kase.at("expected").as_object();
    const GrvtCase c = read_case(kase.at("input").as_object());

    GrvtSignSteps steps;
    json::object out = c.sign(&steps);
    EXPECT_EQ(expiration_word(c.expiration), uint_word(std::stoull(text(want, "signed_expiration"))))
        << "signed expiration";
    // From here the checks follow the order in which the hashes feed each other, so the first
    // failure points to the step that went wrong.
    EXPECT_EQ(hex0x(steps.order_type_hash), text(want, "order_type_hash"));
    EXPECT_EQ(hex0x(steps.leg_type_hash), text(want, "leg_type_hash"));
    const json::array& legs = want.at("leg_struct_hashes").as_array();
    // Must stop on a mismatch, since the loop indexes both lists by the expected length.
    ASSERT_EQ(steps.leg_struct_hashes.size(), legs.size());
    for (std::size_t i = 0; i < legs.size(); ++i) {
      EXPECT_EQ(hex0x(steps.leg_struct_hashes[i]), legs[i].as_string()) << "leg " << i;
    }
    EXPECT_EQ(hex0x(steps.legs_hash), text(want, "legs_hash"));
    EXPECT_EQ(hex0x(steps.order_struct_hash), text(want, "order_struct_hash"));
    EXPECT_EQ(hex0x(steps.domain_separator), text(want, "domain_separator"));
    EXPECT_EQ(hex0x(steps.digest), text(want, "digest"));
    EXPECT_EQ(out.at("r").as_string(), text(want, "r"));
    EXPECT_EQ(out.at("s").as_string(), text(want, "s"));
    EXPECT_EQ(out.at("v").to_number<int>(), want.at("v").to_number<int>());
    EXPECT_EQ(out.at("signer").as_string(), text(want, "signer"));
    const NonceCheck nonce = rebuild_nonce(c.key, steps.digest, signature_of(out));
    EXPECT_TRUE(nonce.r_matches);
    // The JSON holds only the final s, so whether it began in the upper half has to come from the
    // rebuilt nonce.
    EXPECT_EQ(nonce.raw_s_was_high, want.at("raw_s_was_high").as_bool());
    EXPECT_EQ(write_json(out), text(want, "signature_json"));
    // Has to run before expiration and nonce are added to out below.
    expect_signature_properties(c, out);

    // As the order request sends it, with the caller's two members.
    out["expiration"] = c.expiration_text;
    out["nonce"] = c.nonce;
    EXPECT_EQ(write_json(out), text(want, "signature_with_nonce_json"));
  }
}

// Many orders and keys beyond the file: every signature keeps the
// properties, whatever its r and s happen to be.
TEST(GrvtSign, EverySignatureRecoversIsLowAndRepeats) {
  int high_v = 0;
  for (int i = 0; i < 64; ++i) {
    SCOPED_TRACE(i);
    // Hashing a fixed text gives eight keys that are the same on every run, so a failure can be
    // reproduced.
    GrvtCase c(key_of(to_hex(digest_bytes(sha256("grvt test key " + std::to_string(i % 8))))));
    c.sub_account = 1000 + i;
    c.is_market = i % 2 == 0;
    c.tif = c.is_market ? 3 : 1;
    c.reduce_only = i % 3 == 0;
    // Cycles through zero, one and two legs, so the empty list is signed too. For i = 5 there are
    // two legs, assets 197889 and 197890, each of size 90000000 at 43567499999995, the first a buy
    // and the second a sell.
    for (int l = 0; l < i % 3; ++l) c.legs.push_back({197889u + l, 15000000u * (i + 1), 43567500000000u - i, l % 2 == 0});
    // Counts down from 2^32 - 2, so every nonce is above the signed 32-bit range.
    c.nonce = 4294967294u - static_cast<std::uint32_t>(i);
    c.expiration = 1700604800100000000 + i;
    const json::object out = c.sign();
    high_v += out.at("v").to_number<int>() == 28;
    expect_signature_properties(c, out);
  }
  // Both parities come out: the recovery id is not a constant.
  EXPECT_GT(high_v, 0);
  // The inputs are fixed and signatures repeat, so the count is the same on every run and this
  // cannot fail by chance.
  EXPECT_LT(high_v, 64);
}

}  // namespace
