// Gate private streams: every subscription carries its own signature, so
// there is no login frame; the futures ones name the account's user id.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <fmt/format.h>

namespace {

// Builds the opening frames of Gate's private streams and judges the messages that come back.
// gate_user_stream cuts the time to whole seconds, picks spot or futures by the session's venue
// and puts two subscriptions in the set-up, both signed by the same frame builder.
// read_gate_message then gives either a status line for a refusal or the account_event flag for an
// update, never both.
constexpr std::string_view kGateSpotPrivateWs = "wss://api.gateio.ws/ws/v4/";
constexpr std::string_view kGateFuturesPrivateWs = "wss://fx-ws.gateio.ws/v4/ws/usdt";

// The signature covers the channel, the event and the time alone: for spot.orders at time 20 the
// text is channel=spot.orders&event=subscribe&time=20. The frame must repeat that same channel and
// time, or the venue computes another signature. payload_json goes in as it stands, unsigned and
// unquoted, so it must already be valid JSON.
std::string gate_frame(const FuturesSession& session, std::int64_t time_s, std::string_view channel,
                       std::string_view payload_json) {
  const std::string signed_text = fmt::format("channel={}&event=subscribe&time={}", channel, time_s);
  std::optional<Digest64> mac = hmac_sha512(session.api_secret, signed_text);
  // Without a digest the frame is still built, with an empty SIGN.
  const std::string sign = mac ? to_hex(digest_bytes(*mac)) : std::string();
  return fmt::format(
      R"({{"time":{},"channel":{},"event":"subscribe","payload":{},"auth":{{"method":"api_key","KEY":{},"SIGN":{}}}}})",
      time_s, json_quoted(channel), payload_json, json_quoted(session.api_key), json_quoted(sign));
}

}  // namespace

std::string gate_spot_auth_subscribe(const FuturesSession& session, std::int64_t time_s, std::string_view channel,
                                     std::string_view payload_json) {
  return gate_frame(session, time_s, channel, payload_json);
}

std::string gate_futures_auth_subscribe(const FuturesSession& session, std::int64_t time_s,
                                        std::string_view channel, std::string_view user_id) {
  // A user id of 42 gives the payload ["42","!all"]; the id is quoted as a JSON string even though
  // it looks like a number.
  return gate_frame(session, time_s, channel, "[" + json_quoted(user_id) + R"(,"!all"])");
}

UserStreamSetup gate_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  const std::int64_t ts_s = ts_ms / 1000;
  UserStreamSetup setup;
  setup.ping_secs = 20;
  if (session.venue == Venue::gate_spot) {
    setup.url = kGateSpotPrivateWs;
    setup.frames.push_back(gate_spot_auth_subscribe(session, ts_s, "spot.orders", R"(["!all"])"));
    setup.frames.push_back(gate_spot_auth_subscribe(session, ts_s, "spot.balances", "[]"));
    setup.ping_text = fmt::format(R"({{"time":{},"channel":"spot.ping"}})", ts_s);
    return setup;
  }
  // Read once: connecting filled it; an account that gave none sends "".
  const std::string user_id = session.login_account_id.get();
  setup.url = kGateFuturesPrivateWs;
  setup.frames.push_back(gate_futures_auth_subscribe(session, ts_s, "futures.orders", user_id));
  setup.frames.push_back(gate_futures_auth_subscribe(session, ts_s, "futures.positions", user_id));
  setup.ping_text = fmt::format(R"({{"time":{},"channel":"futures.ping"}})", ts_s);
  return setup;
}

UserStreamVerdict read_gate_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_login_line(session, message);
  // Gate answers a refused subscription with its "error" (code and message)
  // beside a "result" whose status is "fail"; the socket stays open.
  const json::value* error = json_member(message, "error");
  const json::value* result = json_member(message, "result");
  const std::string_view status = result ? stream_text_at(*result, "status") : std::string_view();
  // An error that is present but null counts as no error. The error is looked at before the
  // result, and its own message is preferred; the whole error JSON is shown only when that message
  // is missing, empty or not a string.
  if (error && !error->is_null()) {
    const std::string_view text = stream_text_at(*error, "message");
    v.status_line = stream_status_line(session, !text.empty() ? std::string(text) : write_json_in_order(*error));
  } else if (status == "fail" || status == "failed") {
    // The status can be "fail" only if a result was found above, so the pointer is not null here.
    v.status_line = stream_status_line(session, write_json_in_order(*result));
  }
  v.account_event = !v.status_line && stream_text_at(message, "event") == "update";
  return v;
}
