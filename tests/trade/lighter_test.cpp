// The Lighter signer: Goldilocks and Poseidon2, GF(p^5), ECgFp5, the Schnorr
// signature and the read token, against tests/trade/lighter.json (read
// through VANTREL_SOURCE) and the hash's own edge cases. Signatures take the
// time in, so they are checked by verification with the verifier of
// lighter_verify.h, which only the tests have.
#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "trade/session/lighter_auth_token.h"
#include "trade/sign/lighter/ecgfp5.h"
#include "trade/sign/lighter/gfp5.h"
#include "trade/sign/lighter/goldilocks.h"
#include "trade/sign/lighter/poseidon2.h"
#include "trade/sign/lighter/scalar.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/lighter_verify.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace json = boost::json;

// ---------------------------------------------------------------------------
// Reading the vector file

const json::array& lighter_file() {
  static const json::value file = [] {
    const char* root = std::getenv("VANTREL_SOURCE");
    std::ifstream in(std::string(root ? root : ".") + "/tests/trade/lighter.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    json::value v = json::parse(text.str(), ec);
    return ec ? json::value(json::array()) : v;
  }();
  return file.as_array();
}

std::string text(const json::value& v) { return std::string(v.as_string()); }

std::uint64_t hex_word(const json::value& v) { return std::stoull(text(v), nullptr, 16); }
std::uint64_t dec_word(const json::value& v) {
  return v.is_string() ? std::stoull(text(v), nullptr, 10) : static_cast<std::uint64_t>(v.to_number<std::int64_t>());
}

std::vector<std::uint64_t> words(const json::value& list, bool hex) {
  std::vector<std::uint64_t> out;
  for (const json::value& v : list.as_array()) out.push_back(hex ? hex_word(v) : dec_word(v));
  return out;
}

Quintic quintic(const json::value& list, bool hex) {
  const std::vector<std::uint64_t> w = words(list, hex);
  EXPECT_EQ(w.size(), 5u);
  Quintic q{};
  for (std::size_t i = 0; i < 5 && i < w.size(); ++i) q[i] = w[i];
  return q;
}

std::string bytes_of_hex(const json::value& v) {
  std::optional<std::string> bytes = decode_hex(text(v), false);
  EXPECT_TRUE(bytes) << text(v);
  return bytes.value_or("");
}

template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes) {
  return to_hex(digest_bytes(bytes));
}

// The five elements as 40 bytes, each word little-endian: the form of public
// keys and digests in the file.
std::string quintic_hex(const Quintic& q) {
  std::array<unsigned char, 40> b{};
  for (std::size_t i = 0; i < 40; ++i) b[i] = static_cast<unsigned char>(q[i / 8] >> (8 * (i % 8)));
  return hex(b);
}

// ---------------------------------------------------------------------------
// Scalars in GMP and the verifier (lighter_verify.h)

using lighter_verify::challenge_scalar;
using lighter_verify::import_le;
using lighter_verify::Mpz;
using lighter_verify::verifies;

// 40 key bytes of the file (little-endian) reduced modulo n, as lighter_keys
// gives them.
Scalar40 private_key(const json::value& v) {
  const std::string bytes = bytes_of_hex(v);
  EXPECT_EQ(bytes.size(), 40u);
  return lighter_verify::reduced_key(bytes);
}

Scalar40 decimal_scalar(const std::string& decimal) {
  Mpz k(decimal.c_str());
  return scalar_to_bytes40(k.z);
}

std::string sig_text(const LighterSignature& sig) { return std::string(digest_bytes(sig)); }

// The public point of a file key, after checking its encoding against the
// file's public key.
EcPoint public_point(const json::object& c, const json::object& expected) {
  const EcPoint pk = ecgfp5_mul(kEcGenerator, private_key(c.at("input").at("private_key_hex")));
  if (const json::value* want = expected.if_contains("public_key_hex")) {
    EXPECT_EQ(quintic_hex(ecgfp5_encode(pk)), text(*want));
  }
  return pk;
}

// A nanosecond clock the test sets.
std::int64_t g_fake_ns = 0;
std::int64_t fake_nanos() { return g_fake_ns; }

