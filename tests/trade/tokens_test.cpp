// The token rules: the Upbit/Bithumb JWT, Crypto.com and OrangeX JSON-RPC
// bodies and the Lighter read header without sending; the GRVT and OrangeX
// logins and their caches at the loopback venue with a clock the test moves.
#include "trade/session/logins.h"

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
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using instrument_test::MockHosts;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds the signing input shared by the rule tests, with fixed credentials, time and ids, so that
// each expected body, nonce and signed text can be written out by hand. The token and signed_text
// are left unset; a test that needs them assigns them afterwards.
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
  in.ts = 1700000000123;
  // 32 hex digits, of which the first 16 are ts in hexadecimal: 1700000000123 is 0x18bcfe5687b.
  // Change one and the other no longer matches; the nonce expected in the Upbit test is spelled
  // from this value too.
  in.hex_id = "0000018bcfe5687b9e3779b97f4a7c14";
  in.seq_id = 7;
  return in;
}

// Returns the first header whose name matches exactly, case included. A missing header and an
// empty one both give "", so tests that must prove a header absent compare header_names instead.
std::string header(const HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// Keeps the order and any duplicates, so comparing the result with a list proves both that nothing
// extra is sent and in which order the headers go out.
std::vector<std::string> header_names(const HttpRequest& r) {
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) out.push_back(name);
  return out;
}

// Maps the URL alphabet back to the standard one ('-' to '+', '_' to '/') and decodes; no '='
// padding is added. Text that does not decode marks the test failed but returns "", so the caller
// goes on to its own checks.
std::string from_base64url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  std::optional<std::string> bytes = base64_decode(text);
  EXPECT_TRUE(bytes) << text;
  return bytes.value_or("");
}

// Switches the interface language for one scope. The destructor restores the earlier value even
// when a failed ASSERT returns from the test early, so later tests do not inherit the language.
class LanguageScope {
 public:
  // The old value is read in the initializer list, before the body overwrites it; the other way
  // round the destructor would restore the new language.
  explicit LanguageScope(bool english) : saved_(is_english()) { set_english(english); }
  ~LanguageScope() { set_english(saved_); }

 private:
  bool saved_;
};

// A session whose clock the test sets, and the runtime that outlives its client.
struct ClockedSession {
  // Declared first because members are destroyed in reverse order: the session goes before the
  // runtime and before the clock value its lambda reads.
  Runtime runtime{2};
  // Milliseconds. Atomic, so that a read of the clock from a thread other than the test's is well
  // defined while the test moves it.
  std::atomic<std::int64_t> now{1700000000000};
  SessionPtr session;

  ClockedSession(std::string_view id, std::string_view key, std::string_view secret, std::string_view pass)
      : session(new_futures_session(id, key, secret, pass)) {
    EXPECT_TRUE(session) << id;
    // The lambda holds this, so the object must stay where it was built. The atomic member already
    // rules out copying and moving it.
    session->clock = [this] { return now.load(); };
  }
};

// ---------------------------------------------------------------------------
// Upbit and Bithumb

