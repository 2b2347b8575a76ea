#include "shell/keyed_mac.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

namespace {

std::string openssl_hmac(MacHash hash, const std::string& key, const std::string& message) {
  const EVP_MD* md = hash == MacHash::sha256 ? EVP_sha256() : hash == MacHash::sha384 ? EVP_sha384() : EVP_sha512();
  unsigned char out[64];
  unsigned int len = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), out, &len);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string keyed(const KeyedMac& mac, std::string_view a, std::string_view b = {}) {
  std::string out(mac.size(), '\0');
  mac.sign(a, b, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// Bytes that differ by position, so a shifted or cut copy shows.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + 7) & 0xff);
  return s;
}

}  // namespace

// Keys and messages on each side of the block sizes (64 for SHA-256, 128
// for SHA-384/512) and of the length field's room in the last block: the
// places a hand-made pad or a state copied too short goes wrong.
TEST(KeyedMac, MatchesOpenSslHmacAcrossBlockEdges) {
  const std::vector<std::size_t> key_sizes = {0, 1, 32, 63, 64, 65, 111, 112, 127, 128, 129, 200};
  const std::vector<std::size_t> message_sizes = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 128, 129, 300};
  for (MacHash hash : {MacHash::sha256, MacHash::sha384, MacHash::sha512}) {
    for (std::size_t k : key_sizes) {
      const std::string key = pattern(k, 1);
      const KeyedMac mac(hash, key);
      ASSERT_TRUE(mac.ready());
      for (std::size_t m : message_sizes) {
        SCOPED_TRACE(testing::Message() << "hash " << static_cast<int>(hash) << " key " << k << " message " << m);
        const std::string message = pattern(m, 2);
        const std::string want = openssl_hmac(hash, key, message);
        EXPECT_EQ(keyed(mac, message), want);
        // Split anywhere, the two pieces sign as the whole text.
        EXPECT_EQ(keyed(mac, std::string_view(message).substr(0, m / 3), std::string_view(message).substr(m / 3)),
                  want);
      }
    }
  }
}

// The key state is read, never spent: a second message, a copy and a
// re-keyed object each sign as a fresh HMAC.
TEST(KeyedMac, KeyStateIsReusedCopiedAndReplaced) {
  KeyedMac mac(MacHash::sha256, "vs-secret");
  EXPECT_EQ(keyed(mac, "first"), openssl_hmac(MacHash::sha256, "vs-secret", "first"));
  EXPECT_EQ(keyed(mac, "second"), openssl_hmac(MacHash::sha256, "vs-secret", "second"));
  const KeyedMac copy = mac;
  EXPECT_EQ(keyed(copy, "second"), openssl_hmac(MacHash::sha256, "vs-secret", "second"));
  mac.set_key(MacHash::sha512, "other");
  EXPECT_EQ(mac.size(), 64u);
  EXPECT_EQ(keyed(mac, "second"), openssl_hmac(MacHash::sha512, "other", "second"));
  EXPECT_FALSE(mac.mac<32>("x"));
  mac.wipe();
  EXPECT_FALSE(mac.ready());
  EXPECT_FALSE(mac.mac<64>("x"));
}
