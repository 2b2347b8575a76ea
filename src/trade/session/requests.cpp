/*
 * Sends requests exactly as given, adding no signature, and turns replies into either a value or
 * an error text. The senders are coroutines with a common opening: they refuse a session that has
 * no client, then hold their own reference to the client across the network wait. The two readers
 * at the end do no I/O and judge JSON that has already been parsed.
 */
#include "trade/session/requests.h"

#include "platform/env.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "trade/sign/hosts.h"
#include "trade/sign/primitives.h"

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kDumpChars = 400;
constexpr std::size_t kHlErrorChars = 200;

}  // namespace

net::awaitable<Result<HttpResponse>> send_prepared_request(SessionPtr session, HttpRequest request) {
  if (!session || !session->http) co_return Error{"no HTTP client"};
  std::shared_ptr<HttpClient> http = session->http;
  co_return co_await http->send(std::move(request));
}

net::awaitable<Result<json::value>> send_prepared_request(SessionPtr session, std::string url) {
  if (!session || !session->http) co_return Error{"no HTTP client"};
  std::shared_ptr<HttpClient> http = session->http;
  HttpRequest request;
  request.url = std::move(url);
  // get_json takes the client by reference, so the local shared_ptr above must stay in this frame
  // until the wait ends.
  co_return co_await get_json(*http, std::move(request));
}

net::awaitable<Result<json::value>> post_hl_info(SessionPtr session, json::value body) {
  if (!session || !session->http) co_return Error{"no HTTP client"};
  std::shared_ptr<HttpClient> http = session->http;
  HttpRequest request;
  request.method = "POST";
  request.url = std::string(kHyperliquidBase) + "/info";
  request.only_reads = true;  // a question: it may go again on a lost connection
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = write_json(body);
  Result<HttpResponse> reply = co_await http->send(std::move(request));
  if (!reply) co_return Error{reply.error()};

  const std::string text = utf8_lossy(reply->body);
  if (platform::env("REVIDE_DEBUG"))
    fmt::print(stderr, "[hyperliquid] HTTP {}: {}\n", reply->status, truncate_chars(text, kDumpChars));
  // Checked before parsing, so a 502 whose body is "Bad Gateway" gives "Bad Gateway (HTTP 502)"
  // and not a parser error that hides the status.
  if (reply->status < 200 || reply->status > 299)
    co_return Error{fmt::format("{} (HTTP {})", truncate_chars(text, kHlErrorChars), reply->status)};
  Result<json::value> parsed = parse_json_request(text);
  if (!parsed) co_return parsed;
  // Hyperliquid refuses an /info question with a 200 and its error object.
  const json::value* status = json_member(*parsed, "status");
  if (status && status->is_string() && status->get_string() == "err") {
    const json::value* response = json_member(*parsed, "response");
    // A "response" that is missing or not a string falls back to the whole reply as JSON, so the
    // error still says something.
    const std::string said = response && response->is_string() ? json_text(*response) : write_json(*parsed);
    co_return Error{fmt::format("{} (HTTP {})", truncate_chars(said, kHlErrorChars), reply->status)};
  }
  co_return parsed;
}

// Presence alone is not enough: a null summary or a positions member that is not a list also gives
// false.
bool is_hl_account_state(const json::value& reply) {
  const json::value* summary = json_member(reply, "marginSummary");
  const json::value* positions = json_member(reply, "assetPositions");
  return summary && summary->is_object() && positions && positions->is_array();
}

Result<json::value> read_failure_reason(json::value reply) {
  // Element 6 may be read only when there are at least 7. Shorter arrays and other kinds of value
  // skip the block and are returned as they came.
  if (const json::array* items = reply.if_array(); items && items->size() > 6) {
    const json::string* status = (*items)[6].if_string();
    if (status && (*status == "FAILURE" || *status == "ERROR"))
      return Error{items->size() > 7 ? json_text((*items)[7]) : std::string()};
  }
  return reply;
}

Result<json::value> read_failure_reason(Result<json::value> reply) {
  if (!reply) return reply;
  // The moved value is a plain json::value, which selects the overload above, so this is not a
  // recursive call.
  return read_failure_reason(std::move(reply).value());
}
