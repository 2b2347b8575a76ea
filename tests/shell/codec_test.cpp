/*
 * Pins the codec functions to fixed known answers: base64 in its standard and URL forms, hex,
 * plain digests and HMACs. Digests pass through digest_bytes and to_hex before comparison, so a
 * fault in to_hex would also show up in the digest tests. The hex_of overloads fold an optional
 * result into one string, which lets tables state success and refusal in the same column. Encoders
 * are checked against literals as well as by round trip, since an encoder and decoder sharing one
 * mistake would still agree with each other.
 */
#include "shell/codec.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace {

// Repeatable binary input. The cast keeps the low eight bits, so values pass 127 from index 18
// (129) and wrap at index 37 (262 becomes 6). Length 0 gives an empty string.
std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // The bits 11111011 11111111 split into 62, 63 and a zero-filled 60, hence '+', '/', '8' and one
  // pad.
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");  // the two last alphabet characters
  for (std::size_t n : {32u, 80u, 0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    std::string raw = bytes(n);
    std::string text = base64_encode(raw);
    // Integer division rounds up to whole three-byte groups: 1 gives 3 / 3 * 4 = 4, while 0 gives
    // 2 / 3 * 4 = 0.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);  // 32 → 44, 80 → 108
    std::optional<std::string> back = base64_decode(text);
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, raw);
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  EXPECT_FALSE(base64_decode("Zm9v!"));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(base64_decode("Z"));
  EXPECT_EQ(base64_decode("Zm8"), std::optional<std::string>("fo"));  // padding optional
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  // The explicit length is needed: built from the bare literal, the string would end at the
  // leading zero byte and be empty.
  EXPECT_EQ(to_hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(to_hex(""), "");
}

TEST(HmacSha256, MatchesPublishedVectors) {
  // RFC 4231 test case 2 and the example of Binance's API documentation.
  EXPECT_EQ(to_hex(digest_bytes(hmac_sha256("Jefe", "what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(to_hex(digest_bytes(hmac_sha256(
                "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j",
                "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000&"
                "timestamp=1499827319559"))),
            "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
  EXPECT_EQ(to_hex(digest_bytes(sha256("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// "none" can't be mistaken for hex, as 'n' and 'o' are not hex digits. Empty but valid bytes give
// "", which stays distinct from a refusal.
std::string hex_of(const std::optional<std::string>& bytes) { return bytes ? to_hex(*bytes) : "none"; }

// N is deduced from the argument, so one template serves the 32, 48 and 64 byte digests.
template <std::size_t N>
std::string hex_of(const std::optional<std::array<unsigned char, N>>& d) {
  return d ? to_hex(digest_bytes(*d)) : "none";
}

// RFC 4231 cases 1, 2, 3 and 6 (the key longer than a block, hashed first).
TEST(HmacSha2, MatchesRfc4231) {
  struct Case {
    const char* name;
    std::string key, data;
    const char *sha256, *sha384, *sha512;
  };
  const Case cases[] = {
      {"case 1", std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
       "be9d914eeb61f1702e696c203a126854"},
      {"case 2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737"},
      {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
       "b946a337bee8942674278859e13292fb"},
      {"case 6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
       "95e64f73f63f0aec8b915a985d786598"},
  };
  // The 131-byte key of case 6 exceeds both the 64-byte block of SHA-256 and the 128-byte block of
  // SHA-384 and SHA-512, so one row covers the long-key path of all three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional-returning and the plain SHA-256 variants are held to the same expected value,
    // so they can't drift apart.
    EXPECT_EQ(hex_of(hmac_sha256_checked(c.key, c.data)), c.sha256);
    EXPECT_EQ(to_hex(digest_bytes(hmac_sha256(c.key, c.data))), c.sha256);
    EXPECT_EQ(hex_of(hmac_sha384(c.key, c.data)), c.sha384);
    EXPECT_EQ(hex_of(hmac_sha512(c.key, c.data)), c.sha512);
  }
  // An empty key is a key like any other (HMAC pads it with zeros).
  EXPECT_EQ(hex_of(hmac_sha256_checked("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  // The same after keyed calls on this thread: no earlier key carries over.
  EXPECT_EQ(to_hex(digest_bytes(hmac_sha256("", ""))), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Digests, MatchRfc1321AndFips180) {
  // The 80-character row spans more than one 64-byte MD5 block, so state must carry from block to
  // block.
  const std::pair<const char*, const char*> md5_cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : md5_cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_hex(digest_bytes(md5(text))), digest);
  }
  EXPECT_EQ(to_hex(digest_bytes(sha512("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f");
  // Gate signs the SHA-512 of an empty body.
  EXPECT_EQ(to_hex(digest_bytes(sha512(""))),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
            "63b931bd47417a81a538327af927da3e");
}

TEST(Hex, DecodesEitherCaseWithOneOptionalPrefix) {
  struct Case {
    const char* text;
    bool allow_0x;
    const char* hex;  // to_hex of the bytes, "none" for a refusal
  };
  const Case cases[] = {
      {"00ff", true, "00ff"},
      {"0x00FF", true, "00ff"},
      {"0XaBcD", true, "abcd"},
      {"0x", true, ""},
      {"", true, ""},
      {"0x0x00", true, "none"},  // one prefix only
      {"0x00", false, "none"},   // 'x' is not a hex digit
      {"abc", true, "none"},     // odd length
      {"0xabc", true, "none"},
      {"zz", true, "none"},
      {"0g", true, "none"},
      {" 00", true, "none"},
      {"00 ", true, "none"},
  };
  // A bare "0x" expects "" and not "none": no digits after an allowed prefix is a valid, empty
  // value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hex_of(decode_hex(c.text, c.allow_0x)), c.hex);
  }
  std::string all;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256 and never
  // end the loop.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(decode_hex(to_hex(all)), std::optional<std::string>(all));
}

TEST(Base64Url, SwapsTheTwoLastLettersAndDropsPadding) {
  // Standard "+/+//w==" and "++++": "+" and "/" and the padding are what JWTs must not hold.
  EXPECT_EQ(base64_encode("\xfb\xff\xbf\xff"), "+/+//w==");
  EXPECT_EQ(to_base64url("\xfb\xff\xbf\xff"), "-_-__w");
  // These 24 bits are four groups of 111110, value 62, so every output letter is the replaced '+'.
  EXPECT_EQ(to_base64url("\xfb\xef\xbe"), "----");
  EXPECT_EQ(to_base64url("fo"), "Zm8");
  EXPECT_EQ(to_base64url(""), "");
  // The header is 27 bytes, a multiple of three, so its 36 characters need no padding even in
  // standard base64.
  EXPECT_EQ(to_base64url(R"({"alg":"HS256","typ":"JWT"})"), "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9");
}

}  // namespace
