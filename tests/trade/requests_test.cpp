// The plain session requests against the loopback venue: a prepared request
// sent as built, a public GET read as JSON whatever its status, the
// Hyperliquid info endpoint and its texts, and the Bitfinex failure array.
#include "trade/session/requests.h"

#include "net/runtime.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/session/session.h"
#include "venues/instrument_reader_support.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using instrument_test::MockHosts;
using ::testing::HasSubstr;
using ::testing::Not;

// Members are destroyed in reverse order, so the mock hosts go first, then the session, and the
// runtime last. Each test, and each row of a table, builds its own set; the checks that exactly
// one request was seen depend on that.
struct Hl {
  Runtime runtime{2};  // outlives the session's client
  SessionPtr session = new_futures_session("hyperliquid", "0xabc", "", "");
  MockHosts hosts{{std::string(kHyperliquidBase)}};
};

// An error status with a text body still has to give an ok Result: ok() speaks of the exchange
// itself, and judging the status is left to the caller. Nothing tries to read "short and stout" as
// JSON on this path.
TEST(SendPreparedRequest, SendsTheRequestAsBuiltAndGivesAnyStatus) {
  Hl h;
  h.hosts.venue.on("DELETE", "/x", mock::Reply{.status = 418, .body = "short and stout", .content_type = "text/plain"});
  HttpRequest request;
  request.method = "DELETE";
  // The query travels inside the URL. The mock is registered under "/x" alone, while the recorded
  // target keeps "/x?a=1", so a lost or rewritten query would show below.
  request.url = std::string(kHyperliquidBase) + "/x?a=1";
  request.headers = {{"X-One", "1"}, {"X-Two", "2"}};
  request.body = "payload";
  Result<HttpResponse> r = block_on(h.runtime, send_prepared_request(h.session, request));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->body, "short and stout");
  const std::vector<mock::Request> seen = h.hosts.venue.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/x?a=1");
  EXPECT_EQ(seen[0].body, "payload");
  EXPECT_EQ(seen[0].header("X-One"), "1");
  EXPECT_EQ(seen[0].header("X-Two"), "2");
}

TEST(SendPreparedRequest, PublicGetReadsJsonWhateverTheStatus) {
  struct Case {
    const char* name;
    mock::Reply reply;
    const char* json;   // the value's compact text, or nullptr for a failure
    const char* error;  // part of the failure text
  };
  // The second and last rows separate status from content: a 500 with a JSON body succeeds, and
  // the 502 fails because "<html>" cannot be parsed. A bare JSON string is a valid value too, not
  // just objects and arrays.
  const Case kCases[] = {
      {"200", {.body = R"({"a":[1,2]})"}, R"({"a":[1,2]})", nullptr},
      {"500 with a JSON body", {.status = 500, .body = R"({"code":-1})"}, R"({"code":-1})", nullptr},
      {"a JSON text", {.body = R"("x")"}, R"("x")", nullptr},
      {"not JSON", {.status = 502, .body = "<html>", .content_type = "text/html"}, nullptr, "at line 1 column"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Hl h;
    h.hosts.venue.on("GET", "/public", c.reply);
    // Given a URL text instead of an HttpRequest, the call sends a GET with an empty body and
    // gives back parsed JSON rather than the raw response.
    Result<json::value> r =
        block_on(h.runtime, send_prepared_request(h.session, std::string(kHyperliquidBase) + "/public?q=1"));
    const std::vector<mock::Request> seen = h.hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/public?q=1");
    EXPECT_EQ(seen[0].body, "");
    if (c.json) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(json::serialize(*r), c.json);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_THAT(r.error(), HasSubstr(c.error));
    }
  }
}

// Unlike the public GET above, this call treats an error status as a failure even when the body is
// JSON, and it also looks inside a 200 reply for an error object. On success the value comes back
// with its members in the order received.
TEST(PostHlInfo, PostsSortedJsonToInfoAndReadsTheReply) {
  struct Case {
    const char* name;
    mock::Reply reply;
    const char* json;   // compact text of the value, or nullptr for a failure
    std::string error;  // the whole failure text, or a part of it
  };
  // Longer than the 200-character cut, so the 429 row shows that the text is shortened before "
  // (HTTP 429)" is appended.
  const std::string long_body(300, 'e');
  const Case kCases[] = {
      {"2xx JSON", {.body = R"({"universe":[{"name":"BTC","szDecimals":5}]})"},
       R"({"universe":[{"name":"BTC","szDecimals":5}]})", ""},
      {"2xx array", {.body = "[]"}, "[]", ""},
      {"2xx not JSON: the parser's text", {.body = "Service Unavailable", .content_type = "text/plain"}, nullptr,
       " at line 1 column "},
      {"429: the body's first 200 characters and the status", {.status = 429, .body = long_body}, nullptr,
       std::string(200, 'e') + " (HTTP 429)"},
      {"500 with JSON still fails", {.status = 500, .body = R"({"error":"x"})"}, nullptr,
       R"({"error":"x"} (HTTP 500))"},
      // Hyperliquid refuses a question with a 200 and its error object: no
      // empty account.
      {"2xx error object: its text", {.body = R"({"status":"err","response":"User or API Wallet 0xabc does not exist."})"},
       nullptr, "User or API Wallet 0xabc does not exist. (HTTP 200)"},
      {"2xx error object without a text: the object", {.body = R"({"status":"err","response":{"code":7}})"}, nullptr,
       R"({"response":{"code":7},"status":"err"} (HTTP 200))"},
      {"2xx status ok", {.body = R"({"status":"ok","response":{}})"}, R"({"status":"ok","response":{}})", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Hl h;
    h.hosts.venue.on("POST", "/info", c.reply);
    // "user" is put in first on purpose. Boost.JSON objects keep insertion order, so the expected
    // body with "type" first proves that post_hl_info sorts the members before sending.
    json::value body = {{"user", "0xabc"}, {"type", "clearinghouseState"}};
    Result<json::value> r = block_on(h.runtime, post_hl_info(h.session, body));
    const std::vector<mock::Request> seen = h.hosts.venue.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, R"({"type":"clearinghouseState","user":"0xabc"})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    if (c.json) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(json::serialize(*r), c.json);
    } else if (c.reply.status >= 300) {
      // These rows know the full text, so it is compared whole, the status suffix included.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_FALSE(r.ok());
      // Failures under status 200 land here. The parser's message is matched by its position part
      // alone, since the column and the wording before it belong to the JSON library.
      EXPECT_THAT(r.error(), HasSubstr(c.error));
      EXPECT_THAT(r.error(), Not(HasSubstr("Service"))) << "the parser's text only";
    }
  }
}

