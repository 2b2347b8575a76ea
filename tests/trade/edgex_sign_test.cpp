// edgeX order signatures: edgex.json (typed data by ethers, the derived
// amounts by the decimal rules) step by step, the decimal rules' edge cases,
// and the orders refused with nothing signed.
#include "trade/sign/edgex/edgex_sign.h"

#include "shell/lang.h"
#include "shell/log.h"
#include "trade/session/session_keys.h"
#include "trade/wallet_vectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace wallet_vectors;

// The test's own readers of the file's decimal texts.
__int128 int128_of(std::string_view s) {
  // The digits gather as unsigned because the magnitude of -2^127 does not fit the signed type; ~v
  // + 1 then negates it, so "-5" becomes 2^128 - 5 and the cast reads that as -5. Nothing is
  // validated: the text must be an optional minus and digits, and an empty text gives 0.
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  unsigned __int128 v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return static_cast<__int128>(negative ? ~v + 1 : v);
}

// Expected 128-bit numbers are compared as text through this. The magnitude is taken in the
// unsigned type, since negating -2^127 as a signed number would overflow.
std::string int128_text(__int128 v) {
  unsigned __int128 mag = v < 0 ? ~static_cast<unsigned __int128>(v) + 1 : static_cast<unsigned __int128>(v);
  std::string out;
  // Digits come out lowest first and are put in front. The loop runs once even for 0, so zero
  // prints as "0" and not as an empty text.
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  return v < 0 ? "-" + out : out;
}

// Switches the error language for one scope. The destructor runs on an early return from a failed
// ASSERT too, so the next test does not inherit English. It sets false rather than the value found
// on entry, so these scopes must not be nested.
struct ScopedEnglish {
  explicit ScopedEnglish(bool on) { set_english(on); }
  ~ScopedEnglish() { set_english(false); }
};

// Both ids here read as whole numbers, so a test that replaces one field knows that a refusal
// comes from that field.
EdgexMetadata test_metadata() {
  EdgexMetadata m;
  m.chain_id = 9;
  m.contract_address = "0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567";
  m.collateral_coin_id = "1000";
  m.collateral_resolution = 1000000;
  return m;
}

// The resolution scales the order size to the signed whole number: at 10^10 a size of -0.5 is
// signed as -5000000000. Tests of the limits replace it.
EdgexContract test_contract() {
  EdgexContract c;
  c.contract_id = "10000001";
  c.resolution = 10000000000;
  c.fee_rate = 0.0005;
  return c;
}

// The length is 64 hex digits of r, 64 of s and 2 of v, with no 0x in front. Capital digits do not
// pass, and v must be 27 or 28, written 1b or 1c.
bool is_l2_signature(const std::string& s) {
  if (s.size() != 130) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return s.ends_with("1b") || s.ends_with("1c");
}

