// --lbank-check as the user runs it (LBANK_CURL in the environment, the web
// API host pointed at a loopback mock) and in-process for pastes that an
// environment cannot carry (1 MB).
#include "cli/captured_output.h"
#include "cli/console_run.h"
#include "cli/lbank_check_console.h"
#include "trade/session/direct/lbank_session.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "shell/lang.h"
#include "support/mock_venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace console_run;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "TOKsecret0123456789";
constexpr const char* kUsageRu =
    "LBANK_CURL: вставь «Copy as cURL» запроса к uuapi (с ex-token, ex-uid, ex-device-id)\n";
constexpr const char* kUsageEn =
    "LBANK_CURL: paste “Copy as cURL” of a uuapi request (with ex-token, ex-uid, ex-device-id)\n";

std::string pasted_curl() {
  return fmt::format(
      "curl 'https://uuapi.lbank.com/cfd/query/v1.0/Position' \\\n  -H 'accept: application/json' \\\n"
      "  -H 'ex-device-id: dev-42' \\\n  -H 'ex-token: {}' \\\n  -H 'ex-uid: 7001' \\\n"
      "  -H 'user-agent: PasteAgent/1.0' \\\n  --data-raw '{{}}'",
      kToken);
}

const char* const kPaths[] = {"/cfd/query/v1.0/Position", "/cfd/query/v1.0/Order", "/cfd/query/v1.0/Account",
                              "/cfd/query/v1.0/Trade", "/cfd/cff/v1/AccountDetail"};

std::string ok_reply(const std::string& data) { return R"({"code":200,"data":)" + data + "}"; }

// The bodies of the five queries byte for byte; the trades window is read
// from the request and checked on its own.
void expect_five_bodies(const std::vector<mock::Request>& got) {
  ASSERT_EQ(got.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].method, "POST") << i;
    EXPECT_EQ(got[i].path, kPaths[i]) << i;
  }
  EXPECT_EQ(got[0].body, R"({"ProductGroup":"SwapU","Valid":"1","pageIndex":1,"pageSize":1000})");
  EXPECT_EQ(got[1].body, R"({"ExchangeID":"Exchange","ProductGroup":"SwapU","pageIndex":1,"pageSize":1000})");
  EXPECT_EQ(got[2].body, R"({"Currency":"USDT","SettlementGroup":"SwapU"})");
  EXPECT_EQ(got[4].body, R"({"Currency":"USDT","SettlementGroup":"SwapU","pageIndex":1,"pageSize":5})");
  boost::json::value trades = boost::json::parse(got[3].body);
  const std::int64_t end = trades.at("endTime").as_int64();
  const std::int64_t start = trades.at("startTime").as_int64();
  EXPECT_EQ(end - start, 2'592'000'000);
  EXPECT_EQ(got[3].body, fmt::format(R"({{"ProductGroup":"SwapU","endTime":{},"fakeOnePage":1,"orderType":"price",)"
                                     R"("pageNo":1,"pageSize":3,"startTime":{}}})",
                                     end, start));
}

class LBankCheckRun : public ConsoleRun {
 protected:
  void SetUp() override {
    ConsoleRun::SetUp();
    point({{std::string(kLBankWebBase), venue_.http_base()}});
  }
  RunResult check(const std::string& curl) { return run({"--lbank-check"}, {{"LBANK_CURL", curl}}, 20s); }

  mock::MockVenue venue_;
};

TEST_F(LBankCheckRun, WithoutTheVariableOnlyTheUsageOnStderr) {
  RunResult r = check("");  // an empty value removes the variable
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("\n" + std::string(kUsageRu)));
  EXPECT_TRUE(r.err.ends_with(kUsageRu)) << r.err;
  EXPECT_TRUE(venue_.requests().empty());
  english();
  RunResult en = check("");
  EXPECT_TRUE(en.err.ends_with(kUsageEn)) << en.err;
}

TEST_F(LBankCheckRun, FiveSortedQueriesInTableOrderAndOneLineEach) {
  std::string long_list = "[1";
  for (int i = 0; i < 1000; ++i) long_list += ",1";
  long_list += "]";
  venue_.on("POST", kPaths[0], mock::Reply{.body = ok_reply(long_list)});
  venue_.on("POST", kPaths[1], mock::Reply{.body = ok_reply(R"({ "list" : [ ], "total" : 0 })")});
  venue_.on("POST", kPaths[2], mock::Reply{.body = R"({"code":10001,"message":"bad \"group\""})"});
  venue_.on("POST", kPaths[3], mock::Reply{.status = 502, .body = "<html>gateway</html>", .content_type = "text/html"});
  // A message that echoes the token shows it masked.
  venue_.on("POST", kPaths[4], mock::Reply{.body = fmt::format(R"({{"code":7,"msg":"token {} unknown"}})", kToken)});

  RunResult r = check(pasted_curl());
  EXPECT_EQ(r.status, 0);
  expect_five_bodies(venue_.requests());
  const std::vector<mock::Request> got = venue_.requests();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].header("ex-token"), kToken);
  EXPECT_EQ(got[0].header("ex-uid"), "7001");
  EXPECT_EQ(got[0].header("ex-device-id"), "dev-42");
  EXPECT_EQ(got[0].header("User-Agent"), "PasteAgent/1.0");

  const std::string positions = "positions: OK " + long_list.substr(0, 1500) + "\n";
  EXPECT_EQ(r.out, positions + "orders: OK {\"list\":[],\"total\":0}\n"
                               "account: ERROR 10001 bad \"group\"\n"
                               "trades: ERROR HTTP 502 Bad Gateway: <html>gateway</html>\n"
                               "income: ERROR 7 token *** unknown\n");
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(kToken)));
}

