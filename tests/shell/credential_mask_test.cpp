#include "shell/credential_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a venue's refusal may hold, and what the mask leaves of it: the
// credentials by value (a short passphrase too, in a URL's or a JSON text's
// form), the values after secret names in heads, queries and JSON, and the
// venue's own words untouched.
TEST(CredentialMask, HidesCredentialsAndWhatIsDerivedFromThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"7-character passphrase", "passphrase Pa55w0r is wrong", "passphrase *** is wrong"},
      {"key and secret anywhere", "k=vk-7Hq2Lm9X s=sec-Zq8wXv1L", "k=*** s=***"},
      {"percent-encoded secret", "pass=Pa%2B5%2F5w0r&x=1", "pass=***&x=1"},
      {"JSON-escaped secret", R"({"m":"Pa+5\/5w0r"})", R"({"m":"***"})"},
      {"KuCoin head", "KC-API-SIGN: 9jCz0mXWYkdtYq3cpGZAdwZCuPmyGUoW9XbbNfTjLy0=\r\nKC-API-PASSPHRASE: 91I2x+/yk9Q=\r\n",
       "KC-API-SIGN: ***\r\nKC-API-PASSPHRASE: ***\r\n"},
      {"head quoted in JSON", R"({"msg":"X-BAPI-SIGN: 6a5f0e3c9b2d41f7a8e0c3b5d7f9a1c2\r\nOK-ACCESS-SIGN: Zm9vYmFyYmF6cXV4\r\n"})",
       R"({"msg":"X-BAPI-SIGN: ***\r\nOK-ACCESS-SIGN: ***\r\n"})"},
      {"query signature", "GET /fapi/v1/order?symbol=BTCUSDT&signature=3c9b2d41f7a8e0c3b5&recvWindow=5000",
       "GET /fapi/v1/order?symbol=BTCUSDT&signature=***&recvWindow=5000"},
      {"JSON members", R"({"api_key":"anything","sign":{"r":"0x1","s":"0x2"},"accessToken":"t","n":1})",
       R"({"api_key":"***","sign":"***","accessToken":"***","n":1})"},
      {"JSON inside a JSON text", R"({"echo":"{\"client_secret\":\"x y\",\"grant_type\":\"client\"}"})",
       R"({"echo":"{\"client_secret\":\"***\",\"grant_type\":\"client\"}"})"},
      {"authorization keeps its scheme", "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\nCookie: gravity=c00kieValue-Yb6Tn3Mc8",
       "Proxy-Authorization: Basic ***\r\nCookie: ***"},
      // Words of a message after such a name stay, and so do short texts that
      // are no credential of this connection.
      {"message words", "apikey: invalid; header ACCESS-PASSPHRASE: control character in value",
       "apikey: invalid; header ACCESS-PASSPHRASE: control character in value"},
      {"ordinary refusal", R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})",
       R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})"},
      {"a name as a value", R"({"note":"signature","x":["token",1]})", R"({"note":"signature","x":["token",1]})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mask_credentials(c.text, {"Pa+5/5w0r", "Pa55w0r", "vk-7Hq2Lm9X", "sec-Zq8wXv1L", "ab", ""}), c.shown);
  }
  // A value the request carried, echoed without its name.
  const std::vector<std::string> derived = {"91I2x+/yk9Q="};
  EXPECT_EQ(mask_credentials("bad passphrase 91I2x+/yk9Q= (91I2x%2B%2Fyk9Q%3D)", {}, derived), "bad passphrase *** (***)");
}

TEST(CredentialMask, SecretNames) {
  for (const char* name : {"KC-API-SIGN", "X-BAPI-SIGN", "OK-ACCESS-SIGN", "ACCESS-SIGN", "signature", "KC-API-PASSPHRASE",
                           "OK-ACCESS-PASSPHRASE", "api_key", "X-MBX-APIKEY", "client_secret", "access_token", "ex-token",
                           "Authorization", "Cookie", "listenKey", "password"}) {
    EXPECT_TRUE(is_secret_name(name)) << name;
  }
  for (const char* name : {"token_type", "tokens", "KC-API-KEY-VERSION", "X-BAPI-SIGN-TYPE", "timestamp", "symbol", "msg", ""}) {
    EXPECT_FALSE(is_secret_name(name)) << name;
  }
}

}  // namespace
