// The venue private stream task against the loopback mock: the frames each
// venue sends (byte for byte against texts made with Python's hmac, hashlib
// and base64 from the test keys and the stopped clock), the keep-alives and
// their periods, the KuCoin token round, the OKX deadline, reconnects, the
// status lines and what never reaches them.
#include "trade/streams/families.h"
#include "trade/private_stream_support.h"

#include "support/deflate.h"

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
using placement_test::LanguageScope;

// Boost.JSON throws on malformed text, so a typing slip in one of the tables below ends that test
// instead of passing as a null value.
json::value parse(std::string_view text) { return json::parse(text); }

// The first unique_hex_id of a session on kClock: the clock as 16 hex
// digits, then counter 0 XOR 0x9e3779b97f4a7c15.
constexpr std::string_view kNonce = "0000018bcfe568009e3779b97f4a7c15";

// The login time is in whole seconds and written as a JSON text: the stopped clock's 1700000000000
// ms gives "1700000000". The adjacent raw literals join into one frame with no space or line break
// between them, which matters because it is compared byte for byte.
constexpr std::string_view kOkxLogin =
    R"({"op":"login","args":[{"apiKey":"vk-3f9a1c2e7b","passphrase":"Vantrel-Pass1","timestamp":"1700000000",)"
    R"("sign":"9RqAQXvcMfydSWhBHETtyFTSHtKyzPhzrHMPRd7VxSU="}]})";
// Same envelope as the OKX login, but the time stays in milliseconds and a nonce is added. That
// nonce has to equal kNonce, so the expected text holds only for the first id a session makes.
constexpr std::string_view kBlofinLogin =
    R"({"op":"login","args":[{"apiKey":"vk-3f9a1c2e7b","passphrase":"Vantrel-Pass1","timestamp":"1700000000000",)"
    R"("sign":"MjVlZTJhYzM5NjNmNmU3ZGEyZWU3YmQxYzE3YTdmZjI4MDczZDZlNmIxZGE1YmViNGViNTliMThlZTZiY2NiZQ==",)"
    R"("nonce":"0000018bcfe568009e3779b97f4a7c15"}]})";
// Differs from kOkxLogin in the signature alone: the key, the pass and the time in whole seconds
// are the same, so a builder that mixes up the two venues fails on "sign".
constexpr std::string_view kBitgetLogin =
    R"({"op":"login","args":[{"apiKey":"vk-3f9a1c2e7b","passphrase":"Vantrel-Pass1","timestamp":"1700000000",)"
    R"("sign":"5j92DmvSggLQPsy5Y6YRASfOH4hQlduW1Z92/hY1+zQ="}]})";
// Keyed by the secret's text, as Phemex's REST signatures are.
constexpr std::string_view kPhemexAuth =
    R"({"id":1,"method":"user.auth","params":["API","vk-3f9a1c2e7b",)"
    R"("265affdb4bf0449dee0f1c2ec644518c4d6e6db6f563a39d6250d92449dce12b",1700000060]})";
// The time is a JSON number here, not a text as in the OKX and Bitget logins. The nonce is again
// kNonce, the first one of the session.
constexpr std::string_view kBitunixLogin =
    R"({"op":"login","args":[{"apiKey":"vk-3f9a1c2e7b","timestamp":1700000000,)"
    R"("nonce":"0000018bcfe568009e3779b97f4a7c15","sign":"0eac6e4c9941aea7a6328f891885e3aec8bc424ea92c16fb9d190533f5e3cb15"}]})";
// Spot channels name no user: the payload is "!all" alone, where the futures channels put the user
// id in front of it.
constexpr std::string_view kGateSpotOrders =
    R"({"time":1700000000,"channel":"spot.orders","event":"subscribe","payload":["!all"],"auth":{"method":"api_key",)"
    R"("KEY":"vk-3f9a1c2e7b","SIGN":"8e7e2a49dcca51f4a4267492d8905616ace6cbf96fcb8383d8a5b5a2351ca121eb5fa27da54c472d)"
    R"(547edb23ae11f6f1d65a35775ee9966e928903e28f49ee5a"}})";
// The balances channel takes an empty payload, which still has to appear as [] in the frame. Time
// and key match the orders frame, but the SIGN is another one, so each channel needs its own
// signature.
constexpr std::string_view kGateSpotBalances =
    R"({"time":1700000000,"channel":"spot.balances","event":"subscribe","payload":[],"auth":{"method":"api_key",)"
    R"("KEY":"vk-3f9a1c2e7b","SIGN":"5afaccd33c4ac2d937f7bf681f92fec23a9ca015268099bfa01860512ebb727322ff7cd3a18da62)"
    R"(23efa87768cafa38e9607dee6d7e239409228271eb7f4762f"}})";
// The "42" is the login_account_id that stream_session sets; a session without that id could not
// produce this text.
constexpr std::string_view kGateFuturesOrders =
    R"({"time":1700000000,"channel":"futures.orders","event":"subscribe","payload":["42","!all"],"auth":{"method":)"
    R"("api_key","KEY":"vk-3f9a1c2e7b","SIGN":"194d4ec14eab9063bc218cfdd9b02bd9188554a1797ebddd5d9b5292bc1f5f80eb0)"
    R"(8dec5cd9361f26db0da02e96625b5c391bf5e8416b69cc60c8ae190605d1b"}})";
// Only the channel differs from kGateFuturesOrders, yet the SIGN does too: the channel name is
// part of what is signed, so a signature can't be reused for the second subscription.
constexpr std::string_view kGateFuturesPositions =
    R"({"time":1700000000,"channel":"futures.positions","event":"subscribe","payload":["42","!all"],"auth":{"method":)"
    R"("api_key","KEY":"vk-3f9a1c2e7b","SIGN":"4da77a9fbf8fd2bc4fa0a91ec63d8e0a3bfe5590c31eb80b856266811be1e85cfe1)"
    R"(ee4bbb744c3bf13fec19b45b15974b2659a9db3c8d5b375eca2287eb0c61f"}})";

