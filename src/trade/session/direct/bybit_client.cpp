/*
 * Signs Bybit v5 requests, sends them and turns each reply into a result or an error text. The
 * awaited send and the start/finish pair share one signer and one reply reader, so they differ
 * only in when the request goes out and on which thread it is signed. Both stamp it with the local
 * clock plus the client's offset, which the time fetch updates for requests signed after it.
 */
#include "trade/session/direct/bybit_client.h"

#include "trade/session/direct/direct_reply.h"
#include "trade/session/reply.h"
#include "net/proxy.h"
#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/sign/request_text.h"
#include "venues/binance_family.h"

#include <fmt/format.h>

#include <charconv>
#include <utility>

namespace {

constexpr std::size_t kErrorChars = 200;
// Begins with a full stop because it is appended directly to the venue's message.
constexpr std::string_view kReconnectSentence =
    ". Bybit: не удалось согласовать режим позиции контракта; обновите подключение в терминале.";

}  // namespace

BybitClientPtr new_bybit_client(std::string_view venue_id, std::string_view api_key, std::string_view api_secret) {
  auto client = std::make_shared<BybitClient>();
  client->api_key = std::string(trim_unicode_space(api_key));
  client->api_secret = std::string(trim_unicode_space(api_secret));
  // Must follow the trimming: a line break pasted with the secret would otherwise become part of
  // the HMAC key.
  client->mac.set_key(MacHash::sha256, client->api_secret);
  client->base_url = std::string(kBybitRestBase);
  client->transport = http_client(proxy_for(venue_id));
  client->venue_id = venue_id;
  client->clock = now_ms;
  return client;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  return to_hex(digest_bytes(hmac_sha256(key, message)));
}

void bybit_signed_request_into(const BybitClient& client, std::string_view path, std::string_view payload,
                               bool is_post, std::int64_t ts, HttpRequest& out) {
  const Decimal ts_text(ts);
  // A view into ts_text, which must live to the end of the function. The signed text and the
  // timestamp header both use it, so they cannot differ.
  const std::string_view stamp = ts_text.view();

  // The prefix and the payload in one text: the hash reads a whole run of
  // blocks in one call, which costs less than the payload's copy.
  const std::string_view text = signing_text({stamp, client.api_key, kBybitRecvWindow, payload});

  // The request before the MAC: by the time the hash reads the text, the
  // stores that wrote it have landed.
  RequestWriter r(out, is_post ? "POST" : "GET", client.base_url, path, {});
  // The payload goes out exactly as it was signed, in the body or after the "?"; encoding or
  // reordering it here would break the signature. The "?" itself is not signed.
  if (is_post) {
    r.header("Content-Type", "application/json");
    r.body(payload);
  } else {
    out.url.append("?").append(payload);
  }
  r.header("X-BAPI-API-KEY", client.api_key);
  r.header("X-BAPI-TIMESTAMP", stamp);
  r.header("X-BAPI-RECV-WINDOW", kBybitRecvWindow);

  Digest32 mac;
  if (client.mac.ready()) {
    client.mac.sign(text, mac.data());
  } else {
    mac = hmac_sha256(client.api_secret, text);
  }
  // The MAC covers the signing text and not the headers, so the others can be written before it is
  // known.
  r.hex_header("X-BAPI-SIGN", mac);
}

HttpRequest bybit_signed_request(const BybitClient& client, std::string_view path, std::string_view payload,
                                 bool is_post, std::int64_t ts) {
  HttpRequest request;
  // A POST has five headers, Content-Type and four X-BAPI ones; a GET has four.
  request.headers.reserve(5);
  bybit_signed_request_into(client, path, payload, is_post, ts, request);
  return request;
}

std::string format_bybit_error(std::int64_t ret_code, std::string_view ret_msg) {
  std::string text = fmt::format("{}: {}", ret_code, ret_msg);
  // The sentence goes at the end because is_position_mode_mismatch expects the text to begin with
  // "10001:" and to hold the venue's phrase.
  if (ret_code == 10001 && contains_ascii_lowered(ret_msg, kBybitModeMismatch)) text += tr(kReconnectSentence);
  return text;
}