TEST_F(LBankCheckRun, AnExpiredSessionGivesFiveErrorLinesInTheUsersLanguage) {
  for (const char* path : kPaths) venue_.on("POST", path, mock::Reply{.body = R"({"code":401,"message":"login"})"});
  struct Case {
    bool english;
    const char* text;
  } cases[] = {
      {false, "сессия LBank закончилась — войдите на сайте и вставьте ex-token заново (login)"},
      {true, "LBank session expired — sign in on the website and paste ex-token again (login)"},
  };
  const char* labels[] = {"positions", "orders", "account", "trades", "income"};
  for (const Case& c : cases) {
    if (c.english) english();
    RunResult r = check(pasted_curl());
    std::string want;
    for (const char* label : labels) want += fmt::format("{}: ERROR {}\n", label, c.text);
    EXPECT_EQ(r.out, want) << c.english;
  }
  EXPECT_EQ(venue_.requests().size(), 10u);  // the later queries still go out
}

TEST_F(LBankCheckRun, InvalidUtf8IsTheUsage) {
  std::string curl = pasted_curl() + " -H 'x: \xff\xfe'";
  RunResult r = check(curl);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with(kUsageRu)) << r.err;
  EXPECT_TRUE(venue_.requests().empty());
}

// Pastes straight into the mode: no environment limit on their size.
class LBankCheckPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Endpoints> e =
        Endpoints::parse(endpoints_json({{std::string(kLBankWebBase), venue_.http_base()}}));
    ASSERT_TRUE(e.ok());
    set_endpoints(std::move(*e));
    for (const char* path : kPaths) venue_.on("POST", path, mock::Reply{.body = ok_reply("[]")});
  }
  void TearDown() override { set_endpoints(Endpoints{}); }

  struct Output {
    std::string out, err;
  };
  Output run(std::optional<std::string> curl) {
    CapturedOutput out;
    CapturedOutput err;
    run_lbank_check_console(rt_, LBankCheckOptions{.curl = std::move(curl), .out = out.file(), .err = err.file()});
    return Output{out.text(), err.text()};
  }

  mock::MockVenue venue_;
  Runtime rt_{2};
};

TEST_F(LBankCheckPaste, WhichPastesMakeASession) {
  const std::string filler(1 << 20, 'a');
  struct Case {
    const char* name;
    std::optional<std::string> curl;
    bool session;
    const char* device = "";  // the ex-device-id sent
  } cases[] = {
      {"unset", std::nullopt, false},
      {"a bare token", std::string(kToken), false},
      {"Ex-Token in capitals only", "-H 'Ex-Token: abc' -H 'ex-uid: 1' -H 'ex-device-id: d'", false},
      {"capitals with the lower-case word elsewhere",
       "curl 'https://x/?h=ex-token' -H 'Ex-Token: abc' -H 'EX-UID: 1' -H 'Ex-Device-Id: d'", true, "d"},
      {"no user id", "-H 'ex-token: abc' -H 'ex-device-id: d'", false},
      {"no device id", "-H 'ex-token: abc' -H 'ex-uid: 1'", true, ""},
      {"an empty token", "-H 'ex-token: ' -H 'ex-uid: 1' -H 'ex-device-id: d'", false},
      {"1 MB of filler before the headers", filler + "\n" + pasted_curl(), true, "dev-42"},
      {"1 MB without headers", filler, false},
      {"invalid UTF-8", pasted_curl() + "\xc3", false},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    Output o = run(c.curl);
    if (c.session) {
      sent += 5;
      EXPECT_EQ(o.err, "") << c.name;
      EXPECT_EQ(o.out, "positions: OK []\norders: OK []\naccount: OK []\ntrades: OK []\nincome: OK []\n") << c.name;
      const mock::Request last = venue_.requests().back();
      EXPECT_TRUE(last.has_header("ex-device-id")) << c.name;
      EXPECT_EQ(last.header("ex-device-id"), c.device) << c.name;
    } else {
      EXPECT_EQ(o.out, "") << c.name;
      EXPECT_EQ(o.err, kUsageRu) << c.name;
    }
    EXPECT_EQ(venue_.requests().size(), sent) << c.name;
  }
}

TEST(LBankCheckQueries, TheTradesWindowEndsAtNow) {
  std::vector<LBankCheckQuery> q = lbank_check_queries(5'000'000'000);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[3].label, "trades");
  EXPECT_EQ(q[3].body.at("startTime").as_int64(), 2'408'000'000);
  EXPECT_EQ(q[3].body.at("endTime").as_int64(), 5'000'000'000);
}

}  // namespace