TEST(UpbitRule, ClaimsAndTheHashedText) {
  struct Case {
    const char* name;
    Venue venue;
    const char* query;
    const char* body;
    const char* hashed;  // "" : no query_hash
    bool timestamp;
  };
  const Case kCases[] = {
      {"neither body nor query: access_key and nonce only", Venue::upbit_krw, "", "", "", false},
      {"body members in key order, the body sent as given", Venue::upbit_krw, "x=1",
       R"({"side":"bid","market":"KRW-BTC"})", "market=KRW-BTC&side=bid", false},
      {"the query as the caller joined it", Venue::upbit_krw, "state=wait&market=KRW-BTC", "",
       "state=wait&market=KRW-BTC", false},
      {"Bithumb adds timestamp", Venue::bithumb_krw, "market=KRW-BTC", "", "market=KRW-BTC", true},
      {"Bithumb without a query", Venue::bithumb_krw, "", "", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both venues are signed under the Upbit family; the venue alone decides whether a timestamp
    // claim is added. The method stays GET even in the case with a body, which shows that the
    // choice of hashed text does not depend on it.
    SignInput in = input(c.venue, Venue::upbit_krw, "GET", "/v1/orders", c.query, c.body);
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string auth = header(*r, "Authorization");
    ASSERT_TRUE(auth.starts_with("Bearer ")) << auth;
    const std::string token = auth.substr(7);
    // A JWT is header.claims.signature, and a dot is not in the base64url alphabet. With one dot
    // both searches find the same place, with none both give npos, so the inequality below rejects
    // either malformed token.
    const std::size_t dot1 = token.find('.'), dot2 = token.rfind('.');
    ASSERT_NE(dot1, dot2);
    EXPECT_EQ(from_base64url(token.substr(0, dot1)), R"({"alg":"HS256","typ":"JWT"})");
    const json::value claims = json::parse(from_base64url(token.substr(dot1 + 1, dot2 - dot1 - 1)));
    const json::object& o = claims.as_object();
    EXPECT_EQ(o.at("access_key").as_string(), "vk-3f9a1c2e7b");
    // The nonce is hex_id regrouped as 8-4-4-4-12 digits, the UUID layout.
    EXPECT_EQ(o.at("nonce").as_string(), "0000018b-cfe5-687b-9e37-79b97f4a7c14");
    EXPECT_EQ(o.contains("timestamp"), c.timestamp);
    if (c.timestamp) {
      // as_int64 accepts only a JSON integer, so a timestamp sent as text fails here.
      EXPECT_EQ(o.at("timestamp").as_int64(), 1700000000123);
    }
    if (*c.hashed) {
      // The hash is a plain SHA-512 in hex, without the secret. In the second case the query x=1
      // is ignored in favour of the body, whose members are hashed as market, then side, though
      // the body lists side first.
      EXPECT_EQ(o.at("query_hash").as_string(), to_hex(digest_bytes(sha512(c.hashed))));
      EXPECT_EQ(o.at("query_hash_alg").as_string(), "SHA512");
    } else {
      EXPECT_FALSE(o.contains("query_hash"));
      EXPECT_FALSE(o.contains("query_hash_alg"));
    }
    // Rules out any claim not checked above: two fixed ones, one for the timestamp, two for the
    // hash. Bithumb with a query therefore has 5, Upbit with neither query nor body has 2.
    EXPECT_EQ(o.size(), 2u + (c.timestamp ? 1 : 0) + (*c.hashed ? 2 : 0));
    // The MAC covers the encoded header and claims with the dot between them, exactly as sent.
    // Taking the text from the token avoids encoding the claims again, where another member order
    // would change the result.
    std::optional<Digest32> mac = hmac_sha256_checked(in.api_secret, token.substr(0, dot2));
    ASSERT_TRUE(mac);
    // The signature segment carries the 32 raw bytes of the MAC, not their hex form.
    EXPECT_EQ(from_base64url(token.substr(dot2 + 1)), std::string(digest_bytes(*mac)));
    EXPECT_EQ(r->body, c.body);
    // The query goes into the URL even when the body was the text hashed, and an empty query
    // leaves no trailing '?'.
    EXPECT_EQ(r->url, std::string(private_rest_base(c.venue)) + "/v1/orders" + (*c.query ? "?" : "") + c.query);
  }
}

// ---------------------------------------------------------------------------
// JSON bodies that do not parse

TEST(TokenRules, BodyThatIsNotJsonEndsTheCallWithTheParsersText) {
  struct Case {
    Venue venue, family;
  };
  const Case kCases[] = {{Venue::upbit_krw, Venue::upbit_krw},
                         {Venue::bithumb_krw, Venue::upbit_krw},
                         {Venue::cdc_perp, Venue::cdc_perp},
                         {Venue::orangex_usdt, Venue::orangex_usdt}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(venue_id(c.venue));
    // The text stops after the member's colon, so the parser fails once it has already read the
    // name. That name is what the last check looks for in the error.
    SignInput in = input(c.venue, c.family, "POST", "/x", "", R"({"secret_field":)");
    // Set so that a missing token cannot be the reason for the failure.
    in.token = "tok";
    Result<HttpRequest> r = sign_request(in);
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error(), HasSubstr(" at line 1 column "));
    // The error may give the position but must not quote the body, which can hold order details.
    EXPECT_THAT(r.error(), Not(HasSubstr("secret_field")));
  }
}

