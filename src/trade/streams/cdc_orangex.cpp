// Crypto.com and OrangeX private streams. Crypto.com takes a signed
// public/auth request (a second after the upgrade, which the runner waits)
// and a subscription carrying the same nonce; it sends heartbeats the
// client must answer by id. OrangeX subscribes with the access token of its
// REST login. Both answer requests by id.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "trade/streams/families.h"
#include "trade/session/logins.h"

#include <fmt/format.h>

#include <cmath>

namespace {

constexpr std::string_view kCdcUserWs = "wss://stream.crypto.com/exchange/v1/user";
constexpr std::string_view kOrangexWs = "wss://api.orangex.com/ws/api/v1";

// The code of a reply as a number, read from a number or a numeric text.
std::optional<double> code_of(const json::value& message) {
  const double d = json_f64(json_member(message, "code"));
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

bool is_integer_one(const json::value* v) {
  return v && ((v->is_int64() && v->get_int64() == 1) || (v->is_uint64() && v->get_uint64() == 1));
}

}  // namespace

std::string cdc_auth_frame(std::string_view key, std::string_view secret, std::int64_t nonce) {
  const std::string n = std::to_string(nonce);
  const std::string sig = to_hex(digest_bytes(hmac_sha256(secret, "public/auth1" + std::string(key) + n)));
  return fmt::format(R"({{"id":1,"method":"public/auth","api_key":{},"sig":{},"nonce":{}}})", json_quoted(key),
                     json_quoted(sig), n);
}

UserStreamSetup cdc_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  UserStreamSetup setup;
  setup.url = kCdcUserWs;
  setup.frames.push_back(cdc_auth_frame(session.api_key, session.api_secret, ts_ms));
  const std::string_view channels = session.venue == Venue::cdc_spot ? R"(["user.order","user.balance"])"
                                                                     : R"(["user.order","user.positions"])";
  setup.frames.push_back(
      fmt::format(R"({{"id":2,"method":"subscribe","params":{{"channels":{}}},"nonce":{}}})", channels, ts_ms));
  return setup;
}

UserStreamVerdict read_cdc_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  if (stream_text_at(message, "method") == "public/heartbeat") {
    // The id goes back as the venue wrote it; null when it gave none.
    v.replies.push_back(
        fmt::format(R"({{"id":{},"method":"public/respond-heartbeat"}})", stream_json_at(message, "id")));
    return v;
  }
  const std::optional<double> code = code_of(message);
  if (is_integer_one(json_member(message, "id")) && code && *code != 0)
    v.status_line = token_status_line(session, *ack_code_message_text(true, message));
  if (stream_text_at(message, "method") == "subscribe") {
    const json::value* result = json_member(message, "result");
    const std::string_view channel = result ? stream_text_at(*result, "channel") : std::string_view();
    const bool spot = session.venue == Venue::cdc_spot;
    v.account_event = channel == "user.order" || channel == (spot ? "user.balance" : "user.positions");
  }
  return v;
}

UserStreamSetup orangex_setup_of(std::string_view token) {
  UserStreamSetup setup;
  setup.url = kOrangexWs;
  setup.frames.push_back(fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"/private/subscribe","params":{{)"
                                     R"("access_token":{},"channels":["user.changes.perpetual.PERPETUAL.raw"]}}}})",
                                     json_quoted(token)));
  setup.ping_text = R"({"jsonrpc":"2.0","id":0,"method":"/public/ping","params":{}})";
  setup.ping_secs = 20;
  setup.secrets.emplace_back(token);
  return setup;
}

net::awaitable<Result<UserStreamSetup>> orangex_user_stream(SessionPtr session) {
  Result<std::string> token = co_await fetch_orangex_token(session);
  if (!token) co_return Error{"OrangeX token: " + token.error()};
  if (token->empty()) co_return Error{std::string("OrangeX token: empty")};
  co_return orangex_setup_of(*token);
}

UserStreamVerdict read_orangex_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_error_line(session, message);
  v.account_event = stream_text_at(message, "method") == "subscription";
  return v;
}
