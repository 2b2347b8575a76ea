// Bitget classic-account private streams (USDT futures and spot): the login
// goes first and its answer is awaited before anything is subscribed.
#include "book/frame_parser.h"
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

constexpr std::string_view kBitgetPrivateWs = "wss://ws.bitget.com/v2/ws/private";

constexpr std::string_view kFuturesSubscribe =
    R"({"op":"subscribe","args":[{"instType":"USDT-FUTURES","channel":"orders","instId":"default"},)"
    R"({"instType":"USDT-FUTURES","channel":"positions","instId":"default"}]})";
constexpr std::string_view kSpotSubscribe =
    R"({"op":"subscribe","args":[{"instType":"SPOT","channel":"orders","instId":"default"},)"
    R"({"instType":"SPOT","channel":"account","coin":"default"}]})";

}  // namespace

std::string bitget_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                               std::int64_t ts_s) {
  const std::string ts = std::to_string(ts_s);
  // The MAC covers the timestamp text followed directly by GET/user/verify, and its raw bytes are
  // base64-encoded, not written as hex. The frame must carry the same seconds text that was
  // signed.
  const std::string sign = base64_encode(digest_bytes(hmac_sha256(secret, ts + "GET/user/verify")));
  return fmt::format(R"({{"op":"login","args":[{{"apiKey":{},"passphrase":{},"timestamp":{},"sign":{}}}]}})",
                     json_quoted(key), json_quoted(pass), json_quoted(ts), json_quoted(sign));
}

UserStreamSetup bitget_user_stream(const FuturesSession& session) {
  UserStreamSetup setup;
  setup.url = kBitgetPrivateWs;
  // Only the subscription is queued here. The login frame is built separately, because
  // bitget_stream_login has to see its answer first.
  setup.frames.emplace_back(session.venue == Venue::bitget_spot ? kSpotSubscribe : kFuturesSubscribe);
  setup.ping_text = "ping";
  setup.ping_secs = 25;
  return setup;
}

UserStreamVerdict read_bitget_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_login_line(session, message);
  if (v.status_line) {
    // A refused login also sets the end reason, with the venue's code in it, so the refusal is
    // more than a status line.
    v.end = "Bitget WebSocket " + stream_json_at(message, "code");
    return v;
  }
  const json::value* arg = json_member(message, "arg");
  const std::string_view channel = arg ? stream_text_at(*arg, "channel") : std::string_view();
  const json::value* data = json_member(message, "data");
  const bool spot = session.venue == Venue::bitget_spot;
  // The channel names must match those in the subscribe frames above. Spot listens to "account"
  // where futures listens to "positions", and a message whose data is absent or null, such as a
  // subscribe answer, is no event.
  v.account_event = data && !data->is_null() && (channel == "orders" || channel == (spot ? "account" : "positions"));
  return v;
}

net::awaitable<Result<json::value>> bitget_stream_login(WsStream& stream) {
  FrameParser parser;
  for (;;) {
    Result<WsMessage> got = co_await stream.read();
    if (!got) {
      // These two transport texts mean the peer hung up, so they get the same wording as a close
      // frame; other errors pass through unchanged.
      if (got.error() == "End of file" || got.error() == "stream truncated")
        co_return Error{"Bitget closed the connection before login"};
      co_return Error{got.error()};
    }
    if (got->kind == WsKind::close) co_return Error{"Bitget closed the connection before login"};
    if (got->kind != WsKind::text) continue;
    Result<const json::value*> parsed = parser.parse(got->data);
    // Text that is not a JSON object is skipped rather than treated as a failure, so a stray
    // plain-text frame does not end the wait.
    if (!parsed || !(*parsed)->is_object()) continue;
    const std::string_view event = stream_text_at(**parsed, "event");
    // A refusal is returned as a value too, not as an Error: the caller has to look at the event
    // to tell "login" from "error".
    if (event == "login" || event == "error") co_return json::value(**parsed, json::storage_ptr());  // out of the parser's arena
  }
}