// Each case goes from the decimal texts to the derived amounts, then through the struct hashes,
// domain and digest to the signature. Comparing every stage means that a wrong signature can be
// traced to the first stage that differs.
TEST(EdgexVectors, EveryCaseOfEdgexJsonStepByStep) {
  const json::array file = vector_file("edgex.json");
  // An empty array would let the loop below pass without checking a single case.
  ASSERT_FALSE(file.empty()) << "tests/trade/edgex.json was not read: is VANTREL_SOURCE set?";
  for (const json::value& v : file) {
    const json::object& kase = v.as_object();
    SCOPED_TRACE(text(kase, "name"));
    ASSERT_EQ(text(kase, "kind"), "order");
    const json::object& in = kase.at("input").as_object();
    const json::object& want = kase.at("expected").as_object();
    const json::object& meta_in = in.at("metadata").as_object();
    const json::object& contract_in = in.at("contract").as_object();

    // The resolutions are kept as text in the JSON and read as 128-bit integers, so no
    // floating-point step can round them. The fee rate is a plain JSON number.
    EdgexMetadata meta;
    meta.chain_id = std::stoull(text(meta_in, "chain_id"));
    meta.contract_address = text(meta_in, "contract_address");
    meta.collateral_coin_id = text(meta_in, "collateral_coin_id");
    meta.collateral_resolution = int128_of(text(meta_in, "collateral_resolution"));
    EdgexContract contract;
    contract.contract_id = text(contract_in, "contract_id");
    contract.resolution = int128_of(text(contract_in, "resolution"));
    contract.fee_rate = contract_in.at("fee_rate").to_number<double>();

    // The price and size go in as the original texts, not as doubles, because the result must be
    // exact to the last digit.
    const EdgexOrderAmounts amounts =
        multiply_decimal_text(text(in, "price_text"), text(in, "size_text"), contract.fee_rate,
                              text(in, "client_order_id"), std::stoll(text(in, "expiry_ms")));
    const json::object& derived = want.at("derived").as_object();
    EXPECT_EQ(amounts.size, text(derived, "l2Size"));
    EXPECT_EQ(amounts.value, text(derived, "l2Value"));
    EXPECT_EQ(amounts.fee, text(derived, "l2LimitFee"));
    EXPECT_EQ(std::to_string(amounts.nonce), text(derived, "l2Nonce"));
    EXPECT_EQ(std::to_string(amounts.expiration), text(derived, "expiration_seconds"));
    // "expireTime" is the order builder's (expiry - 8 days); the signed
    // seconds are that time truncated.
    EXPECT_EQ(amounts.expiration, std::stoll(text(derived, "expireTime_ms")) / 1000);

    const WalletKey key = key_of(text(in, "private_key"));
    // Checked before signing, so a key that was misread shows here and not as a puzzling signature
    // mismatch.
    EXPECT_EQ(signer_address(key), text(want, "signer"));
    EdgexSignSteps steps;
    Result<std::string> sig = edgex_sign_order(key, meta, contract, std::stoull(text(in, "account_id")),
                                               in.at("is_buying_synthetic").as_bool(), amounts, &steps);
    // This must stop the test on failure: the lines below dereference the result.
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(int128_text(steps.amount_synthetic), text(want, "amount_synthetic"));
    EXPECT_EQ(int128_text(steps.amount_collateral), text(want, "amount_collateral"));
    EXPECT_EQ(int128_text(steps.amount_fee), text(want, "amount_fee"));
    EXPECT_EQ(hex0x(steps.order_base_struct_hash), text(want, "order_base_struct_hash"));
    EXPECT_EQ(hex0x(steps.limit_order_struct_hash), text(want, "limit_order_struct_hash"));
    EXPECT_EQ(hex0x(steps.domain_separator), text(want, "domain_separator"));
    EXPECT_EQ(hex0x(steps.digest), text(want, "digest"));
    EXPECT_EQ(*sig, text(want, "l2Signature"));
    EXPECT_TRUE(is_l2_signature(*sig)) << *sig;

    // r ‖ s ‖ v recovers to the signer: the hex is the signature itself.
    RecoverableSignature parsed{};
    // The offsets are in hex digits: r is 0 to 63, s is 64 to 127, v is the last two. For "1c" the
    // recovery id is 28 - 27 = 1.
    parsed.r = array_of<32>(sig->substr(0, 64));
    parsed.s = array_of<32>(sig->substr(64, 64));
    parsed.recovery_id = std::stoi(sig->substr(128), nullptr, 16) - 27;
    EXPECT_EQ(recovered_address(parsed, steps.digest), signer_address(key));
    // For a valid (r, s) the pair (r, n - s) verifies too; the signer must give the one whose s
    // lies in the lower half of the group order.
    EXPECT_TRUE(low_s(parsed.s));
  }
}