namespace {

// May move the body out of the reply, so callers must not read the reply afterwards.
Result<json::value> read_bybit_reply(const BybitClient& client, Result<HttpResponse>& reply) {
  if (!reply) return Error{reply.error()};

  Result<json::value> parsed = parse_json_text(reply->body);
  // Points into `parsed`. A body that is not JSON, or whose top level is not an object, leaves it
  // null and ends in the same branch as a missing code.
  json::object* top = parsed ? parsed->if_object() : nullptr;
  const json::value* code = top ? top->if_contains("retCode") : nullptr;
  // A code written as a text ("0") or a fraction is no verdict: the reply is
  // shown as it came.
  // A venue page that echoes the request would show the key: the texts keep
  // neither key nor secret (masked in the whole body before it is cut short,
  // which could leave the start of one).
  if (!code || !code->is_int64()) {
    return Error{reply_status_error(
        reply->status, hide_credentials(std::move(reply->body), {client.api_key, client.api_secret}), kErrorChars)};
  }
  if (code->get_int64() != 0) {
    const json::value* msg = top->if_contains("retMsg");
    // Without a text message, code 10002 reads "10002: ".
    const json::string* text = msg ? msg->if_string() : nullptr;
    return Error{hide_credentials(
        format_bybit_error(code->get_int64(), text ? std::string_view(*text) : std::string_view()),
        {client.api_key, client.api_secret})};
  }
  json::value* result = top->if_contains("result");
  // Moved out of the local parse. Success can therefore carry null, which callers must accept.
  return result ? std::move(*result) : json::value(nullptr);
}

}  // namespace

net::awaitable<Result<json::value>> send_bybit_request(BybitClientPtr client, std::string path, std::string payload,
                                                       bool is_post) {
  // With a local clock 300 ms ahead the offset is -300, so local 1700000000300 is stamped
  // 1700000000000.
  const std::int64_t ts = client->local_ms() + client->time_offset_ms.load(std::memory_order_relaxed);
  HttpRequest request = bybit_signed_request(*client, path, payload, is_post, ts);
  std::shared_ptr<HttpClient> transport = client->transport;
  Result<HttpResponse> reply = co_await transport->send(std::move(request));
  co_return read_bybit_reply(*client, reply);
}

HttpStarted start_bybit_request(const BybitClientPtr& client, std::string_view path, std::string_view payload,
                                bool is_post, net::any_io_executor ex) {
  const std::int64_t ts = client->local_ms() + client->time_offset_ms.load(std::memory_order_relaxed);
  HttpRequest request;
  request.headers.reserve(5);
  // The request is complete before this function returns, which start_bybit_order relies on: its
  // payload lies in a thread buffer that the next order overwrites.
  bybit_signed_request_into(*client, path, payload, is_post, ts, request);
  return client->transport->start(std::move(request), std::move(ex));
}

net::awaitable<Result<json::value>> finish_bybit_request(BybitClientPtr client, HttpStarted started) {
  net::awaitable<Result<HttpResponse>> waiting = HttpClient::reply(std::move(started));
  Result<HttpResponse> reply = co_await std::move(waiting);
  // The client serves here only to mask its key and secret in error texts.
  co_return read_bybit_reply(*client, reply);
}

net::awaitable<Result<>> fetch_bybit_server_time(BybitClientPtr client) {
  const std::int64_t before = client->local_ms();
  HttpRequest request;
  request.url = client->base_url + "/v5/market/time";
  std::shared_ptr<HttpClient> transport = client->transport;
  Result<HttpResponse> reply = co_await transport->send(std::move(request));
  if (!reply) co_return Error{reply.error()};
  const std::optional<std::int64_t> server = positive_time_member(reply->body, "time");
  if (!server) co_return Error{"no server time"};
  const std::int64_t after = client->local_ms();
  // Before 1000, after 1200 and server 1500 give a midpoint of 1100 and an offset of 400.
  client->time_offset_ms.store(offset_from_midpoint(*server, before, after), std::memory_order_relaxed);
  co_return Result<>{};
}
