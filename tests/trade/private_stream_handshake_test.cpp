// The private streams of WEEX, CoinW, Crypto.com, OrangeX and the wallet
// venues against the loopback mock: their upgrade headers and frames byte
// for byte (signatures made once with Python's hmac, hashlib and base64 from
// the test keys and the stopped clock), the failures of their credential
// and token rounds, the connected line across reconnects, and what never
// reaches a log line or an error line.
#include "trade/streams/families.h"
#include "trade/private_stream_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace stream_test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using placement_test::LanguageScope;

constexpr std::string_view kHlAddress = "0x18C8AAB6ef53a25908da82fadc19306c2bbe404A";
constexpr std::string_view kLighterToken = "1700000600:12345:3:5eed";
constexpr std::string_view kGrvtCookie = "gravity=cookie-1";
constexpr std::string_view kOrangexToken = "orangex-token-1";

// A session of a venue of this file: the test keys in the shape each venue
// packs them (edgeX's account in the pass, Lighter's index in the key...),
// the stopped clock, and the tokens connecting leaves behind (GRVT's cookie
// and account, OrangeX's token, Lighter's read token) unless `cold`.
SessionPtr venue_session(std::string_view venue_id, bool cold = false) {
  placement_test::Credentials c = placement_test::credentials_for(venue_id);
  if (venue_id == "hyperliquid" || venue_id == "hl_spot") c = {std::string(kHlAddress), c.secret, ""};
  if (venue_id == "hl_spot") c.secret = std::string(placement_test::kHlKey);
  SessionPtr s = new_futures_session(venue_id, c.key, c.secret, c.pass);
  EXPECT_TRUE(s) << venue_id;
  if (!s) return s;
  s->clock = [] { return kClock; };
  if (cold) return s;
  if (s->venue == Venue::grvt_perp) s->login_token.set(LoginToken{std::string(kGrvtCookie), std::int64_t{1} << 62});
  if (s->venue == Venue::orangex_usdt)
    s->login_token.set(LoginToken{std::string(kOrangexToken), std::int64_t{1} << 62});
  s->login_account_id.set("42");
  if (s->venue == Venue::lighter_perp) s->lighter_token.set(LighterToken{std::string(kLighterToken), 1700000600});
  return s;
}

constexpr std::string_view kWeexSign = "pw1UrRmdMOOVrR0YlHxozRvs2azJb57ZIVIZ3y7AcgE=";
constexpr std::string_view kCoinwLogin =
    R"({"event":"login","params":{"api_key":"vk-3f9a1c2e7b","passphrase":"vs-8d2e4f6a1b3c5d7e9f0a"}})";
constexpr std::string_view kCdcAuth =
    R"({"id":1,"method":"public/auth","api_key":"vk-3f9a1c2e7b",)"
    R"("sig":"16223235b8479328b9c894d511c8ccfee629d180797461517fb106f27c1ec1fc","nonce":1700000000000})";
// The login's one argument is a JSON text of its own; Apex keys the HMAC
// with the base64 text of the secret.
constexpr std::string_view kApexLogin =
    R"({"op":"login","args":["{\"type\":\"login\",\"topics\":[\"ws_zk_accounts_v3\"],\"httpMethod\":\"GET\",)"
    R"(\"requestPath\":\"/ws/accounts\",\"apiKey\":\"vk-3f9a1c2e7b\",\"passphrase\":\"omni-pass\",)"
    R"(\"timestamp\":1700000000000,\"signature\":\"snRocKciSmqea/mdwLywyrvUH4RjLjE99JjYEQ/oYbM=\"}"]})";
constexpr std::string_view kEdgexSign = "1cbd75eba169dcbdb7c65b948d7f39067b7ce9879cea7e7af5e33942a9c8a69c";

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct WireCase {
  const char* venue;
  const char* path;
  const char* query;
  std::vector<std::string_view> frames;
  HeaderList headers;  // after User-Agent, in this order
};

