// WEEX and CoinW private streams. WEEX signs the upgrade itself (four
// ACCESS-* headers) and then only subscribes; its server pings carry "type"
// "ping". CoinW logs in with a frame that carries the API secret itself as
// its "passphrase", so the frame goes over wss and nowhere else.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kWeexSpotPrivateWs = "wss://ws-spot.weex.com/v3/ws/private";
constexpr std::string_view kWeexContractPrivateWs = "wss://ws-contract.weex.com/v3/ws/private";
// The path part of both WEEX URLs above, and the text that is signed after the timestamp. If a
// URL's path changes, this must change with it, or the signature covers a path other than the one
// requested.
constexpr std::string_view kWeexSignedPath = "/v3/ws/private";
constexpr std::string_view kCoinwFuturesPrivateWs = "wss://ws.futurescw.com/perpum";
constexpr std::string_view kCoinwSpotPrivateWs = "wss://ws.futurescw.com";

constexpr std::string_view kWeexPong = R"({"method":"PONG","id":1})";

// Null gives false, so callers can pass a member that may be absent without testing it first.
bool is_bool(const json::value* v) { return v && v->is_bool(); }

// Reaches data.result in two steps, stopping with null when there is no "data". Both the login
// answer and a subscription's acknowledgement are told by this member.
const json::value* data_result(const json::value& message) {
  const json::value* data = json_member(message, "data");
  return data ? json_member(*data, "result") : nullptr;
}

}  // namespace

// The signature is the base64 of an HMAC-SHA256, keyed with the secret, over the timestamp text
// followed directly by the path: ts_ms 1700000000000 signs "1700000000000/v3/ws/private". The same
// text `ts` goes into ACCESS-TIMESTAMP, since the server can only repeat the computation from the
// value it is sent.
StreamHeaders weex_stream_headers(std::string_view key, std::string_view secret, std::string_view pass,
                                  std::int64_t ts_ms) {
  const std::string ts = std::to_string(ts_ms);
  const std::string sign = base64_encode(digest_bytes(hmac_sha256(secret, ts + std::string(kWeexSignedPath))));
  StreamHeaders headers;
  headers.emplace_back("ACCESS-KEY", std::string(key));
  headers.emplace_back("ACCESS-PASSPHRASE", std::string(pass));
  headers.emplace_back("ACCESS-TIMESTAMP", ts);
  headers.emplace_back("ACCESS-SIGN", sign);
  return headers;
}

// Sets no ping_text: the connection is kept up by the replies read_weex_message gives to the
// server's own pings. A venue other than weex_spot gets the contract URL and positions instead of
// account.
UserStreamSetup weex_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  const bool spot = session.venue == Venue::weex_spot;
  UserStreamSetup setup;
  setup.url = spot ? kWeexSpotPrivateWs : kWeexContractPrivateWs;
  setup.headers = weex_stream_headers(session.api_key, session.api_secret, session.api_pass, ts_ms);
  setup.frames.emplace_back(R"({"method":"SUBSCRIBE","params":["orders"],"id":1})");
  setup.frames.emplace_back(spot ? R"({"method":"SUBSCRIBE","params":["account"],"id":2})"
                                 : R"({"method":"SUBSCRIBE","params":["positions"],"id":2})");
  return setup;
}

// A ping is answered and left at once, so it never counts as an account event. Otherwise a text
// member "e" alone marks an event; its value is not looked at, and acknowledgements without one
// give an empty verdict.
UserStreamVerdict read_weex_message(const FuturesSession&, const json::value& message) {
  UserStreamVerdict v;
  if (stream_text_at(message, "type") == "ping") {
    v.replies.emplace_back(kWeexPong);
    return v;
  }
  const json::value* e = json_member(message, "e");
  v.account_event = e && e->is_string();
  return v;
}

// json_quoted supplies the quotes around both values, which is why the format has none; the
// doubled braces are fmt's escape for single ones. Key k and secret s give
// {"event":"login","params":{"api_key":"k","passphrase":"s"}}.
std::string coinw_login_frame(std::string_view key, std::string_view secret) {
  return fmt::format(R"({{"event":"login","params":{{"api_key":{},"passphrase":{}}}}})", json_quoted(key),
                     json_quoted(secret));
}

UserStreamSetup coinw_user_stream(const FuturesSession& session) {
  const bool spot = session.venue == Venue::coinw_spot;
  UserStreamSetup setup;
  setup.url = spot ? kCoinwSpotPrivateWs : kCoinwFuturesPrivateWs;
  // The login is pushed first because frames are sent in this order and the subscriptions below
  // depend on it.
  setup.frames.push_back(coinw_login_frame(session.api_key, session.api_secret));
  if (spot) {
    setup.frames.emplace_back(R"({"event":"sub","params":{"biz":"exchange","type":"order"}})");
    setup.frames.emplace_back(R"({"event":"sub","params":{"biz":"exchange","type":"assets"}})");
  } else {
    setup.frames.emplace_back(R"({"event":"sub","params":{"biz":"futures","type":"order"}})");
    setup.frames.emplace_back(R"({"event":"sub","params":{"biz":"futures","type":"position"}})");
  }
  setup.ping_text = R"({"event":"ping"})";
  setup.ping_secs = 20;
  return setup;
}

UserStreamVerdict read_coinw_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  // A refused login may echo the frame, secret and all: the whole message
  // is logged only with the keys hidden.
  if (stream_text_at(message, "channel") == "login") {
    const json::value* result = data_result(message);
    // Only a boolean true accepts the login; a missing "result", a false or a text such as "true"
    // is reported as a refusal.
    const bool accepted = result && result->is_bool() && result->get_bool();
    if (!accepted) v.status_line = token_status_line(session, *ack_whole_text(true, message));
  }
  const std::string_view type = stream_text_at(message, "type");
  const bool spot = session.venue == Venue::coinw_spot;
  // A subscription's acknowledgement names the type too, with a boolean
  // "result".
  v.account_event = (type == "order" || type == (spot ? "assets" : "position")) && !is_bool(data_result(message));
  return v;
}
