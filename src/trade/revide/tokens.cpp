// Token logins and JSON-RPC signatures: Upbit and Bithumb (a JWT per
// request), Crypto.com (a signed JSON-RPC body), GRVT (an API-key login's
// cookie), OrangeX (a client-credentials token and a JSON-RPC 2.0 body) and
// Lighter (its read token on two account paths).
#include "trade/revide/tokens.h"

#include "net/http_client.h"
#include "shell/codec.h"
#include "shell/credential_mask.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/reply.h"
#include "trade/revide/hosts.h"
#include "trade/revide/primitives.h"
#include "trade/revide/request_text.h"
#include "trade/revide/rules.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// to_base64url of {"alg":"HS256","typ":"JWT"}, the same for every token.
constexpr std::string_view kJwtHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";

constexpr std::string_view kGrvtLoginPath = "/auth/api_key/login";
constexpr std::string_view kGrvtLoginFailed = "вход по API key не удался: {} (HTTP {})";
constexpr std::size_t kGrvtBodyChars = 120;

constexpr std::string_view kOrangexNoToken = "OrangeX: биржа не выдала токен";

constexpr std::string_view kLighterNeedsSigner =
    "Lighter: a new read token needs the Lighter signer, which this build does not have yet";

// The pair is built in place, without texts to move.
void add_header(HttpRequest& r, std::string_view name, std::string_view value) {
  r.headers.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(value));
}

// The body of a JSON-RPC rule as its params object: {} for an empty body;
// the parser's text for one that is not JSON, nothing sent. The value lives
// in `arena`.
Result<json::value> params_of(std::string_view body, std::string_view venue, JsonArena& arena) {
  if (body.empty()) return json::value(json::object_kind, arena.storage());
  Result<json::value> parsed = parse_json_request(body, arena);
  if (!parsed) return Error{parsed.error()};
  if (!parsed->is_object()) return Error{fmt::format("{}: request body is not a JSON object", venue)};
  return parsed;
}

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
// Upbit and Bithumb

namespace {

// Upbit's token once the hashed text is known: the claims, their MAC, the
// Authorization header and the tail.
Result<> upbit_request_into(const SignInput& in, HttpRequest& out, std::string_view hashed) {
  // Upbit's nonce is the hex id in the 8-4-4-4-12 grouping of a UUID.
  std::string& nonce = signing_scratch();
  for (std::size_t i = 0; i < in.hex_id.size(); ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) nonce.push_back('-');
    nonce.push_back(in.hex_id[i]);
  }
  // The claims as the body writer writes them: keys in byte order.
  std::string& claims = body_scratch();
  {
    TextSink text(claims);
    text.put(R"({"access_key":)");
    put_json_string(text, in.api_key);
    text.put(R"(,"nonce":)");
    put_json_string(text, nonce);
    if (!hashed.empty()) {
      const Digest64 digest = sha512(hashed);
      text.put(R"(,"query_hash":")");
      put_hex(text, digest.data(), digest.size());
      text.put(R"(","query_hash_alg":"SHA512")");
    }
    if (in.venue == Venue::bithumb_krw) {
      text.put(R"(,"timestamp":)");
      put_decimal(text, in.ts);
    }
    text.put('}');
  }

  // The signing input is written where it is sent, after "Bearer ".
  constexpr std::string_view kBearer = "Bearer ";
  RequestWriter r(out, in.method, private_rest_base(in.venue), in.path, in.query);
  std::string& bearer = r.header_value("Authorization");
  bearer.append(kBearer).append(kJwtHeader).append(1, '.');
  append_base64url(bearer, claims);
  const std::string_view signing_input = std::string_view(bearer).substr(kBearer.size());
  expose_signed_text(in, signing_input);
  std::optional<Digest32> mac = secret_mac<32>(in, signing_input);
  if (!mac) return Error{std::string(kInvalidLength)};
  bearer.append(1, '.');
  append_base64url(bearer, digest_bytes(*mac));
  r.json_tail(in.body);
  return {};
}

}  // namespace

Result<> sign_upbit_into(const SignInput& in, HttpRequest& out) {
  // The hashed text: the body's members as key=value in key order, or the
  // query as the caller joined it.
  if (in.body.empty()) return upbit_request_into(in, out, in.query);
  std::string& pairs = key_scratch();
  // An order's flat body without a tree: a string unquoted, a number's
  // text, true, false and null nothing (json_body_pairs_to's forms).
  FlatObject flat;
  if (read_flat_object(in.body, flat)) {
    bool first = true;
    for (const FlatMember& m : flat.all()) {
      const std::string_view v = m.value();
      const bool text = m.kind != FlatMember::literal || (v != "true" && v != "false" && v != "null");
      append_pieces(pairs, {first ? std::string_view() : "&", m.key(), "=", text ? v : std::string_view()});
      first = false;
    }
    return upbit_request_into(in, out, pairs);
  }
  JsonArena arena;
  Result<json::value> parsed = parse_json_request(in.body, arena);
  if (!parsed) return Error{parsed.error()};
  const json::object* members = parsed->if_object();
  if (!members) return Error{"Upbit: request body is not a JSON object"};
  json_body_pairs_to(pairs, *members);
  return upbit_request_into(in, out, pairs);
}
Result<HttpRequest> sign_upbit(const SignInput& in) { return fresh_request(in, sign_upbit_into, 2); }