std::vector<WireCase> wire_cases() {
  const HeaderList weex = {{"ACCESS-KEY", std::string(kKey)},
                           {"ACCESS-PASSPHRASE", std::string(kPass)},
                           {"ACCESS-TIMESTAMP", "1700000000000"},
                           {"ACCESS-SIGN", std::string(kWeexSign)}};
  const char* hl_orders = R"({"method":"subscribe","subscription":{"type":"orderUpdates","user":)"
                          R"("0x18c8aab6ef53a25908da82fadc19306c2bbe404a"}})";
  const char* hl_fills = R"({"method":"subscribe","subscription":{"type":"userFills","user":)"
                         R"("0x18c8aab6ef53a25908da82fadc19306c2bbe404a"}})";
  return {
      {"weex_spot",
       "/v3/ws/private",
       "",
       {R"({"method":"SUBSCRIBE","params":["orders"],"id":1})", R"({"method":"SUBSCRIBE","params":["account"],"id":2})"},
       weex},
      {"weex_usdt",
       "/v3/ws/private",
       "",
       {R"({"method":"SUBSCRIBE","params":["orders"],"id":1})",
        R"({"method":"SUBSCRIBE","params":["positions"],"id":2})"},
       weex},
      {"coinw_usdt",
       "/perpum",
       "",
       {kCoinwLogin, R"({"event":"sub","params":{"biz":"futures","type":"order"}})",
        R"({"event":"sub","params":{"biz":"futures","type":"position"}})"},
       {}},
      {"coinw_spot",
       "/",
       "",
       {kCoinwLogin, R"({"event":"sub","params":{"biz":"exchange","type":"order"}})",
        R"({"event":"sub","params":{"biz":"exchange","type":"assets"}})"},
       {}},
      {"cdc_perp",
       "/exchange/v1/user",
       "",
       {kCdcAuth,
        R"({"id":2,"method":"subscribe","params":{"channels":["user.order","user.positions"]},"nonce":1700000000000})"},
       {}},
      {"cdc_spot",
       "/exchange/v1/user",
       "",
       {kCdcAuth,
        R"({"id":2,"method":"subscribe","params":{"channels":["user.order","user.balance"]},"nonce":1700000000000})"},
       {}},
      {"orangex_usdt",
       "/ws/api/v1",
       "",
       {R"({"jsonrpc":"2.0","id":1,"method":"/private/subscribe","params":{"access_token":"orangex-token-1",)"
        R"("channels":["user.changes.perpetual.PERPETUAL.raw"]}})"},
       {}},
      {"hyperliquid", "/ws", "", {hl_orders, hl_fills}, {}},
      {"hl_spot", "/ws", "", {hl_orders, hl_fills}, {}},
      {"lighter_perp",
       "/stream",
       "",
       {R"({"type":"subscribe","channel":"account_all/12345"})",
        R"({"type":"subscribe","channel":"account_all_orders/12345","auth":"1700000600:12345:3:5eed"})"},
       {}},
      {"edgex_perp",
       "/api/v1/private/ws",
       "accountId=543210987654321&timestamp=1700000000000",
       {},
       {{"X-edgeX-Api-Key", std::string(kKey)},
        {"X-edgeX-Passphrase", "ed-pass"},
        {"X-edgeX-Signature", std::string(kEdgexSign)},
        {"X-edgeX-Timestamp", "1700000000000"}}},
      {"grvt_perp",
       "/ws/full",
       "",
       {R"({"jsonrpc":"2.0","method":"subscribe","params":{"stream":"v1.order","selectors":["123456789012"]},"id":1})",
        R"({"jsonrpc":"2.0","method":"subscribe","params":{"stream":"v1.position","selectors":["123456789012"]},)"
        R"("id":2})"},
       {{"Cookie", std::string(kGrvtCookie)}, {"X-Grvt-Account-Id", "42"}}},
      {"apex_usdt", "/realtime_private", "v=2&timestamp=1700000000000", {kApexLogin}, {}},
  };
}

