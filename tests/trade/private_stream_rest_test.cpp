// The private streams that need a REST round first (XT, WhiteBIT, Kraken
// spot, BingX, Binance COIN-M) and Kraken Futures' challenge, against the
// loopback mock: the request, the URL and frames that follow from its
// reply, the failures that end a run, and the COIN-M renewal.
#include "trade/streams/families.h"
#include "trade/private_stream_support.h"
#include "shell/json_writer.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace stream_test;
using ::testing::HasSubstr;
using ::testing::Not;
using placement_test::json_reply;
using placement_test::LanguageScope;

// Both the text the mock hands out and the input of the signature below. The signature holds for
// exactly this text and the test secret, so changing either means computing it again.
constexpr std::string_view kChallenge = "c3e1f0c2-7b9d-4a51-9e0f-1a2b3c4d5e6f";
// Made with Python's hmac, hashlib and base64 from placement_test's base64
// secret: base64(HMAC-SHA512(b64decode(secret), SHA-256(challenge))).
constexpr std::string_view kSignedChallenge =
    "+cdqXzacKSAmoxwDAVgeCarbsbIla3QH7TFQq+z9wG1RmfjcUSGWFzPhwBB5IulW0Tso8vtee+BrZg7jFWqe5A==";

// One venue's REST reply together with the stream traffic that must follow from it: the reply is
// the input, and the upgrade's path and query and the frames are what the token or key inside it
// has to produce.
struct RestCase {
  const char* venue;
  const char* method;  // the REST round: method and path, and its reply
  const char* rest_path;
  const char* reply;
  // Serves twice: the mock listens here, and the second request must name it. For COIN-M the
  // listen key is itself part of the path, so /ws/cm-key has to match the reply's cm-key.
  const char* ws_path;
  // Compared still percent-encoded: the reply's bx-key/1 must arrive as bx-key%2F1, since a raw
  // slash would show that the key was pasted in unescaped.
  const char* ws_query;
  // An empty list means the frames are not looked at; it does not assert that the stream stays
  // silent.
  std::vector<std::string> frames;
};

