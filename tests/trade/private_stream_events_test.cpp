// How the WEEX, CoinW, Crypto.com, OrangeX and wallet venue streams read a
// message: the answers to their servers' pings, the refused logins and
// subscriptions, which pushes are account events, and the same readings
// under every one-node damage of their fixture frames.
#include "trade/streams/families.h"
#include "trade/private_stream_support.h"
#include "venues/instrument_cases.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace stream_test;

// Checks the verdict that read_user_stream_message gives for single messages; the tables of three
// tests all go through check_reads(). Its sessions use the test credentials, while the
// secret-hiding test builds one with a secret of its own. The damage test also runs the applier on
// whatever still reads as an account event and expects the lists to stay equal, order included.
json::value parse(std::string_view text) { return json::parse(text); }

SessionPtr reader_session(std::string_view venue_id) {
  const placement_test::Credentials c = placement_test::credentials_for(venue_id);
  SessionPtr s = new_futures_session(venue_id, c.key, c.secret, c.pass);
  // EXPECT and not ASSERT, because a fatal assertion is a bare return and cannot stand in a
  // function with a result. The pointer may thus come back null, and each caller asserts it before
  // use.
  EXPECT_TRUE(s) << venue_id;
  return s;
}

// The defaults let a row stop after event: it then expects no reply and no status line, and
// through the latter no end either. A row with a status has to fill the replies slot with {} to
// get to it.
struct ReadCase {
  const char* venue;
  const char* message;
  bool event;
  std::vector<std::string> replies{};
  std::optional<std::string> status{};
};

void check_reads(const std::vector<ReadCase>& cases) {
  // Keeps the status lines in English until the function returns, as the expected texts are
  // compared literally.
  placement_test::LanguageScope english(true);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.message);
    SessionPtr s = reader_session(c.venue);
    // Leaves the function at the first venue without a session, so the later rows are not read.
    ASSERT_TRUE(s);
    const UserStreamVerdict v = read_user_stream_message(*s, parse(c.message));
    EXPECT_EQ(v.account_event, c.event);
    EXPECT_EQ(v.replies, c.replies);
    EXPECT_EQ(v.status_line, c.status);
    // No row here may ask for a refresh, not even an accepted subscription.
    EXPECT_FALSE(v.refresh);
    // A refusal ends the run, so that the supervisor reconnects.
    EXPECT_EQ(v.end.has_value(), c.status.has_value());
  }
}

// The servers' pings get their answer and nothing else; the copied value
// goes back as the venue wrote it, null when it gave none.
TEST(PrivateStreamEvents, PingReplies) {
  // The WEEX reply is fixed whatever the ping holds, while Crypto.com copies id and EdgeX copies
  // time, each with its type. 18446744073709551615 is the largest unsigned 64-bit value: read as
  // signed it would go back as -1, and as a double it would round to 18446744073709551616.
  check_reads({
      {"cdc_perp", R"({"id":1700000000123,"method":"public/heartbeat","code":0})", false,
       {R"({"id":1700000000123,"method":"public/respond-heartbeat"})"}},
      {"cdc_spot", R"({"method":"public/heartbeat"})", false, {R"({"id":null,"method":"public/respond-heartbeat"})"}},
      {"cdc_spot", R"({"id":"77","method":"public/heartbeat"})", false,
       {R"({"id":"77","method":"public/respond-heartbeat"})"}},
      {"cdc_perp", R"({"id":18446744073709551615,"method":"public/heartbeat"})", false,
       {R"({"id":18446744073709551615,"method":"public/respond-heartbeat"})"}},
      // A heartbeat with id 1 and a code is a heartbeat, not a refused auth.
      {"cdc_perp", R"({"id":1,"method":"public/heartbeat","code":5})", false,
       {R"({"id":1,"method":"public/respond-heartbeat"})"}},
      {"edgex_perp", R"({"type":"ping","time":"1700000000000"})", false, {R"({"type":"pong","time":"1700000000000"})"}},
      {"edgex_perp", R"({"type":"ping","time":1700000000000})", false, {R"({"type":"pong","time":1700000000000})"}},
      {"edgex_perp", R"({"type":"ping"})", false, {R"({"type":"pong","time":null})"}},
      {"weex_usdt", R"({"type":"ping","ts":5})", false, {R"({"method":"PONG","id":1})"}},
      {"weex_spot", R"({"type":"ping","e":"x"})", false, {R"({"method":"PONG","id":1})"}},
      // Other venues' ping shapes are nothing here.
      {"weex_usdt", R"({"method":"public/heartbeat"})", false},
      {"edgex_perp", R"({"method":"public/heartbeat"})", false},
      {"cdc_perp", R"({"type":"ping"})", false},
  });
}