// ---------------------------------------------------------------------------
// Crypto.com and OrangeX JSON-RPC

TEST(JsonRpcRules, EmptyBodySignsEmptyParamsAndSendsAnEmptyObject) {
  {
    // The GET and the query are given on purpose: the checks below expect a POST and a URL without
    // q=1.
    SignInput in = input(Venue::cdc_spot, Venue::cdc_perp, "GET", "private/user-balance", "q=1", "");
    std::string signed_text;
    // The rule writes the text it signed through this pointer, so the test can check that text
    // apart from the signature made from it.
    in.signed_text = &signed_text;
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    // The parts are joined without separators: method, id 7, api key, params, nonce. Empty params
    // add nothing here, although the body still carries "params":{}.
    EXPECT_EQ(signed_text, "private/user-balance7vk-3f9a1c2e7b1700000000123");
    std::optional<Digest32> mac = hmac_sha256_checked(in.api_secret, signed_text);
    ASSERT_TRUE(mac);
    // Members are expected in alphabetical order, and sig is the hex HMAC-SHA256 of the signed
    // text under the api secret.
    EXPECT_EQ(r->body, R"({"api_key":"vk-3f9a1c2e7b","id":7,"method":"private/user-balance","nonce":1700000000123,)"
                       R"("params":{},"sig":")" + to_hex(digest_bytes(*mac)) + R"("})");
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url, std::string(private_rest_base(Venue::cdc_spot)) + "private/user-balance");
    EXPECT_EQ(header_names(*r), std::vector<std::string>{"Content-Type"});
  }
  {
    SignInput in = input(Venue::orangex_usdt, Venue::orangex_usdt, "GET", "/private/get_positions", "q=1", "");
    in.token = "tok-1";
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    // OrangeX requests carry no signature: the token in the header stands for the login. The
    // JSON-RPC method is the path with its leading slash.
    EXPECT_EQ(r->body, R"({"id":7,"jsonrpc":"2.0","method":"/private/get_positions","params":{}})");
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->url, std::string(private_rest_base(Venue::orangex_usdt)) + "/private/get_positions");
    EXPECT_EQ(header(*r, "Authorization"), "bearer tok-1");
    EXPECT_EQ(header_names(*r), (std::vector<std::string>{"Authorization", "Content-Type"}));
  }
  {
    SignInput in = input(Venue::orangex_usdt, Venue::orangex_usdt, "POST", "/private/buy", "",
                         R"({"instrument_name":"BTC-USDT-PERPETUAL","amount":0.5})");
    in.token = "tok-1";
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    // The params come out in key order, amount before instrument_name, while the caller gave them
    // the other way round; a text comparison has to expect the sorted form.
    EXPECT_EQ(r->body, R"({"id":7,"jsonrpc":"2.0","method":"/private/buy",)"
                       R"("params":{"amount":0.5,"instrument_name":"BTC-USDT-PERPETUAL"}})");
  }
}

// Goes through send_venue_request rather than the bare rule, because the id comes from the session
// and not from the caller.
TEST(JsonRpcRules, CryptoComIdsOfOneSessionFollowEachOther) {
  ClockedSession s("cdc_perp", "key", "secret", "");
  MockHosts hosts({"https://api.crypto.com"});
  hosts.venue.on("POST", "/exchange/v1/private/user-balance",
                 mock::Reply{.body = R"({"id":1,"method":"private/user-balance","code":0,"result":{"data":[]}})"});
  for (int i = 0; i < 2; ++i) {
    Result<json::value> r =
        block_on(s.runtime, send_venue_request(s.session, "POST", "private/user-balance", "", ""));
    ASSERT_TRUE(r.ok()) << r.error();
  }
  const std::vector<mock::Request> seen = hosts.venue.requests();
  ASSERT_EQ(seen.size(), 2u);
  // Compares the difference, not the values, so the test does not depend on where a session starts
  // counting.
  EXPECT_EQ(json::parse(seen[0].body).at("id").to_number<std::int64_t>() + 1,
            json::parse(seen[1].body).at("id").to_number<std::int64_t>());
}

