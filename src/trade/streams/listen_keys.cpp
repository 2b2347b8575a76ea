// BingX and Binance COIN-M private streams: an unsigned listen-key request
// with the api key in one header; the key names the stream in its URL. The
// COIN-M key is renewed by a PUT on every keep-alive tick.
#include "net/http_client.h"
#include "shell/json.h"
#include "shell/text.h"
#include "trade/streams/families.h"
#include "trade/sign/hosts.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

constexpr std::string_view kBingxSpotPrivateWs = "wss://open-api-ws.bingx.com/market?listenKey=";
constexpr std::string_view kBingxSwapPrivateWs = "wss://open-api-swap.bingx.com/swap-market?listenKey=";
constexpr std::string_view kCoinmPrivateWs = "wss://dstream.binance.com/ws/";
constexpr std::string_view kCoinmListenKeyPath = "/dapi/v1/listenKey";
constexpr std::uint32_t kCoinmRenewSecs = 1800;

HttpRequest listen_key_request(const FuturesSession& session, std::string method) {
  const bool bingx = session.venue != Venue::binance_coinm;
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::string(private_rest_base(session.venue)) +
          std::string(bingx ? "/openApi/user/auth/userDataStream" : kCoinmListenKeyPath);
  r.headers.emplace_back(bingx ? "X-BX-APIKEY" : "X-MBX-APIKEY", session.api_key);
  return r;
}

}  // namespace

Result<std::string> listen_key_of(Venue venue, std::string_view body) {
  Result<json::value> parsed = parse_json_text(body);
  if (!parsed) return Error{parsed.error()};
  const json::value* key = json_member(*parsed, "listenKey");
  if (!(key && key->is_string()) && venue != Venue::binance_coinm) {
    const json::value* data = json_member(*parsed, "data");
    key = data ? json_member(*data, "listenKey") : nullptr;
  }
  if (!key || !key->is_string() || key->get_string().empty()) return Error{"no listenKey"};
  return std::string(key->get_string());
}

net::awaitable<Result<UserStreamSetup>> listen_key_user_stream(SessionPtr session) {
  if (!session->http) co_return Error{"no HTTP client"};
  Result<HttpResponse> reply = co_await session->http->send(listen_key_request(*session, "POST"));
  if (!reply) co_return Error{reply.error()};
  Result<std::string> key = listen_key_of(session->venue, reply->body);
  if (!key) co_return Error{key.error()};
  UserStreamSetup setup;
  setup.secrets.push_back(*key);
  setup.secrets.push_back(percent_encode(*key));
  switch (session->venue) {
    case Venue::bingx_spot:
      setup.url = std::string(kBingxSpotPrivateWs) + percent_encode(*key);
      setup.frames.emplace_back(R"({"id":"1","reqType":"sub","dataType":"spot.executionReport"})");
      break;
    case Venue::binance_coinm:
      setup.url = std::string(kCoinmPrivateWs) + percent_encode(*key);
      // An empty ping text: the timer runs at the renewal period and each
      // tick renews the key instead of sending a frame.
      setup.ping_text = "";
      setup.ping_secs = kCoinmRenewSecs;
      break;
    default:
      setup.url = std::string(kBingxSwapPrivateWs) + percent_encode(*key);
      break;
  }
  co_return setup;
}

net::awaitable<void> renew_coinm_listen_key(SessionPtr session) {
  if (!session->http) co_return;
  // A failed renewal is not an end: the stream goes on until the venue
  // closes it.
  Result<HttpResponse> ignored = co_await session->http->send(listen_key_request(*session, "PUT"));
  (void)ignored;
}

UserStreamVerdict read_listen_key_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  if (session.venue == Venue::bingx_spot) {
    const json::value* data = json_member(message, "data");
    v.account_event = stream_text_at(message, "dataType") == "spot.executionReport" && data && !data->is_null();
    return v;
  }
  const std::string_view e = stream_text_at(message, "e");
  v.record_bingx = session.venue == Venue::bingx_swap && e == "ORDER_TRADE_UPDATE";
  v.account_event = e == "ACCOUNT_UPDATE" || e == "ORDER_TRADE_UPDATE";
  return v;
}
