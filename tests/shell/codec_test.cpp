#include "shell/codec.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");  // the two last alphabet characters
  for (std::size_t n : {32u, 80u, 0u, 1u, 2u}) {
    SCOPED_TRACE(n);
    std::string raw = bytes(n);
    std::string text = base64_encode(raw);
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4);  // 32 → 44, 80 → 108
    std::optional<std::string> back = base64_decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, raw);
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  EXPECT_FALSE(base64_decode("Zm9v!"));
  EXPECT_FALSE(base64_decode("Z"));
  EXPECT_EQ(base64_decode("Zm8"), std::optional<std::string>("fo"));  // padding optional
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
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

}  // namespace