// ---------------------------------------------------------------------------
// Lighter

TEST(LighterRule, OnlyTheTwoAccountReadsCarryTheToken) {
  struct Case {
    const char* method;
    const char* path;
    bool authorized;
  };
  // Method and path must both match exactly: a POST to the trades path, or the same path with a
  // trailing slash, is treated as an ordinary request.
  const Case kCases[] = {
      {"GET", "/api/v1/trades", true},
      {"GET", "/api/v1/accountActiveOrders", true},
      {"POST", "/api/v1/trades", false},
      {"GET", "/api/v1/account", false},
      {"GET", "/api/v1/trades/", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    SignInput in = input(Venue::lighter_perp, Venue::lighter_perp, c.method, c.path, "market_id=1",
                         c.authorized ? "" : "tx_type=14");
    // Given in every case, so where the header is absent it is the rule that left it out and not a
    // lack of a token.
    in.token = "1700000600:5:3:abcd";
    Result<HttpRequest> r = sign_request(in);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->url, std::string(private_rest_base(Venue::lighter_perp)) + c.path + "?market_id=1");
    if (c.authorized) {
      EXPECT_EQ(header_names(*r), std::vector<std::string>{"authorization"});
      EXPECT_EQ(header(*r, "authorization"), "1700000600:5:3:abcd");
      EXPECT_EQ(r->body, "");
    } else {
      // The exact list also proves that the token was not added beside the content type.
      EXPECT_EQ(header_names(*r), std::vector<std::string>{"Content-Type"});
      EXPECT_EQ(header(*r, "Content-Type"), "application/x-www-form-urlencoded");
      EXPECT_EQ(r->body, "tx_type=14");
    }
  }
}

// The session's cache holds the token with its expiry in seconds, while the clock runs in
// milliseconds. A token is reused only with more than 60 s left; otherwise the call fails with a
// text naming the signer.
TEST(LighterRule, CachedTokenUntilAMinuteBeforeItsExpiryThenTheSignerSeam) {
  SessionPtr s = new_futures_session("lighter_perp", "5", "00", "3");
  ASSERT_TRUE(s);
  std::int64_t now = 1'700'000'000'000;
  s->clock = [&now] { return now; };
  struct Case {
    const char* name;
    const char* token;
    std::int64_t expiry_s;
    bool cached;
  };
  // The clock stands at 1'700'000'000 s, so the first two rows differ by one second around the
  // limit: 61 s left passes, exactly 60 does not. The last row shows that a distant expiry does
  // not make an empty token usable.
  const Case kCases[] = {
      {"61 s left", "tok", 1'700'000'061, true},
      {"60 s left: stale", "tok", 1'700'000'060, false},
      {"expired", "tok", 1'699'999'000, false},
      {"no token", "", 1'800'000'000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Overwrites the token of the previous case, so one session serves all rows.
    s->lighter_token.set(LighterToken{c.token, c.expiry_s});
    Result<std::string> r = lighter_cached_token(*s);
    if (c.cached) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.token);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr("Lighter signer"));
    }
  }
  // The rule itself refuses an account read without a token.
  SignInput in = input(Venue::lighter_perp, Venue::lighter_perp, "GET", "/api/v1/trades", "", "");
  Result<HttpRequest> r = sign_request(in);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("Lighter signer"));
}

// ---------------------------------------------------------------------------
// GRVT login

constexpr const char* kGrvtLogin = "/auth/api_key/login";

// A successful login made awkward to parse: an unrelated cookie comes first, the wanted one starts
// with a space and is followed by attributes. Only "gravity=c00kie" may be taken from it, and the
// account id comes from a separate header.
mock::Reply grvt_login_reply() {
  return mock::Reply{.body = R"({"status":"success"})",
                     .headers = {{"Set-Cookie", "other=1; Path=/"},
                                 {"Set-Cookie", " gravity=c00kie; Path=/; Secure; HttpOnly"},
                                 {"X-Grvt-Account-Id", "acct-42"}}};
}