// Runs each venue against its own fresh mock, so the first recorded request is the REST round and
// the second the upgrade. Comparing them by position also proves that the round came before the
// connection.
TEST(PrivateStreamRest, RoundThenStream) {
  const RestCase cases[] = {
      {"xt_spot", "POST", "/v4/ws-token", R"({"rc":0,"mc":"SUCCESS","ma":[],"result":{"accessToken":"xt-tok-1"}})",
       "/private", "", {R"({"method":"subscribe","params":["order","balance"],"listenKey":"xt-tok-1","id":"1"})"}},
      {"xt_usdt", "GET", "/future/user/v1/user/listen-key",
       R"({"returnCode":0,"msgInfo":"success","error":null,"result":"xt-key-1"})", "/ws/user", "",
       {R"({"method":"SUBSCRIBE","params":["order@xt-key-1","position@xt-key-1"],"id":"1"})"}},
      {"whitebit_spot", "POST", "/api/v4/profile/websocket_token", R"({"websocket_token":"wb-tok-1"})", "/ws", "",
       {R"({"id":1,"method":"authorize","params":["wb-tok-1","public"]})",
        R"({"id":2,"method":"ordersPending_subscribe","params":["BTC_USDT","ETH_USDT"]})"}},
      {"kraken_spot", "POST", "/0/private/GetWebSocketsToken", R"({"error":[],"result":{"token":"kr-tok-1","expires":900}})",
       "/v2", "",
       {R"({"method":"subscribe","params":{"channel":"executions","token":"kr-tok-1","snap_orders":false,"snap_trades":false}})",
        R"({"method":"subscribe","params":{"channel":"balances","token":"kr-tok-1","snapshot":false}})"}},
      {"bingx_swap", "POST", "/openApi/user/auth/userDataStream", R"({"listenKey":"bx-key/1"})", "/swap-market",
       "listenKey=bx-key%2F1", {}},
      {"bingx_spot", "POST", "/openApi/user/auth/userDataStream", R"({"code":0,"data":{"listenKey":"k"}})", "/market",
       "listenKey=k", {R"({"id":"1","reqType":"sub","dataType":"spot.executionReport"})"}},
      {"binance_coinm", "POST", "/dapi/v1/listenKey", R"({"listenKey":"cm-key"})", "/ws/cm-key", "", {}},
  };
  for (const RestCase& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on(c.method, c.rest_path, json_reply(c.reply));
    hosts.venue.on_ws(c.ws_path, mock::WsScript{});
    SessionPtr s = stream_session(c.venue);
    // Filled before the stream starts, since WhiteBIT's subscription names the watched symbols.
    // They are given as ETH, BTC while the expected frame lists BTC_USDT first, so the order they
    // are written in here must not matter.
    s->watched_symbols.edit([](auto& set) { set = {"ETH_USDT", "BTC_USDT"}; });
    Screen screen;
    Lines lines;
    // Declared after the mock, the screen and the line collector, so it is destroyed before them
    // and they outlive the running stream.
    LiveStream stream(s, screen.context(1), short_options(lines));
    // On a timeout the message shows the first error line, which usually tells why no upgrade
    // came; the empty check keeps front() off an empty list.
    ASSERT_TRUE(hosts.venue.wait_for_ws(c.ws_path, 1, 5s)) << (lines.all().empty() ? "" : lines.all().front());
    if (!c.frames.empty()) {
      ASSERT_TRUE(hosts.venue.wait_for_received(c.ws_path, c.frames.size(), 5s));
      std::vector<std::string> got = hosts.venue.received_ws(c.ws_path);
      // At least this many frames have arrived, so this only cuts off later ones, such as a
      // keep-alive, that would spoil the exact comparison.
      got.resize(c.frames.size());
      EXPECT_EQ(got, c.frames);
    }
    const std::vector<mock::Request> seen = hosts.venue.requests();
    // Has to stop the test here, because the checks below index the first two entries. The mock
    // records the upgrade as a request too, hence two.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, std::string(c.method) + " " + c.rest_path);
    EXPECT_EQ(seen[1].path, c.ws_path);
    EXPECT_EQ(seen[1].query, c.ws_query);
    // The prefix takes in both bingx_swap and bingx_spot, whose round must carry the key in this
    // header.
    if (std::string_view(c.venue).starts_with("bingx")) {
      EXPECT_EQ(seen[0].header("X-BX-APIKEY"), kKey);
    }
    if (std::string_view(c.venue) == "binance_coinm") {
      EXPECT_EQ(seen[0].header("X-MBX-APIKEY"), kKey);
    }
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on the empty list of a passing case.
    EXPECT_TRUE(lines.all().empty()) << lines.all().front();
  }
}