SessionPtr lighter_session(std::string_view account, std::string_view key, std::string_view index, std::int64_t& ms) {
  SessionPtr s = new_futures_session("lighter_perp", account, key, index);
  if (s) s->clock = [&ms] { return ms; };
  return s;
}

// The token's last field as signature bytes, and the text before it.
std::pair<std::string, std::string> split_token(const std::string& token) {
  const std::size_t colon = token.rfind(':');
  if (colon == std::string::npos) return {};
  std::optional<std::string> sig = decode_hex(token.substr(colon + 1), false);
  return {token.substr(0, colon), sig.value_or("")};
}

// ---------------------------------------------------------------------------
// The vector file, every expected member

void check_poseidon2(const json::object& in, const json::object& want) {
  const std::vector<std::uint64_t> w = words(in.at("words"), true);
  std::size_t permutations = 0;
  EXPECT_EQ(hash_to_quintic(w, &permutations), quintic(want.at("digest_elements"), true));
  EXPECT_EQ(permutations, (w.size() + 7) / 8);
}

void check_transaction(const json::object& c, const json::object& in, const json::object& want) {
  const std::vector<std::uint64_t> el = words(want.at("elements"), false);
  ASSERT_GE(el.size(), 6u);
  // The header and the two key fields every builder starts with.
  EXPECT_EQ(el[0], 304u);
  EXPECT_EQ(el[1], dec_word(in.at("tx_type")));
  EXPECT_EQ(el[2], dec_word(in.at("nonce")));
  EXPECT_EQ(el[3], dec_word(in.at("expired_at")));
  EXPECT_EQ(el[4], dec_word(in.at("account_index")));
  EXPECT_EQ(el[5], dec_word(in.at("api_key_index")));
  const std::span<const std::uint64_t> fields(el.data() + 4, el.size() - 4);
  const Quintic digest = lighter_tx_digest(el[1], el[2], el[3], fields);
  EXPECT_EQ(digest, quintic(want.at("digest_elements"), true));
  EXPECT_EQ(digest, hash_to_quintic(el));
  EXPECT_EQ(quintic_hex(digest), text(want.at("digest_hex")));

  const EcPoint pk = public_point(c, want);
  const std::string theirs = bytes_of_hex(want.at("sig_hex"));
  EXPECT_EQ(verifies(pk, digest, theirs), want.at("verifies").as_bool());
  g_fake_ns = 1'700'000'000'123'456'700;
  EXPECT_TRUE(verifies(pk, digest, sig_text(lighter_schnorr_sign(private_key(in.at("private_key_hex")), digest,
                                                                  fake_nanos))));

  // The transaction bodies are the builders'; here only the signature they
  // carry and the sorted twin holding the same members.
  const json::value info = json::parse(text(want.at("tx_info")));
  EXPECT_EQ(text(info.at("Sig")), base64_encode(theirs));
  EXPECT_EQ(info, json::parse(text(want.at("tx_info_sorted_members"))));
}

void check_auth_token(const json::object& c, const json::object& in, const json::object& want) {
  const std::string expected_text = text(want.at("text"));
  const std::vector<std::uint64_t> packed = bytes_to_words(expected_text);
  EXPECT_EQ(packed, words(want.at("text_words"), true));
  const Quintic m = hash_to_quintic(packed);
  EXPECT_EQ(m, quintic(want.at("digest_elements"), true));

  const EcPoint pk = public_point(c, want);
  const std::string theirs = bytes_of_hex(want.at("sig_hex"));
  EXPECT_EQ(text(want.at("token")), expected_text + ":" + text(want.at("sig_hex")));
  EXPECT_EQ(verifies(pk, m, theirs), want.at("verifies").as_bool());

  // Our token, made at the time that gives the file's expiry.
  std::int64_t ms = (std::stoll(text(in.at("expiry_seconds"))) - kLighterTokenLifeS) * 1000 + 999;
  SessionPtr s = lighter_session(text(in.at("account_index")), text(in.at("private_key_hex")),
                                 std::to_string(in.at("api_key_index").to_number<int>()), ms);
  ASSERT_TRUE(s);
  Result<std::string> token = lighter_auth_token(*s);
  ASSERT_TRUE(token.ok()) << token.error();
  const auto [our_text, our_sig] = split_token(*token);
  EXPECT_EQ(our_text, expected_text);
  EXPECT_EQ(token->size(), expected_text.size() + 1 + 160);
  EXPECT_TRUE(verifies(pk, m, our_sig));
}