TEST(GrvtLogin, TakesTheGravityCookieAndKeepsItThirtyMinutes) {
  ClockedSession s("grvt_perp", "grvt-key", "secret", "123");
  MockHosts hosts({std::string(kGrvtAuthBase)});
  hosts.venue.on("POST", kGrvtLogin, grvt_login_reply());

  auto login = [&] { return block_on(s.runtime, grvt_api_key_login(s.session)); };
  Result<std::pair<std::string, std::string>> first = login();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->first, "gravity=c00kie");
  EXPECT_EQ(first->second, "acct-42");
  std::vector<mock::Request> seen = hosts.venue.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, R"({"api_key":"grvt-key"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");

  // One millisecond before the end the stored pair must still be returned, which the unchanged
  // request count confirms.
  s.now += kGrvtCookieLifeMs - 1;
  Result<std::pair<std::string, std::string>> cached = login();
  ASSERT_TRUE(cached.ok()) << cached.error();
  EXPECT_EQ(cached->first, "gravity=c00kie");
  EXPECT_EQ(cached->second, "acct-42");
  EXPECT_EQ(hosts.venue.requests().size(), 1u) << "a second login within 30 minutes";

  // The age is now exactly kGrvtCookieLifeMs, which already counts as expired. It is measured from
  // the login: the cached read a millisecond earlier did not extend it.
  s.now += 1;
  ASSERT_TRUE(login().ok());
  EXPECT_EQ(hosts.venue.requests().size(), 2u) << "no new login after 30 minutes";
}

TEST(GrvtLogin, NoGravityCookieFailsWithTheFirst120CharactersInBothLanguages) {
  // Each "я" takes two bytes in UTF-8, so 120 characters are 240 bytes. A cut at 120 bytes would
  // leave 60 letters and fail the comparison.
  std::string body;
  for (int i = 0; i < 200; ++i) body += "я";
  std::string first120;
  for (int i = 0; i < 120; ++i) first120 += "я";
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "en" : "ru");
    LanguageScope language(english);
    // A new session for each language, so nothing cached in the first pass can affect the second.
    ClockedSession s("grvt_perp", "grvt-key", "secret", "123");
    MockHosts hosts({std::string(kGrvtAuthBase)});
    // The cookie gravityX shares a prefix with the wanted name; matching by prefix alone would
    // take this refusal for a login.
    hosts.venue.on("POST", kGrvtLogin,
                   mock::Reply{.status = 401, .body = body, .headers = {{"Set-Cookie", "gravityX=1"}}});
    for (int attempt = 0; attempt < 2; ++attempt) {
      Result<std::pair<std::string, std::string>> r = block_on(s.runtime, grvt_api_key_login(s.session));
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), (english ? "API key login failed: " : "вход по API key не удался: ") + first120 +
                               " (HTTP 401)");
    }
    EXPECT_EQ(hosts.venue.requests().size(), 2u) << "a failed login is not kept";
    EXPECT_EQ(s.session->login_token.get().token, "");
  }
}

TEST(GrvtLogin, ARefusedCookieForcesANewLogin) {
  ClockedSession s("grvt_perp", "grvt-key", "secret", "123");
  MockHosts hosts({std::string(kGrvtAuthBase), std::string(kGrvtTradeBase)});
  hosts.venue.on("POST", kGrvtLogin, grvt_login_reply());
  // The replies are served in order: the first account read is refused, the second succeeds.
  hosts.venue.on("POST", "/full/v1/account_summary",
                 std::vector<mock::Reply>{{.status = 401, .body = R"({"code":1000,"message":"unauthenticated"})"},
                                          {.body = R"({"result":{"sub_account_id":"123"}})"}});
  // This one call logs in, sends the read and gets the 401. It reports the failure instead of
  // retrying, but drops the stored cookie.
  Result<json::value> refused =
      block_on(s.runtime, send_venue_request(s.session, "POST", "/full/v1/account_summary", "", ""));
  EXPECT_FALSE(refused.ok());
  // The clock has not moved since the first login, so the cookie is still young; a second login
  // can only be the result of the refusal.
  Result<json::value> again =
      block_on(s.runtime, send_venue_request(s.session, "POST", "/full/v1/account_summary", "", ""));
  EXPECT_TRUE(again.ok()) << again.error();

  std::vector<std::string> order;
  for (const mock::Request& r : hosts.venue.requests()) order.push_back(r.path);
  EXPECT_EQ(order, (std::vector<std::string>{kGrvtLogin, "/full/v1/account_summary", kGrvtLogin,
                                             "/full/v1/account_summary"}));
  const mock::Request signed_request = hosts.venue.requests().back();
  EXPECT_EQ(signed_request.header("Cookie"), "gravity=c00kie");
  EXPECT_EQ(signed_request.header("X-Grvt-Account-Id"), "acct-42");
  // The caller passed an empty body, and an empty JSON object is what goes out.
  EXPECT_EQ(signed_request.body, "{}");
}