// The mantissa is the number with its point removed, and decimals counts the digits after the
// point: " 12.50" gives 1250 and 2, with the trailing zero kept. A failed read leaves the mantissa
// at 0 but may still report decimals, as "1.2.3" does, so a caller has to look at the read status
// to tell it from a real zero.
TEST(EdgexDecimals, MantissaOfADecimalText) {
  using Read = DecimalMantissa::Read;
  struct Case {
    const char* text;
    const char* mantissa;
    std::uint32_t decimals;
    Read read;
  };
  // The range applies to the mantissa, not to the value: 17014118346046923173168730371588410572.8
  // is far below 2^127, yet without its point it is exactly 2^127, one more than the signed type
  // holds. The negative side reaches -2^127 itself.
  const Case kCases[] = {
      {"100.5", "1005", 1, Read::ok},
      {" 12.50\n", "1250", 2, Read::ok},
      {"-0.5", "-5", 1, Read::ok},
      {"+7", "7", 0, Read::ok},
      {"007.", "7", 0, Read::ok},
      {".25", "25", 2, Read::ok},
      {"1e-3", "0", 0, Read::unreadable},
      {"1.2.3", "0", 3, Read::unreadable},  // the fraction counts its bytes
      {"", "0", 0, Read::unreadable},
      {"-", "0", 0, Read::unreadable},
      {".", "0", 0, Read::unreadable},
      {"1 000", "0", 0, Read::unreadable},
      {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727", 0, Read::ok},
      {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728", 0, Read::ok},
      {"170141183460469231731687303715884105728", "0", 0, Read::out_of_range},
      {"17014118346046923173168730371588410572.8", "0", 1, Read::out_of_range},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const DecimalMantissa m = parse_decimal_mantissa(c.text);
    EXPECT_EQ(int128_text(m.mantissa), c.mantissa);
    EXPECT_EQ(m.decimals, c.decimals);
    EXPECT_EQ(m.read, c.read);
  }
}

TEST(EdgexDecimals, ValueAndFeeOfPriceTimesSize) {
  struct Case {
    const char* name;
    const char* price;
    const char* size;
    double fee_rate;
    const char* value;
    const char* fee;
  };
  // Padding shows in 0.1 x 0.25: 1 x 25 = 25 with 3 decimals needs four digits, 0025, before the
  // point can go in to make 0.025.
  const Case kCases[] = {
      {"trailing fraction zeros go", "100.5", "0.20", 0.0005, "20.1", "1"},
      {"whole numbers, no point", "3", "2", 0.0005, "6", "1"},
      {"below one keeps its 0", "0.5", "0.5", 0.0005, "0.25", "1"},
      {"padded to d + 1 digits", "0.1", "0.25", 0.0005, "0.025", "1"},
      {"0.50 times 2 is 1", "0.50", "2", 0.0005, "1", "1"},
      {"a negative price, no negative fee", "-2.5", "4", 0.0005, "-10", "0"},
      {"minus zero has no sign", "-0.5", "0", 0.0005, "0", "0"},
      {"fee rate 0", "64000", "1", 0, "64000", "0"},
      {"unreadable size counts as 0", "100", "1e-3", 0.0005, "0", "0"},
      {"blanks around are trimmed", " 2.5 ", "2\n", 0.0005, "5", "1"},
      {"a NaN fee rate gives 0", "1", "1", std::nan(""), "1", "0"},
      {"the fee stops at 2^63 - 1", "99999999999999999999", "99999999999999999999", 1.0,
       "9999999999999999999800000000000000000001", "9223372036854775807"},
      // Before the exact product, 2^64 x 2^64 wrapped to 0 and was signed as 0.
      {"a product past 128 bits stays exact", "18446744073709551616", "18446744073709551616", 0,
       "340282366920938463463374607431768211456", "0"},
      {"exact with fraction digits", "1844674407370955161.6", "-18446744073709551.616", 0,
       "-34028236692093846346337460743176821.1456", "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const EdgexOrderAmounts a = multiply_decimal_text(c.price, c.size, c.fee_rate, "1", 0);
    EXPECT_EQ(a.value, c.value);
    EXPECT_EQ(a.fee, c.fee);
    // The size comes back exactly as given, blanks and unreadable texts included; only the value
    // and fee are computed from the parsed number.
    EXPECT_EQ(a.size, c.size);
  }
}

// Eight days are 691200 seconds, so 1702592000000 ms becomes 1702592000 - 691200 = 1701900800. The
// subtraction comes before the truncation: an expiry of 1 ms is -691199999 ms and gives -691199,
// where dividing first would give -691200.
TEST(EdgexDecimals, NonceAndExpiration) {
  const EdgexOrderAmounts a = multiply_decimal_text("1", "1", 0, "1700000000000", 1702592000000);
  const EdgexOrderAmounts b = multiply_decimal_text("2", "3", 0, "1700000000000", 1702592000999);
  EXPECT_EQ(a.nonce, b.nonce) << "the nonce depends only on the client order id";
  EXPECT_NE(a.nonce, multiply_decimal_text("1", "1", 0, "1700000000001", 0).nonce);
  // The nonce has a 64-bit type but must stay below 2^32, so a run of ids is tried rather than one
  // that might be small by chance.
  for (int i = 0; i < 32; ++i) EXPECT_LT(multiply_decimal_text("1", "1", 0, std::to_string(i), 0).nonce, 1ull << 32);
  // 999 ms more is the same second; before the 8 days the count is
  // negative and truncates toward zero.
  EXPECT_EQ(a.expiration, 1701900800);
  EXPECT_EQ(b.expiration, 1701900800);
  EXPECT_EQ(multiply_decimal_text("1", "1", 0, "1", 1).expiration, -691199);
  // The expected value divides first because taking eight days in milliseconds from INT64_MIN
  // would overflow. The code under test has to reach the same second without that overflow.
  EXPECT_EQ(multiply_decimal_text("1", "1", 0, "1", INT64_MIN).expiration, (INT64_MIN / 1000) - 691200);
}

TEST(EdgexDecimals, AddressWord) {
  struct Case {
    const char* text;
    const char* word;
  };
  // Bytes fill the 20-byte address from its left end, and missing ones stay zero. A pair that is
  // not hex becomes a zero byte, so "zz12" gives 00 12; the odd last digit of "abc" is dropped,
  // and bytes past the twentieth are cut. The literal with the two-byte letter is split because a
  // hex escape would otherwise swallow the digits 12.
  const Case kCases[] = {
      {"0x9b8a2c3d4e5f60718293a4b5c6d7e8f901234567",
       "0000000000000000000000009b8a2c3d4e5f60718293a4b5c6d7e8f901234567"},
      {"  0x0xABCD\n", "000000000000000000000000abcd000000000000000000000000000000000000"},
      {"abc", "000000000000000000000000ab00000000000000000000000000000000000000"},
      {"zz12", "0000000000000000000000000012000000000000000000000000000000000000"},
      {"\xC3\xA9" "12", "0000000000000000000000000012000000000000000000000000000000000000"},
      {"9b8a2c3d4e5f60718293a4b5c6d7e8f901234567ff",
       "0000000000000000000000009b8a2c3d4e5f60718293a4b5c6d7e8f901234567"},
      {"", "0000000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The string_view picks the overload that reads text; another one takes the 20 bytes already
    // decoded.
    EXPECT_EQ(to_hex(digest_bytes(address_word(std::string_view(c.text)))), c.word);
  }
}

TEST(EdgexSign, ScaledAmountsAndTheirLimits) {
  const WalletKey key = key_of(to_hex(digest_bytes(sha256("edgex test key"))));
  // 10^38 is the largest power of ten below 2^127, so 38 fraction digits can still be scaled and
  // 39 cannot.
  const std::string frac38 = "0." + std::string(37, '0') + "1";
  const std::string frac39 = "0." + std::string(38, '0') + "1";
  struct Case {
    const char* name;
    std::string price;
    std::string size;
    __int128 resolution;
    const char* synthetic;  // nullptr: refused
    // The number that the error must quote: the size where the size is at fault, but the computed
    // value in the last row.
    std::string refused_text;
  };
  // A size of 0.0000001 at resolution 1000000 is 0.1 and truncates to 0, which is still signed. In
  // the scaled overflow row the size itself fits and only the product with 10 passes 2^127 - 1;
  // its price is 0, so the value cannot be the cause. In the last row price and size both read,
  // and their product alone is too large.
  const Case kCases[] = {
      {"truncated to 0", "100", "0.0000001", 1000000, "0", ""},
      {"1e-3 reads as 0", "100", "1e-3", 10000000000, "0", ""},
      {"a negative size is sign-extended", "1", "-0.5", 10000000000, "-5000000000", ""},
      {"38 fraction digits", "1", frac38, 1, "0", ""},
      {"39 fraction digits", "1", frac39, 1, nullptr, frac39},
      {"a mantissa past 2^127", "1", "170141183460469231731687303715884105728", 1, nullptr,
       "170141183460469231731687303715884105728"},
      {"the scaled size past 2^127", "0", "17014118346046923173168730371588410573", 10, nullptr,
       "17014118346046923173168730371588410573"},
      {"a value past 128 bits", "18446744073709551616", "1.8446744073709551616", 1, nullptr,
       "34028236692093846346.3374607431768211456"},
  };
  for (bool english : {false, true}) {
    ScopedEnglish lang(english);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (english ? " (en)" : " (ru)"));
      EdgexContract contract = test_contract();
      contract.resolution = c.resolution;
      const EdgexOrderAmounts amounts = multiply_decimal_text(c.price, c.size, 0, "7", 1702592000000);
      // Fresh for each case, so that a digest left by an earlier signature cannot be taken for
      // this one's.
      EdgexSignSteps steps;
      Result<std::string> r = edgex_sign_order(key, test_metadata(), contract, 42, true, amounts, &steps);
      if (c.synthetic) {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(int128_text(steps.amount_synthetic), c.synthetic);
        EXPECT_TRUE(is_l2_signature(*r));
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), (english ? "EdgeX: invalid number: " : "EdgeX: неверное число: ") + c.refused_text);
        // A digest that is still all zero shows that the refusal came before the digest was
        // computed, not after it.
        EXPECT_EQ(steps.digest, Digest32{}) << "something was signed";
      }
    }
  }
}