// Each failure of the round ends the run with its text, never the token.
TEST(PrivateStreamRest, FailedRoundsEndTheRun) {
  struct Case {
    const char* venue;
    const char* method;
    const char* path;
    const char* reply;
    // Matched as a substring. The COIN-M row can therefore pin just the venue's prefix and leave
    // the wording of the parse error open.
    const char* line;
  };
  // The rows differ in how the token is absent: an empty string, a missing member, a number in
  // place of a string, a refusal, a body that is no JSON. Kraken's refusal must surface with the
  // venue's own text, while BingX's is reported as a missing listenKey.
  const Case cases[] = {
      {"xt_spot", "POST", "/v4/ws-token", R"({"rc":0,"mc":"SUCCESS","result":{"accessToken":""}})",
       "XT Spot private stream: XT: stream token missing"},
      {"xt_usdt", "GET", "/future/user/v1/user/listen-key", R"({"returnCode":0,"result":""})",
       "XT private stream: XT: listen key missing"},
      {"kraken_spot", "POST", "/0/private/GetWebSocketsToken", R"({"error":[],"result":{}})",
       "Kraken Spot private stream: Kraken: stream token missing"},
      {"kraken_spot", "POST", "/0/private/GetWebSocketsToken", R"({"error":["EAPI:Invalid key"]})",
       "Kraken Spot private stream: EAPI:Invalid key"},
      {"bingx_swap", "POST", "/openApi/user/auth/userDataStream", R"({"code":100001,"msg":"signature"})",
       "BingX private stream: no listenKey"},
      {"bingx_spot", "POST", "/openApi/user/auth/userDataStream", R"({"data":{"listenKey":5}})",
       "BingX Spot private stream: no listenKey"},
      {"binance_coinm", "POST", "/dapi/v1/listenKey", "<html>down</html>", "Binance COIN-M private stream: "},
  };
  LanguageScope english(true);
  for (const Case& c : cases) {
    // The reply is part of the trace because Kraken spot has two rows that the venue name alone
    // would not tell apart.
    SCOPED_TRACE(std::string(c.venue) + " " + c.reply);
    StreamHosts hosts;
    // Only the REST round is scripted, no stream path: the expected lines all come from the round
    // itself.
    hosts.venue.on(c.method, c.path, json_reply(c.reply));
    Screen screen;
    Lines lines;
    LiveStream stream(stream_session(c.venue), screen.context(1), short_options(lines));
    ASSERT_TRUE(lines.wait_for(2));  // and a second run after the pause
    EXPECT_THAT(lines.all().at(0), HasSubstr(c.line));
    // The COIN-M reply is an HTML page; its body must not be copied into the error line.
    EXPECT_THAT(lines.all().at(0), Not(HasSubstr("<html>")));
  }
}

// A refusal that quotes the run's token is logged with the token hidden.
TEST(PrivateStreamRest, EchoedTokenIsHidden) {
  LanguageScope english(true);
  StreamHosts hosts;
  hosts.venue.on("POST", "/api/v4/profile/websocket_token", json_reply(R"({"websocket_token":"wb-tok-secret"})"));
  mock::WsScript script;
  // Answers the authorize frame alone, with a null result and an error that quotes the token. Any
  // other frame gets no reply, so the status line can come only from this refusal.
  script.on_message = [](const std::string& frame) -> std::vector<std::string> {
    if (frame.find("authorize") == std::string::npos) return {};
    return {R"({"id":1,"result":null,"error":{"code":1,"message":"bad token wb-tok-secret"}})"};
  };
  hosts.venue.on_ws("/ws", script);
  Screen screen;
  Lines lines;
  // whitebit_usdt uses the same token round and the same /ws path as whitebit_spot in
  // RoundThenStream.
  LiveStream stream(stream_session("whitebit_usdt"), screen.context(1), short_options(lines));
  ASSERT_TRUE(eventually([&] { return screen.log_count("event stream") == 1; }));
  // The first 11 characters are skipped so that the rest can be compared whole. Only the error
  // member is shown, not the full reply, and just the token inside it is replaced: "bad token
  // wb-tok-secret" becomes "bad token ***".
  EXPECT_EQ(screen.log.lines().at(0).substr(11), R"(Whitebit: event stream: {"code":1,"message":"bad token ***"})");
}