TEST(PrivateStreamHandshake, FramesAndHeadersAreExact) {
  for (const WireCase& c : wire_cases()) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on_ws(c.path, mock::WsScript{});
    Screen screen;
    Lines lines;
    LiveStream stream(venue_session(c.venue), screen.context(1), short_options(lines, 20ms));
    ASSERT_TRUE(stream.started());
    ASSERT_TRUE(hosts.venue.wait_for_ws(c.path, 1, 5s)) << (lines.all().empty() ? "" : lines.all().front());
    if (!c.frames.empty()) {
      ASSERT_TRUE(hosts.venue.wait_for_received(c.path, c.frames.size(), 5s));
    }
    std::vector<std::string> got = hosts.venue.received_ws(c.path);
    got.resize(c.frames.size());
    EXPECT_EQ(got, std::vector<std::string>(c.frames.begin(), c.frames.end()));

    const std::vector<mock::Request> seen = hosts.venue.requests();
    const auto upgrade = std::find_if(seen.begin(), seen.end(), [&](const mock::Request& r) { return r.path == c.path; });
    ASSERT_NE(upgrade, seen.end());
    EXPECT_EQ(upgrade->query, c.query);
    // User-Agent first, then the venue's own headers in their order.
    HeaderList sent;
    bool after_agent = false;
    for (const auto& [name, value] : upgrade->headers) {
      if (name == "User-Agent") {
        EXPECT_EQ(value, "Vantrel-Terminal/1.0");
        after_agent = true;
        continue;
      }
      const bool venue_header = std::any_of(c.headers.begin(), c.headers.end(), [&](const auto& h) {
        return h.first == name;
      });
      if (venue_header) {
        EXPECT_TRUE(after_agent) << name;
        sent.emplace_back(name, value);
      }
    }
    EXPECT_TRUE(after_agent);
    EXPECT_EQ(sent, c.headers);
    EXPECT_TRUE(lines.all().empty()) << lines.all().front();
  }
}

