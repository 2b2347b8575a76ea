// Bitfinex private streams (exchange and derivatives): one auth frame whose
// nonce is in microseconds; account events arrive on channel 0 as arrays.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

constexpr std::string_view kBitfinexPrivateWs = "wss://api.bitfinex.com/ws/2";

}  // namespace

std::string bitfinex_auth_frame(std::string_view key, std::string_view secret, std::string_view nonce) {
  // The signed text is the literal AUTH with the nonce right behind it, such as
  // AUTH1700000000123000. It also goes out as authPayload, so signature, payload and nonce must
  // all come from the one nonce argument.
  const std::string payload = "AUTH" + std::string(nonce);
  std::optional<Digest48> mac = hmac_sha384(secret, payload);
  const std::string sig = mac ? to_hex(digest_bytes(*mac)) : std::string();
  return fmt::format(R"({{"event":"auth","apiKey":{},"authSig":{},"authPayload":{},"authNonce":{}}})",
                     json_quoted(key), json_quoted(sig), json_quoted(payload), json_quoted(nonce));
}

UserStreamSetup bitfinex_user_stream(FuturesSession& session) {
  UserStreamSetup setup;
  setup.url = kBitfinexPrivateWs;
  // Milliseconds become microseconds by a plain factor: 1700000000123 gives 1700000000123000.
  const std::string nonce = std::to_string(next_request_ms(session) * 1000);
  setup.frames.push_back(bitfinex_auth_frame(session.api_key, session.api_secret, nonce));
  setup.ping_text = R"({"event":"ping"})";
  setup.ping_secs = 30;
  return setup;
}

UserStreamVerdict read_bitfinex_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  if (stream_text_at(message, "event") == "auth") {
    const json::value* status = json_member(message, "status");
    if (!(status && status->is_string() && status->get_string() == "OK"))
      v.status_line = stream_status_line(session, json_text(json_member(message, "msg")));
    return v;
  }
  const json::array* a = message.if_array();
  if (!a || a->size() < 2) return v;
  const json::value& channel = (*a)[0];
  // A parsed JSON integer is held as signed or unsigned, so zero is accepted in either form.
  const bool zero = (channel.is_int64() && channel.get_int64() == 0) || (channel.is_uint64() && channel.get_uint64() == 0);
  const json::string* kind = (*a)[1].if_string();
  // Arrays of other channels, and those whose second element is not text, leave the verdict empty.
  if (!zero || !kind) return v;
  const std::string_view k = *kind;
  const bool order = k == "on" || k == "ou" || k == "oc";
  // Order kinds count for both venues; the rest depends on the session. [0,"wu",…] is an account
  // event for bitfinex_spot and nothing for derivatives, while [0,"pu",…] is the reverse.
  v.account_event = order || (session.venue == Venue::bitfinex_spot ? k == "wu" : (k == "pn" || k == "pu" || k == "pc"));
  return v;
}
