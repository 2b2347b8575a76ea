// Phemex private streams (contracts and spot): a signed user.auth request,
// then one subscription half a second later. Phemex answers requests by id;
// a reply with an "error" is a refusal.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"
#include "trade/sign/sign.h"

#include <fmt/format.h>

namespace {

constexpr std::string_view kPhemexPrivateWs = "wss://ws.phemex.com";
// The login's validity, counted from its time stamp.
constexpr std::int64_t kAuthValiditySecs = 60;

// A member whose value is null still counts as present here.
bool present(const json::value& message, std::string_view key) { return json_member(message, key) != nullptr; }

}  // namespace

std::string phemex_auth_frame(std::string_view key, std::string_view secret, std::int64_t ts_s) {
  // The signature covers the key followed directly by the expiry, and the frame carries that same
  // expiry as a number: a stamp of 1700000000 signs and sends 1700000060.
  const std::int64_t expiry = ts_s + kAuthValiditySecs;
  std::optional<Digest32> mac = phemex_mac(secret, fmt::format("{}{}", key, expiry));
  // Without a MAC the signature is an empty text and the frame is still built.
  const std::string signature = mac ? to_hex(digest_bytes(*mac)) : std::string();
  return fmt::format(R"({{"id":1,"method":"user.auth","params":["API",{},{},{}]}})", json_quoted(key),
                     json_quoted(signature), expiry);
}

UserStreamSetup phemex_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  UserStreamSetup setup;
  setup.url = kPhemexPrivateWs;
  // The stamp is cut to whole seconds before the validity is added. The set-up's requests use ids
  // 1 and 2 and its ping text uses 0, which keeps the replies apart.
  setup.frames.push_back(phemex_auth_frame(session.api_key, session.api_secret, ts_ms / 1000));
  setup.frames.push_back(fmt::format(R"({{"id":2,"method":"{}","params":[]}})",
                                     session.venue == Venue::phemex_spot ? "wo.subscribe" : "aop_p.subscribe"));
  setup.ping_text = R"({"id":0,"method":"server.ping","params":[]})";
  setup.ping_secs = 20;
  return setup;
}

UserStreamVerdict read_phemex_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_login_line(session, message);
  const json::value* error = json_member(message, "error");
  const json::value* id = json_member(message, "id");
  // Requires a numeric id, so that an error counts as the answer to a request. It replaces a line
  // set by refused_login_line and does not end the stream.
  if (error && !error->is_null() && id && id->is_number())
    v.status_line = stream_status_line(session, write_json_in_order(*error));
  // The members looked for follow the subscription chosen at set-up: "orders" and "wallets" on
  // spot, "orders_p" and "positions_p" on contracts. One of the two is enough.
  if (session.venue == Venue::phemex_spot)
    v.account_event = present(message, "orders") || present(message, "wallets");
  else
    v.account_event = present(message, "orders_p") || present(message, "positions_p");
  return v;
}
