// The zkLink signer of ApexOmni orders: the BN254 field against GMP, the
// curve and its generator, every case of tests/trade/zklink.json (read
// through VANTREL_SOURCE) step by step, zkLink's own published vectors, the
// order fields' edge cases and refusals, and a verifier that only the tests
// have: s·G = R + c·PK with the point R read back from the signature.
#include "trade/sign/zklink/bn254.h"
#include "trade/sign/zklink/jubjub.h"
#include "trade/sign/zklink/rescue.h"
#include "trade/sign/zklink/zklink_sign.h"

#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "trade/sign/eip712.h"
#include "trade/sign/keccak.h"
#include "trade/session/session_keys.h"
#include "trade/wallet_vectors.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace wallet_vectors;
using u128 = unsigned __int128;

// The tests hold the signer against results worked out a second way: GMP for the field, bit-by-bit
// double-and-add for the generator table, a nonce rebuilt from HMAC, and a verifier that unpacks R
// and checks the signature equation. The vector test follows one order from seeds to key, message
// bytes, digest and signature, and compares the steps one by one. The verifier itself uses the
// signer's field, curve and challenge functions, so the comparisons with GMP and with literal
// signatures are what cover those shared parts. The language is process-wide state, switched for a
// scope and then set back to Russian.
struct ScopedEnglish {
  explicit ScopedEnglish(bool on) { set_english(on); }
  // Sets Russian rather than the earlier language, so two of these must not be nested: the end of
  // the inner one would switch the outer scope's language too.
  ~ScopedEnglish() { set_english(false); }
};

// ---------------------------------------------------------------------------
// Numbers the test's own way: GMP for big values, text for u128

