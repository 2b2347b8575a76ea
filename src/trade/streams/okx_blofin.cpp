// OKX (spot and swap) and BloFin private streams: one login frame, then
// the subscriptions after half a second. OKX ends a stream on any "notice"
// or "error" event; its account events carry "arg"."channel".
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kOkxPrivateWs = "wss://ws.okx.com:443/ws/v5/private";
constexpr std::string_view kBlofinPrivateWs = "wss://openapi.blofin.com/ws/private";

// The channels asked for here must agree with those read_okx_blofin_message accepts: spot follows
// balances through "account", swap follows "positions", and both follow "orders".
constexpr std::string_view kOkxSpotSubscribe =
    R"({"op":"subscribe","args":[{"channel":"orders","instType":"SPOT"},{"channel":"account"}]})";
constexpr std::string_view kOkxSwapSubscribe =
    R"({"op":"subscribe","args":[{"channel":"orders","instType":"SWAP"},{"channel":"positions","instType":"SWAP"}]})";
constexpr std::string_view kBlofinSubscribe = R"({"op":"subscribe","args":[{"channel":"orders"},{"channel":"positions"}]})";

// A message without "arg" gives an empty name, which matches none of the channels compared later.
std::string_view channel_of(const json::value& message) {
  const json::value* arg = json_member(message, "arg");
  return arg ? stream_text_at(*arg, "channel") : std::string_view();
}

// A message can name a channel and still carry no data, as a subscription's confirmation does;
// this test keeps it from counting as an account event.
bool has_data(const json::value& message) {
  const json::value* data = json_member(message, "data");
  return data && !data->is_null();
}

}  // namespace

// The time is in seconds and comes first in the signed text: 1700000000 gives
// "1700000000GET/users/self/verify". The frame must carry the same time text, since the signature
// covers it.
std::string okx_login_frame(std::string_view key, std::string_view secret, std::string_view pass, std::int64_t ts_s) {
  const std::string ts = std::to_string(ts_s);
  const std::string sign = base64_encode(digest_bytes(hmac_sha256(secret, ts + "GET/users/self/verify")));
  return fmt::format(R"({{"op":"login","args":[{{"apiKey":{},"passphrase":{},"timestamp":{},"sign":{}}}]}})",
                     json_quoted(key), json_quoted(pass), json_quoted(ts), json_quoted(sign));
}

// Here the path comes before the method, then the time in milliseconds, then the nonce, with no
// separators: "/users/self/verifyGET1700000000000" and the nonce behind it.
std::string blofin_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                               std::int64_t ts_ms, std::string_view nonce) {
  const std::string ts = std::to_string(ts_ms);
  // BloFin signs the hex text of the MAC, not its bytes.
  const std::string hex = to_hex(digest_bytes(hmac_sha256(secret, "/users/self/verifyGET" + ts + std::string(nonce))));
  // The 64 hex characters become 88 characters of base64, where OKX's 32 raw bytes become 44.
  const std::string sign = base64_encode(hex);
  return fmt::format(
      R"({{"op":"login","args":[{{"apiKey":{},"passphrase":{},"timestamp":{},"sign":{},"nonce":{}}}]}})",
      json_quoted(key), json_quoted(pass), json_quoted(ts), json_quoted(sign), json_quoted(nonce));
}

UserStreamSetup okx_blofin_user_stream(FuturesSession& session, std::int64_t ts_ms) {
  UserStreamSetup setup;
  // The runner reads the ping text as a sign that ping_secs is the timer's period; the frame of a
  // tick itself comes from send_stream_keepalive.
  setup.ping_text = "ping";
  setup.ping_secs = 25;
  if (session.venue == Venue::blofin_usdt) {
    setup.url = kBlofinPrivateWs;
    // The login frame both signs and sends this nonce, so it is drawn once per set-up.
    const std::string nonce = unique_hex_id(session);
    setup.frames.push_back(blofin_login_frame(session.api_key, session.api_secret, session.api_pass, ts_ms, nonce));
    setup.frames.emplace_back(kBlofinSubscribe);
    return setup;
  }
  setup.url = kOkxPrivateWs;
  // OKX takes whole seconds, the rest cut off: 1700000000999 becomes 1700000000.
  setup.frames.push_back(okx_login_frame(session.api_key, session.api_secret, session.api_pass, ts_ms / 1000));
  setup.frames.emplace_back(session.venue == Venue::okx_spot ? kOkxSpotSubscribe : kOkxSwapSubscribe);
  return setup;
}

UserStreamVerdict read_okx_blofin_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  // This runs for BloFin too. When an OKX login is refused, both a status line and an end are set,
  // and the runner logs the line before it stops.
  v.status_line = refused_login_line(session, message);
  const std::string_view event = stream_text_at(message, "event");
  if (session.venue != Venue::blofin_usdt) {
    // A confirmed subscription carries no account data, so it asks for a refresh without marking
    // the stream live.
    if (event == "subscribe") v.refresh = true;
    // A login reply without a "code" reads as "", which is not "0", and so counts as failed.
    const bool failed_login = event == "login" && json_text(json_member(message, "code")) != "0";
    if (event == "notice" || event == "error" || failed_login) {
      // Both parts are compact JSON, so strings keep their quotes and a missing code reads null:
      // OKX WebSocket "error" null.
      v.end = "OKX WebSocket " + stream_json_at(message, "event") + " " + stream_json_at(message, "code");
      return v;
    }
  }
  const std::string_view channel = channel_of(message);
  const bool spot = session.venue == Venue::okx_spot;
  // Spot ignores "positions", while OKX swap and BloFin ignore "account".
  v.account_event = has_data(message) && (channel == "orders" || channel == (spot ? "account" : "positions"));
  return v;
}