// Refusals become one status line and the stream goes on; accepted and
// unrelated acknowledgements are quiet.
TEST(PrivateStreamEvents, AcknowledgementChecks) {
  // Types are part of the rule. On Crypto.com the id must be the integer 1, so a quoted 1 and 1.0
  // are quiet, but the code may be a number or a string and 0 is accepted in both forms. CoinW
  // takes only the boolean true as success, so a quoted true or missing data is a refusal;
  // apex_usdt is the reverse and refuses only on the boolean false. OrangeX errors are shown as
  // JSON, which is why the string expired keeps its quotes.
  check_reads({
      {"cdc_perp", R"({"id":1,"method":"public/auth","code":10002,"message":"UNAUTHORIZED"})", false, {},
       "Crypto.com: event stream: 10002: UNAUTHORIZED"},
      {"cdc_spot", R"({"id":1,"method":"public/auth","code":"40101"})", false, {}, "Crypto.com Spot: event stream: 40101: "},
      {"cdc_perp", R"({"id":1,"method":"public/auth","code":0})", false},
      {"cdc_perp", R"({"id":1,"method":"public/auth","code":"0"})", false},
      {"cdc_perp", R"({"id":1,"method":"public/auth"})", false},
      {"cdc_perp", R"({"id":2,"method":"subscribe","code":10004,"message":"BAD_REQUEST"})", false},
      {"cdc_perp", R"({"id":"1","code":10002})", false},
      {"cdc_perp", R"({"id":1.0,"code":10002})", false},
      {"coinw_usdt", R"({"channel":"login","data":{"result":true}})", false},
      {"coinw_usdt", R"({"channel":"login","data":{"result":false},"msg":"bad"})", false, {},
       R"(CoinW: event stream: {"channel":"login","data":{"result":false},"msg":"bad"})"},
      {"coinw_spot", R"({"channel":"login","data":{"result":"true"}})", false, {},
       R"(CoinW Spot: event stream: {"channel":"login","data":{"result":"true"}})"},
      {"coinw_spot", R"({"channel":"login"})", false, {}, R"(CoinW Spot: event stream: {"channel":"login"})"},
      {"apex_usdt", R"({"request":{"op":"login"},"success":false,"ret_msg":"bad sign"})", false, {},
       "ApexOmni: event stream: bad sign"},
      {"apex_usdt", R"({"request":{"op":"login"},"success":false})", false, {}, "ApexOmni: event stream: "},
      {"apex_usdt", R"({"request":{"op":"login"},"success":true})", false},
      {"apex_usdt", R"({"request":{"op":"login"},"success":"false","ret_msg":"x"})", false},
      {"apex_usdt", R"({"request":{"op":"subscribe"},"success":false,"ret_msg":"x"})", false},
      {"grvt_perp", R"({"jsonrpc":"2.0","id":1,"error":{"code":1000,"message":"unauthenticated"}})", false, {},
       R"(Grvt: event stream: {"code":1000,"message":"unauthenticated"})"},
      {"grvt_perp", R"({"jsonrpc":"2.0","id":1,"result":{},"error":null})", false},
      {"orangex_usdt", R"({"jsonrpc":"2.0","id":1,"error":"expired"})", false, {}, R"(OrangeX: event stream: "expired")"},
      {"lighter_perp", R"({"type":"error","error":{"code":30003,"message":"invalid auth"}})", false, {},
       R"(Lighter: event stream: {"code":30003,"message":"invalid auth"})"},
      {"lighter_perp", R"({"type":"error"})", false, {}, "Lighter: event stream: null"},
      // Venues without a refusal of their own: the plain shapes.
      {"weex_usdt", R"({"error":{"code":1},"event":"error"})", false, {},
       R"(WEEX: event stream: {"error":{"code":1},"event":"error"})"},
      {"hyperliquid", R"({"channel":"error","data":"bad user"})", false, {}, "HyperLiquid: event stream: bad user"},
      {"edgex_perp", R"({"type":"error","error":"x"})", false, {}, R"(EdgeX: event stream: {"type":"error","error":"x"})"},
  });
}

