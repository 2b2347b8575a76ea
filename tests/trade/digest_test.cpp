// The digest-chain and payload rules: Kraken Futures, Kraken spot, Bitunix,
// WhiteBIT and Bitfinex, called without sending. The byte-for-byte vectors
// of every family are the table test of sign_vectors_test.cpp; here are the
// cases where these rules differ from signing the request as sent.
#include "net/runtime.h"
#include "shell/codec.h"
#include "shell/lang.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/sign/rules.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "trade/session/session.h"
#include "venues/instrument_reader_support.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Base64 text, because the Kraken rules decode the secret before they key the HMAC with it. The
// default secret of input() contains '-', which standard base64 does not have, so the Kraken tests
// that expect success put this one in its place.
constexpr std::string_view kKrakenSecret =
    "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg==";

// Fills a request with fixed keys and clocks, so that each expected text below can be written out
// in full. `venue` decides the host the URL starts with, `family` the signing rule: the Bitunix,
// WhiteBIT and Bitfinex tests pass two different values to show that a spot venue goes through its
// family's rule.
SignInput input(Venue venue, Venue family, std::string_view method, std::string_view path, std::string_view query,
                std::string_view body) {
  SignInput in;
  in.venue = venue;
  in.family = family;
  in.api_key = "vk-3f9a1c2e7b";
  in.api_secret = "vs-8d2e4f6a1b3c5d7e9f0a";
  in.method = method;
  in.path = path;
  in.query = query;
  in.body = body;
  // One millisecond less than nonce_ms, so that a signed text shows which clock its rule took:
  // Bitunix texts carry …123, while Kraken, WhiteBIT and Bitfinex carry …124.
  in.ts = 1700000000123;
  in.nonce_ms = 1700000000124;
  in.hex_id = "0000018bcfe5687b9e3779b97f4a7c14";
  return in;
}

// Keeps the order in which the rule added the headers, so comparing with a list also fails on an
// extra, missing or moved header.
std::vector<std::string> header_names(const HttpRequest& r) {
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) out.push_back(name);
  return out;
}

// Takes the first header whose name matches exactly, case included. A missing header gives an
// empty string, the same as a header with an empty value; header_names() tells the two apart.
std::string header(const HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// Checks that the URL starts with the venue's private host and returns the rest, path and query.
// EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::string after_base(const HttpRequest& r, Venue venue) {
  const std::string_view base = private_rest_base(venue);
  EXPECT_TRUE(r.url.starts_with(base)) << r.url;
  return r.url.substr(base.size());
}

// Sets the message language for one block and puts the former one back in the destructor, which
// also runs when a failed ASSERT returns early. Without that, a failure here would change the
// texts later tests see.
class LanguageScope {
 public:
  // saved_ is read in the initializer list, before the body switches the language; the other way
  // round the destructor would restore the new value.
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }

 private:
  bool saved_;
};

// Calls the spot rule directly rather than through sign_request, with a nonce of its own, and
// compares the signature with a fixed value instead of one computed here.
TEST(KrakenRules, PublishedApiSignThroughTheSpotRule) {
  SignInput in = input(Venue::kraken_spot, Venue::kraken_spot, "POST", "/0/private/AddOrder", "",
                       "ordertype=limit&pair=XBTUSD&price=37500&type=buy&volume=1.25");
  in.api_secret = kKrakenSecret;
  in.nonce_ms = 1616492376594;
  std::string signed_text;
  // The rule writes the exact bytes it signed through this pointer, so the string has to outlive
  // the call.
  in.signed_text = &signed_text;
  Result<HttpRequest> r = sign_kraken_spot(in);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(header(*r, "API-Sign"),
            "4/dpxb3iT4tp/ZCVEwSnEsLxx0bqyhLpdfOpc6fn7OR8+UClSV5n9E6aSS8MPtnRfp32bAb0nmbRn6H8ndwLUQ==");
  EXPECT_EQ(r->body, "nonce=1616492376594&ordertype=limit&pair=XBTUSD&price=37500&type=buy&volume=1.25");
  // Compared as hex because the text is partly binary: the 19 characters of the path, then the 32
  // raw bytes of a SHA-256, which gives 102 hex digits.
  EXPECT_EQ(to_hex(signed_text),
            "2f302f707269766174652f4164644f7264657223a1c1b34c6a11d641af0f24684896cb90f66fb991125c83dc357bdc3dc146f1");
  EXPECT_EQ(header_names(*r), (std::vector<std::string>{"API-Key", "API-Sign", "Content-Type"}));
}

