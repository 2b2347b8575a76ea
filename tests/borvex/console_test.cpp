// --bvuser: one connection for a fixed time, every event printed as a
// summary that never shows the session's ids or tokens.
#include "borvex/console.h"

#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/deflate.h"
#include "support/mock_venue.h"
#include "support/temp_settings.h"

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the text that the Borvex user stream console prints, first line by line through
// bvuser_event_line and then as whole runs against the loopback mock. session_with builds the
// credentials, gz packs the frames the mock sends, and lines_of replaces the elapsed times, which
// differ from run to run. The fixture redirects the endpoints to its mock and shortens the
// console's second, so a run of several seconds ends in a fraction of one.
constexpr const char* kPath = "/api/ws/user";
constexpr const char* kToken = "ctok-77d1e0a4b9f2";
constexpr const char* kUserId = "81234567";
constexpr const char* kAccountId = "92345678";

// The mock sends these as binary frames, so the console has to unpack gzip before it can parse the
// JSON.
std::string gz(std::string_view text) { return test_support::deflate_with(text, test_support::kGzipBits); }

// An empty token leaves the cookie empty too, while the device and account ids stay set, so a
// refusal can only come from the missing token. The cookie has to be built before c_token is moved
// from.
BorvexSessionPtr session_with(std::string c_token) {
  auto s = std::make_shared<BorvexSession>();
  if (!c_token.empty()) s->credentials.cookie = "c_token=" + c_token + "; d=dev-0a1b2c3d4e";
  s->credentials.c_token = std::move(c_token);
  s->credentials.d = "dev-0a1b2c3d4e";
  s->credentials.user_id = kUserId;
  s->credentials.account_id = kAccountId;
  s->clock = [] { return std::int64_t{1'700'000'000'000}; };
  return s;
}

// The printed lines with each event's elapsed time replaced by "T".
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  // Anchored at the line start, so only the event prefix is replaced; the session, error and done
  // lines pass through unchanged.
  const std::regex elapsed(R"(^\+\d+ ms )");
  for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, elapsed, "+T ms "));
  return lines;
}

// The data member is replaced by its field names in sorted order, its item count and a sample. An
// array shows its length and first element, so two positions give 2 and the first row; an object
// has a null count and is its own sample. Messages without a top-level data member are printed as
// they came.
TEST(BvUserEvent, SummarisesTheData) {
  struct Case {
    const char* message;
    const char* shown;
  };
  const Case cases[] = {
      {R"({"topic":"futures_order","data":[]})", R"({"data":{"fields":[],"items":0,"sample":[]},"topic":"futures_order"})"},
      {R"({"topic":"futures_balance","data":{"b":2,"a":1}})",
       R"({"data":{"fields":["a","b"],"items":null,"sample":{"a":1,"b":2}},"topic":"futures_balance"})"},
      {R"({"topic":"futures_position","data":[{"qty":"1","entry":"2"},{"qty":"3"}]})",
       R"({"data":{"fields":["entry","qty"],"items":2,"sample":{"entry":"2","qty":"1"}},"topic":"futures_position"})"},
      {R"({"topic":"futures_order","data":[7,8]})", R"({"data":{"fields":[],"items":2,"sample":7},"topic":"futures_order"})"},
      {R"({"topic":"futures_order","code":0})", R"({"code":0,"topic":"futures_order"})"},
      {R"([1,{"data":[]}])", R"([1,{"data":[]}])"},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string line = bvuser_event_line(start, json::parse(c.message));
    EXPECT_THAT(lines_of(line), ::testing::ElementsAre(std::string("+T ms ") + c.shown));
  }
}

