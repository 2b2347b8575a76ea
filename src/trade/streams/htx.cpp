// HTX private streams: spot (v2 notifications) and USDT-margined swaps.
// Both sign an auth request as a GET of the stream's own path on the venue's
// host; HTX pings the client, and an unanswered ping closes the stream.
#include "shell/codec.h"
#include "shell/endpoints.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/streams/families.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

// Opens HTX's two private streams and answers them. htx_user_stream chooses spot or linear swaps
// by venue and queues the auth frame ahead of the subscriptions; both auth frames sign through
// sign_get but differ in field names and signature version. read_htx_message is also where the
// connection is kept alive: it returns a pong for each ping as a reply, and otherwise reports a
// refused login or flags an account event.
constexpr std::string_view kHtxSpotPrivateWs = "wss://api.huobi.pro/ws/v2";
constexpr std::string_view kHtxLinearPrivateWs = "wss://api.hbdm.com/linear-swap-notification";

// The host name the venue sees: that of the configured endpoint, never the
// address endpoints.json may point it at.
std::string host_of(std::string_view url) {
  std::string_view rest = url.substr(url.find("://") + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

// The signed text is four lines: GET, the host, the path and the parameters. HTX wants the
// parameters sorted by name in ASCII order, and this function does not sort them, so callers must
// pass them in that order.
std::string sign_get(std::string_view secret, std::string_view url, std::string_view path, std::string_view params) {
  const std::string text = fmt::format("GET\n{}\n{}\n{}", host_of(url), path, params);
  return base64_encode(digest_bytes(hmac_sha256(secret, text)));
}

}  // namespace

// The cut drops the fraction and the zone without rounding: 1999 ms gives 1970-01-01T00:00:01.
std::string htx_timestamp(std::int64_t venue_ms) { return iso8601_ms(venue_ms).substr(0, 19); }

std::string htx_spot_auth_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms) {
  const std::string ts = htx_timestamp(venue_ms);
  // The time is percent-encoded in the signed text because of its colons, while the JSON frame
  // below carries it plain. Both come from the one ts, so they name the same second.
  const std::string params = fmt::format("accessKey={}&signatureMethod=HmacSHA256&signatureVersion=2.1&timestamp={}",
                                         key, percent_encode(ts));
  // The path is written out again here and has to stay equal to the one in kHtxSpotPrivateWs, or
  // the signature would cover a path other than the one connected to.
  const std::string sig = sign_get(secret, kHtxSpotPrivateWs, "/ws/v2", params);
  return fmt::format(
      R"({{"action":"req","ch":"auth","params":{{"authType":"api","accessKey":{},"signatureMethod":"HmacSHA256",)"
      R"("signatureVersion":"2.1","timestamp":{},"signature":{}}}}})",
      json_quoted(key), json_quoted(ts), json_quoted(sig));
}

std::string htx_linear_auth_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms) {
  const std::string ts = htx_timestamp(venue_ms);
  const std::string params = fmt::format("AccessKeyId={}&SignatureMethod=HmacSHA256&SignatureVersion=2&Timestamp={}",
                                         key, percent_encode(ts));
  // As for spot, this path must follow any change to kHtxLinearPrivateWs.
  const std::string sig = sign_get(secret, kHtxLinearPrivateWs, "/linear-swap-notification", params);
  return fmt::format(
      R"({{"op":"auth","type":"api","AccessKeyId":{},"SignatureMethod":"HmacSHA256","SignatureVersion":"2",)"
      R"("Timestamp":{},"Signature":{}}})",
      json_quoted(key), json_quoted(ts), json_quoted(sig));
}

UserStreamSetup htx_user_stream(const FuturesSession& session, std::int64_t venue_ms) {
  UserStreamSetup setup;
  if (session.venue == Venue::htx_spot) {
    setup.url = kHtxSpotPrivateWs;
    // The auth frame stays first, since the subscriptions after it are for private channels.
    setup.frames.push_back(htx_spot_auth_frame(session.api_key, session.api_secret, venue_ms));
    setup.frames.emplace_back(R"({"action":"sub","ch":"orders#*"})");
    setup.frames.emplace_back(R"({"action":"sub","ch":"accounts.update#2"})");
    return setup;
  }
  setup.url = kHtxLinearPrivateWs;
  setup.frames.push_back(htx_linear_auth_frame(session.api_key, session.api_secret, venue_ms));
  setup.frames.emplace_back(R"({"op":"sub","topic":"orders_cross.*"})");
  setup.frames.emplace_back(R"({"op":"sub","topic":"positions_cross.*"})");
  return setup;
}

UserStreamVerdict read_htx_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  // Builds the pong by copying the ping's own value back: {"action":"ping","data":{"ts":5}}
  // becomes {"action":"pong","data":{"ts":5}}. A ping without the value gets null in its place.
  auto echo = [&](std::string_view key, std::string_view value_key, std::string_view value_name) {
    const json::value* value = json_member(message, value_key);
    json::object pong;
    pong[key] = "pong";
    pong[value_name] = value ? *value : json::value();
    return write_json_in_order(json::value(std::move(pong)));
  };
  if (session.venue == Venue::htx_spot) {
    if (stream_text_at(message, "action") == "ping") {
      v.replies.push_back(echo("action", "data", "data"));
      return v;
    }
    // Spot reports success as code 200, whereas the swap stream below uses err-code 0; the two
    // checks cannot be shared.
    if (stream_text_at(message, "ch") == "auth" && json_f64(json_member(message, "code")) != 200)
      v.status_line = stream_status_line(session, json_text(json_member(message, "message")));
    v.account_event = stream_text_at(message, "action") == "push";
    return v;
  }
  if (stream_text_at(message, "op") == "ping") {
    v.replies.push_back(echo("op", "ts", "ts"));
    return v;
  }
  if (stream_text_at(message, "op") == "auth" && json_f64(json_member(message, "err-code")) != 0)
    v.status_line = stream_status_line(session, json_text(json_member(message, "err-msg")));
  // Only "notify" carries account data here; answers to auth and sub have another op and leave the
  // flag false.
  v.account_event = stream_text_at(message, "op") == "notify";
  return v;
}
