// The wallet venues' private streams: Hyperliquid (subscriptions by the
// wallet address alone), Lighter (its read token in the orders
// subscription), edgeX (a signed upgrade, its events pushed unasked), GRVT
// (the API-key login's cookie on the upgrade) and ApexOmni (a login frame
// whose one argument is a JSON text of its own).
//
// The tokens these carry (Lighter's, GRVT's cookie, OrangeX's) are the
// session's, so every status line is cleaned of the session's cached ones.
#include "shell/codec.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/session/lighter_auth_token.h"
#include "trade/streams/families.h"
#include "trade/sign/rules.h"
#include "trade/session/logins.h"
#include "trade/session/session_keys.h"

#include <fmt/format.h>

#include <charconv>

namespace {

constexpr std::string_view kHyperliquidWs = "wss://api.hyperliquid.xyz/ws";
constexpr std::string_view kLighterWs = "wss://mainnet.zklighter.elliot.ai/stream";
constexpr std::string_view kEdgexPrivateWs = "wss://quote.edgex.exchange";
constexpr std::string_view kEdgexWsPath = "/api/v1/private/ws";
constexpr std::string_view kGrvtTradesWs = "wss://trades.grvt.io/ws/full";
constexpr std::string_view kApexPrivateWs = "wss://quote.omni.apex.exchange/realtime_private";
// This path is what the login signs and names as its requestPath; the socket itself opens at
// /realtime_private.
constexpr std::string_view kApexLoginPath = "/ws/accounts";

// Lighter's account pushes: "update/account_all", "update/account_orders"...
constexpr std::string_view kLighterAccountPrefix = "update/account";

// Changes the letters A to Z alone and does not depend on the locale: "0xAbC" becomes "0xabc".
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value of `name` in a query text ("a=1&b=2"), as written.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  // Looking for "timestamp" in "accountId=7&timestamp=5", the first pass drops "accountId=7&" and
  // the second returns "5". A name without "=" gives an empty value, which differs from the
  // nullopt of an absent name. The result points into the query text, so that text must outlive
  // it.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::size_t eq = item.find('=');
    if (item.substr(0, eq) == name) return eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// False for a missing member as well as for null, a list or a plain value.
bool is_object_at(const json::value& message, std::string_view key) {
  const json::value* v = json_member(message, key);
  return v && v->is_object();
}

}  // namespace

// ---- Hyperliquid -------------------------------------------------------------------

UserStreamSetup hyperliquid_user_stream(const FuturesSession& session) {
  // Hyperliquid matches the address as it writes it, in lower case.
  const std::string user = json_quoted(ascii_lower(session.api_key));
  // The address arrives already quoted by json_quoted, which is why the frames below put no quotes
  // around it. The api key field holds that address, and no secret or signature takes part.
  UserStreamSetup setup;
  setup.url = kHyperliquidWs;
  setup.frames.push_back(
      fmt::format(R"({{"method":"subscribe","subscription":{{"type":"orderUpdates","user":{}}}}})", user));
  setup.frames.push_back(
      fmt::format(R"({{"method":"subscribe","subscription":{{"type":"userFills","user":{}}}}})", user));
  setup.ping_text = R"({"method":"ping"})";
  setup.ping_secs = 30;
  return setup;
}

UserStreamVerdict read_hyperliquid_message(const FuturesSession&, const json::value& message) {
  UserStreamVerdict v;
  const std::string_view channel = stream_text_at(message, "channel");
  // Other channels, such as the answers to pings and subscriptions, leave the verdict empty.
  v.account_event = channel == "orderUpdates" || channel == "userFills";
  return v;
}

// ---- Lighter -----------------------------------------------------------------------

UserStreamSetup lighter_setup_of(std::int64_t account_index, std::string_view token) {
  // Kept apart from lighter_user_stream so that the frames depend on nothing but the account index
  // and the token. For account 12 the channels are "account_all/12" and "account_all_orders/12",
  // and the second one carries the token.
  UserStreamSetup setup;
  setup.url = kLighterWs;
  setup.frames.push_back(fmt::format(R"({{"type":"subscribe","channel":"account_all/{}"}})", account_index));
  setup.frames.push_back(fmt::format(R"({{"type":"subscribe","channel":"account_all_orders/{}","auth":{}}})",
                                     account_index, json_quoted(token)));
  setup.ping_text = R"({"type":"ping"})";
  setup.ping_secs = 30;
  // The runner hides the texts listed here in its log lines and in the reason a run ended, which
  // matters when a venue quotes the request back.
  setup.secrets.emplace_back(token);
  return setup;
}

