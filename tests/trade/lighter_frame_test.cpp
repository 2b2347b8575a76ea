// The Lighter account reads at the loopback mock venue: the frame sends the
// read token as "authorization", reuses it 10 s later, renews it a minute
// before its expiry. (Needs the frame to call lighter_auth_token.)
#include "net/loopback.h"
#include "net/runtime.h"
#include "shell/endpoints.h"
#include "support/mock_venue.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "trade/session/session.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Steps a settable clock through three reads and compares the authorization header of each with
// the first. One session serves all the steps, since the token to be reused is kept in it. The
// clock has to be moved before each read.
constexpr const char* kKey = "2799e5f304827bc560cc5bbdb2f80cade52e40e19c4548303252e8e2550a63f25265a9fab5c71179";

TEST(LighterTokenAtTheMock, AccountReadsCarryTheTokenReusedThenRenewed) {
  mock::MockVenue venue;
  loopback::point({{url_base(private_rest_base(Venue::lighter_perp)), venue.http_base()}});
  venue.on("GET", "/api/v1/accountActiveOrders", mock::Reply{200, R"({"code":200,"orders":[]})"});
  Runtime rt;
  SessionPtr s = new_futures_session("lighter_perp", "12345", kKey, "3");
  ASSERT_TRUE(s);
  std::int64_t now = 1'700'000'000'000;
  s->clock = [&now] { return now; };
  // The captured digits are the expiry in seconds; the 160 hex digits are 80 signature bytes.
  const std::regex shape("(\\d+):12345:3:[0-9a-f]{160}");

  struct Step {
    const char* name;
    std::int64_t at_ms;
    bool same_as_first;
    std::int64_t expiry_s;
  };
  // A token lives 600 s: 1700000000 + 600 = 1700000600. At 1700000540 exactly 60 s are left, which
  // already counts as too few, so the new token runs to 1700001140.
  const Step kSteps[] = {
      {"first read", 1'700'000'000'000, true, 1'700'000'600},
      {"10 s later", 1'700'000'010'000, true, 1'700'000'600},
      {"expiry - 60 s", 1'700'000'540'000, false, 1'700'001'140},
  };
  std::string first;
  for (std::size_t i = 0; i < std::size(kSteps); ++i) {
    const Step& step = kSteps[i];
    SCOPED_TRACE(step.name);
    now = step.at_ms;
    Result<json::value> r = block_on(rt, send_venue_request(s, "GET", "/api/v1/accountActiveOrders",
                                                            "account_index=12345&market_id=1", ""));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(venue.requests().size(), i + 1);
    const std::string auth = venue.requests().back().header("authorization");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(auth, m, shape)) << auth;
    EXPECT_EQ(m[1].str(), std::to_string(step.expiry_s));
    if (i == 0) first = auth;
    EXPECT_EQ(auth == first, step.same_as_first);
  }
  // Restores the default endpoints, so that later tests in the process do not inherit this venue's
  // address.
  set_endpoints(Endpoints{});
}

}  // namespace