// A refusal logged whole holds the secret as JSON escapes it; the line
// hides that form too, and the session's cached token as well.
TEST(PrivateStreamEvents, StatusLinesHideEscapedSecrets) {
  // A quote and a backslash make the raw and the JSON form of the secret differ, so masking the
  // raw form alone would not find it in the line.
  const std::string secret = "vs-\"quoted\\-9";
  const std::string escaped = R"(vs-\"quoted\\-9)";
  SessionPtr coinw = new_futures_session("coinw_usdt", placement_test::kKey, secret, placement_test::kPass);
  ASSERT_TRUE(coinw);
  // The escaped form is spliced in so that parsing yields the raw secret; writing the refusal out
  // as JSON escapes it again. CoinW fits because its refusal puts the entire message into the
  // line.
  const UserStreamVerdict v = read_user_stream_message(
      *coinw, parse(R"({"channel":"login","data":{"result":false},"echo":")" + escaped + R"("})"));
  ASSERT_TRUE(v.status_line);
  // Absence alone would also hold if the echo field were left out of the line, so the next check
  // asks for the mask as well.
  EXPECT_EQ(v.status_line->find(escaped), std::string::npos) << *v.status_line;
  EXPECT_NE(v.status_line->find("***"), std::string::npos) << *v.status_line;

  SessionPtr orangex = reader_session("orangex_usdt");
  ASSERT_TRUE(orangex);
  // The token is set after the session was created, so hiding has to look at what the session
  // holds now and not just at its credentials. The shift needs a 64-bit operand, as 62 places are
  // more than a 32-bit int has.
  orangex->login_token.set(LoginToken{"ox-token-77", std::int64_t{1} << 62});
  const UserStreamVerdict w =
      read_user_stream_message(*orangex, parse(R"({"id":1,"error":{"message":"token ox-token-77 expired"}})"));
  ASSERT_TRUE(w.status_line);
  EXPECT_EQ(w.status_line->find("ox-token-77"), std::string::npos) << *w.status_line;
}

// Which pushes are account events.
TEST(PrivateStreamEvents, AccountEventTests) {
  // Near misses sit next to the hits. CoinW counts an order push unless its data is an object with
  // a boolean result; a quoted true does not make it an acknowledgement. Crypto.com wants the
  // exact channel name, so user.order.BTC_USDT is ignored, and the balance counts for spot only.
  // Lighter goes by the beginning update/account, so update/account_all_orders counts and
  // update/acc does not. Grvt wants feed or f to be an object, not an array.
  check_reads({
      {"weex_usdt", R"({"e":"orders","data":[]})", true},
      {"weex_spot", R"({"e":""})", true},
      {"weex_usdt", R"({"e":5})", false},
      {"weex_usdt", R"({"event":"subscribe","id":1})", false},
      {"coinw_usdt", R"({"type":"order","data":{"orderId":"1"}})", true},
      {"coinw_usdt", R"({"type":"position"})", true},
      {"coinw_usdt", R"({"type":"assets","data":{}})", false},
      // The subscription's acknowledgement, successful or not.
      {"coinw_usdt", R"({"type":"order","data":{"result":true}})", false},
      {"coinw_usdt", R"({"type":"order","data":{"result":false}})", false},
      {"coinw_usdt", R"({"type":"order","data":{"result":"true"}})", true},
      {"coinw_spot", R"({"type":"assets","data":[{"result":true}]})", true},
      {"coinw_spot", R"({"type":"position","data":{}})", false},
      {"cdc_perp", R"({"method":"subscribe","result":{"channel":"user.order"}})", true},
      {"cdc_perp", R"({"method":"subscribe","result":{"channel":"user.positions"}})", true},
      {"cdc_perp", R"({"method":"subscribe","result":{"channel":"user.balance"}})", false},
      {"cdc_spot", R"({"method":"subscribe","result":{"channel":"user.balance"}})", true},
      {"cdc_spot", R"({"method":"subscribe","result":{"channel":"user.order.BTC_USDT"}})", false},
      {"cdc_spot", R"({"method":"subscribe","result":"user.order"})", false},
      {"orangex_usdt", R"({"jsonrpc":"2.0","method":"subscription","params":{}})", true},
      {"orangex_usdt", R"({"jsonrpc":"2.0","id":1,"result":["user.changes.perpetual.PERPETUAL.raw"]})", false},
      {"hyperliquid", R"({"channel":"orderUpdates","data":[]})", true},
      {"hl_spot", R"({"channel":"userFills","data":{"isSnapshot":true}})", true},
      {"hyperliquid", R"({"channel":"subscriptionResponse","data":{}})", false},
      {"hyperliquid", R"({"channel":"pong"})", false},
      {"lighter_perp", R"({"type":"update/account"})", true},
      {"lighter_perp", R"({"type":"update/account_all_orders"})", true},
      {"lighter_perp", R"({"type":"update/acc"})", false},
      {"lighter_perp", R"({"type":"subscribed/account_all"})", false},
      {"edgex_perp", R"({"type":"trade-event","content":{}})", true},
      {"edgex_perp", R"({"type":"connected"})", false},
      {"grvt_perp", R"({"stream":"v1.order","feed":{}})", true},
      {"grvt_perp", R"({"s":"v1.position","f":{"size":"1"}})", true},
      {"grvt_perp", R"({"feed":[],"f":[]})", false},
      {"grvt_perp", R"({"jsonrpc":"2.0","result":{"stream":"v1.order"},"id":1})", false},
      {"apex_usdt", R"({"topic":"ws_zk_accounts_v3","contents":{}})", true},
      {"apex_usdt", R"({"topic":"accounts"})", true},
      {"apex_usdt", R"({"topic":"pong"})", false},
      {"apex_usdt", R"({"op":"pong","args":["1700000000000"]})", false},
  });
}