// Kraken Futures signs the challenge the stream hands out and subscribes
// both private feeds with it.
TEST(PrivateStreamRest, KrakenFuturesAnswersItsChallenge) {
  StreamHosts hosts;
  mock::WsScript script;
  // The challenge is given only in answer to the client's request for it, so the subscriptions can
  // follow only if the stream asked first. The doubled braces are fmt's escape for single ones.
  script.on_message = [](const std::string& frame) -> std::vector<std::string> {
    if (frame.find(R"("event":"challenge")") == std::string::npos) return {};
    return {fmt::format(R"({{"event":"challenge","message":"{}"}})", kChallenge)};
  };
  hosts.venue.on_ws("/ws/v1", script);
  SessionPtr s = stream_session("kraken_perp");
  // Checks the signing function by itself first, so a wrong signature can be told from a wrongly
  // built frame.
  EXPECT_EQ(kraken_signed_challenge(s->api_secret, kChallenge), kSignedChallenge);
  Screen screen;
  Lines lines;
  LiveStream stream(s, screen.context(1), short_options(lines));
  // Three frames: the request for the challenge, then one subscription for each feed.
  ASSERT_TRUE(hosts.venue.wait_for_received("/ws/v1", 3, 5s));
  const std::vector<std::string> got = hosts.venue.received_ws("/ws/v1");
  // Both subscriptions must end in these same members, so one challenge and one signature serve
  // both feeds.
  const std::string tail = fmt::format(R"("api_key":"{}","original_challenge":"{}","signed_challenge":"{}"}})", kKey,
                                       kChallenge, kSignedChallenge);
  EXPECT_EQ(got.at(0), R"({"event":"challenge","api_key":"vk-3f9a1c2e7b"})");
  EXPECT_EQ(got.at(1), R"({"event":"subscribe","feed":"open_orders",)" + tail);
  EXPECT_EQ(got.at(2), R"({"event":"subscribe","feed":"open_positions",)" + tail);
}

// Binance COIN-M's tick renews the listen key by PUT, with the key header;
// nothing is sent on the stream.
TEST(PrivateStreamRest, CoinmTickRenewsTheListenKey) {
  StreamHosts hosts;
  hosts.venue.on("POST", "/dapi/v1/listenKey", json_reply(R"({"listenKey":"cm-key"})"));
  // The renewal's reply carries no key, so the stream has nothing new to move to and stays on the
  // path of the first one.
  hosts.venue.on("PUT", "/dapi/v1/listenKey", json_reply("{}"));
  hosts.venue.on_ws("/ws/cm-key", mock::WsScript{});
  Screen screen;
  Lines lines;
  // 1800 venue seconds of 1 ms.
  LiveStream stream(stream_session("binance_coinm"), screen.context(1), short_options(lines, 1ms));
  // Waits for two renewals, because one would not show that the tick repeats. The comparison adds
  // 1 for a PUT and 0 for the POST and the upgrade in the same list.
  ASSERT_TRUE(eventually([&] {
    std::size_t puts = 0;
    for (const mock::Request& r : hosts.venue.requests()) puts += r.method == "PUT";
    return puts >= 2;
  }));
  for (const mock::Request& r : hosts.venue.requests()) {
    if (r.method == "PUT") {
      EXPECT_EQ(r.header("X-MBX-APIKEY"), kKey);
    }
  }
  EXPECT_TRUE(hosts.venue.received_ws("/ws/cm-key").empty());
  // A run that ends leaves an error line, so an empty list means the renewals did not cost the
  // connection.
  EXPECT_TRUE(lines.all().empty());
}

