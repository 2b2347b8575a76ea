// Hyperliquid actions: the MessagePack writer and the Agent signature against
// vectors made by independent implementations (hyperliquid.json, read
// through VANTREL_SOURCE), the writer's length forms, and signatures checked
// by recovering their signer with libsecp256k1.
#include "shell/codec.h"
#include "shell/json_writer.h"
#include "trade/sign/hl/hl_sign.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/sign/eip712.h"
#include "trade/sign/keccak.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

const json::array& hyperliquid_file() {
  static const json::value file = [] {
    const char* root = std::getenv("VANTREL_SOURCE");
    std::ifstream in(std::string(root ? root : ".") + "/tests/trade/hyperliquid.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    json::value v = json::parse(text.str(), ec);
    return ec || !v.is_array() ? json::value(json::array()) : v;
  }();
  return file.as_array();
}

std::string text_of(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::uint64_t u64_of(std::string_view text) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "not a u64: " << text;
  return n;
}

// The file's tagged form: {"map": [[key, v], ...]}, {"array": [...]},
// {"str": "..."}, {"uint": "decimal"}, {"bool": b}.
HlValue tree_of(const json::value& v) {
  const json::object& o = v.as_object();
  if (const json::value* m = o.if_contains("map")) {
    HlValue out = HlValue::map();
    for (const json::value& pair : m->as_array()) {
      out.add(std::string(pair.as_array().at(0).as_string()), tree_of(pair.as_array().at(1)));
    }
    return out;
  }
  if (const json::value* a = o.if_contains("array")) {
    HlValue out = HlValue::array();
    for (const json::value& item : a->as_array()) out.push(tree_of(item));
    return out;
  }
  if (const json::value* s = o.if_contains("str")) return HlValue::str(std::string(s->as_string()));
  if (const json::value* u = o.if_contains("uint")) return HlValue::uint(u64_of(u->as_string()));
  if (const json::value* b = o.if_contains("bool")) return HlValue::boolean(b->as_bool());
  ADD_FAILURE() << "a value of no known kind: " << json::serialize(v);
  return HlValue::map();
}

std::string msgpack_hex(const HlValue& v) {
  std::string bytes;
  msgpack_encode(v, bytes);
  return to_hex(bytes);
}

std::string hex0x(const Digest32& d) { return "0x" + to_hex(digest_bytes(d)); }

const secp256k1_context* verify_context() {
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
  return ctx;
}

// The address that signed `digest`, recovered from the {r, s, v} object the
// way the venue does it; empty when the signature does not parse or recover.
std::string recovered_signer(const json::object& sig, const Digest32& digest) {
  std::optional<std::string> r = decode_hex(sig.at("r").as_string());
  std::optional<std::string> s = decode_hex(sig.at("s").as_string());
  const std::int64_t v = sig.at("v").to_number<std::int64_t>();
  if (!r || !s || r->size() != 32 || s->size() != 32 || (v != 27 && v != 28)) return {};
  unsigned char rs[64];
  std::copy(r->begin(), r->end(), rs);
  std::copy(s->begin(), s->end(), rs + 32);
  secp256k1_ecdsa_recoverable_signature parsed;
  secp256k1_pubkey pub;
  if (!secp256k1_ecdsa_recoverable_signature_parse_compact(verify_context(), &parsed, rs, static_cast<int>(v - 27)))
    return {};
  if (!secp256k1_ecdsa_recover(verify_context(), &pub, &parsed, digest.data())) return {};
  unsigned char point[65];
  std::size_t len = sizeof point;
  secp256k1_ec_pubkey_serialize(verify_context(), point, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  const Digest32 h = keccak256(std::string_view(reinterpret_cast<const char*>(point + 1), 64));
  return "0x" + to_hex(std::string_view(reinterpret_cast<const char*>(h.data() + 12), 20));
}

// Every member the action case carries, each step named, so a changed
// expected value or a fault fails at the step it is in.
void expect_action(const std::string& name, const json::object& input, const json::object& want) {
  const std::optional<WalletKey> parsed = parse_wallet_key(text_of(input, "private_key"));
  ASSERT_TRUE(parsed) << name << ": the key does not parse";
  const WalletKey& key = *parsed;
  const HlValue action = tree_of(input.at("action"));
  const std::uint64_t nonce = u64_of(text_of(input, "nonce"));
  ASSERT_TRUE(input.at("vault_address").is_null()) << name << ": only actions without a vault are signed here";

  std::string hashed;
  hl_action_bytes(action, nonce, hashed);
  const Digest32 connection_id = hl_connection_id(action, nonce);
  const Digest32 struct_hash = hl_agent_struct_hash(connection_id);
  const Digest32 digest = hl_agent_digest(action, nonce);
  const json::object sig = hl_sign_agent(key, action, nonce);

  EXPECT_EQ(signer_address(key), text_of(want, "signer_address")) << name << ": signer_address";
  EXPECT_EQ(msgpack_hex(action), text_of(want, "msgpack_hex")) << name << ": msgpack_hex";
  EXPECT_EQ(to_hex(hashed), text_of(want, "hashed_bytes_hex")) << name << ": hashed_bytes_hex";
  EXPECT_EQ(hex0x(connection_id), text_of(want, "connection_id")) << name << ": connection_id";
  EXPECT_EQ(hex0x(hl_domain_separator()), text_of(want, "domain_separator")) << name << ": domain_separator";
  EXPECT_EQ(hex0x(struct_hash), text_of(want, "struct_hash")) << name << ": struct_hash";
  EXPECT_EQ(hex0x(digest), text_of(want, "digest")) << name << ": digest";
  const json::object& want_sig = want.at("signature").as_object();
  EXPECT_EQ(sig.at("r"), want_sig.at("r")) << name << ": signature r";
  EXPECT_EQ(sig.at("s"), want_sig.at("s")) << name << ": signature s";
  EXPECT_EQ(sig.at("v").to_number<std::int64_t>(), want_sig.at("v").to_number<std::int64_t>()) << name << ": signature v";
  EXPECT_EQ(sig.size(), 3u) << name << ": signature members";
  EXPECT_EQ(write_json(hl_value_to_json(action)), text_of(want, "action_json")) << name << ": action_json";
  EXPECT_EQ(write_json(hl_exchange_body(action, nonce, sig)), text_of(want, "request_body")) << name << ": request_body";
}

TEST(HyperliquidVectors, EveryCaseOfHyperliquidJsonByteForByte) {
  const json::array& file = hyperliquid_file();
  ASSERT_FALSE(file.empty()) << "tests/trade/hyperliquid.json was not read: is VANTREL_SOURCE set?";
  std::map<std::string, int> kinds;
  // action_json -> our connection ids of the cases that share it
  std::map<std::string, std::map<std::string, std::string>> by_json;
  for (const json::value& v : file) {
    const json::object& c = v.as_object();
    const std::string name = text_of(c, "name");
    const std::string kind = text_of(c, "kind");
    SCOPED_TRACE(name);
    const json::object& input = c.at("input").as_object();
    const json::object& want = c.at("expected").as_object();
    ++kinds[kind];
    if (kind == "msgpack") {
      EXPECT_EQ(msgpack_hex(tree_of(input.at("value"))), text_of(want, "msgpack_hex")) << name;
    } else if (kind == "nonce_suffix") {
      // After an empty map (0x80), the 9 bytes the nonce adds.
      std::string bytes;
      hl_action_bytes(HlValue::map(), u64_of(text_of(input, "nonce")), bytes);
      ASSERT_EQ(bytes.size(), 10u) << name;
      EXPECT_EQ(to_hex(std::string_view(bytes).substr(1)), text_of(want, "suffix_hex")) << name;
    } else if (kind == "action") {
      expect_action(name, input, want);
      const HlValue action = tree_of(input.at("action"));
      by_json[text_of(want, "action_json")][name] = hex0x(hl_connection_id(action, u64_of(text_of(input, "nonce"))));
    } else {
      ADD_FAILURE() << name << ": a kind this test does not know: " << kind;
    }
  }
  EXPECT_GT(kinds["msgpack"], 0);
  EXPECT_GT(kinds["action"], 0);
  EXPECT_GT(kinds["nonce_suffix"], 0);

  // The same pairs in another builder order: one JSON text, another hash.
  // Cases that share their action JSON must each hash apart.
  int reordered = 0;
  for (const auto& [action_json, twins] : by_json) {
    if (twins.size() < 2) continue;
    ++reordered;
    for (const auto& [name, id] : twins)
      for (const auto& [other, other_id] : twins)
        if (other != name) {
          EXPECT_NE(id, other_id) << name << " and " << other << " hash alike";
        }
  }
  EXPECT_GT(reordered, 0) << "the file has no case of reordered members";
}

// The writer's boundaries, and the 32-bit forms a long value needs: with a
// 16-bit length, 65536 would go out as 0 and the reader would take the
// value's own bytes for the next members.
TEST(HyperliquidMsgpack, SmallestFormsAndLongLengths) {
  const auto text = [](std::size_t n) { return HlValue::str(std::string(n, 'a')); };
  const auto uints = [](std::size_t n) {
    HlValue a = HlValue::array();
    for (std::size_t i = 0; i < n; ++i) a.push(HlValue::uint(0));
    return a;
  };
  const auto pairs = [](std::size_t n) {
    HlValue m = HlValue::map();
    for (std::size_t i = 0; i < n; ++i) m.add("", HlValue::boolean(false));
    return m;
  };
  struct Case {
    const char* name;
    HlValue value;
    std::string head;  // hex of the first bytes
    std::size_t size;  // the whole encoding's length
  };
  const Case kCases[] = {
      {"empty map", HlValue::map(), "80", 1},
      {"empty array", HlValue::array(), "90", 1},
      {"empty text", HlValue::str(""), "a0", 1},
      {"15 pairs", pairs(15), "8fa0c2", 1 + 15 * 2},
      {"16 pairs", pairs(16), "de0010a0c2", 3 + 16 * 2},
      {"15 items", uints(15), "9f00", 1 + 15},
      {"16 items", uints(16), "dc001000", 3 + 16},
      {"text of 31", text(31), "bf61", 32},
      {"text of 32", text(32), "d92061", 34},
      {"text of 255", text(255), "d9ff61", 257},
      {"text of 256", text(256), "da010061", 259},
      {"text of 65535", text(65535), "daffff61", 3 + 65535},
      {"text of 65536", text(65536), "db0001000061", 5 + 65536},
      {"65536 items", uints(65536), "dd0001000000", 5 + 65536},
      {"65536 pairs", pairs(65536), "df00010000a0c2", 5 + 65536 * 2},
      {"uint 0", HlValue::uint(0), "00", 1},
      {"uint 127", HlValue::uint(127), "7f", 1},
      {"uint 128", HlValue::uint(128), "cc80", 2},
      {"uint 255", HlValue::uint(255), "ccff", 2},
      {"uint 256", HlValue::uint(256), "cd0100", 3},
      {"uint 65535", HlValue::uint(65535), "cdffff", 3},
      {"uint 65536", HlValue::uint(65536), "ce00010000", 5},
      {"uint 2^32 - 1", HlValue::uint(4294967295u), "ceffffffff", 5},
      {"uint 2^32", HlValue::uint(4294967296u), "cf0000000100000000", 9},
      {"uint 2^64 - 1", HlValue::uint(UINT64_MAX), "cfffffffffffffffff", 9},
      {"true", HlValue::boolean(true), "c3", 1},
      {"false", HlValue::boolean(false), "c2", 1},
      {"k and list", HlValue::map({{"k", HlValue::uint(1)},
                                   {"list", HlValue::array({HlValue::boolean(true), HlValue::str("ab")})}}),
       "82a16b01a46c69737492c3a26162", 14},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "x";  // appended to, never replaced
    msgpack_encode(c.value, bytes);
    EXPECT_EQ(bytes.size(), 1 + c.size);
    EXPECT_EQ(bytes[0], 'x');
    EXPECT_EQ(to_hex(std::string_view(bytes).substr(1, c.head.size() / 2)), c.head);
  }
}

// The body's member order is the venue's: our writer sorts keys, and these
// four sort into exactly the order the venue's clients send.
TEST(HyperliquidSign, BodyListsActionNonceSignatureVaultAddress) {
  const HlValue action = HlValue::map({{"type", HlValue::str("cancel")},
                                       {"cancels", HlValue::array({HlValue::map({{"a", HlValue::uint(0)},
                                                                                 {"o", HlValue::uint(12345)}})})}});
  json::object sig;
  sig["v"] = 27;
  sig["s"] = "0x02";
  sig["r"] = "0x01";
  EXPECT_EQ(write_json(hl_exchange_body(action, 1700000000002, sig)),
            R"({"action":{"cancels":[{"a":0,"o":12345}],"type":"cancel"},"nonce":1700000000002,)"
            R"("signature":{"r":"0x01","s":"0x02","v":27},"vaultAddress":null})");
}

// Signatures the venue accepts: they recover to the key's address, s is in
// the lower half (the venue refuses the other), r and s are 66 characters,
// and signing again gives the same bytes (RFC 6979, no random nonce).
TEST(HyperliquidSign, SignaturesRecoverToTheSignerWithLowSAndRepeat) {
  static const std::string kHalfOrder = "0x7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0";
  int signed_cases = 0;
  for (const json::value& v : hyperliquid_file()) {
    const json::object& c = v.as_object();
    if (text_of(c, "kind") != "action") continue;
    const std::string name = text_of(c, "name");
    SCOPED_TRACE(name);
    const json::object& input = c.at("input").as_object();
    const std::optional<WalletKey> parsed = parse_wallet_key(text_of(input, "private_key"));
    ASSERT_TRUE(parsed) << name << ": the key does not parse";
    const WalletKey& key = *parsed;
    const HlValue action = tree_of(input.at("action"));
    // A nonce of our own as well, so the check does not rest on the file's.
    for (std::uint64_t nonce : {u64_of(text_of(input, "nonce")), std::uint64_t{1754000000123}}) {
      const json::object sig = hl_sign_agent(key, action, nonce);
      const std::string r(sig.at("r").as_string()), s(sig.at("s").as_string());
      EXPECT_EQ(r.size(), 66u);
      EXPECT_EQ(s.size(), 66u);
      EXPECT_EQ(r.substr(0, 2), "0x");
      EXPECT_EQ(s.substr(0, 2), "0x");
      EXPECT_EQ(r.find_first_not_of("0123456789abcdef", 2), std::string::npos) << r;
      EXPECT_EQ(s.find_first_not_of("0123456789abcdef", 2), std::string::npos) << s;
      EXPECT_LE(s, kHalfOrder) << "high s";
      EXPECT_EQ(recovered_signer(sig, hl_agent_digest(action, nonce)), signer_address(key));
      EXPECT_EQ(hl_sign_agent(key, action, nonce), sig) << "signing again gave other bytes";
      ++signed_cases;
    }
  }
  EXPECT_GT(signed_cases, 0);
}

}  // namespace