// The refusals, each in both languages; none signs anything.
struct Refusal {
  // One id replaced in otherwise valid data, with the whole error text expected in each language.
  const char* name;
  const char* contract_id;
  const char* collateral_coin_id;
  const char* ru;
  const char* en;
};
// Two tests run these rows, and the count of collected texts in the secrets test follows the size
// of this table. The contract id is quoted exactly as received, leading blank included, while the
// collateral coin is named without its value.
const Refusal kRefusals[] = {
    {"a symbol for a contract id", "BTCUSD", "1000", "контракт BTCUSD", "contract BTCUSD"},
    {"the contract id is not trimmed", " 10000001", "1000", "контракт  10000001", "contract  10000001"},
    {"an empty contract id", "", "1000", "контракт ", "contract "},
    {"a contract id past 128 bits", "170141183460469231731687303715884105728", "1000",
     "контракт 170141183460469231731687303715884105728", "contract 170141183460469231731687303715884105728"},
    {"an empty collateral coin", "10000001", "", "монета залога", "collateral coin"},
    {"a collateral coin with a point", "10000001", "1000.0", "монета залога", "collateral coin"},
};

TEST(EdgexSign, UnreadableIdsAreRefused) {
  const WalletKey key = key_of(to_hex(digest_bytes(sha256("edgex test key"))));
  // These amounts can be signed, so the id is the only reason left for a refusal.
  const EdgexOrderAmounts amounts = multiply_decimal_text("100.5", "0.20", 0.0005, "7", 1702592000000);
  for (bool english : {false, true}) {
    ScopedEnglish lang(english);
    for (const Refusal& c : kRefusals) {
      SCOPED_TRACE(std::string(c.name) + (english ? " (en)" : " (ru)"));
      EdgexMetadata meta = test_metadata();
      meta.collateral_coin_id = c.collateral_coin_id;
      EdgexContract contract = test_contract();
      contract.contract_id = c.contract_id;
      EdgexSignSteps steps;
      Result<std::string> r = edgex_sign_order(key, meta, contract, 42, true, amounts, &steps);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), english ? c.en : c.ru);
      EXPECT_EQ(steps.digest, Digest32{}) << "something was signed";
    }
  }
  // Signed ids are read with their sign, as the venue's are.
  EdgexContract contract = test_contract();
  contract.contract_id = "+10000001";
  EXPECT_TRUE(edgex_sign_order(key, test_metadata(), contract, 42, true, amounts).ok());
}