// The time is UTC text cut to whole seconds: 1700000000000 ms becomes 2023-11-14T22:13:20. Member
// names start in lower case and the signature version is "2.1", unlike the linear login below.
constexpr std::string_view kHtxSpotAuth =
    R"({"action":"req","ch":"auth","params":{"authType":"api","accessKey":"vk-3f9a1c2e7b","signatureMethod":)"
    R"("HmacSHA256","signatureVersion":"2.1","timestamp":"2023-11-14T22:13:20","signature":)"
    R"("U0n8cg7poqGFoyQHi2sguegpO3qXOY7OTHCAh18sSac="}})";
// The same instant as in kHtxSpotAuth, but a flat object with capitalised member names and version
// "2". The two logins share the key and the clock and still carry different signatures.
constexpr std::string_view kHtxLinearAuth =
    R"({"op":"auth","type":"api","AccessKeyId":"vk-3f9a1c2e7b","SignatureMethod":"HmacSHA256","SignatureVersion":"2",)"
    R"("Timestamp":"2023-11-14T22:13:20","Signature":"mfUJ6727MOLrJd2IHhwBleLPC+ysqrvTyRvleDHZXlQ="})";
// reqTime is the clock in milliseconds, as a text. This login is the one frame the MEXC row below
// waits for.
constexpr std::string_view kMexcLogin =
    R"({"method":"login","param":{"apiKey":"vk-3f9a1c2e7b","reqTime":"1700000000000","signature":)"
    R"("f42413fda2b357b4e4d44446060377110633b9453ecf845f355c8bfa9904a2f8"}})";
// The nonce in microseconds: next_request_ms × 1000.
constexpr std::string_view kBitfinexAuth =
    R"({"event":"auth","apiKey":"vk-3f9a1c2e7b","authSig":"74b70001e7785b089cbb9698201be1eee12751a27bf2a86ec4ca97b9)"
    R"(cfb0f8d91ccbf6c2ef494eb571eb5df48fa609b9","authPayload":"AUTH1700000000000000","authNonce":"1700000000000000"})";

// The token holds +, / and = on purpose, so that the upgrade URL shows whether it was
// percent-encoded. The endpoint is one of the hosts StreamHosts points at the mock, which is how
// the socket lands there, and the 3000 ms pingInterval is what the keep-alive test turns into a
// period of 5 venue seconds.
constexpr std::string_view kBullet =
    R"({"code":"200000","data":{"token":"tok+/=1","instanceServers":[{"endpoint":"wss://ws-api-spot.kucoin.com/",)"
    R"("encrypt":true,"protocol":"websocket","pingInterval":3000,"pingTimeout":10000}]}})";

// ---- Frames on the wire -------------------------------------------------------------

struct WireCase {
  const char* venue;
  const char* path;  // where the stream connects on the mock
  // The frames in the order they must arrive. The views point at string literals, which outlive
  // the table.
  std::vector<std::string_view> frames;
};

