// Keccak-256 and the typed-data machinery against eip712.json (made with
// ethers and @noble/curves) and the published values, and the wallet key
// texts from the keys form into a signing key.
#include "trade/sign/eip712.h"
#include "trade/sign/keccak.h"
#include "trade/session/session_keys.h"
#include "trade/wallet_vectors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace wallet_vectors;

// The hash is taken once in a single call and then through the incremental hasher, and both must
// agree with the file.
void expect_keccak_case(const json::object& in, const json::object& want) {
  const std::string msg = text(in, "text_utf8");
  EXPECT_EQ(hex0x(keccak256(msg)), text(want, "keccak256")) << "one call";
  // The same message absorbed in two calls, split before, at and after
  // the block edge, gives the same hash.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{135}, std::size_t{136}, msg.size()}) {
    // Keccak-256 absorbs blocks of 136 bytes, so 135 and 136 fall on either side of the edge. A
    // cut past the end is skipped because substr would throw; a cut at the full length makes the
    // second update an empty one.
    if (cut > msg.size()) continue;
    Keccak256 h;
    h.update(std::string_view(msg).substr(0, cut));
    h.update(std::string_view(msg).substr(cut));
    EXPECT_EQ(hex0x(h.finish()), text(want, "keccak256")) << "split at " << cut;
  }
}

// The Mail example: Mail(Person from,Person to,string contents) with
// Person(string name,address wallet), built from the case's own strings.
void expect_mail_case(const json::object& in, const json::object& want) {
  // An EIP-712 type string carries the types it refers to at its end. The Person type is cut from
  // that tail, with the search starting at the closing bracket of Mail and the + 1 stepping over
  // it.
  const std::string mail_type = text(in.at("types").as_object(), "Mail");
  const std::size_t person_at = mail_type.find(")Person(");
  ASSERT_NE(person_at, std::string::npos);
  const std::string person_type = mail_type.substr(person_at + 1);
  // The Mail hash covers the entire string, Person included; the Person hash covers its own part
  // alone.
  const Digest32 h_mail = keccak256(mail_type), h_person = keccak256(person_type);
  EXPECT_EQ(hex0x(h_mail), text(want, "type_hash_mail"));

  const json::object& d = in.at("domain").as_object();
  const Digest32 domain = domain_separator(text(d, "name"), text(d, "version"), std::stoull(text(d, "chainId")),
                                           array_of<20>(text(d, "verifyingContract")));
  EXPECT_EQ(hex0x(domain), text(want, "domain_separator"));

  // A struct hash is the Keccak of its type hash followed by one 32-byte word per field, in
  // declared order. The name goes in as the hash of its text and the wallet as a padded address.
  auto person = [&](const json::object& p) {
    const Digest32 name = string_word(text(p, "name")), wallet = address_word(array_of<20>(text(p, "wallet")));
    return hash_words({&h_person, &name, &wallet});
  };
  const json::object& m = in.at("message").as_object();
  const Digest32 from = person(m.at("from").as_object()), to = person(m.at("to").as_object()),
                 contents = string_word(text(m, "contents"));
  // The two nested persons enter as their struct hashes, not as their fields, so they have to be
  // computed first.
  const Digest32 mail = hash_words({&h_mail, &from, &to, &contents});
  EXPECT_EQ(hex0x(mail), text(want, "struct_hash"));
  const Digest32 digest = typed_data_digest(domain, mail);
  EXPECT_EQ(hex0x(digest), text(want, "digest"));

  // The signature can be compared with fixed values because the nonce is derived from the key and
  // the digest and no randomness is involved.
  const RecoverableSignature sig = sign_digest(key_of(text(in, "private_key")), digest);
  const json::object& ws = want.at("signature").as_object();
  EXPECT_EQ(hex0x(sig.r), text(ws, "r"));
  EXPECT_EQ(hex0x(sig.s), text(ws, "s"));
  EXPECT_EQ(27 + sig.recovery_id, ws.at("v").to_number<int>());
}

void expect_address_case(const json::object& in, const json::object& want) {
  const WalletKey key = key_of(text(in, "private_key"));
  // The accessor gives x and y as 64 bytes; the uncompressed form in the file has the marker byte
  // 04 in front, which is added here.
  EXPECT_EQ("0x04" + to_hex(std::string_view(reinterpret_cast<const char*>(key.public_xy().data()), 64)),
            text(want, "public_key_uncompressed"));
  EXPECT_EQ(signer_address(key), text(want, "address"));
}

