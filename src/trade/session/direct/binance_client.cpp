/*
 * Builds clients for the venues that take Binance-style signed queries, and signs, sends and
 * checks their requests. binance_client_for looks up how a venue id differs from the defaults and
 * applies that to a client from new_binance_client. Requests are stamped with the client's local
 * time plus time_offset_ms, which fetch_binance_server_time refreshes, so a stamp is only as good
 * as the last successful fetch. An order request can be awaited in one call or split into a start
 * and a finish; both ways end in read_order_reply.
 */
#include "trade/session/direct/binance_client.h"

#include "trade/session/direct/direct_reply.h"
#include "trade/session/reply.h"
#include "net/proxy.h"
#include "shell/codec.h"
#include "shell/endpoints.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/sign/request_text.h"
#include "venues/binance_family.h"
#include "venues/venue.h"

#include <charconv>
#include <utility>

namespace {

constexpr std::size_t kErrorChars = 300;

// The values of one venue id where they differ from new_binance_client's
// defaults; an empty text keeps the default.
struct BinanceRow {
  std::string_view display_name;
  std::string_view base_url;
  // Moved into the client as it stands: an empty list leaves the client with no stream base.
  // base_url and display_name are also passed on unchanged, while the three texts below are
  // skipped when empty.
  std::vector<std::string> stream_bases;
  std::string_view key_header;
  std::string_view time_path;
  std::string_view api_prefix;
};

// An id that the family table does not list gives an empty view, which binance_row passes on as
// the base URL.
std::string_view family_rest_base(std::string_view venue_id) {
  const BinanceFamilyVenue* v = binance_family_venue(venue_id);
  return v ? v->rest_base : std::string_view();
}

// The user-data stream host of a futures id is its market stream host.
std::string stream_host(std::string_view venue_id) {
  const BinanceFamilyVenue* v = binance_family_venue(venue_id);
  return v ? url_base(v->depth_stream_base) : std::string();
}

// Answers nullopt for a venue this client does not sign for, which binance_client_for turns into a
// null pointer. The switch has no default, so a compiler that warns about unhandled enumerators
// can point at a new Venue that has no case yet.
std::optional<BinanceRow> binance_row(Venue venue) {
  switch (venue) {
    case Venue::binance_usdm: {
      const std::string host = stream_host("binance_usdm");
      // Binance moved the user-data stream to its "private" route; the old
      // route is kept as the fallback.
      return BinanceRow{"Binance", family_rest_base("binance_usdm"), {host + "/private/ws/", host + "/ws/"}, {}, {}, {}};
    }
    case Venue::aster_usdm:
      return BinanceRow{"AsterDex", family_rest_base("aster_usdm"), {stream_host("aster_usdm") + "/ws/"}, {}, {}, {}};
    case Venue::binance_spot: return BinanceRow{"Binance Spot", family_rest_base("binance_spot"), {}, {}, {}, {}};
    case Venue::binance_margin: return BinanceRow{"Binance Margin", family_rest_base("binance_margin"), {}, {}, {}, {}};
    case Venue::mexc_spot: return BinanceRow{"MEXC Spot", kMexcSpotRestBase, {}, "X-MEXC-APIKEY", {}, {}};
    // Both v1 paths are set here because new_binance_client picks its time path from the base URL,
    // and its choices are /fapi/v1/time and /api/v3/time.
    case Venue::aster_spot:
      return BinanceRow{"AsterDex Spot", family_rest_base("aster_spot"), {}, {}, "/api/v1/time", "/api/v1/"};
    case Venue::ourbit_spot: return BinanceRow{"Ourbit Spot", kOurbitSpotRestBase, {}, "X-OURBIT-APIKEY", {}, {}};
    // Signed by other schemes.
    case Venue::binance_coinm:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::okx_swap:
    case Venue::okx_spot:
    case Venue::bitget_usdt:
    case Venue::bitget_spot:
    case Venue::gate_usdt:
    case Venue::gate_spot:
    case Venue::mexc_usdt:
    case Venue::kucoin_usdt:
    case Venue::kucoin_spot:
    case Venue::bingx_swap:
    case Venue::bingx_spot:
    case Venue::kraken_perp:
    case Venue::kraken_spot:
    case Venue::cdc_perp:
    case Venue::cdc_spot:
    case Venue::htx_linear:
    case Venue::htx_spot:
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::phemex_usdt:
    case Venue::phemex_spot:
    case Venue::blofin_usdt:
    case Venue::bitunix_usdt:
    case Venue::bitunix_spot:
    case Venue::weex_usdt:
    case Venue::weex_spot:
    case Venue::xt_usdt:
    case Venue::xt_spot:
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::ourbit_usdt:
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
    case Venue::orangex_usdt:
    case Venue::hyperliquid:
    case Venue::hl_spot:
    case Venue::lighter_perp:
    case Venue::edgex_perp:
    case Venue::grvt_perp:
    case Venue::apex_usdt:
    case Venue::borvex: return std::nullopt;
  }
  // Reached when the value matches no case above, which an enum allows; without it the function
  // would run off its end.
  return std::nullopt;
}

}  // namespace