// Which messages of these venues are account events, and what they answer.
TEST(PrivateStreamRest, VenueReadingsOfMessages) {
  struct Case {
    const char* venue;
    const char* message;
    bool event;
    std::optional<std::string> status;
    // Defaults to false, so only the row that expects it names it: BingX swap's
    // ORDER_TRADE_UPDATE. Its ACCOUNT_UPDATE is an event without the flag, and COIN-M's message of
    // the same name does not set it either.
    bool record = false;
  };
  // Near pairs mark the limits: a position topic counts for xt_usdt but not for xt_spot,
  // WhiteBIT's "error":null is no refusal, and BingX spot's null data is no event.
  // listenKeyExpired yields neither event nor status line, and so must not end the run.
  const Case cases[] = {
      {"xt_spot", R"({"topic":"balance","event":"balance","data":{}})", true, std::nullopt},
      {"xt_spot", R"({"topic":"position","data":{}})", false, std::nullopt},
      {"xt_usdt", R"({"topic":"position","data":{}})", true, std::nullopt},
      {"whitebit_usdt", R"({"id":null,"method":"ordersPending_update","params":[]})", true, std::nullopt},
      {"whitebit_spot", R"({"id":1,"result":null,"error":{"code":1,"message":"invalid token"}})", false,
       R"(Whitebit Spot: event stream: {"code":1,"message":"invalid token"})"},
      {"whitebit_spot", R"({"id":1,"result":{"status":"success"},"error":null})", false, std::nullopt},
      // A snapshot is no event; the update after it is.
      {"kraken_spot", R"({"channel":"executions","type":"snapshot","data":[]})", false, std::nullopt},
      {"kraken_spot", R"({"channel":"executions","type":"update","data":[]})", true, std::nullopt},
      {"kraken_spot", R"({"method":"subscribe","success":false,"error":"EAccount:Invalid permissions"})", false,
       "Kraken Spot: event stream: EAccount:Invalid permissions"},
      {"kraken_perp", R"({"feed":"open_positions","positions":[]})", true, std::nullopt},
      {"kraken_perp", R"({"event":"alert","message":"bad websocket message"})", false,
       R"(Kraken Futures: event stream: {"event":"alert","message":"bad websocket message"})"},
      {"bingx_spot", R"({"dataType":"spot.executionReport","data":{"e":"executionReport"}})", true, std::nullopt},
      {"bingx_spot", R"({"dataType":"spot.executionReport","data":null})", false, std::nullopt},
      {"bingx_swap", R"({"e":"ORDER_TRADE_UPDATE","E":1700000000000,"o":{}})", true, std::nullopt, true},
      {"bingx_swap", R"({"e":"ACCOUNT_UPDATE","a":{}})", true, std::nullopt},
      {"bingx_swap", R"({"e":"listenKeyExpired"})", false, std::nullopt},
      {"binance_coinm", R"({"e":"ORDER_TRADE_UPDATE","o":{}})", true, std::nullopt},
  };
  LanguageScope english(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.venue) + " " + c.message);
    // The session and the parsed message are temporaries, gone after this statement, so the
    // verdict must not point into either. Boost's parse throws on malformed text, so each row has
    // to be valid JSON.
    const UserStreamVerdict v = read_user_stream_message(*stream_session(c.venue), json::parse(c.message));
    EXPECT_EQ(v.account_event, c.event);
    EXPECT_EQ(v.status_line, c.status);
    EXPECT_EQ(v.record_bingx, c.record);
    EXPECT_EQ(v.end.has_value(), c.status.has_value());  // a refusal ends the run
  }
}

}  // namespace