struct Mpz {
  // GMP's one-element array type. Passed as v.z it decays to a pointer, so the GMP calls change
  // this object in place.
  mpz_t z;
  Mpz() { mpz_init(z); }
  // The parse result is not looked at, so the text must be a plain base 10 number. GMP initialises
  // z even when the text does not parse, which keeps the destructor valid.
  explicit Mpz(const char* decimal) { mpz_init_set_str(z, decimal, 10); }
  ~Mpz() { mpz_clear(z); }
  // A memberwise copy would share the limbs, and both destructors would free them.
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

// r, the prime modulus of Fr. It is kept here as text so that the GMP side does not take it from
// the code under test.
const char* const kR = "21888242871839275222246405745257275088548364400416034343698204186575808495617";
// l, the order of the generator: l·G is the neutral element, and both private keys and a
// signature's s must be below it. The big-endian hex beginning 060c89ce further down is the same
// number.
const char* const kL = "2736030358979909402780800718157159386076813972158567259200215660948447373041";
// The coefficient d of the curve -x² + y² = 1 + d·x²·y², needed to get x back from a packed y.
const char* const kD = "12181644023421730124874158521699555681764249180949974110617291017600649128846";

U256 u256_of(const mpz_t v) {
  // The zero fill matters: mpz_export writes no more words than the value needs, and none at all
  // for zero, so the upper words keep this value. The words come least significant first. The
  // value must be below 2^256, or the export would run past the four words.
  U256 out{};
  std::size_t n = 0;
  mpz_export(out.data(), &n, -1, sizeof(std::uint64_t), 0, 0, v);
  return out;
}
// The inverse of u256_of: four words, least significant first. `out` must already be initialised
// by the caller.
void mpz_of(mpz_t out, const U256& v) { mpz_import(out, 4, -1, sizeof(std::uint64_t), 0, 0, v.data()); }

U256 u256_decimal(const char* decimal) {
  Mpz v(decimal);
  return u256_of(v.z);
}

// std::to_string has no overload for a 128-bit integer, so the digits are taken off the low end
// and put in front: 120 goes "0", "20", "120".
std::string decimal_of(u128 v) {
  // The loop below would give an empty text for zero.
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

template <std::size_t N>
std::string hex_of(const std::array<unsigned char, N>& bytes) {
  // Lower-case digits without "0x"; comparisons with a prefixed value add the prefix themselves.
  return to_hex(digest_bytes(bytes));
}

Digest32 digest_of_hex(std::string_view hex) { return array_of<32>(hex); }

std::string upper_of(std::string s) {
  // The cast to unsigned char comes first because toupper is undefined for negative values, which
  // a byte above 0x7f may be as a plain char.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

U256 u256_of_be(std::string_view be) {
  Mpz v;
  // Order 1 with one-byte words reads the first byte as the most significant, as the rebuilt nonce
  // is written. At most 32 bytes may come in, for the sake of u256_of.
  mpz_import(v.z, be.size(), 1, 1, 0, 0, be.data());
  return u256_of(v.z);
}

bool below_l(const Digest32& be) {
  Mpz v, l(kL);
  mpz_import(v.z, be.size(), 1, 1, 0, 0, be.data());
  // Strictly below: l itself does not count as a reduced scalar.
  return mpz_cmp(v.z, l.z) < 0;
}

// ---------------------------------------------------------------------------
// The verifier: plain double-and-add, the packed point read back

JubjubAffine mul_point(const JubjubAffine& p, const U256& k) {
  // Bits are taken from the top and the accumulator starts at the neutral element, so leading zero
  // bits change nothing. For k = 5, binary 101, it goes P, 2P, 5P. k is not reduced modulo l, and
  // the subgroup checks need that: with a reduction, k = l would become 0 and give the neutral
  // element for any point at all.
  JubjubPoint acc = jubjub_identity();
  const JubjubPoint base = jubjub_from_affine(p);
  for (int bit = 255; bit >= 0; --bit) {
    acc = jubjub_double(acc);
    // Word 0 holds the low 64 bits, so bit 70 is bit 6 of word 1.
    if ((k[bit / 64] >> (bit % 64)) & 1) acc = jubjub_add(acc, base);
  }
  return jubjub_to_affine(acc);
}

// Tonelli-Shanks with r - 1 = 2^28 · q.
std::optional<Fr> fr_sqrt(const Fr& a) {
  // e becomes (r - 1)/2, the exponent of Euler's criterion: a nonzero a is a square exactly when
  // a^e is 1, and a non-square gives -1.
  Mpz r(kR), e;
  mpz_sub_ui(e.z, r.z, 1);
  mpz_tdiv_q_2exp(e.z, e.z, 1);
  // Zero is its own root and has to leave before the criterion, since 0^e is 0 and would be taken
  // for a non-square.
  if (fr_is_zero(a)) return a;
  if (!(fr_pow(a, u256_of(e.z)) == fr_one())) return std::nullopt;
  Mpz q;
  mpz_sub_ui(q.z, r.z, 1);
  // The index of the lowest set bit of r - 1 is the count of factors of two, 28 here. Shifting
  // them out leaves q odd, which makes q + 1 even below.
  const unsigned long s = mpz_scan1(q.z, 0);
  mpz_tdiv_q_2exp(q.z, q.z, s);
  // The search for a non-square starts at 2 and steps by one until Euler's power is -1. Half of
  // the nonzero elements are non-squares, so it ends soon.
  Fr z = fr_from_u64(2);
  const Fr minus_one = fr_neg(fr_one());
  while (!(fr_pow(z, u256_of(e.z)) == minus_one)) z = fr_add(z, fr_one());
  Mpz q1;
  mpz_add_ui(q1.z, q.z, 1);
  mpz_tdiv_q_2exp(q1.z, q1.z, 1);
  unsigned long m = s;
  // From here on x² = a·t holds, because x = a^((q+1)/2) squares to a·a^q. c has order 2^m, and
  // the order of t is a smaller power of two. Once t is 1, x is the root.
  Fr c = fr_pow(z, u256_of(q.z)), t = fr_pow(a, u256_of(q.z)), x = fr_pow(a, u256_of(q1.z));
  while (!(t == fr_one())) {
    // i becomes the least number of squarings that take t to 1, so the order of t is 2^i.
    unsigned long i = 0;
    for (Fr tt = t; !(tt == fr_one()); tt = fr_square(tt)) ++i;
    Fr b = c;
    // Gives b = c^(2^(m-i-1)). The bound is written as a sum because m - i - 1 is unsigned
    // arithmetic and must not be allowed to wrap.
    for (unsigned long j = 0; j + i + 1 < m; ++j) b = fr_square(b);
    // i is below the old m, so m shrinks each round and the loop ends. t and x take b² and b,
    // which keeps x² = a·t.
    m = i;
    c = fr_square(b);
    t = fr_mul(t, c);
    x = fr_mul(x, b);
  }
  // This may be either of the two roots; the caller picks by parity.
  return x;
}

// Reads the 32 bytes as y, little-endian, with the parity of x in the top bit, and solves the
// curve equation for x. Gives nothing when y is not below r or when no x belongs to it.
std::optional<JubjubAffine> unpack_point(const unsigned char* bytes) {
  std::array<unsigned char, 32> le;
  std::memcpy(le.data(), bytes, 32);
  // r is below 2^254, so bit 255 is never part of y and is free to carry the parity. It has to be
  // cleared before y is read, or y would come out too large.
  const bool sign = le[31] & 0x80;
  le[31] &= 0x7f;
  Mpz y;
  mpz_import(y.z, 32, -1, 1, 0, 0, le.data());
  Mpz r(kR);
  // A y of r or more would be a second spelling of a smaller y, so it is refused rather than
  // reduced.
  if (mpz_cmp(y.z, r.z) >= 0) return std::nullopt;
  const Fr fy = fr_from_u256(u256_of(y.z));
  const Fr d = fr_from_u256(u256_decimal(kD));
  const Fr y2 = fr_square(fy);
  // The curve equation solved for x: x² = (y² - 1) / (d·y² + 1).
  const Fr x2 = fr_mul(fr_sub(y2, fr_one()), fr_inverse(fr_add(fr_mul(d, y2), fr_one())));
  std::optional<Fr> x = fr_sqrt(x2);
  if (!x) return std::nullopt;
  // r is odd, so a nonzero x and r - x have opposite parity, and negating gives the root that the
  // sign bit asks for.
  if (fr_is_odd(*x) != sign) x = fr_neg(*x);
  return JubjubAffine{*x, fy};
}

// Whether the 64 bytes R ‖ s sign `digest` under the public point.
bool verifies(const JubjubAffine& public_point, const Digest32& digest, const std::string& signature) {
  if (signature.size() != 64) return false;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(signature.data());
  std::optional<JubjubAffine> r = unpack_point(bytes);
  if (!r || !jubjub_on_curve(*r)) return false;
  Mpz s, l(kL);
  // s is the second half of the signature and is little-endian, like the packed point.
  mpz_import(s.z, 32, -1, 1, 0, 0, bytes + 32);
  // s + l would give the same point s·G, so without this bound one signature would have a second
  // valid form.
  if (mpz_cmp(s.z, l.z) >= 0) return false;
  if (!(mul_point(*r, u256_decimal(kL)) == JubjubAffine{fr_zero(), fr_one()})) return false;  // R in the subgroup
  // This is the signer's own challenge function, so a wrong hash there would pass here unnoticed.
  // The comparisons with literal signatures are what catch it.
  const JubjubScalar c = zklink_challenge(public_point, *r, digest);
  // The generator's table is left out on purpose: plain double-and-add gives s·G a route that does
  // not depend on it. With s = k + c·sk the left side is k·G + c·PK, which is the right side.
  const JubjubAffine left = mul_point(jubjub_generator(), u256_of(s.z));
  const JubjubAffine right = jubjub_to_affine(
      jubjub_add(jubjub_from_affine(*r), jubjub_from_affine(mul_point(public_point, c))));
  return left == right;
}

// zkLink's nonce rebuilt from its description: K and V as RFC 6979 starts
// them, then a refused candidate only re-keys with HMAC(K, V ‖ V ‖ 0x00).
std::string rebuild_nonce(const std::array<unsigned char, 32>& key_be, const Digest32& digest) {
  // l as 32 big-endian bytes, the form in which memcmp orders bytes as it would the numbers.
  const std::string order = bytes_of("060c89ce5c263405370a08b6d0302b0bab3eedb83920ee0a677297dc392126f1");
  // The digest is hashed once more and, unlike in the secp256k1 rebuild of wallet_vectors.h, not
  // reduced modulo the order.
  const std::string h1(digest_bytes(sha256(digest_bytes(digest))));
  const std::string x(digest_bytes(key_be));
  std::string v(32, '\x01'), k(32, '\x00');
  // k is captured by reference, so each call uses the key as it stands at that moment. The order
  // of the updates of k and v below is therefore part of the result.
  auto mac = [&](const std::string& msg) { return std::string(digest_bytes(hmac_sha256(k, msg))); };
  // '\x00' is added as a char, which keeps the zero byte; the string literal "\x00" would add
  // nothing.
  k = mac(v + '\x00' + x + h1);
  v = mac(v);
  k = mac(v + '\x01' + x + h1);
  v = mac(v);
  for (;;) {
    // The candidate does not replace v, so a refused one leaves v as it was for the re-keying.
    const std::string t = mac(v);
    // l begins with the byte 06, so only about one candidate in 42 is below it. Refusals are the
    // normal case, and the re-keying branch gets exercised by nearly every signature.
    if (std::memcmp(t.data(), order.data(), 32) < 0) return t;
    k = mac(v + v + '\x00');
  }
}

// ---------------------------------------------------------------------------
// The field and the curve

TEST(Bn254Field, AgreesWithGmp) {
  // A fixed seed makes a failure repeat with the same operands at the same index.
  std::mt19937_64 rng(20240917);
  Mpz r(kR);
  auto random_below_r = [&](mpz_t out) {
    U256 v;
    // Fills all 256 bits; the modulo below brings the value under r, as fr_from_u256 is given it
    // here.
    for (auto& w : v) w = rng();
    mpz_of(out, v);
    mpz_mod(out, out, r.z);
  };
  // The edges, then random values.
  const std::vector<std::string> fixed = {
      "0", "1", "2", "21888242871839275222246405745257275088548364400416034343698204186575808495616"};  // r - 1
  // The first 16 rounds pair each of the four edge values with each of them, and the other 284 are
  // random. Round 7, for one, takes a = fixed[1] = 1 and b = fixed[3] = r - 1.
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    Mpz a, b, want;
    if (i < static_cast<int>(fixed.size() * fixed.size())) {
      mpz_set_str(a.z, fixed[i / fixed.size()].c_str(), 10);
      mpz_set_str(b.z, fixed[i % fixed.size()].c_str(), 10);
    } else {
      random_below_r(a.z);
      random_below_r(b.z);
    }
    const Fr fa = fr_from_u256(u256_of(a.z)), fb = fr_from_u256(u256_of(b.z));
    EXPECT_EQ(fr_to_u256(fa), u256_of(a.z));
    mpz_mul(want.z, a.z, b.z);
    mpz_mod(want.z, want.z, r.z);
    EXPECT_EQ(fr_to_u256(fr_mul(fa, fb)), u256_of(want.z)) << "mul";
    mpz_add(want.z, a.z, b.z);
    mpz_mod(want.z, want.z, r.z);
    EXPECT_EQ(fr_to_u256(fr_add(fa, fb)), u256_of(want.z)) << "add";
    mpz_sub(want.z, a.z, b.z);
    // mpz_mod never gives a negative result, so 0 - 1 comes out as r - 1, as the field must give
    // it.
    mpz_mod(want.z, want.z, r.z);
    EXPECT_EQ(fr_to_u256(fr_sub(fa, fb)), u256_of(want.z)) << "sub";
    // Round 0 has both operands zero and fixes 0^0 as 1.
    mpz_powm(want.z, a.z, b.z, r.z);
    EXPECT_EQ(fr_to_u256(fr_pow(fa, u256_of(b.z))), u256_of(want.z)) << "pow";
    // Zero has no inverse, so the inverse is not asked for there.
    if (mpz_sgn(a.z) != 0) {
      ASSERT_NE(mpz_invert(want.z, a.z, r.z), 0);
      EXPECT_EQ(fr_to_u256(fr_inverse(fa)), u256_of(want.z)) << "inverse";
    }
    // Both directions hold because 5 does not divide r - 1, which ends in the digit 6. Raising to
    // the fifth power therefore maps the field one to one onto itself.
    EXPECT_EQ(fr_pow5(fr_root5(fa)), fa) << "x^(1/5) undone by x^5";
    EXPECT_EQ(fr_root5(fr_pow5(fa)), fa) << "x^5 undone by x^(1/5)";
    unsigned char le[32];
    fr_to_le_bytes(fa, le);
    Mpz back;
    mpz_import(back.z, 32, -1, 1, 0, 0, le);
    EXPECT_EQ(mpz_cmp(back.z, a.z), 0) << "little-endian bytes";
    // The parity is that of the plain value below r. Point packing depends on it, since that bit
    // is how x is chosen on unpacking.
    EXPECT_EQ(fr_is_odd(fa), mpz_odd_p(a.z) != 0);
  }
}

TEST(Jubjub, GeneratorTableAgreesWithDoubleAndAdd) {
  const JubjubAffine& g = jubjub_generator();
  ASSERT_TRUE(jubjub_on_curve(g));
  const JubjubAffine identity{fr_zero(), fr_one()};
  EXPECT_EQ(mul_point(g, u256_decimal(kL)), identity) << "l·G is the neutral element";
  // Without this the line above would prove nothing, because the neutral element also passes it. l
  // is prime, so the two together make the generator's order exactly l.
  EXPECT_FALSE(mul_point(g, {1, 0, 0, 0}) == identity);
  // -G: x negated.
  U256 l_minus_1 = u256_decimal(kL);
  // The low word of l is far from zero, so there is no borrow into the next word.
  l_minus_1[0] -= 1;
  // (l - 1)·G is -G, and on this curve the negative of (x, y) is (-x, y).
  EXPECT_EQ(jubjub_mul_generator(l_minus_1), (JubjubAffine{fr_neg(g.x), g.y}));

  struct Case {
    const char* name;
    U256 k;
  };
  // The scalars go for the edges of the table. The all-ones one is 2^251 - 1, above l, and must
  // still give the same point. The one with the eights leaves word 1 empty, sets the top nibble of
  // word 2 and the lowest bit of word 3, so empty windows and word borders are passed.
  std::vector<Case> cases = {{"0", {0, 0, 0, 0}},
                             {"1", {1, 0, 0, 0}},
                             {"every nibble 15", {~0ull, ~0ull, ~0ull, 0x07ffffffffffffffull}},
                             {"one nibble per window 8", {0x8888888888888888ull, 0, 0x8000000000000000ull, 1}},
                             {"l - 1", l_minus_1}};
  std::mt19937_64 rng(7);
  // The mask keeps the random scalars below 2^250, and so below l.
  for (int i = 0; i < 12; ++i) cases.push_back({"random", {rng(), rng(), rng(), rng() & 0x03ffffffffffffffull}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JubjubAffine p = jubjub_mul_generator(c.k);
    EXPECT_TRUE(jubjub_on_curve(p));
    EXPECT_EQ(p, mul_point(g, c.k));
  }
}

// ---------------------------------------------------------------------------
// The vector file

struct OrderCase {
  ZklinkOrder order;
  std::array<unsigned char, 32> key_be{};
  std::optional<ZklinkKey> key;
};

ZklinkOrder order_of(const json::object& o) {
  ZklinkOrder order;
  // text() takes a string or a number, and gives an empty text for a missing member, whereas at()
  // below throws. Size and price stay text, so no digit is lost on the way through a double.
  order.account_id = text(o, "account_id");
  order.client_id = text(o, "client_id");
  order.size = text(o, "size");
  order.price = text(o, "price");
  order.pair_id = static_cast<std::uint32_t>(o.at("pair_id").to_number<std::uint64_t>());
  order.taker_fee_rate = o.at("taker_fee_rate").to_number<double>();
  order.maker_fee_rate = o.at("maker_fee_rate").to_number<double>();
  order.decimals = static_cast<std::uint32_t>(o.at("decimals").to_number<std::uint64_t>());
  order.buy = o.at("buy").as_bool();
  return order;
}

// Strings come without quotes and other values as their JSON text, so a true or a number in the
// file can be compared with the text that a check returns.
std::string member_text(const json::value& v) {
  if (const json::string* s = v.if_string()) return std::string(*s);
  return json::serialize(v);
}

// One case's members, each checked on its own, so a failure names the step.
using Checks = std::map<std::string, std::function<std::string()>>;

void check_members(const json::object& expected, const Checks& checks, const std::set<std::string>& skipped) {
  // The loop runs over the file's members, not over the checks. A member that nobody computes is a
  // failure unless it is listed in `skipped`, while a check whose member the case lacks is never
  // called.
  for (const auto& [name, value] : expected) {
    const std::string member(name);
    if (skipped.count(member)) continue;
    auto it = checks.find(member);
    if (it == checks.end()) {
      ADD_FAILURE() << "no check for the expected member " << member;
      continue;
    }
    EXPECT_EQ(it->second(), member_text(value)) << member;
  }
}

TEST(ZklinkVectors, EveryCaseGivesEveryStepByteForByte) {
  const json::array cases = vector_file("zklink.json");
  ASSERT_FALSE(cases.empty()) << "tests/trade/zklink.json does not read";
  // Counted so that a file holding just one kind of case cannot pass as if both had been tested.
  std::size_t keys = 0, orders = 0;
  for (const json::value& entry : cases) {
    const json::object& c = entry.as_object();
    SCOPED_TRACE(text(c, "name"));
    const json::object& input = c.at("input").as_object();
    const json::object& expected = c.at("expected").as_object();
    const std::string seeds = text(input, "seeds_text");
    const std::optional<std::array<unsigned char, 32>> key_be = zklink_key_from_seeds(seeds);
    ASSERT_TRUE(key_be.has_value()) << "no key from the seeds";
    const std::optional<ZklinkKey> key = zklink_key(*key_be);
    ASSERT_TRUE(key.has_value());
    const std::string public_key = "0x" + hex_of(zklink_public_key(*key));

    if (text(c, "kind") == "key_from_seeds") {
      ++keys;
      const Digest32 first = sha256(bytes_of(seeds));
      // The checks hold references to this round's locals, so they must be run before the round
      // ends, as check_members does.
      const Checks checks = {
          {"sha256_of_seeds", [&] { return hex_of(first); }},
          {"first_hash_below_l", [&] { return std::string(below_l(first) ? "true" : "false"); }},
          {"private_key_hex", [&] { return hex_of(*key_be); }},
          {"public_key", [&] { return public_key; }},
          // What one hash would give: it is the first hash, and not our key.
          {"key_if_hashed_once_only",
           [&] {
             // A case that lists this member shows that the derivation goes on hashing after the
             // first SHA-256.
             EXPECT_NE(hex_of(*key_be), text(expected, "key_if_hashed_once_only")) << "the key is one hash short";
             return hex_of(first);
           }},
      };
      // Nothing here computes pubkey_hash; without the skip, check_members would report it as a
      // member with no check.
      check_members(expected, checks, {"pubkey_hash"});
      continue;
    }

    ASSERT_EQ(text(c, "kind"), "order");
    ++orders;
    const ZklinkOrder order = order_of(input.at("order").as_object());
    const ZklinkSlotNonce sn = zklink_slot_nonce(order.client_id);
    const std::optional<u128> size = scaled_decimal_u128(order.size, order.decimals);
    const std::optional<u128> price = scaled_decimal_u128(order.price, order.decimals);
    // The checks below dereference both values, so an unreadable one has to stop the test here.
    ASSERT_TRUE(size && price);
    const std::array<unsigned char, 5> packed = pack_zklink_amount(*size);
    std::uint64_t packed_value = 0;
    // The five bytes are one 40-bit big-endian number: the mantissa in the upper 35 bits and the
    // power of ten in the lower 5.
    for (unsigned char b : packed) packed_value = (packed_value << 8) | b;
    Result<ZklinkMessage> message = zklink_order_message(order);
    ASSERT_TRUE(message.ok()) << message.error();
    auto fee = [](double rate) {
      // A refused rate becomes "none", which shows up as a plain mismatch instead of a read of an
      // empty optional.
      std::optional<std::uint8_t> b = zklink_fee_byte(rate);
      return b ? std::to_string(*b) : std::string("none");
    };
    // The message's own fields, read back from its bytes.
    auto field = [&](std::size_t at, std::size_t width) {
      // Message fields are big-endian. field(1, 4) is the account, field(6, 2) the slot and
      // field(8, 3) the nonce, so these checks test the layout as well as the values.
      std::uint64_t v = 0;
      for (std::size_t i = 0; i < width; ++i) v = (v << 8) | (*message)[at + i];
      return std::to_string(v);
    };
    const std::string message_hex = text(expected, "message_hex");
    // The file's own message and digest feed the later steps, so a fault in building the message
    // does not also fail the digest and the raw signature.
    const std::string digest_hex = text(expected, "rescue_digest_le_hex");
    const Checks checks = {
        {"account_id_mod",
         [&] {
           std::optional<std::uint32_t> id = zklink_account_id(order.account_id);
           EXPECT_EQ(field(1, 4), id ? std::to_string(*id) : "none") << "message bytes 1-4";
           return id ? std::to_string(*id) : std::string("none");
         }},
        {"slot_value", [&] { return std::to_string(sn.slot_value); }},
        {"slot_id_u16", [&] { return field(6, 2); }},
        {"nonce_value", [&] { return std::to_string(sn.nonce_value); }},
        {"nonce_u24", [&] { return field(8, 3); }},
        {"size_scaled", [&] { return decimal_of(*size); }},
        {"size_mantissa", [&] { return std::to_string(packed_value >> 5); }},
        {"size_exponent", [&] { return std::to_string(packed_value & 31); }},
        {"size_packed_hex", [&] { return hex_of(packed); }},
        {"price_scaled", [&] { return decimal_of(*price); }},
        {"maker_fee_byte", [&] { return fee(order.maker_fee_rate); }},
        {"taker_fee_byte", [&] { return fee(order.taker_fee_rate); }},
        {"message_hex", [&] { return hex_of(*message); }},
        // The digest of the file's message, so that a message fault stops at
        // its own step.
        {"rescue_digest_le_hex", [&] { return hex_of(zklink_message_hash(bytes_of(message_hex))); }},
        {"public_key", [&] { return public_key; }},
        {"signature",
         [&] {
           // Signed twice because the nonce comes from the key and the digest alone, with no
           // randomness, so both texts must be equal.
           Result<std::string> first = zklink_sign_order(order, *key);
           Result<std::string> second = zklink_sign_order(order, *key);
           EXPECT_TRUE(first.ok() && second.ok());
           if (!first.ok() || !second.ok()) return std::string("refused");
           EXPECT_EQ(first.value(), second.value()) << "a second call signs alike";
           // The signature of the file's digest alone, and its verification.
           const Digest32 digest = digest_of_hex(digest_hex);
           const std::array<unsigned char, 64> raw = zklink_musig_sign(*key, digest);
           EXPECT_EQ("0x" + hex_of(raw), text(expected, "signature")) << "signing the file's digest";
           EXPECT_TRUE(verifies(key->public_point, digest, std::string(digest_bytes(raw))));
           // R is k·G for the nonce as zkLink derives it.
           const std::string k = rebuild_nonce(*key_be, digest);
           const JubjubAffine r = mul_point(jubjub_generator(), u256_of_be(k));
           // The first 64 hex digits are the 32 bytes of the packed R. This checks the nonce
           // derivation itself; the verifier would accept a signature made with any other nonce
           // too.
           EXPECT_EQ(hex_of(jubjub_pack(r)), hex_of(raw).substr(0, 64)) << "R of the rebuilt nonce";
           return first.value();
         }},
    };
    check_members(expected, checks, {});
  }
  EXPECT_GT(keys, 0u) << "no key case";
  EXPECT_GT(orders, 0u) << "no order case";
}

// ---------------------------------------------------------------------------
// zkLink's own published vectors

// The message an Ethereum wallet signs to make its zkLink key: the SDK's
// SIGN_MESSAGE.
constexpr std::string_view kKeyMessage =
    "Sign this message to create a key to interact with zkLink's layer2 services.\n"
    "NOTE: This application is powered by zkLink protocol.\n\n"
    "Only sign this message for a trusted client!";

// The SDK's seed of a key: the 65-byte personal-message signature r ‖ s ‖
// 27 + recovery id of the key message, as hex text.
std::string eth_seed_text(std::string_view eth_key_hex) {
  const WalletKey key = key_of(eth_key_hex);
  // The prefix is two literals because \x takes as many hex digits as follow, and the E of
  // Ethereum is one. The length goes in as decimal text, counting the bytes of the message without
  // its prefix.
  const std::string prefixed =
      "\x19" "Ethereum Signed Message:\n" + std::to_string(kKeyMessage.size()) + std::string(kKeyMessage);
  const RecoverableSignature sig = sign_digest(key, keccak256(prefixed));
  // 32 bytes of r, 32 of s and one recovery byte make 65, which is the 130 digits that the test
  // below asks for.
  std::string seed(digest_bytes(sig.r));
  seed += digest_bytes(sig.s);
  seed += static_cast<char>(27 + sig.recovery_id);
  return to_hex(seed);
}

TEST(ZklinkPublished, RescueDigestKeysAndSignatureOfTheSdk) {
  EXPECT_EQ(hex_of(zklink_message_hash(std::string("\x01\x02\x03\x04", 4))),
            "f99ad07b605984ebe73f38c899831bb780471af5d07831f6e948e6544296aa1b");

  struct Case {
    const char* eth_key;
    const char* public_key;
    const char* message;    // nullptr: no signature published
    const char* signature;  // R ‖ s without "0x", as the SDK prints it
  };
  const Case kCases[] = {
      {"be725250b123a39dab5b7579334d5888987c72a58f4508062545fe6e08ca94f4",
       "0x7b173e25e484eed3461091430f81b2a5bd7ae792f69701dcb073cb903f812510", nullptr, nullptr},
      {"b32593e347bf09436b058fbeabc17ebd2c7c1fa42e542f5f78fc3580faef83b7",
       "0x8e3eb3abb0cbf96605956a5313ab239ff685a64562332ac52ef51b9eb8d0d72c", "hello world",
       "e396adddbd484e896d0eea6b248a339a0497f65d482112981d947fd71010c402"
       "2a40cc5a72b334e89a1601f71518dcaa05c56737e1647828fa822e94b1ff7501"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.eth_key);
    const std::string seeds = eth_seed_text(c.eth_key);
    ASSERT_EQ(seeds.size(), 130u);
    const std::optional<std::array<unsigned char, 32>> key_be = zklink_key_from_seeds(seeds);
    ASSERT_TRUE(key_be.has_value());
    const std::optional<ZklinkKey> key = zklink_key(*key_be);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ("0x" + hex_of(zklink_public_key(*key)), c.public_key);
    // A row without a message has just its public key to compare.
    if (!c.message) continue;
    // The text is hashed as it is, with no order layout around it, so this row tests hashing and
    // signing apart from message building.
    const Digest32 digest = zklink_message_hash(c.message);
    const std::array<unsigned char, 64> sig = zklink_musig_sign(*key, digest);
    // Compared with a literal, so it also covers the challenge function that the verifier shares
    // with the signer.
    EXPECT_EQ(hex_of(sig), c.signature);
    EXPECT_TRUE(verifies(key->public_point, digest, std::string(digest_bytes(sig))));
  }
}

// ---------------------------------------------------------------------------
// Our signatures under the verifier

// The 65-byte seeds of the vector file's orders and the key they give there.
constexpr const char* kSeeds =
    "0xe6a88e5426dbc419c46d83ec9f991a5abb31f9060f8f15fa9b5b35e408fe8076785e4476b193f532e03c9b9bd254645748b3f8fc7c3747"
    "584b2399361fe4bd6c1b";
constexpr const char* kSeedsKey = "02a7da4513fef9a25b9b156fc46c7b07ef2508bce9af078cad4d9524cf0a4c6f";

// Returns a value, so it cannot use ASSERT, which needs a void function. When there is no key, the
// test has already failed and goes on with an empty one instead of reading an empty optional.
ZklinkKey seeds_key(const char* seeds) {
  const std::optional<std::array<unsigned char, 32>> key_be = zklink_key_from_seeds(seeds);
  EXPECT_TRUE(key_be.has_value());
  std::optional<ZklinkKey> key = key_be ? zklink_key(*key_be) : std::nullopt;
  EXPECT_TRUE(key.has_value());
  return key.value_or(ZklinkKey{});
}

// An order that signs as it stands. The tests change single fields of it, so a refusal comes from
// the change. Scaled by its 18 decimals, the size 0.010 is 10^16.
ZklinkOrder sample_order() {
  ZklinkOrder o;
  o.account_id = "584276918236201";
  o.client_id = "8123456789012345";
  o.size = "0.010";
  o.price = "43567.5";
  o.pair_id = 50001;
  o.taker_fee_rate = 0.0005;
  o.maker_fee_rate = 0.0002;
  o.decimals = 18;
  o.buy = true;
  return o;
}

TEST(ZklinkVerify, SignaturesVerifyAndAnyChangeFails) {
  const ZklinkKey key = seeds_key(kSeeds);
  const ZklinkKey other = seeds_key("0x" "abababababababababababababababababababababababababababababababab");
  // Client ids of each awkward sort must still sign: digits, a letter, bytes outside ASCII,
  // nothing at all, and a number too large for 64 bits.
  for (const char* client_id : {"8123456789012345", "a", "ÿ-ünicode-id", "", "9999999999999999999999"}) {
    SCOPED_TRACE(client_id);
    ZklinkOrder order = sample_order();
    order.client_id = client_id;
    // Sells for the id "a" and buys for the others, so both sides get signed. For the empty id
    // this reads the terminating zero, which is valid.
    order.buy = client_id[0] != 'a';
    Result<ZklinkMessage> message = zklink_order_message(order);
    ASSERT_TRUE(message.ok());
    const std::string m(digest_bytes(*message));
    const Digest32 digest = zklink_message_hash(m);
    Result<std::string> text = zklink_sign_order(order, key);
    ASSERT_TRUE(text.ok());
    // "0x" and two digits for each of the 64 bytes.
    ASSERT_EQ(text->size(), 130u);
    ASSERT_TRUE(text->starts_with("0x"));
    const std::string sig = bytes_of(*text);
    EXPECT_EQ(to_hex(sig), text->substr(2)) << "lower-case hex";
    EXPECT_TRUE(verifies(key.public_point, digest, sig));

    // One flipped bit at several places of the message must give another digest, and so another
    // challenge, under which the old s no longer fits.
    for (std::size_t at : {0u, 6u, 13u, 18u, 35u}) {
      std::string changed = m;
      changed[at] = static_cast<char>(changed[at] ^ 1);
      EXPECT_FALSE(verifies(key.public_point, zklink_message_hash(changed), sig)) << "message byte " << at;
    }
    std::string bad_s = sig;
    // Byte 32 is the lowest byte of the little-endian s, so s moves by just 1. That tests the
    // equation rather than the range check.
    bad_s[32] = static_cast<char>(bad_s[32] ^ 1);
    EXPECT_FALSE(verifies(key.public_point, digest, bad_s)) << "changed s";
    std::string bad_r = sig;
    // Byte 0 is the lowest byte of y in the packed R. The new y may have no point, or one outside
    // the subgroup; either way the result must be false.
    bad_r[0] = static_cast<char>(bad_r[0] ^ 1);
    EXPECT_FALSE(verifies(key.public_point, digest, bad_r)) << "changed R";
    EXPECT_FALSE(verifies(other.public_point, digest, sig)) << "another key";
  }
}

// ---------------------------------------------------------------------------
// Order fields

TEST(ZklinkOrderFields, EdgeCasesOfPackingScalingFeesAndAccount) {
  struct Pack {
    u128 v;
    std::uint64_t mantissa;
    unsigned exponent;
  };
  // 2^35 - 1 is the most the mantissa holds. The rows fix the rule: take the form that loses
  // least, never going above the value, and the smallest exponent among exact ones. The last row
  // is 2^128 - 1: exponent 27 would need 340282366920, which is too large, so it is exponent 28
  // with 34028236692.
  const u128 m = (u128{1} << 35) - 1;
  const Pack kPacks[] = {
      {m, 34359738367, 0},                        // the largest mantissa
      {m + 1, 34359738367, 0},                    // (3435973836, 1) would lose 8, this loses 1
      {m + 3, 3435973837, 1},                     // 2^35 + 2: exact with exponent 1
      {1000000000000, 10000000000, 2},            // exact with exponent 2
      {0, 0, 0},
      {~u128{0}, 34028236692, 28},
  };
  for (const Pack& c : kPacks) {
    SCOPED_TRACE(decimal_of(c.v));
    const std::array<unsigned char, 5> b = pack_zklink_amount(c.v);
    std::uint64_t packed = 0;
    for (unsigned char x : b) packed = (packed << 8) | x;
    EXPECT_EQ(packed >> 5, c.mantissa);
    EXPECT_EQ(packed & 31, c.exponent);
  }

  struct Scale {
    const char* text;
    std::uint32_t decimals;
    const char* want;
  };
  // Blanks around the number, a leading plus and a point with digits on one side of it are all
  // accepted. The last row is the largest value here that scales; one more is refused as an
  // order's price in the test below.
  const Scale kScales[] = {
      {"0.12345", 4, "1234"},  // the fifth decimal is dropped, not rounded
      {"0.010", 18, "10000000000000000"},
      {" +2.5\n", 1, "25"},
      {".5", 2, "50"},
      {"7.", 2, "700"},
      {"000", 3, "0"},
      {"0.000", 4000000000u, "0"},  // a venue's absurd decimals end at once
      {"1329227995784915872903807060280344575", 0, "1329227995784915872903807060280344575"},  // 2^120 - 1
  };
  for (const Scale& c : kScales) {
    SCOPED_TRACE(c.text);
    const std::optional<u128> v = scaled_decimal_u128(c.text, c.decimals);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(decimal_of(*v), c.want);
  }

  struct Fee {
    double rate;
    int want;
  };
  // 0.0006 · 10000 is 5.999999999999999, 0.00051 · 10000 is 5.1.
  const Fee kFees[] = {{0.0005, 5}, {0.0002, 2}, {0.00051, 6}, {0.0006, 6}, {0, 0}, {-0.001, 0}, {0.03, 255}};
  // The rate times 10000 is rounded up, so 5.1 gives 6. A negative rate becomes 0, and 0.03, which
  // is 300, stops at the byte's limit of 255.
  for (const Fee& c : kFees) {
    SCOPED_TRACE(c.rate);
    const std::optional<std::uint8_t> b = zklink_fee_byte(c.rate);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, c.want);
  }

  struct Account {
    const char* text;
    std::uint32_t want;
  };
  // The id is taken modulo 2^32 - 1, not 2^32, which is why 4294967295 gives 0 and 4294967296
  // gives 1. The long one is 136037 · 4294967295 + 2452326286.
  const Account kAccounts[] = {
      {"4294967295", 0}, {"4294967296", 1}, {"+12", 12}, {" 77\n", 77}, {"584276918236201", 2452326286u}};
  for (const Account& c : kAccounts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zklink_account_id(c.text), std::optional<std::uint32_t>(c.want));
  }

  // 4294967295 is written as 0 in the message, and the order still signs.
  ZklinkOrder order = sample_order();
  order.account_id = "4294967295";
  Result<ZklinkMessage> message = zklink_order_message(order);
  ASSERT_TRUE(message.ok());
  // Digits 2 to 9 of the hex are message bytes 1 to 4, the account field.
  EXPECT_EQ(hex_of(*message).substr(2, 8), "00000000");
  EXPECT_TRUE(zklink_sign_order(order, seeds_key(kSeeds)).ok());
}

TEST(ZklinkOrderFields, UnreadableNumbersAreRefusedAndNothingSigned) {
  struct Refusal {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(ZklinkOrder&);
    const char* shown;  // the text the message names
  };
  // The size 340282366920938463464 is the first whole number that passes 2^128 when multiplied by
  // 10^18. For the absurd decimals the text shown is the sample's size, 0.010, since the order's
  // price is not what gets named.
  const Refusal kRefusals[] = {
      {"empty account id", [](ZklinkOrder& o) { o.account_id = ""; }, ""},
      {"account id with a letter", [](ZklinkOrder& o) { o.account_id = "12a"; }, "12a"},
      {"negative account id", [](ZklinkOrder& o) { o.account_id = "-5"; }, "-5"},
      {"account id over 128 bits",
       [](ZklinkOrder& o) { o.account_id = "340282366920938463463374607431768211456"; },
       "340282366920938463463374607431768211456"},
      {"negative size", [](ZklinkOrder& o) { o.size = "-1"; }, "-1"},
      {"size with two points", [](ZklinkOrder& o) { o.size = "1.2.3"; }, "1.2.3"},
      {"size of a lone point", [](ZklinkOrder& o) { o.size = "."; }, "."},
      {"size with a comma", [](ZklinkOrder& o) { o.size = "1,5"; }, "1,5"},
      {"size in exponent form", [](ZklinkOrder& o) { o.size = "1e-3"; }, "1e-3"},
      {"size that overflows when scaled", [](ZklinkOrder& o) { o.size = "340282366920938463464"; },
       "340282366920938463464"},
      {"decimals past 128 bits", [](ZklinkOrder& o) { o.decimals = 4000000000u; }, "0.010"},
      {"lone sign price", [](ZklinkOrder& o) { o.price = "+"; }, "+"},
      {"price of 2^120 scaled",
       [](ZklinkOrder& o) {
         o.price = "1329227995784915872903807060280344576";
         o.decimals = 0;
       },
       "1329227995784915872903807060280344576"},
      {"maker fee not a number",
       [](ZklinkOrder& o) { o.maker_fee_rate = std::numeric_limits<double>::quiet_NaN(); }, "nan"},
      {"taker fee infinite", [](ZklinkOrder& o) { o.taker_fee_rate = std::numeric_limits<double>::infinity(); },
       "inf"},
  };
  const ZklinkKey key = seeds_key(kSeeds);
  for (bool english : {false, true}) {
    ScopedEnglish lang(english);
    for (const Refusal& c : kRefusals) {
      SCOPED_TRACE(std::string(c.name) + (english ? " (en)" : " (ru)"));
      ZklinkOrder order = sample_order();
      c.change(order);
      // The whole text is compared, so an empty account id must give a message that ends right
      // after the colon and the blank.
      const std::string want =
          std::string(english ? "ApexOmni: invalid number: " : "ApexOmni: неверное число: ") + c.shown;
      Result<ZklinkMessage> message = zklink_order_message(order);
      ASSERT_FALSE(message.ok());
      EXPECT_EQ(message.error(), want);
      // Signing must pass on the very error of message building and return no signature text.
      Result<std::string> signature = zklink_sign_order(order, key);
      ASSERT_FALSE(signature.ok()) << "signed: " << signature.value();
      EXPECT_EQ(signature.error(), want);
    }
  }
}

// ---------------------------------------------------------------------------
// Keys from the seeds

TEST(ZklinkKeySeeds, OnlyHexOfAtLeast32BytesGivesAKey) {
  const std::string seeds = std::string(kSeeds).substr(2);  // 130 digits
  // 64 digits are 32 bytes, the shortest seed that gives a key.
  const std::string digits64 = seeds.substr(0, 64);
  struct Case {
    const char* name;
    std::string text;
    const char* want;  // nullptr: no key; "" any key below l
  };
  // The rows with "g" and with the two-byte letter are 64 bytes long, so their length is right and
  // the digit check has to refuse them. The blanks, the "0x" and the case of the digits must not
  // change the key.
  const Case kCases[] = {
      {"62 digits (31 bytes)", digits64.substr(0, 62), nullptr},
      {"odd length", digits64.substr(0, 63), nullptr},
      {"a non-hex digit", digits64.substr(0, 63) + "g", nullptr},
      {"a non-ASCII letter", digits64.substr(0, 62) + "\xD0\xB0", nullptr},
      {"empty", "", nullptr},
      {"0x alone", "0x", nullptr},
      {"blanks only", " \n", nullptr},
      {"64 digits", digits64, ""},
      {"the published seeds with blanks around", " 0x" + seeds + "\n", kSeedsKey},
      {"the published seeds, a tab and no 0x", "\t" + seeds + " ", kSeedsKey},
      {"the published seeds in capitals", "0x" + upper_of(seeds), kSeedsKey},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::array<unsigned char, 32>> key = zklink_key_from_seeds(c.text);
    // Stops the test on a mismatch either way, so below this a row without a key has been expected
    // to have none.
    ASSERT_EQ(key.has_value(), c.want != nullptr);
    if (!key) continue;
    EXPECT_TRUE(below_l(*key));
    EXPECT_TRUE(zklink_key(*key).has_value());
    if (*c.want) {
      EXPECT_EQ(hex_of(*key), c.want);
    }
  }
  // Zero, l itself and a value above l are no key record; l - 1 is one.
  std::array<unsigned char, 32> raw;
  raw.fill(0);
  EXPECT_FALSE(zklink_key(raw).has_value()) << "zero";
  // The same number as kL, here as the big-endian bytes that zklink_key takes; the last case
  // differs from it by 1 in the final byte.
  raw = array_of<32>("060c89ce5c263405370a08b6d0302b0bab3eedb83920ee0a677297dc392126f1");
  EXPECT_FALSE(zklink_key(raw).has_value()) << "l";
  raw.fill(0xff);
  EXPECT_FALSE(zklink_key(raw).has_value()) << "2^256 - 1";
  raw = array_of<32>("060c89ce5c263405370a08b6d0302b0bab3eedb83920ee0a677297dc392126f0");
  EXPECT_TRUE(zklink_key(raw).has_value()) << "l - 1";
}

// Every failing case run with one known key, and a signature made beside
// them: no window of the seeds, the key or the signature's nonce, in hex of
// either case or as raw bytes, reaches an error text, the log or the
// standard streams.
TEST(ZklinkSecrets, NoTextShowsSeedsKeyOrNonce) {
  const std::string seeds = std::string(kSeeds).substr(2);
  const std::optional<std::array<unsigned char, 32>> key_be = zklink_key_from_seeds(kSeeds);
  ASSERT_TRUE(key_be.has_value());
  const ZklinkKey key = seeds_key(kSeeds);
  std::vector<std::string> texts;
  // Both captures start before the first refused call and are fetched after the last. In between
  // the checks are EXPECT, since an ASSERT would leave the test with the captures still running.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (bool english : {false, true}) {
    ScopedEnglish lang(english);
    // Each spoiled text still carries most or all of the real seed digits, apart from the lone
    // "0x", so an error or log line quoting its input would be found below.
    for (const std::string& bad : {seeds.substr(0, 62), seeds.substr(1), seeds.substr(0, 63) + "g",
                                   seeds.substr(0, 62) + "\xD0\xB0", std::string("0x")}) {
      EXPECT_FALSE(zklink_key_from_seeds(bad).has_value());
    }
    for (const char* size : {"-1", "x", "1.2.3"}) {
      ZklinkOrder order = sample_order();
      order.size = size;
      Result<std::string> r = zklink_sign_order(order, key);
      // Three sizes in two languages give six error texts, and the two captured streams follow
      // them.
      if (!r.ok()) texts.push_back(r.error());
    }
    EXPECT_TRUE(zklink_sign_order(sample_order(), key).ok());
  }
  texts.push_back(testing::internal::GetCapturedStderr());
  texts.push_back(testing::internal::GetCapturedStdout());
  for (const std::string& line : app_log().lines()) texts.push_back(line);
  // Guards against a search through nothing: if the refusals had left no texts, the loops below
  // would pass without having looked at them.
  ASSERT_GE(texts.size(), 6u);