BinanceClientPtr new_binance_client(std::string_view venue_id, std::string_view api_key, std::string_view api_secret,
                                    std::string_view base_url, std::vector<std::string> stream_bases,
                                    std::string_view display_name) {
  auto client = std::make_shared<BinanceClient>();
  // Key and secret are trimmed before anything uses them: a stray space pasted with the secret
  // would change every signature.
  client->api_key = std::string(trim_unicode_space(api_key));
  client->api_secret = std::string(trim_unicode_space(api_secret));
  // Must follow the trimmed secret's assignment. Signing prefers this keyed MAC whenever it is
  // ready, so changing api_secret later has no effect on signatures until set_key runs again.
  client->mac.set_key(MacHash::sha256, client->api_secret);
  client->transport = http_client(proxy_for(venue_id));
  client->base_url = std::string(base_url);
  client->stream_bases = std::move(stream_bases);
  client->display_name = std::string(display_name);
  client->venue_id = std::string(venue_id);
  // Decided by the text of base_url alone; binance_client_for may replace it afterwards with the
  // row's own path.
  client->time_path = base_url.find("fapi") != std::string_view::npos ? "/fapi/v1/time" : "/api/v3/time";
  client->clock = now_ms;
  return client;
}

// Returns null both for an id that venue_from_id does not know and for a venue without a row, so
// the result must be tested before use.
BinanceClientPtr binance_client_for(std::string_view venue_id, std::string_view api_key,
                                    std::string_view api_secret) {
  const std::optional<Venue> venue = venue_from_id(venue_id);
  std::optional<BinanceRow> row = venue ? binance_row(*venue) : std::nullopt;
  if (!row) return nullptr;
  BinanceClientPtr client =
      new_binance_client(venue_id, api_key, api_secret, row->base_url, std::move(row->stream_bases), row->display_name);
  if (!row->key_header.empty()) client->key_header = std::string(row->key_header);
  if (!row->time_path.empty()) client->time_path = std::string(row->time_path);
  if (!row->api_prefix.empty()) client->api_prefix = std::string(row->api_prefix);
  return client;
}

// Writes base_url, path, "?", the signed text and "&signature=" with the MAC in hex. The query is
// signed and sent exactly as given, so it must arrive already encoded. Parameters travel in the
// URL whatever the method; no body is written here.
void binance_signed_request_into(const BinanceClient& client, std::string_view method, std::string_view path,
                                 std::string_view query, std::int64_t ts, HttpRequest& out) {
  char ts_text[24];
  const auto [ts_end, ts_ec] = std::to_chars(ts_text, ts_text + sizeof ts_text, ts);
  (void)ts_ec;  // 24 bytes hold every int64
  const std::string_view stamp(ts_text, static_cast<std::size_t>(ts_end - ts_text));

  // Base, path and query are left empty because the URL is written by hand below.
  RequestWriter writer(out, method, {}, {}, {});
  // The URL is sized once and written through a pointer; the signing text
  // lies in it, so signing copies nothing: the MAC reads it where it lies.
  constexpr std::string_view kTimestamp = "timestamp=", kRecvWindow = "&recvWindow=", kSignature = "&signature=";
  // With an empty query the signed text starts at "timestamp=", without a leading "&".
  const std::string_view amp = query.empty() ? "" : "&";
  // The 1 is the "?", which is not signed; head is therefore the offset of the first signed byte.
  const std::size_t head = client.base_url.size() + path.size() + 1;
  // Has to count exactly the pieces written after the "?" below, since write_pieces gets a bare
  // pointer and no end. For the query "symbol=BTCUSDT" and a 13-digit stamp that is 14 + 1 + 10 +
  // 13 + 12 = 50 bytes plus the window's digits. A piece added there must be added here too.
  const std::size_t signed_size =
      query.size() + amp.size() + kTimestamp.size() + stamp.size() + kRecvWindow.size() + kBinanceRecvWindow.size();
  std::string& url = out.url;
  // The MAC takes two hex digits per byte, so 32 bytes need 64 characters.
  url.resize(head + signed_size + kSignature.size() + 2 * sizeof(Digest32));
  char* at = write_pieces(url.data(), {client.base_url, path, "?"});
  at = write_pieces(at, {query, amp, kTimestamp, stamp, kRecvWindow, kBinanceRecvWindow});
  // A view into url itself: nothing may resize url between here and the signing. It ends before
  // "&signature=", which is not part of the signed text.
  const std::string_view signed_text(url.data() + head, signed_size);
  Digest32 mac;
  if (client.mac.ready()) {
    client.mac.sign(signed_text, mac.data());
  } else {
    // Gives the same HMAC-SHA256 straight from the secret when no keyed MAC is ready.
    mac = hmac_sha256(client.api_secret, signed_text);
  }
  at = write_pieces(at, {kSignature});
  write_hex(at, mac.data(), mac.size());
  writer.header(client.key_header, client.api_key);
}

HttpRequest binance_signed_request(const BinanceClient& client, std::string_view method, std::string_view path,
                                   std::string_view query, std::int64_t ts) {
  HttpRequest request;
  request.headers.reserve(1);
  binance_signed_request_into(client, method, path, query, ts, request);
  return request;
}