TEST(BvUserEvent, CutsAt1200CharactersAndHidesTheSession) {
  const auto start = std::chrono::steady_clock::now();
  const std::string wide = R"({"topic":"futures_order","data":{"note":")" + std::string(3000, 'n') + "\"}}";
  const std::string line = bvuser_event_line(start, json::parse(wide));
  // Skips the prefix up to and including " ms ", so the limit of 1200 applies to the event text
  // alone.
  const std::string shown = line.substr(line.find(" ms ") + 4);
  EXPECT_EQ(shown.size(), 1200u);

  // The ids and the token sit in the first row of an array, which the summary prints as its
  // sample, so they would show up if nothing replaced them.
  const std::string secret = std::string(R"({"topic":"futures_balance","data":[{"userId":")") + kUserId +
                             R"(","accountId":")" + kAccountId + R"(","token":")" + kToken + R"(","a":1}]})";
  const std::string redacted = bvuser_event_line(start, json::parse(secret));
  for (const char* value : {kUserId, kAccountId, kToken}) EXPECT_THAT(redacted, Not(HasSubstr(value))) << value;
}

class BvUserConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Endpoints> e = Endpoints::parse(std::string(R"({"https://www.borvex.invalid":"https://web.borvex.test",)") +
                                           R"("wss://ws.borvex.invalid":")" + mock_.ws_base() + "\"}");
    ASSERT_TRUE(e.ok()) << e.error();
    set_endpoints(e.value());
    // A run of 3 then lasts about 300 ms, though the final line still says 3 s.
    options_.second = 100ms;
  }
  // The endpoints are shared by the whole process, so they are reset here before the mock they
  // point at goes away.
  void TearDown() override { set_endpoints(Endpoints{}); }

  // Declared before the runtime so that it is destroyed after it: work still running there keeps a
  // live server.
  mock::MockVenue mock_;
  Runtime runtime_{2};
  BvUserOptions options_;
};

TEST_F(BvUserConsole, PrintsEachEventThenDone) {
  // Four frames go out, but two lines are expected: ping and pong are handled without being
  // printed.
  mock_.on_ws(kPath, {.on_open = {gz(R"({"ping":5})"), gz(R"({"pong":1})"),
                                  gz(R"({"topic":"futures_order","data":[]})"),
                                  gz(R"({"topic":"futures_balance","data":{"a":1}})")},
                      .binary = true});
  BorvexSessionPtr session = session_with(kToken);
  std::ostringstream out;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_bvuser_console(runtime_, 3, out, session, options_), 0);
  // A little under the nominal 300 ms, to leave room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 290ms);

  EXPECT_THAT(lines_of(out.str()),
              ::testing::ElementsAre(
                  "session: " + describe_borvex_session(*session),
                  R"(+T ms {"data":{"fields":[],"items":0,"sample":[]},"topic":"futures_order"})",
                  R"(+T ms {"data":{"fields":["a"],"items":null,"sample":{"a":1}},"topic":"futures_balance"})",
                  "done after 3 s"));
  // The ping was answered, and only once: no reconnection either.
  std::vector<std::string> sent = mock_.received_ws(kPath);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), R"({"pong":5})"), 1);
  EXPECT_TRUE(mock_.wait_for_ws(kPath, 1, 0ms));
  EXPECT_FALSE(mock_.wait_for_ws(kPath, 2, 0ms));
  EXPECT_THAT(out.str(), Not(HasSubstr(kToken)));
}

// A failed run prints the error in place of the done line and returns 1 instead of 0.
TEST_F(BvUserConsole, EndsWithTheErrorAndNeverReconnects) {
  struct Case {
    const char* name;
    std::string token;
    bool close_after_open;
    const char* error;
  };
  const Case cases[] = {
      {"no c_token", "", false, "ERROR no session"},
      {"server closes", kToken, true, "ERROR closed by server 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mock_.on_ws(kPath, {.close_after_open = c.close_after_open, .binary = true});
    BorvexSessionPtr session = session_with(c.token);
    std::ostringstream out;
    EXPECT_EQ(run_bvuser_console(runtime_, 20, out, session, options_), 1);
    EXPECT_THAT(lines_of(out.str()), ::testing::ElementsAre("session: " + describe_borvex_session(*session), c.error));
  }
  // Both cases share one mock, so fewer than two connections in total means that the run without a
  // token didn't connect and the closed one didn't come back. The 300 ms give a late attempt time
  // to arrive.
  EXPECT_FALSE(mock_.wait_for_ws(kPath, 2, 300ms)) << "one connection only";
}

}  // namespace