// ---------------------------------------------------------------------------
// OrangeX token

TEST(OrangexToken, KeptAMinuteLessThanItsLifeAndNeverPastAShortOne) {
  struct Case {
    const char* name;
    const char* expires_in;  // JSON text of the member; nullptr: absent
    std::int64_t keep_ms;
  };
  // From 120 s up a token is kept for its life less 60 s; a shorter positive life is halved: 119 s
  // gives 59.5 s, 30 s gives 15 s. At 120 s both ways give 60 s, so there is no jump. A missing,
  // unreadable or non-positive life falls back to 60 s, and a huge one is capped at 365 days
  // before the minute is taken off.
  const Case kCases[] = {
      {"an hour", "3600", 3'540'000},
      {"an hour as text", R"("3600")", 3'540'000},
      {"exactly 120 s", "120", 60'000},
      {"119 s: half", "119", 59'500},
      {"30 s: half, never the 60 s past the venue's expiry", "30", 15'000},
      {"absent", nullptr, 60'000},
      {"unreadable text", R"("soon")", 60'000},
      {"zero", "0", 60'000},
      {"negative", "-5", 60'000},
      {"a boolean", "true", 60'000},
      {"absurdly long: no overflow", "1e300", 365LL * 24 * 3600 * 1000 - 60'000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // An absent member is passed as a null pointer, which differs from a JSON null and cannot be
    // produced by parsing text.
    if (!c.expires_in) {
      EXPECT_EQ(orangex_token_keep_ms(nullptr), c.keep_ms);
      continue;
    }
    const json::value v = json::parse(c.expires_in);
    EXPECT_EQ(orangex_token_keep_ms(&v), c.keep_ms);
  }
}

// Doubled braces are literal ones for fmt. expires_in is inserted without quotes, so the caller
// passes JSON text such as 3600. The refresh token contains the access token, so a leak of either
// one is found by searching for the access token.
std::string orangex_token_reply(const char* token, const char* expires_in) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"access_token":"{}","expires_in":{},)"
                     R"("refresh_token":"refresh-{}","scope":"trade","token_type":"bearer"}},"usIn":1,"usOut":2}})",
                     token, expires_in, token);
}

// Runs the fetch against a moving clock for both branches of the keep rule, the life less a minute
// and the half life.
TEST(OrangexToken, ReusedUntilItsKeepEndsThenRenewed) {
  struct Case {
    const char* expires_in;
    std::int64_t keep_ms;
  };
  for (const Case& c : {Case{"3600", 3'540'000}, Case{"30", 15'000}}) {
    SCOPED_TRACE(c.expires_in);
    ClockedSession s("orangex_usdt", "ox-key", "ox-secret", "");
    MockHosts hosts({"https://api.orangex.com"});
    // Two different tokens make it visible whether an answer came from the cache or from a new
    // login.
    hosts.venue.on("POST", "/api/v1/public/auth",
                   std::vector<mock::Reply>{{.body = orangex_token_reply("tok-1", c.expires_in)},
                                            {.body = orangex_token_reply("tok-2", c.expires_in)}});
    // Uses EXPECT because a failed ASSERT returns without a value, which a lambda returning a
    // string does not allow. After a failure the empty string makes the caller's comparison fail
    // as well.
    auto token = [&] {
      Result<std::string> r = block_on(s.runtime, fetch_orangex_token(s.session));
      EXPECT_TRUE(r.ok()) << r.error();
      return r.ok() ? *r : std::string();
    };
    EXPECT_EQ(token(), "tok-1");
    const std::vector<mock::Request> first = hosts.venue.requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].body, R"({"id":1,"jsonrpc":"2.0","method":"/public/auth","params":{"client_id":"ox-key",)"
                             R"("client_secret":"ox-secret","grant_type":"client_credentials"}})");
    s.now += c.keep_ms - 1;
    EXPECT_EQ(token(), "tok-1");
    EXPECT_EQ(hosts.venue.requests().size(), 1u);
    // The keep time is now fully used up, and the token counts as stale at that very millisecond.
    s.now += 1;
    EXPECT_EQ(token(), "tok-2");
    EXPECT_EQ(hosts.venue.requests().size(), 2u);
  }
}

TEST(OrangexToken, FailuresAreNotKept) {
  struct Case {
    const char* name;
    std::string body;
    std::string error_ru, error_en;
  };
  // The venue's own error is passed on as "code: message" and reads the same in both languages;
  // only the text for an empty access_token is translated.
  const Case kCases[] = {
      {"the venue's error, unchanged", R"({"jsonrpc":"2.0","id":1,"error":{"code":10001,"message":"invalid client"}})",
       "10001: invalid client", "10001: invalid client"},
      {"no token", R"({"jsonrpc":"2.0","id":1,"result":{"access_token":"","expires_in":3600}})",
       "OrangeX: биржа не выдала токен", "OrangeX: exchange did not issue a token"},
  };
  for (const Case& c : kCases) {
    for (bool english : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (english ? " en" : " ru"));
      LanguageScope language(english);
      ClockedSession s("orangex_usdt", "ox-key", "ox-secret", "");
      MockHosts hosts({"https://api.orangex.com"});
      hosts.venue.on("POST", "/api/v1/public/auth", mock::Reply{.body = c.body});
      // The second attempt must reach the venue again; the count after the loop would be 1 if the
      // failure had been stored.
      for (int attempt = 0; attempt < 2; ++attempt) {
        Result<std::string> r = block_on(s.runtime, fetch_orangex_token(s.session));
        ASSERT_FALSE(r.ok());
        EXPECT_THAT(r.error(), HasSubstr(english ? c.error_en : c.error_ru));
        // The login body contains the api secret, so an error built from the request would show
        // it.
        EXPECT_THAT(r.error(), Not(HasSubstr("ox-secret")));
      }
      EXPECT_EQ(hosts.venue.requests().size(), 2u);
    }
  }
}

// Checks both sides of one call: the venue must receive the token in the header, while the debug
// dump on stderr must show neither it nor the api secret.
TEST(OrangexToken, TheDumpNeverShowsTheTokenAndRequestsCarryIt) {
  ClockedSession s("orangex_usdt", "ox-key", "ox-secret", "");
  MockHosts hosts({"https://api.orangex.com"});
  hosts.venue.on("POST", "/api/v1/public/auth", mock::Reply{.body = orangex_token_reply("tok-secret-1", "3600")});
  hosts.venue.on("POST", "/api/v1/private/get_positions",
                 mock::Reply{.body = R"({"jsonrpc":"2.0","id":2,"result":[]})"});
  ::setenv("REVIDE_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  Result<json::value> r =
      block_on(s.runtime, send_venue_request(s.session, "POST", "/private/get_positions", "", ""));
  // The capture ends and the variable is unset before the first ASSERT, since an early return
  // would otherwise leave both active for later tests.
  const std::string dump = ::testing::internal::GetCapturedStderr();
  ::unsetenv("REVIDE_DEBUG");
  ASSERT_TRUE(r.ok()) << r.error();
  // Proves that the dump was written at all; on an empty text the two checks below would pass
  // without testing anything.
  EXPECT_THAT(dump, HasSubstr("[orangex_usdt]"));
  EXPECT_THAT(dump, Not(HasSubstr("tok-secret-1")));
  EXPECT_THAT(dump, Not(HasSubstr("ox-secret")));
  const std::vector<mock::Request> seen = hosts.venue.requests();
  ASSERT_EQ(seen.size(), 2u);
  // Request 0 is the login, request 1 the read that uses its token.
  EXPECT_EQ(seen[1].header("Authorization"), "bearer tok-secret-1");
}

}  // namespace
