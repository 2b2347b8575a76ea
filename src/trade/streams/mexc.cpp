// MEXC futures private stream: one signed login; MEXC then pushes every
// personal channel without a subscription.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"

#include <fmt/format.h>

namespace {

// The login frame is the one frame this stream sends at set-up, so the runner's half-second pause
// after a first frame, which needs a second frame to follow, does not come into play.
constexpr std::string_view kMexcPrivateWs = "wss://contract.mexc.com/edge";

}  // namespace

// The MAC covers the key followed directly by the time text: key "k" at 1700000000000 signs
// "k1700000000000". reqTime goes out as a quoted string holding the very text that was signed.
std::string mexc_login_frame(std::string_view key, std::string_view secret, std::int64_t venue_ms) {
  const std::string req_time = std::to_string(venue_ms);
  const std::string sig = to_hex(digest_bytes(hmac_sha256(secret, std::string(key) + req_time)));
  return fmt::format(R"({{"method":"login","param":{{"apiKey":{},"reqTime":{},"signature":{}}}}})", json_quoted(key),
                     json_quoted(req_time), json_quoted(sig));
}

UserStreamSetup mexc_user_stream(const FuturesSession& session, std::int64_t venue_ms) {
  UserStreamSetup setup;
  setup.url = kMexcPrivateWs;
  setup.frames.push_back(mexc_login_frame(session.api_key, session.api_secret, venue_ms));
  setup.ping_text = R"({"method":"ping"})";
  setup.ping_secs = 15;
  return setup;
}

UserStreamVerdict read_mexc_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  const std::string_view channel = stream_text_at(message, "channel");
  const json::value* data = json_member(message, "data");
  // A login reply counts as accepted only when "data" is the string "success"; a missing "data" or
  // one of another type is reported as a refusal.
  const bool login_refused = channel == "rs.login" && !(data && data->is_string() && data->get_string() == "success");
  if (channel == "rs.error" || login_refused) v.status_line = stream_status_line(session, json_text(data));
  // Matching by prefix lets longer channel names that start this way count as well.
  v.account_event = channel.starts_with("push.personal.order") || channel.starts_with("push.personal.position");
  return v;
}