TEST(PostHlInfo, DebugDumpIsOneLineOf400Characters) {
  Hl h;
  std::string cyrillic;
  // The letter takes two bytes in UTF-8, which tells a limit in characters from one in bytes. The
  // expected dump is the opening quote and 399 letters: 400 characters but 799 bytes, with no
  // letter cut in half.
  for (int i = 0; i < 1000; ++i) cyrillic += "ж";
  const std::string body = "\"" + cyrillic + "\"";
  h.hosts.venue.on("POST", "/info", mock::Reply{.body = body});
  ::setenv("REVIDE_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  Result<json::value> r = block_on(h.runtime, post_hl_info(h.session, json::value{{"type", "meta"}}));
  const std::string dump = ::testing::internal::GetCapturedStderr();
  ::unsetenv("REVIDE_DEBUG");
  // The variable is removed and the capture closed before the first ASSERT, because a failed one
  // returns from the test at once and would leave both in force for later tests.
  ASSERT_TRUE(r.ok()) << r.error();
  std::string first400 = "\"";
  for (int i = 0; i < 399; ++i) first400 += "ж";
  EXPECT_EQ(dump, "[hyperliquid] HTTP 200: " + first400 + "\n");

  ::testing::internal::CaptureStderr();
  // The same session gets the same reply again, so the silence comes from the variable alone. It
  // also shows that the setting is not read once and then remembered.
  ASSERT_TRUE(block_on(h.runtime, post_hl_info(h.session, json::value{{"type", "meta"}})).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no dump without REVIDE_DEBUG";
}

TEST(ReadFailureReason, BitfinexFailureArraysBecomeTheirText) {
  struct Case {
    const char* name;
    const char* reply;
    const char* error;  // nullptr: the reply passes unchanged
  };
  // The status is read at index 6 and the text at index 7, with exact upper case. In the
  // six-element row "ERROR" sits at index 5 and therefore counts as ordinary data; a failure
  // without index 7 still fails, with an empty text, and a number there is turned into text.
  const Case kCases[] = {
      {"ERROR", R"([1700000000000,"on-req",null,null,[],null,"ERROR","Invalid order: not enough balance"])",
       "Invalid order: not enough balance"},
      {"FAILURE", R"([1,"oc-req",null,null,[],null,"FAILURE","Order not found."])", "Order not found."},
      {"FAILURE without element 7", R"([1,"oc-req",null,null,[],null,"FAILURE"])", ""},
      {"a number as element 7", R"([1,"n",null,null,[],null,"ERROR",10001])", "10001"},
      {"SUCCESS", R"([1,"on-req",null,null,[[1]],null,"SUCCESS","Submitting 1 orders."])", nullptr},
      {"status in lower case", R"([1,"on-req",null,null,[],null,"error","x"])", nullptr},
      {"six elements", R"([1,"on-req",null,null,[],"ERROR"])", nullptr},
      {"an object", R"({"status":"ERROR"})", nullptr},
      {"wallet rows", R"([["exchange","USD",100,0,100,null,null]])", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const json::value reply = json::parse(c.reply);
    Result<json::value> r = read_failure_reason(reply);
    // The same reply goes in bare and wrapped in a Result, and both ways must agree on the failure
    // text or hand the value back untouched.
    Result<json::value> from_result = read_failure_reason(Result<json::value>(reply));
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      ASSERT_FALSE(from_result.ok());
      EXPECT_EQ(from_result.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, reply);
      ASSERT_TRUE(from_result.ok());
      EXPECT_EQ(*from_result, reply);
    }
  }
  // A Result that already failed passes through with its own text, so the reading step can follow
  // a request without an ok() check in between.
  Result<json::value> error = read_failure_reason(Result<json::value>(Error{"10001: rejected (HTTP 500)"}));
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "10001: rejected (HTTP 500)");
}

}  // namespace