// Every failing case of the wallet signers run with one known key: no window
// of its hex, in either case, and none of its bytes reach an error text,
// stderr, stdout or the log.
TEST(WalletSecrets, NoFailureShowsTheKey) {
  // A key derived from a fixed phrase makes the run repeatable and gives a known text to search
  // for.
  const std::string key_hex = to_hex(digest_bytes(sha256("wallet secret under test")));
  const WalletKey key = key_of(key_hex);
  std::vector<std::string> texts;
  // Both captures stay open until they are collected below. A return in between would leave them
  // running for later tests, so the checks inside the loop are EXPECT and not ASSERT.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (bool english : {false, true}) {
    ScopedEnglish lang(english);
    // Key texts that do not read.
    for (const std::string& bad : {key_hex.substr(1), key_hex + "0", key_hex.substr(0, 63) + "g",
                                   key_hex.substr(0, 62) + "\xD0\xB0", "0X" + key_hex}) {
      // The parser returns no error text, so for these inputs the captured streams and the log are
      // what the search covers. The last one shows that a capital 0X is not taken as a prefix.
      EXPECT_FALSE(parse_wallet_key(bad).has_value());
    }
    for (const Refusal& c : kRefusals) {
      EdgexMetadata meta = test_metadata();
      meta.collateral_coin_id = c.collateral_coin_id;
      EdgexContract contract = test_contract();
      contract.contract_id = c.contract_id;
      Result<std::string> r = edgex_sign_order(key, meta, contract, 42, true,
                                               multiply_decimal_text("1", "1", 0, "7", 0));
      if (!r.ok()) texts.push_back(r.error());
    }
    // Forty fraction digits are past the limit of 38, which adds the bad-number refusal to the id
    // refusals above.
    Result<std::string> r = edgex_sign_order(key, test_metadata(), test_contract(), 42, true,
                                             multiply_decimal_text("1", "0." + std::string(40, '1'), 0, "7", 0));
    if (!r.ok()) texts.push_back(r.error());
  }
  texts.push_back(testing::internal::GetCapturedStderr());
  texts.push_back(testing::internal::GetCapturedStdout());
  for (const std::string& line : app_log().lines()) texts.push_back(line);
  // Two languages times the refusals and one bad number: with six rows that is 14. Without this
  // floor the search could pass because there was nothing to search.
  ASSERT_GE(texts.size(), 2u * (std::size(kRefusals) + 1));

  std::string upper = key_hex;
  // The cast matters: toupper is undefined for a negative char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string raw(digest_bytes(key.bytes()));
  for (const std::string& t : texts) {
    // Overlapping windows catch a fragment of the key as well as the whole. Twelve hex digits are
    // six bytes, the same length as the raw windows below, and long enough that a chance match is
    // very unlikely. The 64 digits give 53 windows.
    for (std::size_t i = 0; i + 12 <= key_hex.size(); ++i) {
      ASSERT_EQ(t.find(key_hex.substr(i, 12)), std::string::npos) << t;
      ASSERT_EQ(t.find(upper.substr(i, 12)), std::string::npos) << t;
    }
    for (std::size_t i = 0; i + 6 <= raw.size(); ++i) ASSERT_EQ(t.find(raw.substr(i, 6)), std::string::npos) << t;
  }
}

}  // namespace