// The keys are resolved first, so a session without usable ones fails before a token is asked for.
Result<UserStreamSetup> lighter_user_stream(FuturesSession& session) {
  Result<LighterKeys> keys = lighter_keys(session);
  if (!keys) return Error{keys.error()};
  const std::int64_t account = keys->account_index;
  Result<std::string> token = lighter_auth_token(session);
  if (!token) return Error{token.error()};
  return lighter_setup_of(account, *token);
}

UserStreamVerdict read_lighter_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  const std::string_view type = stream_text_at(message, "type");
  if (type == "error") v.status_line = token_status_line(session, stream_json_at(message, "error"));
  // "update/account_all:12" counts, while a type that starts with "subscribed/" does not.
  v.account_event = type.size() >= kLighterAccountPrefix.size() && type.starts_with(kLighterAccountPrefix);
  return v;
}

// ---- edgeX -------------------------------------------------------------------------

Result<StreamHeaders> edgex_stream_headers(std::string_view key, std::string_view secret, std::string_view pass,
                                           std::string_view query) {
  // The signed time is the one the URL carries; a missing one signs as 0.
  const std::string ts_text(query_value(query, "timestamp").value_or("0"));
  // The whole text must be a number: "12x" would parse as 12 but stops early, so the time falls
  // back to 0, as it does for an empty value.
  std::int64_t ts = 0;
  const auto [end, ec] = std::from_chars(ts_text.data(), ts_text.data() + ts_text.size(), ts);
  if (ec != std::errc() || end != ts_text.data() + ts_text.size()) ts = 0;
  // The signature covers the method, the path and the query, with an empty body, so the query
  // passed in must be character for character the one in the URL.
  Result<std::string> sig = edgex_request_signature(secret, ts, "GET", kEdgexWsPath, query, {});
  if (!sig) return Error{sig.error()};
  StreamHeaders headers;
  headers.emplace_back("X-edgeX-Api-Key", std::string(key));
  // The pass can pack several fields into one text; the first is the passphrase sent to the venue.
  headers.emplace_back("X-edgeX-Passphrase", split_key_fields(pass, 3).front());
  headers.emplace_back("X-edgeX-Signature", std::move(sig).value());
  headers.emplace_back("X-edgeX-Timestamp", ts_text);
  return headers;
}

Result<UserStreamSetup> edgex_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  Result<std::uint64_t> account = edgex_account_id(session);
  if (!account) return Error{account.error()};
  // Built once and used for both the signature and the URL, so the two cannot drift apart. Account
  // 7 gives "accountId=7&timestamp=1700000000000".
  const std::string query = fmt::format("accountId={}&timestamp={}", *account, ts_ms);
  Result<StreamHeaders> headers = edgex_stream_headers(session.api_key, session.api_secret, session.api_pass, query);
  if (!headers) return Error{headers.error()};
  // No frames and no ping text are set: the signed headers do the login, and the runner's timer
  // falls back to its hourly period.
  UserStreamSetup setup;
  setup.url = fmt::format("{}{}?{}", kEdgexPrivateWs, kEdgexWsPath, query);
  setup.headers = std::move(headers).value();
  return setup;
}

UserStreamVerdict read_edgex_message(const FuturesSession&, const json::value& message) {
  UserStreamVerdict v;
  const std::string_view type = stream_text_at(message, "type");
  // The reply goes through the runner's send queue, and the early return keeps a ping from
  // counting as an account event. A time sent as "1700" returns with its quotes, a number without
  // them.
  if (type == "ping") {
    // The time goes back as the venue wrote it (null when it gave none).
    v.replies.push_back(fmt::format(R"({{"type":"pong","time":{}}})", stream_json_at(message, "time")));
    return v;
  }
  v.account_event = type == "trade-event";
  return v;
}

// ---- GRVT --------------------------------------------------------------------------