namespace {

// Takes references, and an awaitable runs its body only once awaited, so the caller must keep the
// arguments alive until the reply is in. Both callers hold them by value in their own coroutine
// frames.
net::awaitable<Result<HttpResponse>> send_signed(const BinanceClientPtr& client, const std::string& method,
                                                 const std::string& path, const std::string& query) {
  // With a local time of 1000000 and an offset of 250 the stamp is 1000250. Relaxed order is
  // enough because the offset is a lone number that publishes no other data.
  const std::int64_t ts = client->local_ms() + client->time_offset_ms.load(std::memory_order_relaxed);
  HttpRequest request = binance_signed_request(*client, method, path, query, ts);
  // This copy keeps the HttpClient alive while the send is suspended, even if the client's own
  // pointer changes.
  std::shared_ptr<HttpClient> transport = client->transport;
  co_return co_await transport->send(std::move(request));
}

// A venue page that echoes the request would show the key: key and secret
// are masked in the whole body before it is cut short, which could leave the
// start of one.
Error status_refusal(const BinanceClient& client, HttpResponse& reply) {
  // Moves the body out of reply, so a caller must not read it afterwards; both callers return at
  // once.
  return Error{reply_status_error(reply.status, hide_credentials(std::move(reply.body), {client.api_key, client.api_secret}),
                                  kErrorChars)};
}

// A redirect such as 302 falls outside the range and is treated as a refusal.
bool is_2xx(int status) { return status >= 200 && status <= 299; }

}  // namespace

// Hands back the raw body of a 2xx reply without looking for an error inside it;
// send_binance_order_request is the one that parses.
net::awaitable<Result<std::string>> send_binance_request(BinanceClientPtr client, std::string method,
                                                         std::string path, std::string query) {
  net::awaitable<Result<HttpResponse>> sending = send_signed(client, method, path, query);
  Result<HttpResponse> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  if (is_2xx(reply->status)) co_return std::move(reply->body);
  co_return status_refusal(*client, *reply);
}

namespace {

// The order matters: a transport error leaves no reply to inspect, and a body is parsed against
// `needs` only after its status has passed.
Result<json::value> read_order_reply(const BinanceClient& client, Result<HttpResponse>& reply, BinanceNeeds needs) {
  if (!reply) return Error{reply.error()};
  if (!is_2xx(reply->status)) return status_refusal(client, *reply);
  return read_binance_reply(reply->status, reply->body, needs, {client.api_key, client.api_secret});
}

}  // namespace

net::awaitable<Result<json::value>> send_binance_order_request(BinanceClientPtr client, std::string method,
                                                               std::string path, std::string query, BinanceNeeds needs) {
  net::awaitable<Result<HttpResponse>> sending = send_signed(client, method, path, query);
  Result<HttpResponse> reply = co_await std::move(sending);
  co_return read_order_reply(*client, reply, needs);
}

// Not a coroutine: stamping and signing happen during the call, so the views need not outlive it.
// The timestamp is fixed here, however late finish_binance_order_request is awaited.
HttpStarted start_binance_order_request(const BinanceClientPtr& client, std::string_view method, std::string_view path,
                                        std::string_view query, net::any_io_executor ex) {
  const std::int64_t ts = client->local_ms() + client->time_offset_ms.load(std::memory_order_relaxed);
  HttpRequest request;
  request.headers.reserve(1);
  binance_signed_request_into(*client, method, path, query, ts, request);
  return client->transport->start(std::move(request), std::move(ex));
}

// Takes over `started`, so each started request can be finished once. The client should be the one
// that started it, because its key and secret are what gets masked in an error.
net::awaitable<Result<json::value>> finish_binance_order_request(BinanceClientPtr client, HttpStarted started,
                                                                 BinanceNeeds needs) {
  net::awaitable<Result<HttpResponse>> waiting = HttpClient::reply(std::move(started));
  Result<HttpResponse> reply = co_await std::move(waiting);
  co_return read_order_reply(*client, reply, needs);
}

net::awaitable<Result<>> fetch_binance_server_time(BinanceClientPtr client) {
  // The server reads its clock somewhere between sending and reply, so local time is taken on both
  // sides and offset_from_midpoint gets both.
  const std::int64_t before = client->local_ms();
  HttpRequest request;
  request.url = client->base_url + client->time_path;
  std::shared_ptr<HttpClient> transport = client->transport;
  Result<HttpResponse> reply = co_await transport->send(std::move(request));
  if (!reply) co_return Error{reply.error()};
  // A portal page or a proxy's reply with a bogus time must not move every
  // signed timestamp: only a positive integer counts.
  const std::optional<std::int64_t> server = positive_time_member(reply->body, "serverTime");
  // Each failure returns before the store below, so the previous offset stays in force.
  if (!server) co_return Error{"no serverTime"};
  const std::int64_t after = client->local_ms();
  client->time_offset_ms.store(offset_from_midpoint(*server, before, after), std::memory_order_relaxed);
  co_return Result<>{};
}
