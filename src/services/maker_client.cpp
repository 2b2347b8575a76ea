/*
 * Sends a request to the configured base addresses one after another and turns the outcome into a
 * value or a message to show. maker_request does the transport; account_error, support_chat_error
 * and community_error each await it and pass the result to read_reply, which parses the body
 * through read_maker_json. The three differ in the text used when no base answers and in how they
 * pack a failure.
 */
#include "services/maker_client.h"

#include "services/options.h"
#include "shell/endpoints.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <cstdlib>
#include <utility>

std::vector<std::string> maker_base_url() {
  std::vector<std::string> bases = services_options()->bases;
  // The loop works on the copy made above, so the shared options record stays as it is. The empty
  // test guards back(): a base made only of slashes shrinks to an empty string.
  for (std::string& b : bases) {
    while (!b.empty() && b.back() == '/') b.pop_back();
  }
  return bases;
}

std::string maker_ca_file() {
  const std::shared_ptr<const ServicesOptions> options = services_options();
  if (!options->ca_file.empty()) return options->ca_file;
  const char* ca = std::getenv("VANTREL_CA_FILE");
  // getenv gives null for an unset variable, and a std::string must not be built from null.
  return ca ? std::string(ca) : std::string();
}

net::awaitable<std::optional<HttpResponse>> maker_request(std::string method, std::string path,
                                                          std::optional<json::value> body,
                                                          std::optional<std::string> token) {
  const std::shared_ptr<const ServicesOptions> options = services_options();
  const std::vector<std::string> bases = maker_base_url();
  // Written once, so each base tried gets the same bytes. The test is for the presence of a body,
  // not its value: a JSON null that is present still counts as a body and gets its Content-Type
  // below.
  const std::string body_text = body ? write_json(*body) : std::string();
  for (const std::string& base : bases) {
    // Plain joining: the base has lost its trailing slashes, so the path has to begin with one.
    std::string url = base + path;
    // A base that endpoints.json (or a bad setting) turns into plain http
    // would carry the password and the token in clear: never dialled.
    if (!resolve_url(url).starts_with("https://")) continue;

    HttpOptions http;
    http.connect_timeout = options->request_timeout;
    http.total_timeout = options->request_timeout;
    http.ca_file = maker_ca_file();
    http.max_body_bytes = kMakerReplyCap;
    http.send_user_agent = false;
    http.https_only = true;
    HttpClient client(std::nullopt, std::move(http));

    HttpRequest request;
    // Method, body text and token are copied rather than moved, because a later base may need them
    // again.
    request.method = method;
    request.url = std::move(url);
    // The limit applies to each attempt, not to the call: with two silent bases and the default 15
    // seconds, the caller may wait about 30 seconds.
    request.timeout = options->request_timeout;
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body_text;
    }
    if (token && !token->empty()) request.headers.emplace_back("Authorization", "Bearer " + *token);
    net::awaitable<Result<HttpResponse>> sending = client.send(std::move(request));
    Result<HttpResponse> reply = co_await std::move(sending);
    // Only the transport result is tested here. A 500 from the first base is therefore returned as
    // the answer, and the second base is not asked.
    if (reply.ok()) co_return std::move(reply).value();
  }
  co_return std::nullopt;
}

std::optional<json::value> read_maker_json(std::string_view body) {
  // Tested before the text is converted and parsed, so an oversized body costs neither. A 5 MiB
  // body passes the 16 MiB transfer cap but is turned down here.
  if (body.size() > kMakerJsonMax) return std::nullopt;
  // parse_json_text never quotes the input: a body may echo what we sent.
  Result<json::value> v = parse_json_text(utf8_lossy(body));
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

namespace {

// The reply as the readers see it: the parsed body or the shown message.
struct ReadReply {
  bool ok = false;
  std::uint16_t status = 0;
  json::value value;
  std::string message;
};

// Leaves status at 0 when there is no reply, which is how account_error's caller tells silence
// from a refusal.
ReadReply read_reply(const std::optional<HttpResponse>& reply, std::string_view no_answer) {
  ReadReply out;
  if (!reply) {
    out.message = std::string(tr(no_answer));
    return out;
  }
  out.status = static_cast<std::uint16_t>(reply->status);
  std::optional<json::value> v = read_maker_json(reply->body);
  // Unreadable JSON becomes null instead of a failure, so a 204 with an empty body still counts as
  // success. Callers must be ready for null in a successful result.
  json::value parsed = v ? std::move(*v) : json::value(nullptr);
  if (reply->status >= 200 && reply->status <= 299) {
    out.ok = true;
    out.value = std::move(parsed);
    return out;
  }
  // This fallback stays when the body is not an object or its "error" is not a string: a 403 with
  // {"error": 5} shows it, while {"error": "x"} shows tr("x").
  std::string message = "ошибка";
  if (const json::object* o = parsed.if_object()) {
    if (const json::value* e = o->if_contains("error"); e && e->is_string()) message = std::string(e->get_string());
  }
  out.message = std::string(tr(message));
  return out;
}

}  // namespace

net::awaitable<AccountReply> account_error(std::string method, std::string path, std::optional<json::value> body,
                                           std::optional<std::string> token) {
  net::awaitable<std::optional<HttpResponse>> sending =
      maker_request(std::move(method), std::move(path), std::move(body), std::move(token));
  std::optional<HttpResponse> reply = co_await std::move(sending);
  ReadReply r = read_reply(reply, "сервер Vantrel недоступен");
  // The index names the alternative outright: 0 is the JSON value, 1 the failure.
  if (r.ok) co_return AccountReply(std::in_place_index<0>, std::move(r.value));
  co_return AccountReply(std::in_place_index<1>, MakerError{r.status, std::move(r.message)});
}

net::awaitable<Result<json::value>> support_chat_error(std::string path, json::value body) {
  net::awaitable<std::optional<HttpResponse>> sending =
      maker_request("POST", std::move(path), std::optional<json::value>(std::move(body)), std::nullopt);
  std::optional<HttpResponse> reply = co_await std::move(sending);
  ReadReply r = read_reply(reply, "нет связи с поддержкой");
  if (r.ok) co_return std::move(r.value);
  // Only the message goes on; the status held in r is dropped, so callers cannot branch on it as
  // account_error's can.
  co_return Error{std::move(r.message)};
}

net::awaitable<Result<json::value>> community_error(std::string path, json::value body,
                                                    std::optional<std::string> token) {
  net::awaitable<std::optional<HttpResponse>> sending =
      maker_request("POST", std::move(path), std::optional<json::value>(std::move(body)), std::move(token));
  std::optional<HttpResponse> reply = co_await std::move(sending);
  ReadReply r = read_reply(reply, "нет связи с сервером");
  if (r.ok) co_return std::move(r.value);
  co_return Error{std::move(r.message)};
}
