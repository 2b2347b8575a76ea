/*
 * Scripts HTX's account list on the mock venue and checks how the spot account's id is chosen,
 * stored and reported missing. Each test goes through account_id, which runs
 * fetch_htx_spot_account_id to its end and hands back its Result. A success leaves the id in the
 * session's htx_account_id, and later calls on that session are answered without another request;
 * a failure leaves the field empty. So a case that must reach the mock needs a session that holds
 * no id yet.
 */
#include "spot/spot_session.h"

#include "spot/spot_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using spot_test::json_reply;
using spot_test::LanguageScope;
using testing::HasSubstr;

constexpr const char* kPath = "/v1/account/accounts";

Result<std::string> account_id(Runtime& rt, const SpotSessionPtr& spot) {
  return block_on(rt, fetch_htx_spot_account_id(spot, spot_test::venue_session_of(*spot)));
}

TEST(HtxSpotAccount, TakesTheFirstSpotAccountsId) {
  struct Case {
    const char* name;
    const char* reply;
    const char* id;  // nullptr: the no-spot-account text
  };
  // The first row whose type is exactly the text "spot" decides. "Spot" and ["spot"] do not match,
  // which is why that case ends at id 3. When the deciding row has a null id the search stops
  // there: the id 5 behind it is not taken.
  const Case cases[] = {
      {"margin, spot, spot",
       R"({"status":"ok","data":[{"id":100001,"type":"margin","subtype":"btcusdt","state":"working"},)"
       R"({"id":12345678,"type":"spot","subtype":"","state":"working"},{"id":22222222,"type":"spot","state":"working"}]})",
       "12345678"},
      {"id as text", R"({"status":"ok","data":[{"id":"87654321","type":"spot"}]})", "87654321"},
      {"type not a text", R"({"status":"ok","data":[{"id":1,"type":["spot"]},{"id":2,"type":"Spot"},{"id":3,"type":"spot"}]})",
       "3"},
      {"rows that are not objects", R"({"status":"ok","data":[7,"spot",null,{"id":4,"type":"spot"}]})", "4"},
      {"no spot account", R"({"status":"ok","data":[{"id":100001,"type":"margin"},{"id":100002,"type":"otc"}]})",
       nullptr},
      {"empty list", R"({"status":"ok","data":[]})", nullptr},
      {"data an object", R"({"status":"ok","data":{"id":1,"type":"spot"}})", nullptr},
      {"no data", R"({"status":"ok"})", nullptr},
      {"spot without id", R"({"status":"ok","data":[{"type":"spot","state":"working"}]})", nullptr},
      {"spot with a null id", R"({"status":"ok","data":[{"id":null,"type":"spot"},{"id":5,"type":"spot"}]})",
       nullptr},
  };
  LanguageScope en(true);
  Runtime rt(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New hosts and a new session per case, so the single request counted below is this case's own
    // and no stored id answers in its place.
    spot_test::SpotHosts hosts;
    hosts.venue.on("GET", kPath, json_reply(c.reply));
    SpotSessionPtr spot = spot_test::spot_session("htx_spot");
    Result<std::string> id = account_id(rt, spot);
    if (c.id) {
      ASSERT_TRUE(id.ok()) << id.error();
      EXPECT_EQ(id.value(), c.id);
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), "HTX: no spot account");
      EXPECT_TRUE(spot->htx_account_id.empty());
    }
    ASSERT_EQ(hosts.venue.requests().size(), 1u);
    const mock::Request r = hosts.venue.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.path, kPath);
    EXPECT_TRUE(r.body.empty());
  }
}

TEST(HtxSpotAccount, AsksOnceAndKeepsOnlyAGoodId) {
  spot_test::SpotHosts hosts;
  Runtime rt(2);
  // A good id: one request however often it is asked for.
  hosts.venue.on("GET", kPath, json_reply(R"({"status":"ok","data":[{"id":12345678,"type":"spot"}]})"));
  SpotSessionPtr spot = spot_test::spot_session("htx_spot");
  for (int i = 0; i < 3; ++i) {
    Result<std::string> id = account_id(rt, spot);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(id.value(), "12345678");
  }
  EXPECT_EQ(hosts.venue.requests().size(), 1u);

  // An id-less spot account, then a venue refusal, then the account: the
  // first two leave nothing behind, so each call asks again.
  hosts.venue.on("GET", kPath,
                 std::vector<mock::Reply>{
                     json_reply(R"({"status":"ok","data":[{"type":"spot"}]})"),
                     json_reply(R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid"})"),
                     json_reply(R"({"status":"ok","data":[{"id":"555","type":"spot"}]})"),
                 });
  // The first session holds an id by now and would not ask, so these replies need a session
  // without one.
  SpotSessionPtr fresh = spot_test::spot_session("htx_spot");
  {
    LanguageScope ru(false);
    Result<std::string> empty = account_id(rt, fresh);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "HTX: нет спотового счёта");
  }
  Result<std::string> refused = account_id(rt, fresh);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), HasSubstr("api-signature-not-valid: Signature not valid"));
  Result<std::string> good = account_id(rt, fresh);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good.value(), "555");
  EXPECT_TRUE(account_id(rt, fresh).ok());
  // One request from the first session plus three from this one; the fourth call on it is served
  // from the stored 555.
  EXPECT_EQ(hosts.venue.requests().size(), 4u);
  EXPECT_EQ(fresh->htx_account_id, "555");
}

TEST(HtxSpotAccount, EveryOneNodeDamageGivesAnIdOrAText) {
  const char* good = R"({"status":"ok","data":[{"id":100001,"type":"margin"},{"id":12345678,"type":"spot"}]})";
  LanguageScope en(true);
  spot_test::SpotHosts hosts;
  Runtime rt(2);
  std::size_t seen = 0;
  // A damaged reply may still name an id, so both outcomes are accepted. What must hold is that
  // the stored field and the result agree.
  instrument_cases::for_each_mutation(boost::json::parse(good), [&](const boost::json::value& damaged) {
    ++seen;
    hosts.venue.on("GET", kPath, json_reply(boost::json::serialize(damaged)));
    SpotSessionPtr spot = spot_test::spot_session("htx_spot");
    Result<std::string> id = account_id(rt, spot);
    if (id.ok()) {
      EXPECT_FALSE(id.value().empty());
      EXPECT_EQ(spot->htx_account_id, id.value());
    } else {
      EXPECT_FALSE(id.error().empty());
      EXPECT_TRUE(spot->htx_account_id.empty());
    }
  });
  // Guards the walk itself: with no mutations the checks above would not run and the test would
  // still pass.
  EXPECT_GT(seen, 10u);
}

}  // namespace
