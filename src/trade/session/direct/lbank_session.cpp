#include "trade/session/direct/lbank_session.h"

#include "trade/session/direct/direct_reply.h"
#include "net/proxy.h"
#include "platform/env.h"
#include "shell/credential_mask.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/session/reply.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>

namespace {

constexpr std::size_t kErrorChars = 200;
constexpr std::string_view kExpired =
    "сессия LBank закончилась — войдите на сайте и вставьте ex-token заново ({})";
constexpr std::string_view kPositionsPath = "/cfd/query/v1.0/Position";
constexpr std::string_view kTagsPath = "/cfd/instrment/v1/tags";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `name` followed by ":" first occurs, letter case ignored.
std::size_t find_header(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at + name.size() < text.size(); ++at) {
    std::size_t i = 0;
    while (i < name.size() && ascii_lower(text[at + i]) == ascii_lower(name[i])) ++i;
    if (i == name.size() && text[at + i] == ':') return at;
  }
  return std::string_view::npos;
}

std::string typed_or_pasted(std::string_view typed, bool paste, std::string_view pasted_text, std::string_view name) {
  const std::string_view own = trim_unicode_space(typed);
  if (!own.empty()) return std::string(own);
  if (!paste) return {};
  return curl_header_value(pasted_text, name).value_or(std::string());
}

// A name or value of the GET query: a text as it is, anything else its
// compact JSON; both encoded so no value can add a parameter or break the
// request line.
void append_query_item(std::string& url, std::string_view name, const json::value& value) {
  url += percent_encode(name);
  url += '=';
  if (const json::string* s = value.if_string()) url += percent_encode(*s);
  else url += percent_encode(write_json(value));
}

}  // namespace

std::optional<std::string> curl_header_value(std::string_view text, std::string_view name) {
  const std::size_t at = find_header(text, name);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + name.size() + 1);
  // A pasted value ends at its line or its quote: what follows is another
  // header or the shell's syntax.
  rest = rest.substr(0, std::min(rest.size(), rest.find_first_of("\r\n\"'")));
  const std::string_view value = trim_unicode_space(rest);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

LBankSessionPtr lbank_session_from_paste(std::string_view token_field, std::string_view uid_field,
                                         std::string_view device_field) {
  const bool paste = token_field.find("ex-token") != std::string_view::npos;
  std::string token = paste ? curl_header_value(token_field, "ex-token").value_or(std::string())
                            : std::string(trim_unicode_space(token_field));
  std::string uid = typed_or_pasted(uid_field, paste, token_field, "ex-uid");
  std::string device = typed_or_pasted(device_field, paste, token_field, "ex-device-id");
  if (token.empty() || device.empty()) return nullptr;

  auto session = std::make_shared<LBankSession>();
  session->token = std::move(token);
  session->uid = std::move(uid);
  session->device_id = std::move(device);
  std::optional<std::string> agent = paste ? curl_header_value(token_field, "user-agent") : std::nullopt;
  session->user_agent = agent ? std::move(*agent) : std::string(kLBankDefaultAgent);
  session->transport = http_client(proxy_for("lbank_usdt"));
  session->clock = now_ms;
  return session;
}

HttpRequest send_lbank_web_request(const LBankSession& session, std::string_view method, std::string_view path,
                                   const json::value& body) {
  HttpRequest request;
  request.method.assign(method);
  request.url.assign(kLBankWebBase).append(path);
  if (method == "GET") {
    if (const json::object* o = body.if_object(); o && !o->empty()) {
      std::vector<const json::key_value_pair*> items;
      items.reserve(o->size());
      for (const json::key_value_pair& kv : *o) items.push_back(&kv);
      std::sort(items.begin(), items.end(),
                [](const json::key_value_pair* a, const json::key_value_pair* b) { return a->key() < b->key(); });
      char sep = '?';
      for (const json::key_value_pair* kv : items) {
        request.url += sep;
        sep = '&';
        append_query_item(request.url, kv->key(), kv->value());
      }
    }
  } else if (method == "POST") {
    request.body = write_json(body);
  }
  // The website's own headers, in its order; "versionFlage" is LBank's spelling.
  request.headers = {
      {"Content-Type", "application/json"},
      {"User-Agent", session.user_agent},
      {"ex-browser-name", "Chrome"},
      {"ex-os-name", "Windows"},
      {"ex-language", "en-US"},
      {"Accept-language", "en-US"},
      {"ex-timestamp", std::to_string(session.local_ms())},
      {"businessVersionCode", "202"},
      {"ex-client-version-code", "20251120"},
      {"ex-client-type", "WEB"},
      {"ex-client-channel", "WEB"},
      {"ex-client-source", "WEB"},
      {"ex-station", "1"},
      {"source", "4"},
      {"versionFlage", "true"},
      {"ex-token", session.token},
      {"ex-uid", session.uid},
      {"ex-device-id", session.device_id},
  };
  return request;
}

