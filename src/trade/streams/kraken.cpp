// Kraken private streams. Spot: a REST round gives the token the v2
// subscriptions carry. Futures: the stream hands out a challenge, and each
// private feed is subscribed with it signed.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/streams/families.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

// Sets up Kraken's two private streams, which prove the account in different ways. For spot,
// kraken_user_stream awaits a REST call and kraken_spot_setup_of puts the token into both
// subscriptions. For futures it makes no request and only asks for a challenge; the real
// subscriptions are made later by read_kraken_message, as replies to the challenge message. After
// that, the reader reports refusals and flags account events.
constexpr std::string_view kKrakenSpotPrivateWs = "wss://ws-auth.kraken.com/v2";
constexpr std::string_view kKrakenFuturesPrivateWs = "wss://futures.kraken.com/ws/v1";

}  // namespace

std::string kraken_signed_challenge(std::string_view secret, std::string_view challenge) {
  // The HMAC key is the decoded bytes of the secret, not its base64 text, and a secret that does
  // not decode ends here with an empty signature.
  std::optional<std::string> key = base64_decode(secret);
  if (!key) return std::string();
  // The HMAC runs over the raw 32 bytes of the SHA-256 digest, not over its hex form.
  std::optional<Digest64> mac = hmac_sha512(*key, digest_bytes(sha256(challenge)));
  return mac ? base64_encode(digest_bytes(*mac)) : std::string();
}

Result<UserStreamSetup> kraken_spot_setup_of(const json::value& payload) {
  const std::string token = json_text(json_member(payload, "token"));
  if (token.empty()) return Error{std::string(tr("Kraken: нет токена потока"))};
  UserStreamSetup setup;
  setup.url = kKrakenSpotPrivateWs;
  // Snapshots are switched off here and for balances, as the reader counts only messages of type
  // "update".
  setup.frames.push_back(fmt::format(
      R"({{"method":"subscribe","params":{{"channel":"executions","token":{},"snap_orders":false,"snap_trades":false}}}})",
      json_quoted(token)));
  setup.frames.push_back(fmt::format(
      R"({{"method":"subscribe","params":{{"channel":"balances","token":{},"snapshot":false}}}})", json_quoted(token)));
  setup.ping_text = R"({"method":"ping"})";
  setup.ping_secs = 30;
  // The token stands in the frames, so it is listed among the set-up's secrets too.
  setup.secrets.push_back(token);
  return setup;
}

// The session pointer is taken by value, so the coroutine keeps its own copy while it waits for
// the reply.
net::awaitable<Result<UserStreamSetup>> kraken_user_stream(SessionPtr session) {
  if (session->venue == Venue::kraken_perp) {
    UserStreamSetup setup;
    setup.url = kKrakenFuturesPrivateWs;
    setup.frames.push_back(fmt::format(R"({{"event":"challenge","api_key":{}}})", json_quoted(session->api_key)));
    setup.ping_text = R"({"event":"subscribe","feed":"heartbeat"})";
    setup.ping_secs = 50;
    co_return setup;
  }
  std::string method = "POST";
  std::string path = "/0/private/GetWebSocketsToken";
  Result<json::value> reply = co_await send_venue_request(session, std::move(method), std::move(path), {}, {});
  if (!reply) co_return Error{reply.error()};
  co_return kraken_spot_setup_of(*reply);
}

UserStreamVerdict read_kraken_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  if (session.venue == Venue::kraken_spot) {
    const json::value* success = json_member(message, "success");
    // The type is checked first because get_bool requires a value that is a bool. A message
    // without "success", such as a channel update, is not a refusal.
    if (success && success->is_bool() && !success->get_bool())
      v.status_line = stream_status_line(session, json_text(json_member(message, "error")));
    const std::string_view channel = stream_text_at(message, "channel");
    // A snapshot only repeats what the refresh reads anyway.
    v.account_event = (channel == "executions" || channel == "balances") && stream_text_at(message, "type") == "update";
    return v;
  }
  const std::string_view event = stream_text_at(message, "event");
  const json::value* challenge = json_member(message, "message");
  // The challenge text arrives in the "message" member. Each of the two feeds needs its own
  // subscription, carrying both the original text and the signed one; no feed is subscribed until
  // this message has come.
  if (event == "challenge" && challenge && challenge->is_string()) {
    const std::string_view text = challenge->get_string();
    const std::string signed_challenge = kraken_signed_challenge(session.api_secret, text);
    for (std::string_view feed : {"open_orders", "open_positions"})
      v.replies.push_back(fmt::format(
          R"({{"event":"subscribe","feed":"{}","api_key":{},"original_challenge":{},"signed_challenge":{}}})", feed,
          json_quoted(session.api_key), json_quoted(text), json_quoted(signed_challenge)));
    return v;
  }
  // The whole message is shown, so the line keeps whatever reason the venue gave, under any member
  // name.
  if (event == "subscribed_failed" || event == "error" || event == "alert")
    v.status_line = stream_status_line(session, write_json_in_order(message));
  const std::string_view feed = stream_text_at(message, "feed");
  // The names must match exactly, so a feed called open_orders_snapshot does not count as an
  // event.
  v.account_event = feed == "open_orders" || feed == "open_positions";
  return v;
}