TEST(LighterVectors, EveryCaseOfTheFile) {
  const json::array& cases = lighter_file();
  ASSERT_FALSE(cases.empty()) << "tests/trade/lighter.json was not read: is VANTREL_SOURCE set?";
  std::size_t checked = 0;
  for (const json::value& v : cases) {
    const json::object& c = v.as_object();
    const std::string name = text(c.at("name"));
    const std::string kind = text(c.at("kind"));
    SCOPED_TRACE(name);
    const json::object& in = c.at("input").as_object();
    const json::object& want = c.at("expected").as_object();
    ++checked;
    if (kind == "poseidon2") {
      check_poseidon2(in, want);
    } else if (kind == "quintic_mul") {
      EXPECT_EQ(quintic_mul(quintic(in.at("a"), false), quintic(in.at("b"), false)),
                quintic(want.at("product"), false));
    } else if (kind == "scalar_to_bytes40") {
      EXPECT_EQ(hex(decimal_scalar(text(in.at("value")))), text(want.at("bytes40_hex")));
    } else if (kind == "ecgfp5_encode") {
      EXPECT_EQ(ecgfp5_encode(ecgfp5_mul(kEcGenerator, decimal_scalar(text(in.at("k"))))),
                quintic(want.at("encoding_elements"), false));
    } else if (kind == "key_pair") {
      const Quintic w = ecgfp5_encode(ecgfp5_mul(kEcGenerator, private_key(in.at("private_key_hex"))));
      EXPECT_EQ(w, quintic(want.at("public_key_elements"), true));
      EXPECT_EQ(quintic_hex(w), text(want.at("public_key_hex")));
    } else if (kind == "transaction") {
      check_transaction(c, in, want);
    } else if (kind == "auth_token") {
      check_auth_token(c, in, want);
    } else if (kind == "verify") {
      const EcPoint pk = public_point(c, want);
      EXPECT_EQ(verifies(pk, quintic(in.at("digest_elements"), true), bytes_of_hex(in.at("sig_hex"))),
                want.at("verifies").as_bool());
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
      --checked;
    }
  }
  EXPECT_EQ(checked, cases.size());
}

// ---------------------------------------------------------------------------
// The hash's own edge cases

Quintic hash(std::vector<std::uint64_t> w) { return hash_to_quintic(w); }

TEST(LighterPoseidon2, PublishedDigestsAndTheSpongeRules) {
  EXPECT_EQ(hash({0}), (Quintic{0x63abf1755a14c31c, 0x8138163c5fd47382, 0x7a9136b4eb381428, 0x9587f1d04110452d,
                                0x931f7cc71c817fca}));
  EXPECT_EQ(hash({1}), (Quintic{0x6721852b6b4ac2db, 0x785f0445a0c3db5b, 0x772466740b0ec5aa, 0xce7ebcf08af25319,
                                0x315ebd7d079a54da}));
  EXPECT_EQ(hash({}), kQuinticZero);
  // Overwriting a zero state: a trailing 0 in the first block is no input...
  EXPECT_EQ(hash({7}), hash({7, 0}));
  // ...but in a later block it overwrites what the permutation left there.
  const std::vector<std::uint64_t> sevens(8, 7);
  std::vector<std::uint64_t> a = sevens, b = sevens;
  a.push_back(5);
  b.insert(b.end(), {5, 0});
  EXPECT_NE(hash(a), hash(b));
  // Canonical on entry: p + 3 is 3; 2^64 - 1 and -1 are 4294967294, not p - 1.
  EXPECT_EQ(hash({kGoldilocksP + 3}), hash({3}));
  EXPECT_EQ(hash({~0ull}), hash({4294967294ull}));
  EXPECT_EQ(hash({static_cast<std::uint64_t>(std::int64_t{-1})}), hash({4294967294ull}));
  EXPECT_NE(hash({4294967294ull}), hash({kGoldilocksP - 1}));
  // The transaction header alone.
  EXPECT_EQ(lighter_tx_digest(15, 7, 1700000599000, {}), hash({304, 15, 7, 1700000599000}));

  struct Count {
    std::size_t n, permutations;
  };
  for (const Count& c : {Count{0, 0}, Count{1, 1}, Count{8, 1}, Count{9, 2}, Count{16, 2}, Count{17, 3}}) {
    SCOPED_TRACE(c.n);
    std::vector<std::uint64_t> w(c.n, 1);
    std::size_t runs = 0;
    (void)hash_to_quintic(w, &runs);
    EXPECT_EQ(runs, c.permutations);
  }
}