Result<UserStreamSetup> grvt_setup_of(std::uint64_t account_id, std::string_view cookie,
                                      std::string_view login_account) {
  // The account id travels as a JSON string, so 42 becomes "42" inside the selectors list.
  const std::string selector = json_quoted(std::to_string(account_id));
  UserStreamSetup setup;
  setup.url = kGrvtTradesWs;
  setup.frames.push_back(fmt::format(
      R"({{"jsonrpc":"2.0","method":"subscribe","params":{{"stream":"v1.order","selectors":[{}]}},"id":1}})", selector));
  setup.frames.push_back(fmt::format(
      R"({{"jsonrpc":"2.0","method":"subscribe","params":{{"stream":"v1.position","selectors":[{}]}},"id":2}})",
      selector));
  // The login rides on the upgrade request, so both headers must be in place before the connection
  // opens; the frames are then plain subscriptions.
  setup.headers.emplace_back("Cookie", std::string(cookie));
  setup.headers.emplace_back("X-Grvt-Account-Id", std::string(login_account));
  // The cookie acts as a credential, so it joins the texts the runner hides.
  setup.secrets.emplace_back(cookie);
  return setup;
}

net::awaitable<Result<UserStreamSetup>> grvt_user_stream(SessionPtr session) {
  // The account id is checked before the login, so a session without a valid one costs no network
  // round.
  Result<std::uint64_t> account = grvt_account_id(*session);
  if (!account) co_return Error{account.error()};
  Result<std::pair<std::string, std::string>> login = co_await grvt_api_key_login(session);
  if (!login) co_return Error{login.error()};
  // The login's pair holds the cookie first and then the account text for the X-Grvt-Account-Id
  // header; both are strings, so a swap would still compile.
  co_return grvt_setup_of(*account, login->first, login->second);
}

UserStreamVerdict read_grvt_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_error_line(session, message);
  // Either member must hold an object; a subscription reply that has neither asks for no refresh.
  v.account_event = is_object_at(message, "feed") || is_object_at(message, "f");
  return v;
}

// ---- ApexOmni ----------------------------------------------------------------------

std::string apex_login_frame(std::string_view key, std::string_view secret, std::string_view pass,
                             std::int64_t ts_ms) {
  // The same digits are signed and sent. The signed text reads "1700000000000GET/ws/accounts", and
  // the login carries the time as a bare number, while its other values are quoted.
  const std::string ts = std::to_string(ts_ms);
  // The HMAC key is the base64 text of the secret, not the secret's bytes.
  const std::string sign =
      base64_encode(digest_bytes(hmac_sha256(base64_encode(secret), ts + "GET" + std::string(kApexLoginPath))));
  const std::string login = fmt::format(
      R"({{"type":"login","topics":["ws_zk_accounts_v3"],"httpMethod":"GET","requestPath":{},"apiKey":{},)"
      R"("passphrase":{},"timestamp":{},"signature":{}}})",
      json_quoted(kApexLoginPath), json_quoted(key), json_quoted(split_key_fields(pass, 2).front()), ts,
      json_quoted(sign));
  // The login object is quoted a second time, so "args" holds one string with its inner quotes
  // escaped, as in ["{\"type\":\"login\",...}"], and not a nested object.
  return fmt::format(R"({{"op":"login","args":[{}]}})", json_quoted(login));
}

// One time stamp serves the URL, the login signature and the ping text, so all three agree within
// a set-up.
UserStreamSetup apex_user_stream(const FuturesSession& session, std::int64_t ts_ms) {
  UserStreamSetup setup;
  setup.url = fmt::format("{}?v=2&timestamp={}", kApexPrivateWs, ts_ms);
  setup.frames.push_back(apex_login_frame(session.api_key, session.api_secret, session.api_pass, ts_ms));
  setup.ping_text = fmt::format(R"({{"op":"ping","args":["{}"]}})", ts_ms);
  setup.ping_secs = 15;
  return setup;
}

UserStreamVerdict read_apex_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  const json::value* request = json_member(message, "request");
  const json::value* success = json_member(message, "success");
  // A refusal needs the echoed request to be a login and "success" to be the boolean false; a
  // missing or non-boolean "success" is not reported. Passing true makes ack_ret_msg_text return a
  // text, "" when "ret_msg" is missing, so the dereference has a value.
  if (request && stream_text_at(*request, "op") == "login" && success && success->is_bool() && !success->get_bool())
    v.status_line = token_status_line(session, *ack_ret_msg_text(true, message));
  // The search matches anywhere in the topic, so "ws_zk_accounts_v3" counts; a message without a
  // topic does not.
  v.account_event = stream_text_at(message, "topic").find("accounts") != std::string_view::npos;
  return v;
}