void expect_sign_case(const json::object& in, const json::object& want) {
  const WalletKey key = key_of(text(in, "private_key"));
  const Digest32 digest = array_of<32>(text(in, "digest"));
  const RecoverableSignature sig = sign_digest(key, digest);
  EXPECT_EQ(hex0x(sig.r), text(want, "r"));
  EXPECT_EQ(hex0x(sig.s), text(want, "s"));
  EXPECT_EQ(sig.recovery_id, want.at("recovery_id").to_number<int>());
  EXPECT_EQ(27 + sig.recovery_id, want.at("v").to_number<int>());
  EXPECT_TRUE(low_s(sig.s));
  // The nonce is rebuilt separately to show where r comes from and whether the raw s lay above
  // half the group order. In that case the signature carries n - s, and the recovery id changes
  // parity with it.
  const NonceCheck nonce = rebuild_nonce(key, digest, sig);
  EXPECT_TRUE(nonce.r_matches) << "r is not x of the RFC 6979 nonce point";
  EXPECT_EQ(nonce.raw_s_was_high, want.at("raw_s_was_high").as_bool());
  EXPECT_EQ(recovered_address(sig, digest), signer_address(key));
}

void expect_type_hash_case(const json::object& in, const json::object& want) {
  const std::string type = text(in, "type_string");
  // The length is compared first: a lost blank or comma in the type string would otherwise show
  // only as a completely different hash.
  EXPECT_EQ(type.size(), want.at("length_bytes").to_number<std::size_t>());
  EXPECT_EQ(hex0x(keccak256(type)), text(want, "type_hash"));
}

TEST(Eip712Vectors, EveryCaseOfEip712Json) {
  const json::array file = vector_file("eip712.json");
  ASSERT_FALSE(file.empty()) << "tests/trade/eip712.json was not read: is VANTREL_SOURCE set?";
  // Gathers the kinds met, so that the check after the loop notices when the file no longer has a
  // case for one of the branches.
  std::set<std::string> kinds;
  for (const json::value& v : file) {
    const json::object& c = v.as_object();
    SCOPED_TRACE(text(c, "name"));
    const std::string kind = text(c, "kind");
    kinds.insert(kind);
    const json::object& in = c.at("input").as_object();
    const json::object& want = c.at("expected").as_object();
    if (kind == "keccak256") {
      expect_keccak_case(in, want);
    } else if (kind == "typed_data_example") {
      expect_mail_case(in, want);
    } else if (kind == "signer_address") {
      expect_address_case(in, want);
    } else if (kind == "sign_digest") {
      expect_sign_case(in, want);
    } else if (kind == "type_hash") {
      expect_type_hash_case(in, want);
    } else {
      ADD_FAILURE() << "a kind this test does not dispatch: " << kind;
    }
  }
  // A new kind in the file needs both a branch above and a higher count here.
  EXPECT_EQ(kinds.size(), 5u);
}

