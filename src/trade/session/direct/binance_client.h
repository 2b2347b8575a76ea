// The direct REST client of every connection signed by the Binance scheme:
// the futures ids binance_usdm and aster_usdm, and the spot ids
// binance_spot, binance_margin, mexc_spot, aster_spot and ourbit_spot (held
// by a spot session). One signed request and the server-time offset.
//
// Threads: a client is shared by every task of its connection. Its fields
// are fixed once it is shared, except time_offset_ms, one atomic read and
// written without ordering (a request signed during a resync uses the old
// or the new offset). No call takes a lock.
#pragma once

#include "net/http_client.h"
#include "shell/keyed_mac.h"
#include "shell/result.h"
#include "trade/session/reply.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

// The spot REST hosts of MEXC and Ourbit, defaults that endpoints.json may
// replace; the Binance and AsterDex hosts are those of binance_family_venue.
// The instrument loaders read the same hosts, so one endpoints.json line
// moves both.
inline constexpr std::string_view kMexcSpotRestBase = "https://api.mexc.com";
inline constexpr std::string_view kOurbitSpotRestBase = "https://api.ourbit.com";

// Binance checks every signed request against this window (ms).
inline constexpr std::string_view kBinanceRecvWindow = "5000";

struct BinanceClient {
  std::string api_key;     // trimmed; the value of key_header
  std::string api_secret;  // trimmed; its bytes key the HMAC
  // HMAC-SHA256 keyed once by api_secret (new_binance_client); a client
  // made field by field keys its MAC per request.
  KeyedMac mac;
  std::shared_ptr<HttpClient> transport;
  std::string base_url;                   // scheme and host, no trailing "/"
  std::vector<std::string> stream_bases;  // user-data stream bases, in order of preference
  std::string display_name;               // "Binance", "MEXC Spot", ...
  std::string venue_id;
  std::string key_header = "X-MBX-APIKEY";
  std::string time_path;                  // the public server-time path
  std::string api_prefix = "/api/v3/";    // the spot layer puts it in place of "/api/v3/"
  // Local Unix ms; now_ms unless a test replaced it before sharing.
  std::function<std::int64_t()> clock;
  // Server time minus local time, ms; 0 until the first resync.
  std::atomic<std::int64_t> time_offset_ms{0};

  std::int64_t local_ms() const { return clock ? clock() : 0; }
};

using BinanceClientPtr = std::shared_ptr<BinanceClient>;

// A client with key and secret trimmed of white space at both ends, its
// HttpClient built for the venue id's proxy, the key header "X-MBX-APIKEY",
// the time path "/fapi/v1/time" when the base contains "fapi" and
// "/api/v3/time" otherwise, the prefix "/api/v3/" and an offset of 0.
BinanceClientPtr new_binance_client(std::string_view venue_id, std::string_view api_key, std::string_view api_secret,
                                    std::string_view base_url, std::vector<std::string> stream_bases,
                                    std::string_view display_name);

// new_binance_client with the row of the venue id: its display name, REST
// and stream bases, and the key header (MEXC, Ourbit), time path and prefix
// (AsterDex spot) that differ from the defaults. None for an id that is not
// signed by the Binance scheme.
BinanceClientPtr binance_client_for(std::string_view venue_id, std::string_view api_key,
                                    std::string_view api_secret);

// The request send_binance_request sends, built at the timestamp `ts`: the
// URL base + path + "?" + the signing text + "&signature=" + 64 lower-case
// hex digits, where the signing text is the query, "&timestamp={ts}" (no
// "&" for an empty query) and "&recvWindow=5000"; one header, the key
// header; no body and no Content-Type for any method. Pure: tests and the
// benchmark call it without sending.
HttpRequest binance_signed_request(const BinanceClient& client, std::string_view method, std::string_view path,
                                   std::string_view query, std::int64_t ts);
// The same request written over `out`, whose texts keep their capacity: a
// warm call allocates nothing.
void binance_signed_request_into(const BinanceClient& client, std::string_view method, std::string_view path,
                                 std::string_view query, std::int64_t ts, HttpRequest& out);

// One signed private request: `query` holds the caller's name=value pairs
// joined by "&" (no "?", no timestamp, recvWindow or signature), maybe
// empty. The body text of a 2xx reply, unchanged (a venue code inside it is
// the caller's to judge); any other status gives "HTTP {status} {reason}:
// {the first 300 characters of the body}"; a failed send the client's text.
net::awaitable<Result<std::string>> send_binance_request(BinanceClientPtr client, std::string method,
                                                         std::string path, std::string query);

// send_binance_request for the replies whose 2xx body must be read too (an
// order, a cancel, a close, a leverage): the body through
// read_binance_reply with `needs`, key and secret masked in its texts. The
// reply's JSON; a refused status as send_binance_request gives it.
net::awaitable<Result<json::value>> send_binance_order_request(BinanceClientPtr client, std::string method,
                                                               std::string path, std::string query, BinanceNeeds needs);
// Its two halves, for a caller off the runtime (the screen's click): the
// request signed and started at once on the calling thread, its sockets
// bound to `ex` (HttpClient::start), and its reply read as above.
HttpStarted start_binance_order_request(const BinanceClientPtr& client, std::string_view method, std::string_view path,
                                        std::string_view query, net::any_io_executor ex);
net::awaitable<Result<json::value>> finish_binance_order_request(BinanceClientPtr client, HttpStarted started,
                                                                 BinanceNeeds needs);

// GET base + time_path, unsigned; the status is not examined. The top-level
// "serverTime" must be a positive integer of the signed 64-bit range;
// anything else (a text, a fraction, 0 or below, too large, no JSON) gives
// "no serverTime" and keeps the offset. Otherwise the offset becomes
// serverTime minus the midpoint of the local clock before the request and
// after the body was read.
net::awaitable<Result<>> fetch_binance_server_time(BinanceClientPtr client);