namespace {

// Every stream with a branch, against a venue that answers each frame with
// one refusal quoting that frame under every failure member the readers
// know: no key, secret, pass or stream token reaches the terminal log or
// an error line.
TEST(PrivateStreamSecrets, NothingSecretIsLoggedByAnyStream) {
  struct Case {
    const char* venue;
    // Must be the path the stream really opens. COIN-M's contains the listen key, so it has to
    // change together with the key in the mock's reply and in the token list.
    const char* path;
  };
  const Case cases[] = {
      {"okx_swap", "/ws/v5/private"}, {"okx_spot", "/ws/v5/private"}, {"blofin_usdt", "/ws/private"},
      {"bitget_usdt", "/v2/ws/private"}, {"bitget_spot", "/v2/ws/private"}, {"gate_spot", "/ws/v4/"},
      {"gate_usdt", "/v4/ws/usdt"}, {"phemex_usdt", "/"}, {"phemex_spot", "/"}, {"bitunix_usdt", "/private/"},
      {"kucoin_spot", "/"}, {"kucoin_usdt", "/"}, {"htx_spot", "/ws/v2"},
      {"htx_linear", "/linear-swap-notification"}, {"mexc_usdt", "/edge"}, {"bitfinex_spot", "/ws/2"},
      {"bitfinex_perp", "/ws/2"}, {"xt_spot", "/private"}, {"xt_usdt", "/ws/user"}, {"whitebit_spot", "/ws"},
      {"whitebit_usdt", "/ws"}, {"kraken_spot", "/v2"}, {"kraken_perp", "/ws/v1"},
      {"bingx_spot", "/market"}, {"bingx_swap", "/swap-market"}, {"binance_coinm", "/ws/tk-SECRET-coinm"},
  };
  // Each token round hands out its own string, so a leak shows which round it came from. A new
  // round needs its token added here, or a leak of it would go unnoticed.
  const std::vector<std::string> tokens = {"tk-SECRET-kucoin", "tk-SECRET-xt", "tk-SECRET-xtkey", "tk-SECRET-wb",
                                           "tk-SECRET-kraken", "tk-SECRET-bingx", "tk-SECRET-coinm"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    // All token rounds are scripted for each venue, and a stream calls just the one it needs.
    // KuCoin's reply also names the endpoint, whose path "/" is where the kucoin rows listen.
    hosts.venue.on("POST", "/api/v1/bullet-private",
                   json_reply(R"({"code":"200000","data":{"token":"tk-SECRET-kucoin","instanceServers":)"
                              R"([{"endpoint":"wss://ws-api-spot.kucoin.com/","pingInterval":3000}]}})"));
    hosts.venue.on("POST", "/v4/ws-token", json_reply(R"({"rc":0,"result":{"accessToken":"tk-SECRET-xt"}})"));
    hosts.venue.on("GET", "/future/user/v1/user/listen-key", json_reply(R"({"returnCode":0,"result":"tk-SECRET-xtkey"})"));
    hosts.venue.on("POST", "/api/v4/profile/websocket_token", json_reply(R"({"websocket_token":"tk-SECRET-wb"})"));
    hosts.venue.on("POST", "/0/private/GetWebSocketsToken", json_reply(R"({"error":[],"result":{"token":"tk-SECRET-kraken"}})"));
    hosts.venue.on("POST", "/openApi/user/auth/userDataStream", json_reply(R"({"listenKey":"tk-SECRET-bingx"})"));
    hosts.venue.on("POST", "/dapi/v1/listenKey", json_reply(R"({"listenKey":"tk-SECRET-coinm"})"));
    mock::WsScript script;
    // Sent as soon as a stream connects. The answers to frames below carry no challenge, so
    // without this kraken_perp would have nothing to sign and its signed frames would not be
    // quoted back.
    script.on_open = {R"({"event":"challenge","message":"c1"})"};
    script.on_message = [](const std::string& frame) -> std::vector<std::string> {
      // The frame is mostly JSON itself, so it has to be escaped and quoted to sit inside the
      // reply as one string: {"a":1} becomes "{\"a\":1}".
      const std::string f = json_quoted(frame);
      // The index 0 puts the same quoted frame into several members, and so no quotes stand around
      // it in the template. The other members give each venue's reader the mark of failure it
      // looks for.
      return {fmt::format(R"({{"event":"error","code":"1","msg":{0},"id":1,"error":{0},"channel":"rs.error",)"
                          R"("data":{0},"success":false,"ch":"auth","message":{0},"op":"auth","err-code":1,)"
                          R"("err-msg":{0},"status":"FAILED"}})",
                          f)};
    };
    hosts.venue.on_ws(c.path, script);
    Screen screen;
    Lines lines;
    {
      // The inner scope destroys the stream before the two logs are collected below.
      LiveStream stream(stream_session(c.venue), screen.context(1), short_options(lines));
      // A wrong path times out here and ends the whole test, leaving the venues after it
      // unchecked.
      ASSERT_TRUE(hosts.venue.wait_for_ws(c.path, 1, 5s));
      // A fixed pause, because the test looks for something that must not appear and there is no
      // event to wait for; it leaves time for frames, refusals and new runs.
      std::this_thread::sleep_for(300ms);
    }
    std::vector<std::string> everything = screen.log.lines();
    for (const std::string& l : lines.all()) everything.push_back(l);
    for (const std::string& l : everything) {
      // The base64 secret is searched for as well, since some sessions, such as Kraken's, are
      // built with it in place of the plain one.
      for (std::string_view secret : {kKey, kSecret, kPass, placement_test::kBase64Secret})
        EXPECT_THAT(l, Not(HasSubstr(std::string(secret))));
      for (const std::string& t : tokens) EXPECT_THAT(l, Not(HasSubstr(t)));
    }
  }
}

}  // namespace