TEST(KrakenRules, WhatIsSignedAndSent) {
  struct Case {
    const char* name;
    Venue venue;
    const char* method;
    const char* query;
    const char* body;
    const char* signed_text;  // Kraken spot: the text hashed behind the path is not shown
    const char* method_sent;
    const char* url_after_base;
    const char* body_sent;
    std::vector<std::string> headers;
  };
  // The futures text is post data, nonce and path joined without separators, so
  // "a=11700000000124/api/v3/x" reads as "a=1", then 1700000000124, then the path. When both body
  // and query are present, only the body counts as post data.
  const Case kCases[] = {
      {"futures, query only: the query is the post data, no Content-Type", Venue::kraken_perp, "GET", "a=1", "",
       "a=11700000000124/api/v3/x", "GET", "/api/v3/x?a=1", "", {"APIKey", "Nonce", "Authent"}},
      {"futures, body and query: the body is signed, the query still sent", Venue::kraken_perp, "POST", "a=1",
       "size=1", "size=11700000000124/api/v3/x", "POST", "/api/v3/x?a=1", "size=1",
       {"APIKey", "Nonce", "Authent", "Content-Type"}},
      {"futures, nothing: the nonce and the path", Venue::kraken_perp, "GET", "", "", "1700000000124/api/v3/x", "GET",
       "/api/v3/x", "", {"APIKey", "Nonce", "Authent"}},
      {"spot, empty body: nonce=N, the query dropped, always POST", Venue::kraken_spot, "GET", "x=1", "", nullptr,
       "POST", "/api/v3/x", "nonce=1700000000124", {"API-Key", "API-Sign", "Content-Type"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SignInput in = input(c.venue, c.venue, c.method, "/api/v3/x", c.query, c.body);
    in.api_secret = kKrakenSecret;
    std::string signed_text;
    in.signed_text = &signed_text;
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    // The spot row holds nullptr here, which must not reach a string comparison; its text is
    // rebuilt in the else branch below.
    if (c.signed_text) {
      EXPECT_EQ(signed_text, c.signed_text);
    }
    EXPECT_EQ(r->method, c.method_sent);
    EXPECT_EQ(after_base(*r, c.venue), c.url_after_base);
    EXPECT_EQ(r->body, c.body_sent);
    EXPECT_EQ(header_names(*r), c.headers);
    if (c.venue == Venue::kraken_perp) {
      EXPECT_EQ(header(*r, "Nonce"), "1700000000124");
      if (*c.body) {
        EXPECT_EQ(header(*r, "Content-Type"), "application/x-www-form-urlencoded");
      }
    } else {
      // What the spot rule signs: the path, then SHA-256 of nonce + body.
      const std::string inner = "1700000000124nonce=1700000000124";
      // The digest goes in as raw bytes, not hex: 9 characters of path and 32 bytes make 41. The
      // nonce appears twice in the hashed text, once alone and once inside the body.
      EXPECT_EQ(signed_text, "/api/v3/x" + std::string(digest_bytes(sha256(inner))));
    }
  }
}

// Runs both Kraken rules in both languages, four rounds in all. The '*' is what no base64 alphabet
// accepts, and the rule has to return an error instead of signing with a partly decoded key.
TEST(KrakenRules, SecretThatIsNotBase64EndsTheCallWithItsOwnText) {
  for (Venue venue : {Venue::kraken_perp, Venue::kraken_spot}) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(venue_id(venue)) + (english ? " en" : " ru"));
      LanguageScope language(english);
      SignInput in = input(venue, venue, "POST", "/0/private/Balance", "", "");
      in.api_secret = "kQH5HW*not-base64";
      Result<HttpRequest> r = sign_request(in);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), english ? "Kraken: the API secret is not base64 — paste it again"
                                   : "Kraken: API secret не читается как base64 — вставь его заново");
      // The exact comparison above already covers this, but the rule stands by itself: if the
      // wording changes, the message still may not quote the secret.
      EXPECT_THAT(r.error(), Not(HasSubstr("kQH5HW")));
    }
  }
}