TEST(LighterPoseidon2, LinearLayerReducesTheFullSums) {
  // All ones of 2^64 - 1 make the largest unreduced sums (28 * 2^64 - 28).
  PoseidonState x;
  x.fill(~0ull);
  const std::array<Wide, 4> y = apply_m4(x.data());
  for (Wide v : y) EXPECT_EQ(v, static_cast<Wide>(7) * ~0ull);
  external_linear_layer(x);
  // Each output is 28 (2^64 - 1) mod p; 2^64 - 1 = 2^32 - 2 (mod p).
  const std::uint64_t want = gl_reduce128(static_cast<Wide>(28) * 4294967294ull);
  for (std::uint64_t v : x) EXPECT_EQ(v, want);
  // A chunk range writes only its own chunks.
  Wide out[8] = {};
  PoseidonState s{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  apply_m4_chunks(s, 1, 3, out);
  EXPECT_EQ(out[0], Wide{3});  // chunk 1 = (0, 1, 0, 0): column 1 is (3, 2, 1, 1)
  EXPECT_EQ(out[1], Wide{2});
  EXPECT_EQ(out[4], Wide{1});  // chunk 2 = (0, 0, 1, 0): column 2 is (1, 3, 2, 1)
  EXPECT_EQ(out[5], Wide{3});
}

TEST(LighterField, ReductionAndTheQuinticExtension) {
  struct Case {
    Wide x;
    std::uint64_t want;
  };
  const Case kReductions[] = {
      {0, 0},
      {kGoldilocksP, 0},
      {~0ull, 4294967294ull},
      {static_cast<Wide>(1) << 64, kGoldilocksEpsilon},
      {static_cast<Wide>(1) << 96, kGoldilocksP - 1},  // 2^96 = -1
  };
  for (const Case& c : kReductions) EXPECT_EQ(gl_reduce128(c.x), c.want);
  // (p - 1)^2 = 1 and 2^128 - 1 = -2^32 - 1 (mod p).
  EXPECT_EQ(gl_mul(kGoldilocksP - 1, kGoldilocksP - 1), 1u);
  EXPECT_EQ(gl_reduce128(~static_cast<Wide>(0)), kGoldilocksP - kGoldilocksEpsilon - 2);
  EXPECT_EQ(gl_sub(0, 1), kGoldilocksP - 1);
  EXPECT_EQ(gl_add(kGoldilocksP - 1, ~0ull), gl_add(kGoldilocksP - 1, 4294967294ull));

  const Quintic x{0, 1, 0, 0, 0}, x4{0, 0, 0, 0, 1};
  EXPECT_EQ(quintic_mul(x, x4), (Quintic{3, 0, 0, 0, 0}));
  EXPECT_EQ(quintic_mul(kQuinticOne, Quintic{kGoldilocksP + 5, 2, 3, 4, 5}), (Quintic{5, 2, 3, 4, 5}));
  const Quintic a{12883135586176881569ull, 4356519642755055268ull, 5248930565894896907ull, 2165973894480315022ull,
                  2448410071095648785ull};
  EXPECT_EQ(quintic_mul(a, gfp5_inverse(a)), kQuinticOne);
  EXPECT_EQ(gfp5_inverse(kQuinticZero), kQuinticZero);
  EXPECT_EQ(gfp5_sub(gfp5_add(a, x4), x4), a);
}

TEST(LighterCurve, GroupOrderAndGeneratorEncoding) {
  const EcPoint g = ecgfp5_mul(kEcGenerator, decimal_scalar("1"));
  EXPECT_EQ(ecgfp5_encode(g), (Quintic{4, 0, 0, 0, 0}));
  EXPECT_EQ(ecgfp5_encode(kEcNeutral), kQuinticZero);
  EXPECT_EQ(ecgfp5_encode(ecgfp5_mul(kEcGenerator, Scalar40{})), kQuinticZero);
  // n G is the neutral: it encodes to 0 and adds as nothing.
  Mpz n;
  mpz_set(n.z, lighter_group_order());
  const EcPoint ng = ecgfp5_mul(kEcGenerator, scalar_to_bytes40(n.z));
  EXPECT_EQ(ecgfp5_encode(ng), kQuinticZero);
  EXPECT_EQ(ecgfp5_encode(ecgfp5_add(ng, kEcGenerator)), (Quintic{4, 0, 0, 0, 0}));
  // Doubling is the addition of a point to itself: 2G + G = 3G.
  EXPECT_EQ(ecgfp5_encode(ecgfp5_add(ecgfp5_add(g, g), g)),
            ecgfp5_encode(ecgfp5_mul(kEcGenerator, decimal_scalar("3"))));
  // (n - 1) G = -G encodes to -4.
  mpz_sub_ui(n.z, n.z, 1);
  EXPECT_EQ(ecgfp5_encode(ecgfp5_mul(kEcGenerator, scalar_to_bytes40(n.z))), (Quintic{kGoldilocksP - 4, 0, 0, 0, 0}));
}

TEST(LighterScalar, FortyLittleEndianBytes) {
  EXPECT_EQ(hex(decimal_scalar("0")), std::string(80, '0'));
  EXPECT_EQ(hex(decimal_scalar("1")), "01" + std::string(78, '0'));
  // Highest byte at position 39.
  Mpz top;
  mpz_ui_pow_ui(top.z, 2, 319);
  mpz_add_ui(top.z, top.z, 0x0102);
  EXPECT_EQ(hex(scalar_to_bytes40(top.z)), "0201" + std::string(74, '0') + "80");
  // A value past 2^320 keeps its low 40 bytes and writes nothing beyond.
  mpz_mul_2exp(top.z, top.z, 8);
  EXPECT_EQ(hex(scalar_to_bytes40(top.z)), "000201" + std::string(74, '0'));
}

TEST(LighterScalar, TokenTextWords) {
  // 15 bytes: the first eight, then the last seven with a zero high byte.
  EXPECT_EQ(bytes_to_words("1700000600:12:3"),
            (std::vector<std::uint64_t>{0x3630303030303731ull, 0x00333a32313a3030ull}));
  EXPECT_TRUE(bytes_to_words("").empty());
  EXPECT_EQ(bytes_to_words("abcdefgh"), (std::vector<std::uint64_t>{0x6867666564636261ull}));
  EXPECT_EQ(bytes_to_words("\xff"), (std::vector<std::uint64_t>{0xff}));
}

// ---------------------------------------------------------------------------
// Signing

// The n-th signed transaction of the file, whatever its name.
const json::object* transaction_case(std::size_t n) {
  for (const json::value& v : lighter_file())
    if (v.as_object().at("kind").as_string() == "transaction" && n-- == 0) return &v.as_object();
  return nullptr;
}

TEST(LighterSchnorr, NonceIsBothBlocksReducedModN) {
  const json::object* c = transaction_case(0);
  ASSERT_TRUE(c) << "lighter.json was not read";
  const Scalar40 key = private_key(c->at("input").at("private_key_hex"));
  const Quintic m = quintic(c->at("expected").at("digest_elements"), true);
  struct Case {
    const char* name;
    std::int64_t clock_ns, hashed_ns;
  };
  const Case kCases[] = {
      {"100 ns resolution", 1'700'000'000'123'456'789, 1'700'000'000'123'456'700},
      {"before 1970", -5'000, 0},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    g_fake_ns = t.clock_ns;
    const LighterSignature sig = lighter_schnorr_sign(key, m, fake_nanos);

    // D1 and D2 by hand.
    std::string nonce;
    for (unsigned char tag : {1, 2}) {
      std::string block(1, static_cast<char>(tag));
      block.append(reinterpret_cast<const char*>(key.data()), key.size());
      for (std::uint64_t w : m)
        for (int i = 0; i < 8; ++i) block.push_back(static_cast<char>(w >> (8 * i)));
      for (int i = 0; i < 16; ++i)
        block.push_back(i < 8 ? static_cast<char>(static_cast<std::uint64_t>(t.hashed_ns) >> (8 * i)) : 0);
      ASSERT_EQ(block.size(), 97u);
      EXPECT_EQ(lighter_nonce_block(key, m, tag, fake_nanos), sha256(block));
      nonce += std::string(digest_bytes(sha256(block)));
    }
    Mpz k, e, s, sk, want_s;
    import_le(k.z, nonce.data(), nonce.size());
    mpz_mod(k.z, k.z, lighter_group_order());
    // 512 bits reduced: a nonce of one 32-byte block would stay below 2^256.
    EXPECT_GT(mpz_sizeinbase(k.z, 2), 300u);

    // R = k G gives e; s = k - e sk.
    const Quintic w = ecgfp5_encode(ecgfp5_mul(kEcGenerator, scalar_to_bytes40(k.z)));
    const std::uint64_t hashed[10] = {w[0], w[1], w[2], w[3], w[4], m[0], m[1], m[2], m[3], m[4]};
    challenge_scalar(e.z, hash_to_quintic(hashed));
    import_le(sk.z, key.data(), key.size());
    mpz_mul(want_s.z, e.z, sk.z);
    mpz_sub(want_s.z, k.z, want_s.z);
    mpz_mod(want_s.z, want_s.z, lighter_group_order());
    EXPECT_EQ(hex(sig).substr(0, 80), hex(scalar_to_bytes40(want_s.z)));
    EXPECT_EQ(hex(sig).substr(80), hex(scalar_to_bytes40(e.z)));
  }
}

TEST(LighterSchnorr, SignaturesAtTwoTimesDifferAndBothVerify) {
  const json::object* c = transaction_case(2);
  ASSERT_TRUE(c) << "lighter.json was not read";
  const json::object& want = c->at("expected").as_object();
  const EcPoint pk = public_point(*c, want);
  const Scalar40 key = private_key(c->at("input").at("private_key_hex"));
  const Quintic m = quintic(want.at("digest_elements"), true);
  g_fake_ns = 1'700'000'000'000'000'000;
  const LighterSignature first = lighter_schnorr_sign(key, m, fake_nanos);
  g_fake_ns += 100;
  const LighterSignature second = lighter_schnorr_sign(key, m, fake_nanos);
  EXPECT_NE(first, second);
  EXPECT_TRUE(verifies(pk, m, sig_text(first)));
  EXPECT_TRUE(verifies(pk, m, sig_text(second)));
  // The same time gives the same signature: the clock is the only variable.
  g_fake_ns -= 100;
  EXPECT_EQ(lighter_schnorr_sign(key, m, fake_nanos), first);
  // The real clock, and a key of zero, are signed too.
  EXPECT_TRUE(verifies(pk, m, sig_text(lighter_schnorr_sign(key, m))));
  EXPECT_TRUE(verifies(kEcNeutral, m, sig_text(lighter_schnorr_sign(Scalar40{}, m))));
}

// ---------------------------------------------------------------------------
// Key texts

class LanguageScope {
 public:
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }

 private:
  bool saved_;
};

constexpr std::string_view kKeyHex =
    "2799e5f304827bc560cc5bbdb2f80cade52e40e19c4548303252e8e2550a63f25265a9fab5c71179";

// Every 12-character window of the key text at steps of 4, and every 6-byte
// window of the bytes of its hex digits.
std::vector<std::string> secret_windows(std::string_view key_text) {
  std::vector<std::string> windows;
  for (std::size_t at = 0; at + 12 <= key_text.size(); at += 4) windows.emplace_back(key_text.substr(at, 12));
  std::string digits;
  for (char ch : key_text)
    if (std::isxdigit(static_cast<unsigned char>(ch))) digits.push_back(ch);
  digits.resize(digits.size() / 2 * 2);
  const std::string bytes = decode_hex(digits, false).value_or("");
  for (std::size_t at = 0; at + 6 <= bytes.size(); at += 2) windows.push_back(bytes.substr(at, 6));
  return windows;
}

TEST(LighterAuthToken, KeyTextsTheSignerRefusesOrReads) {
  const std::string key(kKeyHex);
  const char* kAccountRu = "Account index должен быть числом (Lighter → API keys)";
  const char* kIndexRu = "API key index — число от 0 до 254";
  const char* kKeyRu = "приватный ключ API Lighter — 80 hex-символов";
  struct Case {
    const char* name;
    std::string account, secret, index;
    const char* error;        // Russian; none when a token is made
    const char* token_text;   // the token's text for a clock at 1700000000 s
  };
  const std::vector<Case> kCases = {
      {"plain", "12345", key, "3", nullptr, "1700000600:12345:3"},
      {"0x0x and blanks", " 12345\n", "0x0x" + key + " \n", "\t3 ", nullptr, "1700000600:12345:3"},
      {"+7", "12345", key, "+7", nullptr, "1700000600:12345:7"},
      {"007", "12345", key, "007", nullptr, "1700000600:12345:7"},
      {"negative account", "-2", key, "0", nullptr, "1700000600:-2:0"},
      {"index 254", "1", key, "254", nullptr, "1700000600:1:254"},
      {"79 digits", "12345", key.substr(1), "3", kKeyRu, nullptr},
      {"81 digits", "12345", key + "7", "3", kKeyRu, nullptr},
      {"non-hex digit", "12345", "g" + key.substr(1), "3", kKeyRu, nullptr},
      {"non-ASCII character", "12345", key.substr(0, 78) + "é", "3", kKeyRu, nullptr},
      {"one 0x inside", "12345", key.substr(0, 40) + "0x" + key.substr(42), "3", kKeyRu, nullptr},
      {"index 255", "12345", key, "255", kIndexRu, nullptr},
      {"index -1", "12345", key, "-1", kIndexRu, nullptr},
      {"index 1.5", "12345", key, "1.5", kIndexRu, nullptr},
      {"index empty", "12345", key, "", kIndexRu, nullptr},
      {"account not a number", "12a45", key, "3", kAccountRu, nullptr},
      {"account overflow", "9223372036854775808", key, "3", kAccountRu, nullptr},
  };
  const LighterToken stale{"stale-token", 1'700'000'030};  // 30 s left: not reused
  for (bool english : {false, true}) {
    LanguageScope language(english);
    for (const Case& c : kCases) {
      SCOPED_TRACE(fmt::format("{} ({})", c.name, english ? "en" : "ru"));
      std::int64_t ms = 1'700'000'000'000;
      SessionPtr s = lighter_session(c.account, c.secret, c.index, ms);
      ASSERT_TRUE(s);
      s->lighter_token.set(stale);
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      Result<std::string> r = lighter_auth_token(*s);
      const std::string out = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
      std::string logged;
      for (const std::string& line : app_log().lines()) logged += line + "\n";
      const LighterToken slot = s->lighter_token.get();
      if (c.error) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), english ? std::string(english_text(c.error)) : std::string(c.error));
        // Nothing stored, the cached token kept as it was.
        EXPECT_EQ(slot.token, stale.token);
        EXPECT_EQ(slot.expiry_s, stale.expiry_s);
        // No window of the key text or of its bytes in the text, on the
        // output streams or in the log.
        for (const std::string& secret : secret_windows(c.secret)) {
          EXPECT_EQ(r.error().find(secret), std::string::npos) << to_hex(secret);
          EXPECT_EQ(out.find(secret), std::string::npos) << to_hex(secret);
          EXPECT_EQ(logged.find(secret), std::string::npos) << to_hex(secret);
        }
      } else {
        ASSERT_TRUE(r.ok()) << r.error();
        const auto [token_text, sig] = split_token(*r);
        EXPECT_EQ(token_text, c.token_text);
        EXPECT_EQ(sig.size(), 80u);
        EXPECT_EQ(slot.token, *r);
        EXPECT_EQ(slot.expiry_s, 1'700'000'600);
        EXPECT_TRUE(out.empty()) << out;
      }
    }
  }
}

}  // namespace
