// Bitunix futures private stream: a login made of two SHA-256 rounds (no
// MAC), then the order and position channels half a second later.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kBitunixPrivateWs = "wss://fapi.bitunix.com/private/";
constexpr std::string_view kBitunixSubscribe = R"({"op":"subscribe","args":[{"ch":"order"},{"ch":"position"}]})";

}  // namespace

std::string bitunix_login_frame(std::string_view key, std::string_view secret, std::int64_t ts_s,
                                std::string_view nonce) {
  // First round: nonce, seconds and key are joined without separators, in this order, and hashed
  // to hex.
  const std::string digest = to_hex(digest_bytes(sha256(fmt::format("{}{}{}", nonce, ts_s, key))));
  // The second round hashes that hex text, not the raw digest bytes, with the secret appended.
  const std::string sign = to_hex(digest_bytes(sha256(digest + std::string(secret))));
  return fmt::format(R"({{"op":"login","args":[{{"apiKey":{},"timestamp":{},"nonce":{},"sign":{}}}]}})",
                     json_quoted(key), ts_s, json_quoted(nonce), json_quoted(sign));
}

UserStreamSetup bitunix_user_stream(FuturesSession& session, std::int64_t ts_ms) {
  // Whole seconds, the rest cut off: 1700000000999 gives 1700000000. The signature and the frame
  // use this same value.
  const std::int64_t ts_s = ts_ms / 1000;
  UserStreamSetup setup;
  setup.url = kBitunixPrivateWs;
  // One nonce is drawn per setup and passed once, since the venue can only recompute the signature
  // from the nonce sent beside it.
  const std::string nonce = unique_hex_id(session);
  setup.frames.push_back(bitunix_login_frame(session.api_key, session.api_secret, ts_s, nonce));
  setup.frames.emplace_back(kBitunixSubscribe);
  setup.ping_text = fmt::format(R"({{"op":"ping","ping":{}}})", ts_s);
  setup.ping_secs = 20;
  return setup;
}

UserStreamVerdict read_bitunix_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_login_line(session, message);
  const std::string_view ch = stream_text_at(message, "ch");
  // Answers without one of these two channel names are no account event; a refused login shows up
  // in the status line alone.
  v.account_event = ch == "position" || ch == "order";
  return v;
}