// Goes through a session and send_venue_request, to show that a signing error comes back to the
// caller before any request leaves.
TEST(KrakenRules, RefusedSecretSendsNothing) {
  Runtime runtime(2);
  // Takes the place of the spot host before the call starts, so that a request sent by mistake
  // would be recorded here and seen by the last check.
  instrument_test::MockHosts hosts({std::string(private_rest_base(Venue::kraken_spot))});
  SessionPtr session = new_futures_session("kraken_spot", "key", "%%%%", "");
  ASSERT_TRUE(session);
  Result<json::value> r = block_on(runtime, send_venue_request(session, "POST", "/0/private/Balance", "", ""));
  ASSERT_FALSE(r.ok());
  // "base64" occurs in the Russian and the English message, so this check does not depend on the
  // current language.
  EXPECT_THAT(r.error(), HasSubstr("base64"));
  EXPECT_TRUE(hosts.venue.requests().empty());
}

TEST(BitunixRule, PairsSortedByKeyThenValueAndTheSpotBase) {
  struct Case {
    const char* name;
    Venue venue;
    const char* query;
    const char* body;
    const char* signed_text;
  };
  // The signed text is hex_id, ts, API key, sorted pairs and body, with '=' and '&' left out of
  // the pairs. "b=2&a=1&a=0&&flag" becomes "a0a1b2": key a first, its values in order 0, 1, then
  // b, while the empty item and "flag" drop out.
  const Case kCases[] = {
      {"empty query: nonce, timestamp, key and body only", Venue::bitunix_usdt, "", R"({"a":1})",
       "0000018bcfe5687b9e3779b97f4a7c141700000000123vk-3f9a1c2e7b{\"a\":1}"},
      {"equal keys by value, item without '=' left out", Venue::bitunix_usdt, "b=2&a=1&a=0&&flag", "",
       "0000018bcfe5687b9e3779b97f4a7c141700000000123vk-3f9a1c2e7ba0a1b2"},
      {"spot venue: the same signing", Venue::bitunix_spot, "symbol=BTCUSDT", "",
       "0000018bcfe5687b9e3779b97f4a7c141700000000123vk-3f9a1c2e7bsymbolBTCUSDT"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SignInput in = input(c.venue, Venue::bitunix_usdt, "GET", "/api/v1/x", c.query, c.body);
    std::string signed_text;
    in.signed_text = &signed_text;
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(signed_text, c.signed_text);
    // The second round: SHA-256 of the first digest's hex and the secret.
    const std::string second = to_hex(digest_bytes(sha256(signed_text))) + std::string(in.api_secret);
    EXPECT_EQ(header(*r, "sign"), to_hex(digest_bytes(sha256(second))));
    // Sorting and dropping affect the signed text only: the URL carries the query as it was given,
    // "&&flag" included, and has no '?' when the query is empty.
    EXPECT_EQ(after_base(*r, c.venue), std::string("/api/v1/x") + (*c.query ? "?" : "") + c.query);
    const bool has_body = *c.body != '\0';
    EXPECT_EQ(r->body, c.body);
    EXPECT_EQ(header_names(*r).size(), has_body ? 6u : 5u);
  }
  // Were the two hosts equal, the spot row above could not show that the base follows the venue
  // and not the family.
  EXPECT_NE(private_rest_base(Venue::bitunix_spot), private_rest_base(Venue::bitunix_usdt));
}

// The rule turns a GET with a query into a POST without one and signs the rewritten body, so the
// caller's own "nonce" and "request" can never reach the venue.
TEST(WhitebitRule, BodyRewrittenWithRequestAndNonce) {
  struct Case {
    const char* name;
    const char* body;
    const char* body_sent;  // nullptr: the call fails with `error`
    const char* error;
  };
  const Case kCases[] = {
      // The nonce is the key's stamp the frame drew (1700000000124), not the
      // request's clock (…123).
      {"empty body: exactly nonce and request", "", R"({"nonce":1700000000124,"request":"/api/v4/x"})", nullptr},
      {"the body's own nonce and request replaced", R"({"request":"/other","nonce":5,"market":"BTC_PERP"})",
       R"({"market":"BTC_PERP","nonce":1700000000124,"request":"/api/v4/x"})", nullptr},
      {"not JSON: the parser's text, nothing quoted", R"({"market":)", nullptr, " at line 1 column "},
      {"JSON but not an object", "[1,2]", nullptr, "WhiteBIT: request body is not a JSON object"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SignInput in = input(Venue::whitebit_spot, Venue::whitebit_usdt, "GET", "/api/v4/x", "q=1", c.body);
    Result<HttpRequest> r = sign_request(in);
    // Failing rows stop here: there is no request to look at, and reading the result's value would
    // be wrong. `error` is only a part of the message, since the parser's wording before the
    // position is left open.
    if (!c.body_sent) {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr(c.error));
      EXPECT_THAT(r.error(), Not(HasSubstr("market")));
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(after_base(*r, Venue::whitebit_spot), "/api/v4/x");
    EXPECT_EQ(r->body, c.body_sent);
    // The payload header must encode the very bytes of the body, so the JSON is written once and
    // used for both; a different member order in one of them would break the match.
    EXPECT_EQ(header(*r, "X-TXC-PAYLOAD"), base64_encode(c.body_sent));
    // The HMAC runs over the base64 text, not the JSON, and its key is the secret as given,
    // without the decoding Kraken needs. The result is optional, hence the ASSERT before it is
    // read.
    std::optional<Digest64> mac = hmac_sha512(in.api_secret, base64_encode(c.body_sent));
    ASSERT_TRUE(mac);
    EXPECT_EQ(header(*r, "X-TXC-SIGNATURE"), to_hex(digest_bytes(*mac)));
    EXPECT_EQ(header_names(*r),
              (std::vector<std::string>{"X-TXC-APIKEY", "X-TXC-PAYLOAD", "X-TXC-SIGNATURE", "Content-Type"}));
  }
}

TEST(BitfinexRule, EmptyBodySignsAndSendsBracesWithAMicrosecondNonce) {
  SignInput in = input(Venue::bitfinex_spot, Venue::bitfinex_perp, "GET", "/v2/auth/r/wallets", "q=1", "");
  std::string signed_text;
  in.signed_text = &signed_text;
  Result<HttpRequest> r = sign_request(in);
  ASSERT_TRUE(r.ok()) << r.error();
  // "/api" stands in the signed text but not in the path after the host. The nonce is nonce_ms
  // times 1000, 1700000000124 to 1700000000124000, and the "{}" put in for the empty body is
  // signed as well as sent.
  EXPECT_EQ(signed_text, "/api/v2/auth/r/wallets1700000000124000{}");
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->method, "POST");
  EXPECT_EQ(after_base(*r, Venue::bitfinex_spot), "/v2/auth/r/wallets");
  EXPECT_EQ(header(*r, "bfx-nonce"), "1700000000124000");
  // 96 hex characters are 48 bytes, the size of a SHA-384 digest; only the length is checked here.
  EXPECT_EQ(header(*r, "bfx-signature").size(), 96u);
  EXPECT_EQ(header_names(*r), (std::vector<std::string>{"bfx-nonce", "bfx-apikey", "bfx-signature", "Content-Type"}));
}

}  // namespace
