// The logins and cached tokens of the token venues: GRVT's API-key login and
// its cookie, OrangeX's client-credentials token and Lighter's read token.
#include "trade/session/logins.h"

#include "net/http_client.h"
#include "shell/credential_mask.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/reply.h"
#include "trade/sign/hosts.h"
#include "trade/sign/rules.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kJsonType = "application/json";

constexpr std::string_view kGrvtLoginPath = "/auth/api_key/login";
constexpr std::string_view kGrvtLoginFailed = "вход по API key не удался: {} (HTTP {})";
constexpr std::size_t kGrvtBodyChars = 120;

constexpr std::string_view kOrangexNoToken = "OrangeX: биржа не выдала токен";

bool visible_ascii(std::string_view text, bool tab_too) {
  return std::all_of(text.begin(), text.end(), [&](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= 32 && b <= 126) || (tab_too && c == '\t');
  });
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The first "gravity=" cookie of the reply, name and value, or empty. A
// header with bytes outside visible ASCII (tab allowed) is skipped whole.
std::string gravity_cookie(const HttpResponse& reply) {
  for (const auto& [name, value] : reply.headers) {
    if (!same_name(name, "set-cookie") || !visible_ascii(value, true)) continue;
    std::string_view pair = value;
    pair = pair.substr(0, pair.find(';'));
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
    if (pair.size() >= 8 && pair.starts_with("gravity=")) return std::string(pair);
  }
  return {};
}

std::string grvt_account_header(const HttpResponse& reply) {
  for (const auto& [name, value] : reply.headers)
    if (same_name(name, "x-grvt-account-id")) return visible_ascii(value, false) ? value : std::string();
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// GRVT

net::awaitable<Result<std::pair<std::string, std::string>>> grvt_api_key_login(SessionPtr session) {
  using Login = std::pair<std::string, std::string>;
  if (!session || !session->http) co_return Error{"GRVT: no session"};

  // The one nesting of the session's locks: login slot, then account id.
  std::optional<Login> cached = session->login_token.edit([&](const LoginToken& slot) -> std::optional<Login> {
    if (slot.token.empty() || session->local_ms() >= slot.expiry_ms) return std::nullopt;
    return Login{slot.token, session->login_account_id.get()};
  });
  if (cached) co_return std::move(*cached);

  HttpRequest request;
  request.method = "POST";
  request.url = std::string(kGrvtAuthBase) + std::string(kGrvtLoginPath);
  request.headers.emplace_back("Content-Type", std::string(kJsonType));
  request.body = "{\"api_key\":" + json_quoted(session->api_key) + "}";
  Result<HttpResponse> reply = co_await session->http->send(std::move(request));
  if (!reply) co_return Error{mask_credentials(reply.error(), {session->api_key, session->api_secret})};

  std::string cookie = gravity_cookie(*reply);
  if (cookie.empty()) {
    // A refusal may echo the login body, and with it the key: masked before
    // the cut, so no start of the key survives it.
    const std::string_view form = is_english() ? english_text(kGrvtLoginFailed) : kGrvtLoginFailed;
    const std::string body = mask_credentials(utf8_lossy(reply->body), {session->api_key, session->api_secret});
    co_return Error{fmt::format(fmt::runtime(form), truncate_chars(body, kGrvtBodyChars), reply->status)};
  }
  std::string account = grvt_account_header(*reply);
  const std::int64_t expiry = session->local_ms() + kGrvtCookieLifeMs;
  session->login_token.edit([&](LoginToken& slot) {
    slot = LoginToken{cookie, expiry};
    session->login_account_id.set(account);
  });
  co_return Login{std::move(cookie), std::move(account)};
}

void forget_login(FuturesSession& session) {
  session.login_token.edit([&](LoginToken& slot) {
    slot = LoginToken{};
    session.login_account_id.set(std::string());
  });
}

// ---------------------------------------------------------------------------
// OrangeX

std::int64_t orangex_token_keep_ms(const json::value* expires_in) {
  // A missing or unreadable life: the one minute that the venue's 120 s
  // floor less the minute of margin gives.
  constexpr std::int64_t kUnknownLifeKeepMs = 60'000;
  // Past a year the figure is nonsense; keep it from overflowing the expiry.
  constexpr double kLongestLifeS = 365.0 * 24 * 3600;
  const double life = json_f64(expires_in);
  if (!std::isfinite(life) || life <= 0) return kUnknownLifeKeepMs;
  const double seconds = std::min(life, kLongestLifeS);
  // Renew a minute before the stated expiry; a life too short for that
  // minute is kept for half of it, so the token never outlives the venue's.
  if (seconds >= 120) return static_cast<std::int64_t>(seconds * 1000) - 60'000;
  return static_cast<std::int64_t>(seconds * 1000 / 2);
}

net::awaitable<Result<std::string>> fetch_orangex_token(SessionPtr session) {
  if (!session || !session->http) co_return Error{"OrangeX: no session"};
  std::optional<std::string> cached =
      session->login_token.edit([&](const LoginToken& slot) -> std::optional<std::string> {
        if (slot.token.empty() || session->local_ms() >= slot.expiry_ms) return std::nullopt;
        return slot.token;
      });
  if (cached) co_return std::move(*cached);

  // The one request that carries the api-secret, as the venue's login asks.
  json::object params;
  params["client_id"] = session->api_key;
  params["client_secret"] = session->api_secret;
  params["grant_type"] = "client_credentials";
  json::object login;
  login["id"] = 1;
  login["jsonrpc"] = "2.0";
  login["method"] = "/public/auth";
  login["params"] = std::move(params);

  HttpRequest request;
  request.method = "POST";
  request.url = std::string(kOrangexAuthUrl);
  request.headers.emplace_back("Content-Type", std::string(kJsonType));
  request.body = write_json(json::value(std::move(login)));
  Result<HttpResponse> reply = co_await session->http->send(std::move(request));
  Result<json::value> result = check_venue_reply(*session, reply);
  if (!result) {
    // The login body carries client_id and client_secret: a refusal that
    // names them is read again masked, so the reader's cut keeps no start of
    // either.
    if (reply) {
      reply->body = mask_credentials(std::move(reply->body), {session->api_key, session->api_secret});
      if (Result<json::value> again = check_venue_reply(*session, reply); !again) result = std::move(again);
    }
    co_return Error{mask_credentials(result.error(), {session->api_key, session->api_secret})};
  }

  std::string token = json_text(json_member(*result, "access_token"));
  if (token.empty()) co_return Error{std::string(tr(kOrangexNoToken))};
  const std::int64_t expiry = session->local_ms() + orangex_token_keep_ms(json_member(*result, "expires_in"));
  session->login_token.set(LoginToken{token, expiry});
  co_return token;
}

// ---------------------------------------------------------------------------
// Lighter

Result<std::string> lighter_cached_token(FuturesSession& session) {
  const std::int64_t now_s = session.local_ms() / 1000;
  LighterToken slot = session.lighter_token.get();
  if (!slot.token.empty() && now_s < slot.expiry_s - 60) return std::move(slot.token);
  return Error{std::string(kLighterNeedsSigner)};
}
