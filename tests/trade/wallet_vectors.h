// What the wallet-signature tests share: the vector files of tests/trade/
// (read through VANTREL_SOURCE), hex helpers, and checks of a secp256k1
// signature made independently of the signer: recovery to an address, the
// low-s rule, and the RFC 6979 nonce rebuilt by hand, which tells whether the
// raw s was high before the library flipped it.
#pragma once

#include "shell/codec.h"
#include "trade/sign/eip712.h"
#include "trade/sign/keccak.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wallet_vectors {

namespace json = boost::json;

// Every case of tests/trade/<name>, parsed once; empty when it does not read.
inline json::array vector_file(std::string_view name) {
  const char* root = std::getenv("VANTREL_SOURCE");
  std::ifstream in(std::string(root ? root : ".") + "/tests/trade/" + std::string(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  json::value v = json::parse(text.str(), ec);
  if (ec || !v.is_array()) return {};
  return v.as_array();
}

// The cases of tests/trade/<name> that `handles` takes, in the file's order.
// A vector test walks all of them, so a case of the same shape added to the
// file is checked too; none at all fails the test, since a file that did not
// read or a filter that matches nothing would check nothing. A case whose
// input the code under test cannot make is left out here, by reading that
// input, never checked with the input ignored.
template <class Handles>
std::vector<json::object> cases_of(std::string_view name, Handles handles) {
  std::vector<json::object> out;
  for (const json::value& v : vector_file(name)) {
    if (const json::object* c = v.if_object(); c && handles(*c)) out.push_back(*c);
  }
  EXPECT_FALSE(out.empty()) << "no case of tests/trade/" << name << " for this test: is VANTREL_SOURCE set?";
  return out;
}

inline std::string text(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v) return {};
  if (const json::string* s = v->if_string()) return std::string(*s);
  return json::serialize(*v);  // a number as its text
}

// Hex text without its "0x" as bytes (the test's own reading, not the signer's).
inline std::string bytes_of(std::string_view hex) {
  if (hex.starts_with("0x")) hex.remove_prefix(2);
  std::optional<std::string> b = decode_hex(hex, false);
  EXPECT_TRUE(b.has_value()) << "not hex: " << hex;
  return b.value_or(std::string());
}

template <std::size_t N>
std::array<unsigned char, N> array_of(std::string_view hex) {
  const std::string b = bytes_of(hex);
  std::array<unsigned char, N> out{};
  EXPECT_EQ(b.size(), N) << hex;
  std::memcpy(out.data(), b.data(), std::min(b.size(), N));
  return out;
}

inline std::string hex0x(const Digest32& d) { return "0x" + to_hex(digest_bytes(d)); }

inline WalletKey key_of(std::string_view hex) {
  std::optional<WalletKey> k = wallet_key_from_bytes(array_of<32>(hex));
  EXPECT_TRUE(k.has_value()) << "no valid key";
  return k.value_or(*wallet_key_from_bytes(array_of<32>(std::string(63, '0') + "1")));
}

inline const secp256k1_context* test_context() {
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  return ctx;
}

// The address the signature of `digest` recovers to, "" when it does not.
inline std::string recovered_address(const RecoverableSignature& sig, const Digest32& digest) {
  unsigned char compact[64];
  std::memcpy(compact, sig.r.data(), 32);
  std::memcpy(compact + 32, sig.s.data(), 32);
  secp256k1_ecdsa_recoverable_signature rs;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(test_context(), &rs, compact, sig.recovery_id)) return {};
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recover(test_context(), &pub, &rs, digest.data())) return {};
  unsigned char point[65];
  std::size_t len = sizeof point;
  secp256k1_ec_pubkey_serialize(test_context(), point, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  const Digest32 h = keccak256(std::string_view(reinterpret_cast<const char*>(point + 1), 64));
  return "0x" + to_hex(std::string_view(reinterpret_cast<const char*>(h.data() + 12), 20));
}

// n/2 of secp256k1, big-endian.
inline bool low_s(const std::array<unsigned char, 32>& s) {
  static const std::string kHalfOrder =
      bytes_of("7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0");
  return std::memcmp(s.data(), kHalfOrder.data(), 32) <= 0;
}

// The RFC 6979 nonce of HMAC-SHA256 for secp256k1, written out from the RFC
// (section 3.2), with the digest reduced modulo n as bits2octets says.
struct NonceCheck {
  bool r_matches = false;     // x of k·G is the signature's r
  bool raw_s_was_high = false;
};

inline NonceCheck rebuild_nonce(const WalletKey& key, const Digest32& digest, const RecoverableSignature& sig) {
  const std::string order = bytes_of("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  std::string h1(reinterpret_cast<const char*>(digest.data()), 32);
  if (std::memcmp(h1.data(), order.data(), 32) >= 0) {  // h1 - n, once: h1 < 2^256 < 2n
    int borrow = 0;
    for (int i = 31; i >= 0; --i) {
      int d = static_cast<unsigned char>(h1[i]) - static_cast<unsigned char>(order[i]) - borrow;
      borrow = d < 0;
      h1[i] = static_cast<char>(d < 0 ? d + 256 : d);
    }
  }
  const std::string x(reinterpret_cast<const char*>(key.bytes().data()), 32);
  std::string v(32, '\x01'), k(32, '\x00');
  auto mac = [&](const std::string& msg) { return std::string(digest_bytes(hmac_sha256(k, msg))); };
  k = mac(v + '\x00' + x + h1);
  v = mac(v);
  k = mac(v + '\x01' + x + h1);
  v = mac(v);
  for (;;) {
    v = mac(v);
    if (v != std::string(32, '\0') && std::memcmp(v.data(), order.data(), 32) < 0) break;
    k = mac(v + '\x00');
    v = mac(v);
  }
  NonceCheck out;
  secp256k1_pubkey r_point;
  if (!secp256k1_ec_pubkey_create(test_context(), &r_point, reinterpret_cast<const unsigned char*>(v.data()))) return out;
  unsigned char compressed[33];
  std::size_t len = sizeof compressed;
  secp256k1_ec_pubkey_serialize(test_context(), compressed, &len, &r_point, SECP256K1_EC_COMPRESSED);
  out.r_matches = std::memcmp(compressed + 1, sig.r.data(), 32) == 0;  // R.x < n for every practical case
  const bool r_y_odd = compressed[0] == 0x03;
  // The library flips bit 0 of the recovery id together with s.
  out.raw_s_was_high = r_y_odd != ((sig.recovery_id & 1) != 0);
  return out;
}

}  // namespace wallet_vectors