TEST(PrivateStreamWire, LoginAndSubscribeFramesAreExact) {
  // Rows with a single frame are those whose login is all that is checked. Rows of one venue share
  // the login constant and differ in the subscribe frame, for example SWAP with positions against
  // SPOT with account for OKX.
  const WireCase cases[] = {
      {"okx_swap",
       "/ws/v5/private",
       {kOkxLogin,
        R"({"op":"subscribe","args":[{"channel":"orders","instType":"SWAP"},{"channel":"positions","instType":"SWAP"}]})"}},
      {"okx_spot",
       "/ws/v5/private",
       {kOkxLogin, R"({"op":"subscribe","args":[{"channel":"orders","instType":"SPOT"},{"channel":"account"}]})"}},
      {"blofin_usdt",
       "/ws/private",
       {kBlofinLogin, R"({"op":"subscribe","args":[{"channel":"orders"},{"channel":"positions"}]})"}},
      {"bitget_usdt",
       "/v2/ws/private",
       {kBitgetLogin,
        R"({"op":"subscribe","args":[{"instType":"USDT-FUTURES","channel":"orders","instId":"default"},)"
        R"({"instType":"USDT-FUTURES","channel":"positions","instId":"default"}]})"}},
      {"bitget_spot",
       "/v2/ws/private",
       {kBitgetLogin,
        R"({"op":"subscribe","args":[{"instType":"SPOT","channel":"orders","instId":"default"},)"
        R"({"instType":"SPOT","channel":"account","coin":"default"}]})"}},
      {"gate_spot", "/ws/v4/", {kGateSpotOrders, kGateSpotBalances}},
      {"gate_usdt", "/v4/ws/usdt", {kGateFuturesOrders, kGateFuturesPositions}},
      {"phemex_usdt", "/", {kPhemexAuth, R"({"id":2,"method":"aop_p.subscribe","params":[]})"}},
      {"phemex_spot", "/", {kPhemexAuth, R"({"id":2,"method":"wo.subscribe","params":[]})"}},
      {"bitunix_usdt", "/private/", {kBitunixLogin, R"({"op":"subscribe","args":[{"ch":"order"},{"ch":"position"}]})"}},
      {"htx_spot",
       "/ws/v2",
       {kHtxSpotAuth, R"({"action":"sub","ch":"orders#*"})", R"({"action":"sub","ch":"accounts.update#2"})"}},
      {"htx_linear",
       "/linear-swap-notification",
       {kHtxLinearAuth, R"({"op":"sub","topic":"orders_cross.*"})", R"({"op":"sub","topic":"positions_cross.*"})"}},
      {"mexc_usdt", "/edge", {kMexcLogin}},
      {"bitfinex_spot", "/ws/2", {kBitfinexAuth}},
      {"bitfinex_perp", "/ws/2", {kBitfinexAuth}},
      {"kucoin_spot",
       "/",
       {R"({"id":"1","type":"subscribe","topic":"/spotMarket/tradeOrdersV2","privateChannel":true,"response":true})",
        R"({"id":"2","type":"subscribe","topic":"/account/balance","privateChannel":true,"response":true})"}},
      {"kucoin_usdt",
       "/",
       {R"({"id":"1","type":"subscribe","topic":"/contractMarket/tradeOrders","privateChannel":true,"response":true})",
        R"({"id":"2","type":"subscribe","topic":"/contract/positionAll","privateChannel":true,"response":true})"}},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.venue);
    // Declared before the stream, so it is destroyed after it: the task is stopped first, then the
    // process-wide endpoints are cleared and the mock goes away. A new object for each row also
    // keeps the recorded frames of one venue out of the next.
    StreamHosts hosts;
    mock::WsScript script;
    // Bitget subscribes only after a good login answer.
    script.on_message = [](const std::string& frame) -> std::vector<std::string> {
      // The OKX, Blofin and Bitunix logins contain the same text and get this answer as well;
      // their subscribe frames are expected all the same. Other frames get no reply.
      if (frame.find(R"("op":"login")") != std::string::npos) return {R"({"event":"login","code":"0","msg":""})"};
      return {};
    };
    hosts.venue.on_ws(c.path, script);
    // Registered for each row, though only the KuCoin ones need it: they must fetch a token before
    // they can open the socket. Like the route above, it has to stand before the stream starts,
    // which may connect at once.
    hosts.venue.on("POST", "/api/v1/bullet-private", placement_test::json_reply(std::string(kBullet)));
    Screen screen;
    Lines lines;
    LiveStream stream(stream_session(c.venue), screen.context(1), short_options(lines));
    ASSERT_TRUE(stream.started());
    // On a timeout the first failure line of the stream is printed, which usually tells why; the
    // empty check keeps front() off an empty list.
    ASSERT_TRUE(hosts.venue.wait_for_received(c.path, c.frames.size(), 5s))
        << (lines.all().empty() ? "" : lines.all().front());
    std::vector<std::string> got = hosts.venue.received_ws(c.path);
    // Cuts off what the stream may have sent after the expected frames. The wait above guarantees
    // at least that many, so resize never pads with empty texts.
    got.resize(c.frames.size());
    EXPECT_EQ(got, std::vector<std::string>(c.frames.begin(), c.frames.end()));

    const std::vector<mock::Request> seen = hosts.venue.requests();
    // The mock records the WebSocket upgrade among its HTTP requests, so its header and query can
    // be read back. The path picks it out, since the KuCoin rows have the token request in the
    // same list.
    const auto upgrade = std::find_if(seen.begin(), seen.end(), [&](const mock::Request& r) { return r.path == c.path; });
    // Has to be an ASSERT, because the iterator is dereferenced right after.
    ASSERT_NE(upgrade, seen.end());
    EXPECT_EQ(upgrade->header("User-Agent"), "Vantrel-Terminal/1.0");
    if (std::string_view(c.venue).starts_with("kucoin")) {
      // The token is percent-encoded where it enters the URL.
      EXPECT_EQ(upgrade->query, "token=tok%2B%2F%3D1&connectId=1700000000000");
    }
    // A run that ended early would have left a line here even if its frames were right. The
    // streamed text is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(lines.all().empty()) << lines.all().front();
  }
}

// The frame builders are the stream's own: the same bytes without a socket.
TEST(PrivateStreamWire, BuildersMatchTheReferenceTexts) {
  // The Gate builders take the session rather than loose keys. One gate_usdt session serves for
  // the spot text too, since both products sign with the same key and secret.
  SessionPtr gate = stream_session("gate_usdt");
  EXPECT_EQ(gate_futures_auth_subscribe(*gate, 1700000000, "futures.orders", "42"), kGateFuturesOrders);
  // The payload goes in as ready JSON text, so "[]" stands in the frame as it is passed.
  EXPECT_EQ(gate_spot_auth_subscribe(*gate, 1700000000, "spot.balances", "[]"), kGateSpotBalances);
  EXPECT_EQ(okx_login_frame(kKey, kSecret, kPass, 1700000000), kOkxLogin);
  // Clock and nonce are passed in, so the builder has no hidden input and its result can be fixed
  // as a constant.
  EXPECT_EQ(blofin_login_frame(kKey, kSecret, kPass, kClock, kNonce), kBlofinLogin);
  EXPECT_EQ(bitget_login_frame(kKey, kSecret, kPass, 1700000000), kBitgetLogin);
  // The builder is given the current second and adds the validity itself: 1700000000 goes in and
  // 1700000060 stands in the frame, 60 seconds later.
  EXPECT_EQ(phemex_auth_frame(kKey, kSecret, 1700000000), kPhemexAuth);
  EXPECT_EQ(bitunix_login_frame(kKey, kSecret, 1700000000, kNonce), kBitunixLogin);
  EXPECT_EQ(htx_spot_auth_frame(kKey, kSecret, kClock), kHtxSpotAuth);
  EXPECT_EQ(htx_linear_auth_frame(kKey, kSecret, kClock), kHtxLinearAuth);
  EXPECT_EQ(mexc_login_frame(kKey, kSecret, kClock), kMexcLogin);
  // The nonce arrives as text, and the builder puts AUTH in front of it to form authPayload, so
  // the two members of the frame always agree.
  EXPECT_EQ(bitfinex_auth_frame(kKey, kSecret, "1700000000000000"), kBitfinexAuth);
  // A quote in a key cannot break the frame open.
  EXPECT_THAT(okx_login_frame("k\"x", kSecret, kPass, 1), HasSubstr(R"("apiKey":"k\"x")"));
}

// ---- Keep-alives --------------------------------------------------------------------

TEST(PrivateStreamKeepAlive, FrameOfEveryVenue) {
  // An empty frame means that the table has no keep-alive for the venue, and the interval of such
  // a row is not looked at.
  struct Case {
    const char* venue;
    std::optional<std::string> frame;
    std::uint64_t interval;
  };
  // The 987 ms remainder separates the units: Gate and Bitunix must cut it to 1700000000, while
  // ApeX must keep 1700000000987. A round value would let a mix-up of seconds and milliseconds
  // look half right.
  constexpr std::int64_t kNowMs = 1700000000987;
  // Ids are matched exactly: "OKX_SWAP" in capitals gives nothing although okx_swap has a frame,
  // and so does an empty id. The interval is in seconds.
  const Case cases[] = {
      {"xt_spot", "ping", 20},
      {"okx_swap", "ping", 25},
      {"bitget_spot", "ping", 25},
      {"blofin_usdt", "ping", 25},
      {"gate_usdt", R"({"channel":"futures.ping","time":1700000000})", 20},
      {"gate_spot", R"({"channel":"spot.ping","time":1700000000})", 20},
      // Milliseconds as a JSON text, where Gate puts whole seconds.
      {"apex_usdt", R"({"args":["1700000000987"],"op":"ping"})", 15},
      {"mexc_usdt", R"({"method":"ping"})", 20},
      {"coinw_spot", R"({"event":"ping"})", 20},
      {"kucoin_usdt", R"({"id":"ping","type":"ping"})", 18},
      {"phemex_spot", R"({"id":0,"method":"server.ping","params":[]})", 20},
      {"kraken_perp", R"({"event":"subscribe","feed":"heartbeat"})", 50},
      {"kraken_spot", R"({"method":"ping"})", 30},
      {"hl_spot", R"({"method":"ping"})", 30},
      {"orangex_usdt", R"({"id":0,"jsonrpc":"2.0","method":"/public/ping","params":{}})", 20},
      {"lighter_perp", R"({"type":"ping"})", 30},
      {"bitunix_usdt", R"({"op":"ping","ping":1700000000})", 20},
      {"whitebit_spot", R"({"id":0,"method":"ping","params":[]})", 25},
      {"bitfinex_perp", R"({"event":"ping"})", 30},
      {"binance_coinm", std::nullopt, 0},
      {"bybit_linear", std::nullopt, 0},
      {"htx_spot", std::nullopt, 0},
      {"OKX_SWAP", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    std::optional<StreamKeepAlive> k = send_stream_keepalive(c.venue, kNowMs);
    // Compares presence first and stops the test on a mismatch, so neither optional is
    // dereferenced while empty.
    ASSERT_EQ(k.has_value(), c.frame.has_value());
    if (!k) continue;
    EXPECT_EQ(k->frame, *c.frame);
    EXPECT_EQ(k->interval_s, c.interval);
  }
}

// One venue second of 10 ms: each keep-alive comes at the set-up's period
// (KuCoin's 3000 ms pingInterval gives 5, Gate 20, OKX 25, MEXC 15, Kraken
// Futures 50) with the table's frame, built at the tick.
TEST(PrivateStreamKeepAlive, TicksAtTheSetUpPeriod) {
  struct Case {
    const char* venue;
    const char* path;
    // Counts the frames sent before the first keep-alive, logins included: OKX's 2 are the login
    // and one subscribe, MEXC's 1 is the login alone. It is also the index of the first keep-alive
    // among the received frames.
    std::size_t subscriptions;
    std::string_view keepalive;
    // In venue seconds, which the test shortens to 10 ms each: 25 stands for 250 ms of real time.
    int period_secs;
  };
  const Case cases[] = {
      {"kucoin_spot", "/", 2, R"({"id":"ping","type":"ping"})", 5},
      {"gate_usdt", "/v4/ws/usdt", 2, R"({"channel":"futures.ping","time":1700000000})", 20},
      {"okx_swap", "/ws/v5/private", 2, "ping", 25},
      // The set-up's 15 s, not the keep-alive table's 20.
      {"mexc_usdt", "/edge", 1, R"({"method":"ping"})", 15},
      {"kraken_perp", "/ws/v1", 1, R"({"event":"subscribe","feed":"heartbeat"})", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    hosts.venue.on_ws(c.path, mock::WsScript{});
    hosts.venue.on("POST", "/api/v1/bullet-private", placement_test::json_reply(std::string(kBullet)));
    Screen screen;
    Lines lines;
    AccountStreamOptions options = short_options(lines, 10ms);
    // The mock is given no replies, so OKX would count as silent. Three of its ticks take 3 × 25 ×
    // 10 = 750 ms, and the deadline must not end the run before then.
    options.okx_deadline = 60s;
    // Taken before the stream starts, so connecting and the login are part of the measured time.
    // They can only lengthen it, which keeps the lower bound below valid on a slow machine.
    const auto start = std::chrono::steady_clock::now();
    LiveStream stream(stream_session(c.venue), screen.context(1), options);
    ASSERT_TRUE(hosts.venue.wait_for_received(c.path, c.subscriptions + 3, 5s));
    const auto took = std::chrono::steady_clock::now() - start;
    // Three ticks, the first a whole period after the subscriptions.
    EXPECT_GE(took, std::chrono::milliseconds(3 * 10 * c.period_secs));
    // The two seconds allow for connecting and for scheduling delays. The longest row, Kraken's,
    // then has to finish within 1500 + 2000 = 3500 ms, still inside the 5 s wait above.
    EXPECT_LT(took, std::chrono::milliseconds(3 * 10 * c.period_secs + 2000));
    const std::vector<std::string> got = hosts.venue.received_ws(c.path);
    // All three ticks give the same text even where the frame carries a time, because the
    // session's clock is stopped.
    for (std::size_t i = c.subscriptions; i < c.subscriptions + 3; ++i) EXPECT_EQ(got[i], c.keepalive);
    EXPECT_TRUE(lines.all().empty());
  }
}

// ---- Acknowledgement readers ---------------------------------------------------------

TEST(PrivateStreamAcks, ReadersGiveTheirTexts) {
  using Reader = std::optional<std::string> (*)(bool, const json::value&);
  struct Case {
    const char* name;
    Reader reader;
    const char* reply;
    std::optional<std::string> want;
  };
  // Nearly every member has a text of its own, so a reader that looks at the wrong one gives a
  // visibly different answer. In "error", code stands before b: a reader that sorted the members
  // would turn them round.
  const char* full = R"({"data":"d1","msg":"m1","code":10001,"message":"bad key","error":{"code":6001,"b":[1]},)"
                     R"("err-msg":"e-m","ret_msg":"r-m"})";
  // The rows go from a full reply to missing members, and to a reply that is an array and has no
  // members at all. None of the readers may throw on these; they give an empty text, "null" or,
  // for code and message, the bare separator ": ".
  const Case cases[] = {
      {"data", ack_data_text, full, "d1"},
      {"msg", ack_msg_text, full, "m1"},
      {"code-message", ack_code_message_text, full, "10001: bad key"},
      {"error JSON keeps the venue's order", ack_error_json_text, full, R"({"code":6001,"b":[1]})"},
      {"message", ack_message_text, full, "bad key"},
      {"error that is no text", ack_error_text, full, ""},
      {"err-msg", ack_err_msg_text, full, "e-m"},
      {"whole reply", ack_whole_text, R"({"z":1,"a":"x"})", R"({"z":1,"a":"x"})"},
      {"ret_msg", ack_ret_msg_text, full, "r-m"},
      // A missing member: json_text readers give "", the JSON ones "null".
      {"missing data", ack_data_text, "{}", ""},
      {"missing code and message", ack_code_message_text, "{}", ": "},
      {"missing error as JSON", ack_error_json_text, "{}", "null"},
      {"missing err-msg", ack_err_msg_text, "[]", ""},
      {"number as text", ack_msg_text, R"({"msg":2.5})", "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::value reply = parse(c.reply);
    // The first argument says whether the reply is a refusal. With true the reader must give a
    // text, if only an empty one; with false it must give none, whatever the reply holds.
    EXPECT_EQ(c.reader(true, reply), c.want);
    EXPECT_EQ(c.reader(false, reply), std::nullopt);
  }
}

// ---- KuCoin token round --------------------------------------------------------------

TEST(PrivateStreamKucoin, BulletReplyGivesTheSetUp) {
  struct Case {
    const char* name;
    // The inner "data" object of the reply, not the whole reply: kBullet above shows the envelope
    // with its code, which kucoin_setup_of does not see.
    const char* bullet;
    std::uint32_t ping_secs;
    // Null marks a row that must succeed; otherwise it is the exact error and ping_secs is not
    // looked at.
    const char* error;
  };
  // The interval is turned into whole seconds with a floor: 3000 ms would be 3 and comes out as 5,
  // and 18000 ms gives 18. A missing, textual or negative interval takes the default of 18, not
  // the floor, so -5 must not end up as 5.
  const Case cases[] = {
      {"3000 ms gives 5 s", R"({"token":"t","instanceServers":[{"endpoint":"wss://a/","pingInterval":3000}]})", 5,
       nullptr},
      {"18000 ms", R"({"token":"t","instanceServers":[{"endpoint":"wss://a/","pingInterval":18000}]})", 18, nullptr},
      {"no interval gives 18 s", R"({"token":"t","instanceServers":[{"endpoint":"wss://a/"}]})", 18, nullptr},
      {"interval as text", R"({"token":"t","instanceServers":[{"endpoint":"wss://a/","pingInterval":"3000"}]})", 18,
       nullptr},
      {"negative interval", R"({"token":"t","instanceServers":[{"endpoint":"wss://a/","pingInterval":-5}]})", 18,
       nullptr},
      {"no token", R"({"instanceServers":[{"endpoint":"wss://a/"}]})", 0, "KuCoin bullet: no token"},
      {"empty server list", R"({"token":"t","instanceServers":[]})", 0, "KuCoin bullet: no wss:// endpoint"},
      {"plain ws endpoint", R"({"token":"t","instanceServers":[{"endpoint":"ws://a/"}]})", 0,
       "KuCoin bullet: no wss:// endpoint"},
      {"not an object", R"("token")", 0, "KuCoin bullet: no token"},
  };
  SessionPtr s = stream_session("kucoin_spot");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<UserStreamSetup> r = kucoin_setup_of(*s, parse(c.bullet), kClock);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->ping_secs, c.ping_secs);
    // All the good rows share one endpoint and token, so one URL fits them. connectId is the clock
    // passed in, in milliseconds.
    EXPECT_EQ(r->url, "wss://a/?token=t&connectId=1700000000000");
  }
}

// A bullet reply that is not JSON, or refused, ends the run with a clear
// text and the supervisor tries again.
TEST(PrivateStreamKucoin, FailedTokenRoundEndsTheRun) {
  struct Case {
    const char* name;
    mock::Reply reply;
    // Matched as a part of the failure line, so the rows that end in "KuCoin bullet: " leave the
    // rest of the wording open.
    const char* line;
  };
  const Case cases[] = {
      {"not JSON", placement_test::json_reply("<html>busy</html>"), "KuCoin Spot private stream: KuCoin bullet: "},
      {"refused", placement_test::json_reply(R"({"code":"400003","msg":"KC-API-KEY not exists"})"),
       "KuCoin Spot private stream: KuCoin bullet: "},
      {"no endpoint", placement_test::json_reply(R"({"code":"200000","data":{"token":"tk-secret-9"}})"),
       "KuCoin Spot private stream: KuCoin bullet: no wss:// endpoint"},
      // The stream's token rides in the URL of a refused upgrade.
      {"upgrade refused",
       placement_test::json_reply(R"({"code":"200000","data":{"token":"tk-secret-9","instanceServers":)"
                                  R"([{"endpoint":"wss://ws-api-spot.kucoin.com/","pingInterval":3000}]}})"),
       "KuCoin Spot private stream: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamHosts hosts;
    // No WebSocket route is set in this test. The last row gets a complete token reply and fails
    // only at the upgrade, the one step where its token is already in the URL.
    hosts.venue.on("POST", "/api/v1/bullet-private", c.reply);
    Screen screen;
    Lines lines;
    LiveStream stream(stream_session("kucoin_spot"), screen.context(1), short_options(lines));
    // Waiting for two lines shows that the supervisor went round again after the first failure,
    // not merely that it reported one.
    ASSERT_TRUE(lines.wait_for(2));
    EXPECT_THAT(lines.all().at(0), HasSubstr(c.line));
    EXPECT_THAT(lines.all().at(0), Not(HasSubstr("tk-secret-9")));
    EXPECT_TRUE(hosts.venue.wait_for_requests(2, 5s));  // the next run's request
  }
}

// ---- Deadlines, reconnects and status lines --------------------------------------------

TEST(PrivateStreamRuns, SilentOkxReconnectsWhileSilentGateStays) {
  {
    // Each half has a block of its own, because StreamHosts sets process-wide endpoints: the first
    // must be gone before the second sets them again.
    StreamHosts hosts;
    hosts.venue.on_ws("/ws/v5/private", mock::WsScript{});
    Screen screen;
    Lines lines;
    AccountStreamOptions options = short_options(lines);
    options.okx_deadline = 300ms;
    LiveStream stream(stream_session("okx_swap"), screen.context(1), options);
    ASSERT_TRUE(lines.wait_for(1));
    EXPECT_EQ(lines.all().at(0), "OKX private stream: OKX WebSocket stopped responding");
    // The count includes the first connection, so 2 means one reconnect after the deadline.
    EXPECT_TRUE(hosts.venue.wait_for_ws("/ws/v5/private", 2, 5s));
  }
  {
    StreamHosts hosts;
    hosts.venue.on_ws("/v4/ws/usdt", mock::WsScript{});
    Screen screen;
    Lines lines;
    AccountStreamOptions options = short_options(lines);
    // Set as short as in the OKX half, to show that this deadline does not apply to Gate.
    options.okx_deadline = 300ms;
    options.read_deadline = 300ms;  // the WebSocket pings at half of it; the mock answers
    LiveStream stream(stream_session("gate_usdt"), screen.context(1), options);
    ASSERT_TRUE(hosts.venue.wait_for_ws("/v4/ws/usdt", 1, 5s));
    // Five times either deadline of 300 ms, so a stream that gave up on silence would have had
    // time to do so and to leave a line.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(lines.all().empty()) << lines.all().front();
    EXPECT_EQ(hosts.venue.accepts(), 1u);
  }
}

// OKX on the stand-in: after the newest events said 0.04 left and then
// filled, and the position flat, late older events of both change nothing.
TEST(PrivateStreamRuns, OkxLateOlderEventsChangeNothing) {
  LanguageScope english(true);
  // Order size is fixed at 12 contracts and only the filled part, the state and the time vary.
  // uTime is what makes an event older or newer, whatever order the frames are pushed in. The
  // doubled braces are fmt's way of writing single ones.
  auto order = [](const char* state, const char* filled, std::int64_t ms) {
    return fmt::format(R"({{"arg":{{"channel":"orders","instType":"SWAP"}},"data":[{{"instId":"BTC-USDT-SWAP",)"
                       R"("ordId":"o-3","px":"60000","sz":"12","accFillSz":"{}","side":"buy","ordType":"limit",)"
                       R"("state":"{}","uTime":"{}"}}]}})",
                       filled, state, ms);
  };
  // A position in net mode, in contracts: "7" is 0.07 BTC at the contract size of 0.01, and "0"
  // means flat.
  auto position = [](const char* pos, std::int64_t ms) {
    return fmt::format(R"({{"arg":{{"channel":"positions","instType":"SWAP"}},"data":[{{"instId":"BTC-USDT-SWAP",)"
                       R"("posSide":"net","pos":"{}","avgPx":"60000","lever":"10","uTime":"{}"}}]}})",
                       pos, ms);
  };
  StreamHosts hosts;
  hosts.venue.on_ws("/ws/v5/private", mock::WsScript{});
  Screen screen;
  Lines lines;
  LiveStream stream(stream_session("okx_swap"), screen.context(31), short_options(lines, 20ms));
  ASSERT_TRUE(hosts.venue.wait_for_received("/ws/v5/private", 2, 5s));  // login and subscribe
  // Exactly one socket must take the frame, so a push also fails if the stream has dropped its
  // connection. An ASSERT inside a lambda leaves only the lambda; the test itself goes on.
  auto push = [&](const std::string& frame) { ASSERT_EQ(hosts.venue.push_ws("/ws/v5/private", frame), 1u); };
  push(order("partially_filled", "8", 200));
  push(position("7", 200));
  // Orders and positions come in separate frames, so both lists are waited for before either is
  // read.
  ASSERT_TRUE(eventually([&] { return screen.orders->get().size() == 1 && screen.positions->get().size() == 1; }));
  // 12 contracts less 8 filled leaves 4, and 4 × 0.01 = 0.04.
  EXPECT_EQ(screen.orders->get().at(0).quantity, "0.04");
  push(order("filled", "12", 300));
  push(position("0", 300));
  // A filled order and a flat position leave their lists altogether, so nothing in the lists still
  // holds the time of the newest event. The older events that follow test that it is remembered
  // all the same.
  ASSERT_TRUE(eventually([&] { return screen.orders->get().empty() && screen.positions->get().empty(); }));
  // Late and older: the live order of 0.08 left and the position of 0.07.
  push(order("live", "4", 100));
  push(position("7", 100));
  // A marker after them: once it shows, the older ones have been read.
  push(position("5", 400).replace(position("5", 400).find("BTC-USDT-SWAP"), 13, "ETH-USDT-SWAP"));
  // The marker is for another instrument, so it cannot overwrite the BTC state. Had the late
  // position been taken, BTC would stand in the list beside or instead of it, and either this
  // count or the symbol check would fail.
  ASSERT_TRUE(eventually([&] { return screen.positions->get().size() == 1; }));
  EXPECT_TRUE(screen.orders->get().empty());
  EXPECT_EQ(screen.positions->get().at(0).symbol, "ETH-USDT-SWAP");
  EXPECT_TRUE(lines.all().empty());
}

// Gate refuses the subscriptions: one status line, the keys hidden, and the
// run ends so that the supervisor connects again.
TEST(PrivateStreamRuns, GateRefusalShowsAStatusLineAndReconnects) {
  LanguageScope english(true);
  StreamHosts hosts;
  mock::WsScript script;
  // The venue's message repeats the API key, so there is something for the log to hide.
  const std::string refusal =
      fmt::format(R"({{"time":1,"channel":"futures.orders","event":"subscribe","error":{{"code":2,)"
                  R"("message":"invalid key {}"}},"result":{{"status":"fail"}}}})",
                  kKey);
  // Answers the orders subscription alone; the positions one stays without a reply, so a single
  // refusal must be enough to end the run. The text is captured by value and does not depend on a
  // local of the test.
  script.on_message = [refusal](const std::string& frame) -> std::vector<std::string> {
    if (frame.find("futures.orders") != std::string::npos) return {refusal};
    return {};
  };
  hosts.venue.on_ws("/v4/ws/usdt", script);
  Screen screen;
  Lines lines;
  LiveStream stream(stream_session("gate_usdt"), screen.context(1), short_options(lines));
  ASSERT_TRUE(lines.wait_for(1));
  // The failure line carries a general text, while the venue's own message goes to the screen's
  // log, checked next.
  EXPECT_EQ(lines.all().at(0), "Gate private stream: login or subscription refused");
  // At least one, not exactly one: the supervisor connects again and is refused again, so more of
  // these lines may have come by now.
  ASSERT_TRUE(eventually([&] { return screen.log_count("Gate: event stream: invalid key ***") >= 1; }));
  EXPECT_TRUE(hosts.venue.wait_for_ws("/v4/ws/usdt", 2, 5s));
  for (const std::string& l : screen.log.lines()) EXPECT_THAT(l, Not(HasSubstr(std::string(kKey))));
}

// Three reconnects, one connected line; every account event raises the
// refresh flag and marks the stream live, and the run's end clears it.
TEST(PrivateStreamRuns, ConnectedLineOncePerSupervisor) {
  LanguageScope english(true);
  // Its data list is empty, so no order changes; the event by its mere arrival has to raise the
  // refresh flag and mark the stream live.
  const char* event = R"({"arg":{"channel":"orders","instType":"SWAP"},"data":[]})";
  StreamHosts hosts;
  mock::WsScript script;
  script.on_open = {R"({"event":"subscribe","arg":{"channel":"orders"}})"};
  hosts.venue.on_ws("/ws/v5/private", script);
  Screen screen;
  Lines lines;
  LiveStream stream(stream_session("okx_swap"), screen.context(1), short_options(lines));
  // Four connections make three reconnects. The mock's counts and the failure lines add up over
  // the whole test, hence run connections, 2 × run frames and run lines in each round.
  for (std::size_t run = 1; run <= 4; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(hosts.venue.wait_for_ws("/ws/v5/private", run, 5s));
    ASSERT_TRUE(hosts.venue.wait_for_received("/ws/v5/private", 2 * run, 5s));  // login and subscribe
    // The subscribe answer alone asks for a refresh.
    ASSERT_TRUE(eventually([&] { return screen.refresh->exchange(false); }));
    ASSERT_EQ(hosts.venue.push_ws("/ws/v5/private", event), 1u);
    // The exchange above took the flag down as it read it, so this wait can end only on a new
    // raise, the one from the pushed event.
    ASSERT_TRUE(eventually([&] { return screen.refresh->exchange(false); }));
    EXPECT_TRUE(eventually([&] { return screen.live->load(); }));
    ASSERT_EQ(hosts.venue.close_ws("/ws/v5/private"), 1u);
    ASSERT_TRUE(lines.wait_for(run));
    EXPECT_EQ(lines.all().back(), "OKX private stream: closed by server");
    // Waited for before the next round, so that the live flag seen there comes from the new
    // connection and is not left over from this one.
    EXPECT_TRUE(eventually([&] { return !screen.live->load(); }));
  }
  EXPECT_EQ(screen.log_count("OKX: account event stream connected"), 1u);
}

// A compressed event counts; a binary frame that is not compressed text,
// or one that inflates past 64 MiB, is dropped and the stream goes on.
TEST(PrivateStreamRuns, BinaryFramesInflateOrDrop) {
  StreamHosts hosts;
  mock::WsScript script;
  script.binary = true;
  // The first text has its length given: 2 control bytes and 8 characters make 10. The second is
  // 64 MiB plus 1024 spaces, just past the limit once inflated though small on the wire. Only the
  // third is a real account event.
  script.on_open = {std::string("\x01\x02not gzip", 10),
                    test_support::deflate_with(std::string((64u << 20) + 1024, ' '), test_support::kGzipBits),
                    test_support::deflate_with(R"({"event":"update","channel":"futures.orders","result":[]})",
                                               test_support::kGzipBits)};
  hosts.venue.on_ws("/v4/ws/usdt", script);
  Screen screen;
  Lines lines;
  LiveStream stream(stream_session("gate_usdt"), screen.context(1), short_options(lines));
  // Frames on one socket are read in order, so once the event in the third has raised the flag,
  // the two before it have been dealt with.
  EXPECT_TRUE(eventually([&] { return screen.refresh->load(); }));
  EXPECT_EQ(screen.log_count(": "), 1u);  // the connected line alone
  EXPECT_TRUE(lines.all().empty());
  // Still the first connection: neither of the dropped frames led to a reconnect.
  EXPECT_EQ(hosts.venue.accepts(), 1u);
}

// Sessions that run no stream at all: their tasks are empty.
TEST(PrivateStreamRuns, IdsWithoutAStreamStartNothing) {
  struct Case {
    const char* venue;
    bool unified;
    bool runs;
  };
  // Bitget USDT stands in the table twice, because the account mode decides and not the id: with
  // the unified mode set it runs no stream, without it it does.
  const Case cases[] = {
      {"bitget_usdt", true, false},  {"bitget_spot", true, false}, {"bitget_usdt", false, true},
      {"upbit_krw", false, false},   {"bithumb_krw", false, false}, {"bitunix_spot", false, false},
      {"kucoin_usdt", false, true},  {"phemex_usdt", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    SessionPtr s = stream_session(c.venue);
    ASSERT_TRUE(s);
    if (c.unified) set_bitget_mode(*s, BitgetMode::Unified);
    EXPECT_EQ(runs_user_stream(*s), c.runs);
    // Only the rows that must not run are started. That is why no StreamHosts is needed here:
    // nothing may connect. It also checks that starting a stream agrees with what runs_user_stream
    // says.
    if (!c.runs) {
      Screen screen;
      Lines lines;
      LiveStream stream(s, screen.context(1), short_options(lines));
      EXPECT_FALSE(stream.started());
    }
  }
  // Ourbit futures has no branch of its own: it must not fall into KuCoin
  // futures' bullet round (the 30-second refresh reads it).
  EXPECT_FALSE(has_user_stream_branch(Venue::ourbit_usdt));
  // The counterpart that does have a branch, so the check above cannot pass just because the
  // function says no to every venue.
  EXPECT_TRUE(has_user_stream_branch(Venue::kucoin_usdt));
}

// Refused logins: the status line names the venue's code and message, the
// run ends, and neither the log nor the error lines ever show a key, the
// secret or the pass, even when the venue echoes the login back.
TEST(PrivateStreamRuns, RefusedLoginsKeepTheSecrets) {
  struct Case {
    const char* venue;
    const char* path;
    std::string refusal;
    const char* status;
    // The failure line of the task, or null where the row checks only the status line in the log.
    const char* line;
  };
  // Key, secret and pass with spaces between them, so hiding each one on its own must give exactly
  // "*** *** ***".
  const std::string echo = std::string(kKey) + " " + std::string(kSecret) + " " + std::string(kPass);
  // Status and failure line can differ for one refusal: OKX shows the venue's message in the log
  // and the code in the failure line, Bitget shows code and message in both. Phemex's error is an
  // object, so its status is that object as JSON, with the values inside it hidden too.
  const Case cases[] = {
      {"bitget_usdt", "/v2/ws/private", R"({"event":"error","code":30005,"msg":"bad key )" + echo + R"("})",
       "Bitget: event stream: 30005: bad key *** *** ***", "Bitget private stream: 30005: bad key *** *** ***"},
      {"okx_swap", "/ws/v5/private", R"({"event":"error","code":"60009","msg":"Login failed )" + echo + R"("})",
       "OKX: event stream: Login failed *** *** ***", R"(OKX private stream: OKX WebSocket "error" "60009")"},
      {"blofin_usdt", "/ws/private", R"({"event":"login","code":"152409","msg":"sign )" + echo + R"("})",
       "Blofin: event stream: sign *** *** ***", nullptr},
      {"phemex_usdt", "/", R"({"id":1,"error":{"code":6001,"message":")" + echo + R"("},"result":null})",
       R"(Phemex: event stream: {"code":6001,"message":"*** *** ***"})", nullptr},
  };
  LanguageScope english(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.venue);
    StreamHosts hosts;
    mock::WsScript script;
    const std::string refusal = c.refusal;
    script.on_message = [refusal](const std::string& frame) -> std::vector<std::string> {
      // Phemex's login frame has the method user.auth and does not contain the word login, so it
      // needs a test of its own.
      if (frame.find("login") != std::string::npos || frame.find("user.auth") != std::string::npos) return {refusal};
      return {};
    };
    hosts.venue.on_ws(c.path, script);
    Screen screen;
    Lines lines;
    {
      // The inner block ends the stream before the lines are gathered: its destructor aborts the
      // task and waits for it to finish, so the log and the failure lines have settled when they
      // are searched.
      LiveStream stream(stream_session(c.venue), screen.context(1), short_options(lines));
      ASSERT_TRUE(eventually([&] { return screen.log_count("event stream") >= 1; }));
      if (c.line) {
        ASSERT_TRUE(lines.wait_for(1));
        EXPECT_EQ(lines.all().at(0), c.line);
      }
    }
    // Skips the 11 characters that the log puts before the text. It is the first line that must
    // match, so nothing may be logged ahead of the refusal.
    EXPECT_EQ(screen.log.lines().at(0).substr(11), c.status);
    std::vector<std::string> everything = screen.log.lines();
    for (const std::string& l : lines.all()) everything.push_back(l);
    // Looks at all lines of both outputs for each of the three secrets, since a leak in a later
    // line or a retry counts as much as one in the first.
    for (const std::string& l : everything)
      for (std::string_view secret : {kKey, kSecret, kPass}) EXPECT_THAT(l, Not(HasSubstr(std::string(secret))));
  }
}

// Bitget: no answer to the login within the wait ends the run.
TEST(PrivateStreamRuns, BitgetLoginWaitRunsOut) {
  StreamHosts hosts;
  hosts.venue.on_ws("/v2/ws/private", mock::WsScript{});
  Screen screen;
  Lines lines;
  AccountStreamOptions options = short_options(lines);
  // Shorter than the 1000 ms from short_options, to keep the test quick. The mock is given no
  // login answer, so this wait is the limit that runs out.
  options.bitget_login_wait = 200ms;
  LiveStream stream(stream_session("bitget_usdt"), screen.context(1), options);
  ASSERT_TRUE(lines.wait_for(1));
  EXPECT_EQ(lines.all().at(0), "Bitget private stream: Bitget login: no answer in time");
  // Nothing was subscribed: the login alone reached the venue.
  EXPECT_EQ(hosts.venue.received_ws("/v2/ws/private").at(0), kBitgetLogin);
  // A second connection shows that running out of time ends only the run and not the supervisor.
  EXPECT_TRUE(hosts.venue.wait_for_ws("/v2/ws/private", 2, 5s));
}

}  // namespace
