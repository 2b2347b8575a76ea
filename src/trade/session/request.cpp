// The signed request frame: the one road of every private REST request of a
// futures session, from the caller's method, path, query and body to the
// venue's reply.
#include "trade/session/request.h"

#include "shell/credential_mask.h"
#include "shell/lang.h"
#include "trade/session/lighter_auth_token.h"
#include "trade/session/logins.h"
#include "trade/session/reply.h"
#include "trade/sign/sign.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

net::awaitable<Result<json::value>> send_venue_request(SessionPtr session, std::string method, std::string path,
                                                       std::string query, std::string body) {
  if (!session || !session->http) co_return Error{"signed request: no session"};
  const std::optional<std::string_view> upper = standard_method(method);
  if (!upper) {
    co_return Error{fmt::format(fmt::runtime(tr("{}: запрос не отправлен: неизвестный метод HTTP")),
                                session->venue_id)};
  }
  // Refused before any login, so a bad target costs no request at all.
  if (Result<> target = check_request_target(session->venue_id, path, query); !target) {
    co_return Error{target.error()};
  }

  SignInput in;
  in.venue = session->venue;
  in.family = session->family;
  in.api_key = session->api_key;
  in.api_secret = session->api_secret;
  in.api_pass = session->api_pass;
  in.mac = &session->mac;
  in.method = *upper;
  in.path = path;
  in.query = query;
  in.body = body;
  // One timestamp for the whole request, taken before any wait.
  in.ts = venue_now_ms(*session);

  const SignNeeds needs = sign_needs(session->family, in.method, in.path);
  std::string hex_id;
  if (needs.nonce_ms) in.nonce_ms = next_request_ms(*session);
  if (needs.hex_id) {
    hex_id = unique_hex_id(*session);
    in.hex_id = hex_id;
  }
  if (needs.seq_id) in.seq_id = next_request_id(*session);

  std::string token, account_id;
  // What the request carries that is derived from the credentials: its
  // signature, KuCoin's passphrase under the secret, a login's token or
  // cookie. A failure text masks these with the credentials, even where a
  // venue echoes them without their names.
  std::vector<std::string> derived;
  auto masked = [&session, &derived](std::string text) {
    return mask_credentials(std::move(text), {session->api_key, session->api_secret, session->api_pass}, derived);
  };
  if (needs.grvt_login) {
    // Each awaitable is made in a statement of its own (g++ 12 and
    // temporaries inside co_await).
    net::awaitable<Result<std::pair<std::string, std::string>>> logging_in = grvt_api_key_login(session);
    Result<std::pair<std::string, std::string>> login = co_await std::move(logging_in);
    if (!login) co_return Error{masked(login.error())};
    token = std::move(login->first);
    account_id = std::move(login->second);
  }
  if (needs.orangex_token) {
    net::awaitable<Result<std::string>> fetching = fetch_orangex_token(session);
    Result<std::string> fetched = co_await std::move(fetching);
    if (!fetched) co_return Error{masked(fetched.error())};
    token = std::move(fetched).value();
  }
  if (needs.lighter_token) {
    Result<std::string> cached = lighter_auth_token(*session);
    if (!cached) co_return Error{cached.error()};
    token = std::move(cached).value();
  }
  in.token = token;
  in.account_id = account_id;

  Result<HttpRequest> request = sign_request_unchecked(in);
  if (!request) co_return Error{masked(request.error())};
  for (const auto& [name, value] : request->headers) {
    if (is_secret_name(name)) derived.push_back(value);
  }
  if (!token.empty()) derived.push_back(token);
  // Hyperliquid's /info only answers questions: a lost one may go again.
  request->only_reads = session->family == Venue::hyperliquid && in.path == "/info";
  // No retry: a request that may have reached the venue is never sent twice.
  net::awaitable<Result<HttpResponse>> sending = session->http->send(std::move(request).value());
  Result<HttpResponse> reply = co_await std::move(sending);
  // A revoked GRVT cookie would fail every request until it expires: the next
  // request logs in again instead.
  if (session->family == Venue::grvt_perp && reply && (reply->status == 401 || reply->status == 403)) {
    forget_login(*session);
  }
  Result<json::value> checked = check_venue_reply(*session, reply);
  // A venue page that echoes the request would show the credentials: the
  // failure text keeps none of them. The body is masked before the reader
  // cuts it, so a cut never leaves the start of a key.
  if (!checked) {
    if (reply) {
      reply->body = masked(std::move(reply->body));
      if (Result<json::value> again = check_venue_reply(*session, reply); !again) checked = std::move(again);
    }
    co_return Error{masked(checked.error())};
  }
  co_return checked;
}