// The builders are the stream's own: the same bytes without a socket. edgeX
// signs the time its URL carries; without one the header says "0" and the
// signature counts 0, as it does for a time that is not an integer.
TEST(PrivateStreamHandshake, BuildersOfTheSignedParts) {
  EXPECT_EQ(apex_login_frame(kKey, kSecret, "omni-pass|seeds", kClock), kApexLogin);
  EXPECT_EQ(cdc_auth_frame(kKey, kSecret, kClock), kCdcAuth);
  EXPECT_EQ(coinw_login_frame(kKey, kSecret), kCoinwLogin);
  EXPECT_EQ(weex_stream_headers(kKey, kSecret, kPass, kClock).back().second, kWeexSign);
  struct Case {
    const char* query;
    const char* ts_header;
    const char* sign;
  };
  const Case cases[] = {
      {"accountId=543210987654321&timestamp=1700000000000", "1700000000000", kEdgexSign.data()},
      {"accountId=5", "0", "35240aa3fdd3c3ff908a71c44dce4d58e4f2d1429fe9fc7d5d043b0efb44f6bd"},
      {"accountId=5&timestamp=12a", "12a", "10690b798c813205b72d9f2d9da3e5dd09ec31a02cbc48e92d41501ebec97e3f"},
      {"accountId=5&timestamp=99", "99", "753e1536eb36099e749d8242f083d964d6f23f4db8041529fd59e94fd78ebe8d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Result<StreamHeaders> h = edgex_stream_headers(kKey, kSecret, "ed-pass|1|key", c.query);
    ASSERT_TRUE(h.ok()) << h.error();
    ASSERT_EQ(h->size(), 4u);
    EXPECT_EQ(h->at(1).second, "ed-pass");
    EXPECT_EQ(h->at(2).second, c.sign);
    EXPECT_EQ(h->at(3).second, c.ts_header);
  }
  // A quote in a key cannot break a frame open.
  EXPECT_THAT(coinw_login_frame("k\"x", kSecret), HasSubstr(R"("api_key":"k\"x")"));
  EXPECT_THAT(orangex_setup_of("t\"1").frames.at(0), HasSubstr(R"("access_token":"t\"1")"));
}

// Crypto.com waits a second after the upgrade before its auth frame.
TEST(PrivateStreamHandshake, CryptoComAuthWaitsASecond) {
  StreamHosts hosts;
  hosts.venue.on_ws("/exchange/v1/user", mock::WsScript{});
  Screen screen;
  Lines lines;
  LiveStream stream(venue_session("cdc_perp"), screen.context(1), short_options(lines, 300ms));
  ASSERT_TRUE(hosts.venue.wait_for_ws("/exchange/v1/user", 1, 5s));
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_TRUE(hosts.venue.wait_for_received("/exchange/v1/user", 1, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - opened, 250ms);
}

// One venue second of 10 ms: the keep-alives come at the set-up's period
// with the keep-alive table's frame, built at the tick (Apex's carries the
// clock's milliseconds as a text); venues without a ping text send nothing
// on their hourly timer.
TEST(PrivateStreamHandshake, KeepAlivesAtTheSetUpPeriod) {
  struct Case {
    const char* venue;
    const char* path;
    std::size_t frames;
    const char* keepalive;  // nullptr: none within 60 venue seconds
    int period_secs;
  };
  const Case cases[] = {
      {"apex_usdt", "/realtime_private", 1, R"({"args":["1700000000000"],"op":"ping"})", 15},
      {"coinw_spot", "/", 3, R"({"event":"ping"})", 20},
      {"orangex_usdt", "/ws/api/v1", 1, R"({"id":0,"jsonrpc":"2.0","method":"/public/ping","params":{}})", 20},
      {"hyperliquid", "/ws", 2, R"({"method":"ping"})", 30},
      {"lighter_perp", "/stream", 2, R"({"type":"ping"})", 30},
      {"weex_usdt", "/v3/ws/private", 2, nullptr, 0},
      {"grvt_perp", "/ws/full", 2, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on_ws(c.path, mock::WsScript{});
    Screen screen;
    Lines lines;
    const auto start = std::chrono::steady_clock::now();
    LiveStream stream(venue_session(c.venue), screen.context(1), short_options(lines, 10ms));
    if (!c.keepalive) {
      ASSERT_TRUE(hosts.venue.wait_for_received(c.path, c.frames, 5s));
      std::this_thread::sleep_for(600ms);
      EXPECT_EQ(hosts.venue.received_ws(c.path).size(), c.frames);
      continue;
    }
    ASSERT_TRUE(hosts.venue.wait_for_received(c.path, c.frames + 3, 5s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(3 * 10 * c.period_secs));
    EXPECT_LT(took, std::chrono::milliseconds(3 * 10 * c.period_secs + 2000));
    const std::vector<std::string> got = hosts.venue.received_ws(c.path);
    for (std::size_t i = c.frames; i < c.frames + 3; ++i) EXPECT_EQ(got[i], c.keepalive);
    EXPECT_TRUE(lines.all().empty());
  }
}

// A header value with a control character (tab aside) never reaches the
// socket: the attempt fails and the next one follows.
TEST(PrivateStreamHandshake, ControlCharacterInAHeaderFailsTheAttempt) {
  struct Case {
    const char* venue;
    const char* path;
    const char* pass;    // api-pass, or nullptr
    const char* cookie;  // GRVT's cached cookie, or nullptr
    const char* line;    // nullptr: it connects
  };
  const Case cases[] = {
      {"weex_usdt", "/v3/ws/private", "Pass\r\nX-Evil: 1", nullptr,
       "WEEX private stream: header ACCESS-PASSPHRASE: control character in value"},
      {"weex_spot", "/v3/ws/private", "Pass\x7f", nullptr,
       "WEEX Spot private stream: header ACCESS-PASSPHRASE: control character in value"},
      {"weex_usdt", "/v3/ws/private", "Pass\tword", nullptr, nullptr},
      {"grvt_perp", "/ws/full", nullptr, "gravity=a\nb", "Grvt private stream: header Cookie: control character in value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on_ws(c.path, mock::WsScript{});
    SessionPtr s = venue_session(c.venue);
    if (c.pass) s = new_futures_session(c.venue, kKey, kSecret, c.pass);
    ASSERT_TRUE(s);
    s->clock = [] { return kClock; };
    if (c.cookie) s->login_token.set(LoginToken{c.cookie, std::int64_t{1} << 62});
    Screen screen;
    Lines lines;
    LiveStream stream(s, screen.context(1), short_options(lines));
    if (!c.line) {
      EXPECT_TRUE(hosts.venue.wait_for_ws(c.path, 1, 5s));
      continue;
    }
    ASSERT_TRUE(lines.wait_for(2));
    EXPECT_EQ(lines.all().at(0), c.line);
    EXPECT_EQ(lines.all().at(1), c.line);
    EXPECT_FALSE(hosts.venue.wait_for_ws(c.path, 1, 100ms));
  }
}

// Credentials that do not read and token rounds that fail end the run with
// their own texts before anything connects; the supervisor tries again.
TEST(PrivateStreamHandshake, CredentialAndTokenFailuresEndTheRun) {
  struct Case {
    const char* name;
    const char* venue;
    const char* pass;  // replaces the venue's api-pass when set
    bool cold;         // no cached token: the REST round runs
    mock::Reply reply; // of the login round
    const char* line;
  };
  const Case cases[] = {
      {"edgeX account not a number", "edgex_perp", "ed-pass|12x|key", false, {}, "EdgeX private stream: "},
      {"GRVT account not a number", "grvt_perp", "acct", false, {}, "Grvt private stream: "},
      {"Lighter index out of range", "lighter_perp", "300", false, {}, "Lighter private stream: "},
      {"GRVT login without a cookie", "grvt_perp", nullptr, true,
       placement_test::json_reply(R"({"status":"bad key"})", 401), "Grvt private stream: "},
      {"OrangeX login refused", "orangex_usdt", nullptr, true,
       placement_test::json_reply(R"({"jsonrpc":"2.0","id":1,"error":{"code":401,"message":"bad client"}})"),
       "OrangeX private stream: OrangeX token: "},
      {"OrangeX reply not JSON", "orangex_usdt", nullptr, true, placement_test::json_reply("<html>"),
       "OrangeX private stream: OrangeX token: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHosts hosts;
    hosts.venue.on("POST", "/auth/api_key/login", c.reply);
    hosts.venue.on("POST", "/api/v1/public/auth", c.reply);
    SessionPtr s = venue_session(c.venue, c.cold);
    if (c.pass) {
      const placement_test::Credentials k = placement_test::credentials_for(c.venue);
      s = new_futures_session(c.venue, k.key, k.secret, c.pass);
      ASSERT_TRUE(s);
      s->clock = [] { return kClock; };
    }
    Screen screen;
    Lines lines;
    LiveStream stream(s, screen.context(1), short_options(lines));
    ASSERT_TRUE(lines.wait_for(2));
    EXPECT_THAT(lines.all().at(0), StartsWith(c.line));
    // The failure is the venue's own text, not an empty one.
    EXPECT_GT(lines.all().at(0).size(), std::string_view(c.line).size());
    EXPECT_EQ(hosts.venue.accepts() > 0, c.cold);  // only the login rounds reach the mock
  }
}

// One account event of each venue, as the venue pushes it.
struct EventCase {
  const char* venue;
  const char* path;
  const char* event;
  const char* connected;  // the venue's connected line
};
const EventCase kEvents[] = {
    {"weex_usdt", "/v3/ws/private", R"({"e":"orders","data":[]})", "WEEX: account event stream connected"},
    {"weex_spot", "/v3/ws/private", R"({"e":"account"})", "WEEX Spot: account event stream connected"},
    {"coinw_usdt", "/perpum", R"({"type":"position","data":{"id":1}})", "CoinW: account event stream connected"},
    {"coinw_spot", "/", R"({"type":"assets","data":[]})", "CoinW Spot: account event stream connected"},
    {"cdc_perp", "/exchange/v1/user", R"({"method":"subscribe","result":{"channel":"user.positions","data":[]}})",
     "Crypto.com: account event stream connected"},
    {"cdc_spot", "/exchange/v1/user", R"({"method":"subscribe","result":{"channel":"user.balance"}})",
     "Crypto.com Spot: account event stream connected"},
    {"orangex_usdt", "/ws/api/v1", R"({"jsonrpc":"2.0","method":"subscription","params":{}})",
     "OrangeX: account event stream connected"},
    {"hyperliquid", "/ws", R"({"channel":"orderUpdates","data":[]})", "HyperLiquid: account event stream connected"},
    {"hl_spot", "/ws", R"({"channel":"userFills","data":{}})", "HyperLiquid Spot: account event stream connected"},
    {"lighter_perp", "/stream", R"({"type":"update/account_all","account":12345})",
     "Lighter: account event stream connected"},
    {"edgex_perp", "/api/v1/private/ws", R"({"type":"trade-event","content":{}})",
     "EdgeX: account event stream connected"},
    {"grvt_perp", "/ws/full", R"({"stream":"v1.order","feed":{"order_id":"1"}})",
     "Grvt: account event stream connected"},
    {"apex_usdt", "/realtime_private", R"({"topic":"ws_zk_accounts_v3","contents":{}})",
     "ApexOmni: account event stream connected"},
};

// Three reconnects, one connected line; every account event raises the
// refresh flag, and the run's end clears the live flag.
TEST(PrivateStreamHandshake, ConnectedLineOncePerSupervisor) {
  LanguageScope english(true);
  for (const EventCase& c : kEvents) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on_ws(c.path, mock::WsScript{});
    Screen screen;
    Lines lines;
    LiveStream stream(venue_session(c.venue), screen.context(1), short_options(lines, 20ms));
    for (std::size_t run = 1; run <= 4; ++run) {
      SCOPED_TRACE(run);
      ASSERT_TRUE(hosts.venue.wait_for_ws(c.path, run, 5s));
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(hosts.venue.push_ws(c.path, c.event), 1u);
        ASSERT_TRUE(eventually([&] { return screen.refresh->exchange(false); }));
      }
      EXPECT_TRUE(eventually([&] { return screen.live->load(); }));
      ASSERT_EQ(hosts.venue.close_ws(c.path), 1u);
      ASSERT_TRUE(lines.wait_for(run));
      EXPECT_THAT(lines.all().back(), HasSubstr(" private stream: closed by server"));
      EXPECT_TRUE(eventually([&] { return !screen.live->load(); }));
    }
    EXPECT_EQ(screen.log_count(c.connected), 1u);
    EXPECT_EQ(screen.log.lines().size(), 1u);
  }
}

// Every stream with known keys and tokens against a mock that refuses its
// login or subscription and echoes all of them back: the status lines come,
// and neither they nor the error lines ever show a key, the secret, the
// pass or a token.
TEST(PrivateStreamHandshake, SecretsNeverReachTheLogs) {
  struct Case {
    const char* venue;
    const char* path;  // nullptr: the upgrade is refused
    const char* refusal;  // "{echo}" stands for every secret of the session
    bool status;          // the refusal gives a status line
  };
  const Case cases[] = {
      {"coinw_usdt", "/perpum", R"({"channel":"login","data":{"result":false,"echo":"{echo}"}})", true},
      {"coinw_spot", "/", R"({"channel":"login","data":{"echo":"{echo}"}})", true},
      {"cdc_perp", "/exchange/v1/user", R"({"id":1,"code":40101,"message":"{echo}"})", true},
      {"apex_usdt", "/realtime_private", R"({"request":{"op":"login"},"success":false,"ret_msg":"{echo}"})", true},
      {"grvt_perp", "/ws/full", R"({"jsonrpc":"2.0","id":1,"error":{"code":1000,"message":"{echo}"}})", true},
      {"orangex_usdt", "/ws/api/v1", R"({"jsonrpc":"2.0","id":1,"error":{"code":13009,"message":"{echo}"}})", true},
      {"lighter_perp", "/stream", R"({"type":"error","error":{"code":20013,"message":"{echo}"}})", true},
      {"weex_usdt", nullptr, "", false},
      {"edgex_perp", nullptr, "", false},
      {"hyperliquid", nullptr, "", false},
  };
  LanguageScope english(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    SessionPtr s = venue_session(c.venue);
    // Lighter's key and pass are its account and key index, no secrets.
    std::vector<std::string> secrets = {s->api_secret, s->login_token.get().token, s->lighter_token.get().token};
    if (s->venue != Venue::lighter_perp) {
      secrets.push_back(s->api_key);
      secrets.push_back(s->api_pass);
    }
    std::string echo;
    for (const std::string& secret : secrets)
      if (!secret.empty()) echo += secret + " ";
    std::string refusal = c.refusal;
    if (const std::size_t at = refusal.find("{echo}"); at != std::string::npos) refusal.replace(at, 6, echo);

    StreamHosts hosts;
    if (c.path) {
      mock::WsScript script;
      // The refusal to every frame, the frame itself after it.
      script.on_message = [refusal](const std::string& frame) -> std::vector<std::string> {
        return {refusal, frame};
      };
      hosts.venue.on_ws(c.path, script);
    }
    Screen screen;
    Lines lines;
    {
      LiveStream stream(s, screen.context(1), short_options(lines, 20ms));
      if (c.status) {
        // The refusal ends the run itself.
        ASSERT_TRUE(eventually([&] { return screen.log_count("event stream: ") >= 1; }));
      }
      ASSERT_TRUE(lines.wait_for(c.status ? 1 : 2));
    }
    std::vector<std::string> everything = screen.log.lines();
    for (const std::string& l : lines.all()) everything.push_back(l);
    for (const std::string& l : everything) {
      for (const std::string& secret : secrets) {
        if (secret.size() > 3) {
          EXPECT_THAT(l, Not(HasSubstr(secret))) << l;
        }
      }
    }
    if (c.status) {
      EXPECT_THAT(screen.log.lines().at(0), HasSubstr("***"));
    }
  }
}

}  // namespace