// The values the Keccak and EIP-712 documents publish, beside the file.
TEST(Eip712, PublishedValues) {
  // The empty message is pure padding. Ethereum's Keccak-256 pads differently from the
  // standardized SHA3-256, so a hasher with the SHA-3 padding would fail on this line.
  EXPECT_EQ(hex0x(keccak256("")), "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex0x(keccak256("abc")), "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");

  // The EIP's Mail example: Cow to Bob, "Hello, Bob!".
  const Digest32 h_person = keccak256("Person(string name,address wallet)");
  // The referenced Person type is appended without a separator, and a blank added anywhere in the
  // string would change the hash.
  const Digest32 h_mail = keccak256("Mail(Person from,Person to,string contents)Person(string name,address wallet)");
  const Digest32 cow_name = string_word("Cow"), bob_name = string_word("Bob");
  const Digest32 cow_wallet = address_word(array_of<20>("cd2a3d9f938e13cd947ec05abc7fe734df8dd826"));
  const Digest32 bob_wallet = address_word(array_of<20>("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
  const Digest32 from = hash_words({&h_person, &cow_name, &cow_wallet});
  const Digest32 to = hash_words({&h_person, &bob_name, &bob_wallet});
  const Digest32 contents = string_word("Hello, Bob!");
  const Digest32 mail = hash_words({&h_mail, &from, &to, &contents});
  const Digest32 domain =
      domain_separator("Ether Mail", "1", 1, array_of<20>("cccccccccccccccccccccccccccccccccccccccc"));
  EXPECT_EQ(hex0x(typed_data_digest(domain, mail)),
            "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");

  // Private keys 1 and 2 are the smallest valid ones; their public points are the curve's
  // generator and its double, whose addresses are well known.
  EXPECT_EQ(signer_address(key_of(std::string(63, '0') + "1")), "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf");
  EXPECT_EQ(signer_address(key_of(std::string(63, '0') + "2")), "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf");
}

TEST(Eip712, WordEncodings) {
  struct Case {
    const char* name;
    Digest32 word;
    const char* hex;  // the 32 bytes
  };
  // Integers are big-endian, so small ones end at byte 31; 2^64 sets the last bit of byte 23, just
  // above the low 8 bytes. Signed values fill the upper 16 bytes with the sign, as -2^127 shows.
  // An expiration differs from them: a negative one is clamped to 0 instead of being
  // sign-extended.
  const Case kCases[] = {
      {"uint64 max in the last 8 bytes", uint_word(UINT64_MAX),
       "000000000000000000000000000000000000000000000000ffffffffffffffff"},
      {"bool true", bool_word(true), "0000000000000000000000000000000000000000000000000000000000000001"},
      {"int256 -1 sign-extended", int256_word(-1),
       "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
      {"int256 of -2^127", int256_word(static_cast<__int128>(static_cast<unsigned __int128>(1) << 127)),
       "ffffffffffffffffffffffffffffffff80000000000000000000000000000000"},
      {"int256 of 2^64", int256_word(static_cast<__int128>(1) << 64),
       "0000000000000000000000000000000000000000000000010000000000000000"},
      {"expiration 0", expiration_word(0), "0000000000000000000000000000000000000000000000000000000000000000"},
      {"negative expiration signs as 0", expiration_word(-5),
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"expiration 1", expiration_word(1), "0000000000000000000000000000000000000000000000000000000000000001"},
      {"address in bytes 12..31", address_word(array_of<20>("00112233445566778899aabbccddeeff00112233")),
       "00000000000000000000000000112233445566778899aabbccddeeff00112233"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hex(digest_bytes(c.word)), c.hex);
  }
}

// From the keys form's text to a key that signs: what reads gives the key's
// own address, what does not gives no key at all (so nothing can be signed).
TEST(WalletKeyText, ReadsTheKeyOrGivesNone) {
  // The smallest keys, 1 and 2, written out to the full 64 digits; their leading zeros must
  // survive the reading.
  const std::string one = std::string(63, '0') + "1";
  const std::string two = std::string(63, '0') + "2";
  const std::string addr_one = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
  const std::string addr_two = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
  struct Case {
    const char* name;
    std::string text;
    std::string address;  // empty: no key
  };
  // Blanks are trimmed and repeated 0x prefixes removed, after which exactly 64 hex digits must
  // remain: 63 are not padded and 65 are not cut. The number must lie between 1 and n - 1. It is
  // not reduced modulo n, or n + 1 would silently become key 1 and sign for another address.
  const Case kCases[] = {
      {"64 digits", one, addr_one},
      {"0x0x and 64 digits", "0x0x" + two, addr_two},
      {"blanks and a line break around", "  \t" + two + "\n", addr_two},
      {"0x after the blanks", " 0x" + one + "\r\n", addr_one},
      {"63 digits", one.substr(1), ""},
      {"65 digits", "0" + one, ""},
      {"a non-hex digit", std::string(62, '0') + "g1", ""},
      // 62 digits and a Cyrillic "а" (two bytes): 64 bytes, but not hex.
      {"a character outside ASCII", std::string(62, '0') + "\xD0\xB0", ""},
      {"0", std::string(64, '0'), ""},
      {"the group order n", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", ""},
      {"n + 1", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", ""},
      {"2^256 - 1", std::string(64, 'f'), ""},
      {"only the prefix", "0x", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<WalletKey> key = parse_wallet_key(c.text);
    // An ASSERT, so that a wrong outcome does not reach the lines that use the key.
    ASSERT_EQ(key.has_value(), !c.address.empty());
    if (!key) continue;
    EXPECT_EQ(signer_address(*key), c.address);
    const Digest32 digest = keccak256(c.name);
    // Recovering the address from a signature proves that the key can really sign, beyond deriving
    // the right address. The digest is just 32 bytes that differ from row to row.
    EXPECT_EQ(recovered_address(sign_digest(*key, digest), digest), c.address);
  }
}

}  // namespace
