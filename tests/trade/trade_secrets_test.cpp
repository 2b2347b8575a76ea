// Secrets of the signed venues never leave where the venue asks for them:
// no api-secret, passphrase, GRVT cookie or OrangeX token reaches an error
// text, the terminal log, the reply dump or the standard streams.
#include "net/runtime.h"
#include "shell/json_writer.h"
#include "shell/log.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/session/session.h"
#include "venues/instrument_reader_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using instrument_test::MockHosts;

constexpr const char* kSecret = "s3cr3t-Zq8wXv1Lm4Np7Rt0";
constexpr const char* kPass = "p4ssphr4se-Kd9Jh2Gf5";
constexpr const char* kCookieValue = "c00kieValue-Yb6Tn3Mc8";
constexpr const char* kToken = "t0ken-Hx4Wq7Ep1Zr9";

TEST(Secrets, SignedRequestsKeepKeysCookiesAndTokensToThemselves) {
  Runtime runtime(2);
  MockHosts hosts({std::string(private_rest_base(Venue::okx_swap)), std::string(private_rest_base(Venue::kucoin_usdt)),
                   std::string(private_rest_base(Venue::kraken_spot)), std::string(kGrvtAuthBase),
                   std::string(kGrvtTradeBase), "https://api.orangex.com"});
  // Venues that refuse, and replies that echo what they were sent.
  hosts.venue.on("GET", "/api/v5/account/balance",
                 mock::Reply{.status = 401, .body = R"({"code":"50113","msg":"Invalid Sign","data":[]})"});
  hosts.venue.on("POST", "/api/v1/orders",
                 mock::Reply{.status = 400, .body = R"({"code":"400005","msg":"Invalid KC-API-PASSPHRASE"})"});
  hosts.venue.on("POST", "/auth/api_key/login",
                 mock::Reply{.body = R"({"status":"success"})",
                             .headers = {{"Set-Cookie", std::string("gravity=") + kCookieValue + "; Path=/"},
                                         {"X-Grvt-Account-Id", "7"}}});
  hosts.venue.on("POST", "/full/v1/open_orders",
                 mock::Reply{.status = 403, .body = R"({"code":1000,"message":"You need to authenticate"})"});
  hosts.venue.on("POST", "/api/v1/public/auth",
                 mock::Reply{.body = std::string(R"({"jsonrpc":"2.0","id":1,"result":{"access_token":")") + kToken +
                                     R"(","refresh_token":"r-)" + kToken + R"(","expires_in":3600}})"});
  hosts.venue.on("POST", "/api/v1/private/get_open_orders",
                 mock::Reply{.body = R"({"jsonrpc":"2.0","id":2,"error":{"code":13009,"message":"unauthorized"}})"});

  struct Call {
    const char* venue;
    const char* key;
    const char* method;
    const char* path;
    const char* body;
  };
  const Call kCalls[] = {
      {"okx_swap", "okx-key", "GET", "/api/v5/account/balance", ""},
      {"kucoin_usdt", "kc-key", "POST", "/api/v1/orders", R"({"symbol":"XBTUSDTM"})"},
      {"kraken_spot", "kr-key", "POST", "/0/private/Balance", ""},  // the secret is not base64
      {"grvt_perp", "grvt-key", "POST", "/full/v1/open_orders", "{}"},
      {"orangex_usdt", "ox-key", "POST", "/private/get_open_orders", "{}"},
  };

  ::setenv("REVIDE_DEBUG", "", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::string> errors;
  for (const Call& c : kCalls) {
    // GRVT keeps its wallet key in the secret: a real one, never printed either.
    const std::string secret = std::string(c.venue) == "grvt_perp"
                                   ? "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"
                                   : kSecret;
    SessionPtr session = new_futures_session(c.venue, c.key, secret, std::string(c.venue) == "grvt_perp" ? "7" : kPass);
    ASSERT_TRUE(session) << c.venue;
    Result<json::value> r = block_on(runtime, send_venue_request(session, c.method, c.path, "", c.body));
    EXPECT_FALSE(r.ok()) << c.venue;
    if (!r.ok()) {
      errors.push_back(r.error());
      log_line(std::string(c.venue) + ": " + r.error());
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ::unsetenv("REVIDE_DEBUG");

  EXPECT_THAT(err, ::testing::HasSubstr("[okx_swap] HTTP 401 Unauthorized"));  // the dump did run
  EXPECT_EQ(errors.size(), std::size(kCalls));
  std::vector<std::string> places = errors;
  places.push_back(out);
  places.push_back(err);
  for (const std::string& line : app_log().lines()) places.push_back(line);
  for (const char* secret : {kSecret, kPass, kCookieValue, kToken,
                             "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"}) {
    for (const std::string& text : places) EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
  }
  // The api-secret leaves only where the venue asks for it: the OrangeX login body.
  for (const mock::Request& request : hosts.venue.requests()) {
    const bool login = request.path == "/api/v1/public/auth";
    EXPECT_EQ(request.body.find(kSecret) != std::string::npos, login) << request.method << " " << request.target;
    for (const auto& [name, value] : request.headers)
      EXPECT_EQ(value.find(kSecret), std::string::npos) << name << " of " << request.target;
  }
}

// The head of a request as a venue that echoes it shows it, quoted inside
// its JSON message.
std::string head_text(const mock::Request& r) {
  std::string text = r.method + " " + r.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : r.headers) text += name + ": " + value + "\r\n";
  return text + "\r\n" + r.body;
}

// A venue that answers a refusal echoing the request (its head, its query,
// its body) shows the credentials and everything derived from them: KuCoin's
// passphrase under the secret, each request's signature (KC-API-SIGN,
// OK-ACCESS-SIGN, "signature="), a login's token. None of it reaches the
// failure text, the terminal log or the reply dump, a short (7-character)
// passphrase included; and a login refused with an echo of its body names no
// key either.
TEST(Secrets, RefusalsEchoingTheRequestShowNothingDerivedFromTheKeys) {
  constexpr const char* kShortPass = "Pa55w0r";  // 7 characters, as KuCoin allows
  constexpr const char* kKey = "vk-7Hq2Lm9Xw4Rt";
  Runtime runtime(2);
  MockHosts hosts({std::string(private_rest_base(Venue::okx_swap)), std::string(private_rest_base(Venue::kucoin_usdt)),
                   std::string(private_rest_base(Venue::binance_coinm)), std::string(kGrvtAuthBase),
                   std::string(kGrvtTradeBase), "https://api.orangex.com"});
  auto json_echo = [](const mock::Request& r) {
    return mock::Reply{.status = 400, .body = R"({"code":"400","msg":)" + json_quoted(head_text(r)) + "}"};
  };
  hosts.venue.on("POST", "/api/v1/orders", json_echo);
  hosts.venue.on("GET", "/api/v5/account/balance", json_echo);
  hosts.venue.on("GET", "/dapi/v1/account", json_echo);
  hosts.venue.on("POST", "/auth/api_key/login", [](const mock::Request& r) {
    return mock::Reply{.status = 401, .body = R"({"error":"unknown key","request":)" + r.body + "}"};
  });
  hosts.venue.on("POST", "/api/v1/public/auth", [](const mock::Request& r) {
    return mock::Reply{.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":13004,"message":"invalid credentials: )" +
                               json_quoted(r.body).substr(1) + "}}"};
  });

  struct Call {
    const char* venue;
    const char* method;
    const char* path;
    const char* body;
  };
  const Call kCalls[] = {
      {"kucoin_usdt", "POST", "/api/v1/orders", R"({"symbol":"XBTUSDTM"})"},
      {"okx_swap", "GET", "/api/v5/account/balance", ""},
      {"binance_coinm", "GET", "/dapi/v1/account", ""},
      {"grvt_perp", "POST", "/full/v1/open_orders", "{}"},
      {"orangex_usdt", "POST", "/private/get_open_orders", "{}"},
  };
  ::setenv("REVIDE_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  std::vector<std::string> places;
  for (const Call& c : kCalls) {
    const bool grvt = std::string(c.venue) == "grvt_perp";
    const std::string secret = grvt ? "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318" : kSecret;
    SessionPtr session = new_futures_session(c.venue, kKey, secret, grvt ? "7" : kShortPass);
    ASSERT_TRUE(session) << c.venue;
    Result<json::value> r = block_on(runtime, send_venue_request(session, c.method, c.path, "", c.body));
    ASSERT_FALSE(r.ok()) << c.venue;
    places.push_back(r.error());
    log_line(std::string(c.venue) + ": " + r.error());
  }
  places.push_back(testing::internal::GetCapturedStderr());
  ::unsetenv("REVIDE_DEBUG");
  for (const std::string& line : app_log().lines()) places.push_back(line);

  // What left with the requests: the credentials, the secret-named header
  // values, the query's signature.
  std::vector<std::string> hidden = {kKey, kSecret, kShortPass, "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318"};
  for (const mock::Request& request : hosts.venue.requests()) {
    for (const auto& [name, value] : request.headers) {
      if (name.find("SIGN") != std::string::npos || name.find("PASSPHRASE") != std::string::npos) hidden.push_back(value);
    }
    if (std::size_t at = request.query.find("signature="); at != std::string::npos) {
      hidden.push_back(request.query.substr(at + 10, request.query.find('&', at) - at - 10));
    }
  }
  ASSERT_GE(hidden.size(), 4u + 5u);  // KuCoin's sign and passphrase, OKX's sign and passphrase, Binance's signature
  for (const std::string& value : hidden) {
    ASSERT_GE(value.size(), 4u);
    for (const std::string& text : places) EXPECT_EQ(text.find(value), std::string::npos) << value << " in: " << text;
  }
  // The texts still say what happened.
  EXPECT_THAT(places[0], ::testing::HasSubstr("KC-API-SIGN: ***"));
  EXPECT_THAT(places[1], ::testing::HasSubstr("OK-ACCESS-SIGN: ***"));
  EXPECT_THAT(places[2], ::testing::HasSubstr("signature=***"));
  EXPECT_THAT(places[3], ::testing::HasSubstr("unknown key"));
  EXPECT_THAT(places[4], ::testing::HasSubstr("invalid credentials"));
}

}  // namespace