// Every fixture frame of every venue, then each one-node damage of it,
// played twice: no crash, no exception, and the lists (which these venues
// never edit) stay exactly as they were.
TEST(PrivateStreamEvents, DamagedFramesAreHarmless) {
  // Pings, refusals and pushes are all here, as each takes its own way through the reading.
  // Integers beyond 64 bits and 1e999 are in the good frames already.
  const std::map<std::string, std::vector<std::string>> fixtures = {
      {"weex_usdt", {R"({"type":"ping","ts":1})", R"({"e":"orders","data":[{"orderId":18446744073709551617}]})"}},
      {"coinw_usdt",
       {R"({"channel":"login","data":{"result":false}})", R"({"type":"order","data":{"result":true,"qty":"NaN"}})"}},
      {"coinw_spot", {R"({"type":"assets","data":{"available":"1e999"}})"}},
      {"cdc_perp",
       {R"({"id":1700000000123,"method":"public/heartbeat"})", R"({"id":1,"code":"10002","message":"x"})",
        R"({"method":"subscribe","result":{"channel":"user.order","data":[{"order_id":"1"}]}})"}},
      {"cdc_spot", {R"({"method":"subscribe","result":{"channel":"user.balance","data":[]}})"}},
      {"orangex_usdt", {R"({"id":1,"error":{"code":1}})", R"({"method":"subscription","params":{"data":{}}})"}},
      {"hyperliquid", {R"({"channel":"orderUpdates","data":[{"order":{"oid":99999999999999999999}}]})"}},
      {"lighter_perp", {R"({"type":"error","error":{"code":1}})", R"({"type":"update/account_all","account":1})"}},
      {"edgex_perp", {R"({"type":"ping","time":"1"})", R"({"type":"trade-event","content":{"data":{}}})"}},
      {"grvt_perp", {R"({"error":{"code":1000}})", R"({"feed":{"size":"NaN"},"f":{"x":1}})"}},
      {"apex_usdt",
       {R"({"request":{"op":"login"},"success":false,"ret_msg":"x"})", R"({"topic":"ws_zk_accounts_v3","contents":{}})"}},
  };
  // Both connections use id 1, so an edit that looked up the id alone could hit the wrong order.
  const OpenOrder mine{"1", std::string(kSwap), "BUY", "0.5", 60000, 1};
  const OpenOrder other{"1", std::string(kSwap), "SELL", "9", 61000, 2};
  Position held;
  held.symbol = std::string(kSwap);
  held.quantity_coins = 2;
  held.connection = 1;
  for (const auto& [venue, frames] : fixtures) {
    SessionPtr s = reader_session(venue);
    ASSERT_TRUE(s);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(venue + " frame " + std::to_string(i));
      std::size_t tried = 0;
      instrument_cases::for_each_mutation(parse(frames[i]), [&](const json::value& damaged) {
        Screen screen;
        screen.orders->set({other, mine});
        screen.positions->set({held});
        const AccountStreamContext ctx = screen.context(1);
        for (int round = 0; round < 2; ++round) {
          // The verdict is kept because the number of replies is checked too; the second round
          // meets whatever the first left in the session.
          const UserStreamVerdict v = read_user_stream_message(*s, damaged);
          if (v.account_event) apply_okx_style_private_message(*s, damaged, ctx);
          // A damaged ping may still be answered or may no longer be one, so zero and one are both
          // right; more than one is not.
          EXPECT_LE(v.replies.size(), 1u);
        }
        ++tried;
        // The outer parentheses keep the macro from splitting its arguments at the comma inside
        // the braces; the single position below has no comma and needs none.
        EXPECT_EQ(screen.orders->get(), (std::vector<OpenOrder>{other, mine}));
        EXPECT_EQ(screen.positions->get(), std::vector<Position>{held});
      });
      // Fails if the lambda was never called, which would leave the checks above without effect.
      EXPECT_GT(tried, 0u);
    }
  }
}

}  // namespace