namespace {

net::awaitable<Result<json::value>> unmasked_web_call(LBankSessionPtr session, std::string method, std::string path,
                                                   json::value body) {
  HttpRequest request = send_lbank_web_request(*session, method, path, body);
  std::shared_ptr<HttpClient> transport = session->transport;
  Result<HttpResponse> reply = co_await transport->send(std::move(request));
  if (!reply) co_return Error{reply.error()};

  const std::string text = utf8_lossy(reply->body);
  // The reply only: the request's headers carry the session token. A reply
  // may echo them, so the dump goes through the credential mask too.
  if (platform::env("REVIDE_DEBUG")) {
    fmt::print(stderr, "LBank {}: {} {}\n", path, http_status_text(reply->status),
               mask_credentials(text, {session->token, session->uid, session->device_id}));
  }

  Result<json::value> parsed = parse_json_text(reply->body);
  if (!parsed) co_return Error{reply_status_error(reply->status, reply->body, kErrorChars)};
  const json::object* top = parsed->if_object();
  const json::value* code = top ? top->if_contains("code") : nullptr;
  const json::value* message = top ? top->if_contains("message") : nullptr;
  const json::string* message_text = message ? message->if_string() : nullptr;
  if (code && code->is_int64()) {
    const std::int64_t c = code->get_int64();
    if (c == 200) {
      const json::value* data = top->if_contains("data");
      co_return data ? *data : json::value(nullptr);
    }
    // The website's session ended (signed out, or timed out).
    if (c == 401 || c == 23562 || c == 23651) {
      co_return Error{fmt::format(fmt::runtime(tr(kExpired)),
                                  message_text ? std::string_view(*message_text) : std::string_view())};
    }
  }
  const json::value* msg = top ? top->if_contains("msg") : nullptr;
  const json::string* msg_text = msg ? msg->if_string() : nullptr;
  std::string_view said = message_text ? std::string_view(*message_text)
                          : msg_text   ? std::string_view(*msg_text)
                                       : std::string_view(text);
  co_return Error{fmt::format("{} {}", code ? write_json(*code) : std::string("null"), said)};
}

}  // namespace

// Every failure text of the website's session passes the credential mask:
// a refusal that echoes the request shows no token, uid or device id.
net::awaitable<Result<json::value>> lbank_web_call(LBankSessionPtr session, std::string method, std::string path,
                                                   json::value body) {
  net::awaitable<Result<json::value>> calling = unmasked_web_call(session, std::move(method), std::move(path),
                                                                  std::move(body));
  Result<json::value> result = co_await std::move(calling);
  if (!result) co_return Error{mask_credentials(result.error(), {session->token, session->uid, session->device_id})};
  co_return result;
}

net::awaitable<Result<std::vector<json::value>>> fetch_lbank_positions(LBankSessionPtr session) {
  json::object query;
  query["ProductGroup"] = "SwapU";
  query["Valid"] = "1";
  query["pageIndex"] = 1;
  query["pageSize"] = 1000;
  std::string method = "GET";
  std::string path(kPositionsPath);
  json::value body(std::move(query));
  Result<json::value> data = co_await lbank_web_call(session, method, path, body);
  if (!data) co_return Error{data.error()};
  const std::span<const json::value> rows = json_rows(data.value());
  co_return std::vector<json::value>(rows.begin(), rows.end());
}

net::awaitable<void> send_lbank_tags_request(LBankSessionPtr session) {
  json::object body;
  body["productGroup"] = "SwapU";
  HttpRequest request = send_lbank_web_request(*session, "GET", kTagsPath, body);
  std::shared_ptr<HttpClient> transport = session->transport;
  Result<HttpResponse> reply = co_await transport->send(std::move(request));
  (void)reply;  // the check only keeps the connection warm
}

net::awaitable<Result<std::vector<json::value>>> fetch_lbank_trades(LBankSessionPtr session, std::int64_t since,
                                                                   std::int64_t now) {
  constexpr int kPages = 30;
  constexpr std::size_t kPageSize = 100;
  std::vector<json::value> kept;
  for (int page = 1; page <= kPages; ++page) {
    json::object body;
    body["ProductGroup"] = "SwapU";
    body["endTime"] = now;
    body["fakeOnePage"] = 1;
    body["orderType"] = "price";
    body["pageNo"] = page;
    body["pageSize"] = static_cast<std::int64_t>(kPageSize);
    body["startTime"] = since;
    net::awaitable<Result<json::value>> calling =
        lbank_web_call(session, "GET", "/cfd/query/v1.0/Trade", json::value(std::move(body)));
    Result<json::value> data = co_await std::move(calling);
    if (!data) co_return Error{data.error()};
    const std::span<const json::value> rows = json_rows(*data);
    const std::size_t keep = std::min(rows.size(), kPageSize);
    kept.insert(kept.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(keep));
    if (rows.size() <= kPageSize) break;
  }
  co_return kept;
}