  Result<ZklinkMessage> message = zklink_order_message(sample_order());
  ASSERT_TRUE(message.ok());
  // The nonce of the sample order, which was signed successfully above while the streams were
  // being captured.
  const std::string nonce = rebuild_nonce(*key_be, zklink_message_hash(digest_bytes(*message)));
  const std::string raw_secrets[] = {bytes_of(seeds), std::string(digest_bytes(*key_be)), nonce};
  for (const std::string& raw : raw_secrets) {
    const std::string hex = to_hex(raw);
    const std::string upper = upper_of(hex);
    for (const std::string& t : texts) {
      // 12 digits are 6 bytes, so a partial leak is found as well. The window moves one digit at a
      // time and so also starts in the middle of a byte.
      for (std::size_t i = 0; i + 12 <= hex.size(); ++i) {
        ASSERT_EQ(t.find(hex.substr(i, 12)), std::string::npos) << t;
        ASSERT_EQ(t.find(upper.substr(i, 12)), std::string::npos) << t;
      }
      // The same 6-byte windows as raw bytes, for a text that would hold the secret unencoded.
      for (std::size_t i = 0; i + 6 <= raw.size(); ++i) ASSERT_EQ(t.find(raw.substr(i, 6)), std::string::npos) << t;
    }
  }
}

}  // namespace