// ---------------------------------------------------------------------------
// Crypto.com

namespace {

// Crypto.com's request once its params can be written: `put_params` writes
// their flattening into the signed text and their JSON into the body. The
// signed text and the JSON-RPC body (as the body writer writes it, keys in
// byte order) share that one walk; the body's signature follows once the
// text is signed.
template <class PutParams>
Result<> cdc_request_into(const SignInput& in, HttpRequest& out, PutParams&& put_params) {
  // The path is the JSON-RPC method; the base ends in "/".
  RequestWriter r(out, "POST", private_rest_base(in.venue), in.path, {});
  r.header("Content-Type", kJsonType);
  std::string& text = signing_scratch();
  const Decimal nonce(in.ts);
  TextSink sent(out.body);
  sent.put(R"({"api_key":)");
  put_json_string(sent, in.api_key);
  sent.put(R"(,"id":)");
  put_unsigned(sent, in.seq_id);
  sent.put(R"(,"method":)");
  put_json_string(sent, in.path);
  sent.put(R"(,"nonce":)");
  sent.put(nonce);
  sent.put(R"(,"params":)");
  {
    TextSink signed_text(text);
    signed_text.put(in.path);
    put_unsigned(signed_text, in.seq_id);
    signed_text.put(in.api_key);
    put_params(signed_text, sent);
    signed_text.put(nonce);
  }
  expose_signed_text(in, text);
  std::optional<Digest32> mac = secret_mac<32>(in, text);
  if (!mac) return Error{std::string(kInvalidLength)};
  sent.put(R"(,"sig":")");
  put_hex(sent, mac->data(), mac->size());
  sent.put(R"("})");
  sent.finish();
  return {};
}

}  // namespace

Result<> sign_cdc_into(const SignInput& in, HttpRequest& out) {
  // An order's flat params without a tree.
  FlatObject flat;
  if (in.body.empty() || read_flat_object(in.body, flat)) {
    return cdc_request_into(in, out, [&flat](TextSink& signed_text, TextSink& sent) {
      // The flattening: each key, then its value's text.
      for (const FlatMember& m : flat.all()) signed_text.put(m.key()), signed_text.put(m.value());
      write_flat_json(sent, flat);
    });
  }
  // Any other body through the parser, its value on the stack.
  JsonArena arena;
  Result<json::value> params = params_of(in.body, "Crypto.com", arena);
  if (!params) return Error{params.error()};
  return cdc_request_into(in, out, [&params](TextSink& signed_text, TextSink& sent) {
    put_signing_text_and_json(signed_text, sent, *params);
  });
}
Result<HttpRequest> sign_cdc(const SignInput& in) { return fresh_request(in, sign_cdc_into, 1); }

// ---------------------------------------------------------------------------
// GRVT

Result<HttpRequest> sign_grvt(const SignInput& in) {
  if (in.token.empty()) return Error{"GRVT: no session cookie; log in first"};
  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 3);
  add_header(r, "Cookie", in.token);
  add_header(r, "X-Grvt-Account-Id", in.account_id);
  add_header(r, "Content-Type", kJsonType);
  r.body.assign(in.body.empty() ? std::string_view("{}") : in.body);
  return r;
}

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

Result<HttpRequest> sign_orangex(const SignInput& in) {
  if (in.token.empty()) return Error{"OrangeX: no access token; log in first"};
  JsonArena arena;
  Result<json::value> params = params_of(in.body, "OrangeX", arena);
  if (!params) return Error{params.error()};

  // The JSON-RPC 2.0 body as the body writer writes it: keys in byte order.
  std::string& body = body_scratch();
  {
    TextSink sent(body);
    sent.put(R"({"id":)");
    put_unsigned(sent, in.seq_id);
    sent.put(R"(,"jsonrpc":"2.0","method":)");
    put_json_string(sent, in.path);
    sent.put(R"(,"params":)");
    write_sorted_json(sent, *params);
    sent.put('}');
  }

  HttpRequest r = start_request("POST", private_rest_base(in.venue), in.path, {}, 2);
  std::string bearer;
  bearer.reserve(7 + in.token.size());
  bearer.append("bearer ").append(in.token);  // OrangeX writes it in lower case
  r.headers.emplace_back("Authorization", std::move(bearer));
  add_header(r, "Content-Type", kJsonType);
  r.body.assign(body);
  return r;
}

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

Result<HttpRequest> sign_lighter(const SignInput& in) {
  HttpRequest r = start_request(in.method, private_rest_base(in.venue), in.path, in.query, 1);
  // Only the two account reads carry the read token; they have no body.
  if (in.method == "GET" && (in.path == "/api/v1/accountActiveOrders" || in.path == "/api/v1/trades")) {
    if (in.token.empty()) return Error{std::string(kLighterNeedsSigner)};
    add_header(r, "authorization", in.token);
    return r;
  }
  // Lighter's transactions travel as forms its callers built.
  add_header(r, "Content-Type", kFormType);
  r.body.assign(in.body);
  return r;
}
