// The direct REST client of a Bybit connection (bybit_linear; bybit_spot
// inside a spot session): the v5 signed request, its error text, the
// server-time offset, and the per-symbol position modes that orders need.
//
// Threads: a client is shared by the connection's tasks, its private stream
// and the screen. Its texts are fixed once shared; time_offset_ms is one
// atomic without ordering; position_modes has its own lock, held only for a
// look-up, a removal or one whole list update, never across a request.
#pragma once

#include "net/http_client.h"
#include "shell/keyed_mac.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/session/session.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// Bybit checks every signed request against this window (ms).
inline constexpr std::string_view kBybitRecvWindow = "5000";
// The message of code 10001 when an order's positionIdx does not fit the
// contract's mode, in lower case.
inline constexpr std::string_view kBybitModeMismatch = "position idx not match position mode";

struct BybitClient {
  std::string api_key;     // Unicode white space trimmed at both ends
  std::string api_secret;  // the same; only ever the HMAC key
  // HMAC-SHA256 keyed once by api_secret (new_bybit_client); a client made
  // field by field keys its MAC per request.
  KeyedMac mac;
  std::string base_url;    // kBybitRestBase, the same for linear and spot
  std::shared_ptr<HttpClient> transport;
  std::string_view venue_id;  // "bybit_linear" or "bybit_spot", static
  // Local Unix ms; now_ms unless a test replaced it before sharing.
  std::function<std::int64_t()> clock;
  // Server time minus local time, ms; 0 until the first resync.
  std::atomic<std::int64_t> time_offset_ms{0};
  // Symbol -> one_way or hedge; a symbol without an entry is unknown. Never
  // cleared whole; lives as long as the client.
  SharedSlot<TextMap<PositionMode>> position_modes;
  // Symbol -> when read_bybit_mode_ahead last started a read of its mode.
  SharedSlot<TextMap<std::chrono::steady_clock::time_point>> mode_reads;

  std::int64_t local_ms() const { return clock ? clock() : 0; }
};

using BybitClientPtr = std::shared_ptr<BybitClient>;

// A client for "bybit_linear" or "bybit_spot" (the view must stay valid:
// pass the venue table's text or a literal), key and secret trimmed of
// Unicode white space, its HttpClient built for the venue id's proxy.
BybitClientPtr new_bybit_client(std::string_view venue_id, std::string_view api_key, std::string_view api_secret);

// Lower-case hex HMAC-SHA256 of the message under the key (also the login
// frame of the private stream).
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// The request send_bybit_request sends at the timestamp `ts`. The signed
// text is ts + api_key + "5000" + payload. GET: base + path + "?" + payload
// ("?" also for an empty payload); POST: base + path, "Content-Type:
// application/json" and the payload as the body. Then X-BAPI-API-KEY,
// X-BAPI-TIMESTAMP, X-BAPI-RECV-WINDOW and X-BAPI-SIGN, in that order. Pure.
HttpRequest bybit_signed_request(const BybitClient& client, std::string_view path, std::string_view payload,
                                 bool is_post, std::int64_t ts);
// The same request written over `out`, whose texts keep their capacity: a
// warm call allocates nothing.
void bybit_signed_request_into(const BybitClient& client, std::string_view path, std::string_view payload,
                               bool is_post, std::int64_t ts, HttpRequest& out);

// "{code}: {message}"; for code 10001 with "position idx not match position
// mode" in the message (ASCII case ignored) the sentence that asks the user
// to reconnect is appended, in the language of the moment.
std::string format_bybit_error(std::int64_t ret_code, std::string_view ret_msg);

// One signed request: `payload` is the query without "?" for a GET, the
// exact body text for a POST. A reply whose top-level "retCode" is an
// integer of the signed 64-bit range is judged by it whatever the status: 0
// gives a copy of "result" (null when absent), any other code
// format_bybit_error with "retMsg" (empty when not a text). Any other reply
// gives "HTTP {status} {reason}: {the first 200 characters of the body}"; a
// failed send the client's text.
net::awaitable<Result<json::value>> send_bybit_request(BybitClientPtr client, std::string path, std::string payload,
                                                       bool is_post);
// Its two halves, for a caller off the runtime (the screen's click): the
// request signed and started at once on the calling thread, its sockets
// bound to `ex` (HttpClient::start), and its reply judged as above.
HttpStarted start_bybit_request(const BybitClientPtr& client, std::string_view path, std::string_view payload,
                                bool is_post, net::any_io_executor ex);
net::awaitable<Result<json::value>> finish_bybit_request(BybitClientPtr client, HttpStarted started);

// GET base + "/v5/market/time", unsigned, "retCode" and status not read. The
// top-level "time" must be a positive integer of the signed 64-bit range;
// anything else gives "no server time" and keeps the offset. Otherwise the
// offset becomes time minus the midpoint of the local clock before the
// request and after the body was read.
net::awaitable<Result<>> fetch_bybit_server_time(BybitClientPtr client);

// ---- Position modes ----------------------------------------------------------------

// The stored mode of the symbol; unknown without an entry.
PositionMode bybit_position_mode(const BybitClient& client, std::string_view symbol);

// The distinct "symbol" texts of the rows (objects with a text "symbol").
std::set<std::string, std::less<>> collect_row_symbols(const json::value& rows);

// The mode of one symbol from a position list (a non-array is no rows):
// index 0 one-way, 1 or 2 hedge. Errors: "Bybit {}: invalid/missing
// positionIdx" for an index that is not the integer 0, 1 or 2; "Bybit {}:
// conflicting position modes"; "Bybit {}: exchange did not return the
// position mode; order not sent" (or its Russian twin) when no row names it.
Result<PositionMode> position_mode_from_rows(const json::value& rows, std::string_view symbol);

// Applies one position list under the map's lock, as one step: each listed
// symbol gets its mode, or loses its entry when its rows are unreadable or
// disagree; symbols not listed keep theirs.
void update_bybit_position_modes(BybitClient& client, const json::value& rows);

// The linear contract's mode from the venue (GET "/v5/position/list",
// "category=linear&symbol={symbol}"), stored on success. A symbol that is
// empty or holds anything but A-Z a-z 0-9 gives "Bybit: invalid symbol"
// and sends nothing.
net::awaitable<Result<PositionMode>> fetch_bybit_position(BybitClientPtr client, std::string symbol);

// A second read of a symbol's mode waits this long after the first began,
// so a venue that keeps failing it is not asked every frame.
inline constexpr std::chrono::seconds kModeReadGap{5};

// The screen shows `symbol` on this linear client: while its mode is
// unknown, a fetch_bybit_position starts on `ex` in a task of its own, at
// most once per kModeReadGap, so the first click on the symbol finds the
// mode known and sends the order alone. The private stream's position rows
// keep the mode fresh afterwards. A failed read is not reported: the order
// reads the mode itself, as without this. Cheap when the mode is known: one
// look-up under the map's lock, nothing allocated.
void read_bybit_mode_ahead(const BybitClientPtr& client, std::string_view symbol, net::any_io_executor ex,
                           std::chrono::steady_clock::time_point now);

// The "result" of one page of linear USDT positions
// ("category=linear&settleCoin=USDT&limit=200"); its "list" updates the map.
net::awaitable<Result<json::value>> fetch_bybit_linear_positions(BybitClientPtr client);

// Whether a Bybit error text is the refusal of a position index: it begins
// with "10001:" and holds the mismatch phrase (ASCII case ignored).
bool is_position_mode_mismatch(std::string_view error);

// The positionIdx of an order: 0 in one-way mode; in hedge mode 1 for the
// long side (a buy, or a reduce-only sell) and 2 for the short side.
int position_index(PositionMode mode, bool is_buy, bool reduce_only);

// The fields of an order the order tasks send, kept as texts: its body is
// written from them directly, the text write_json gives the same object
// (keys in byte order, its escapes).
struct BybitOrder {
  std::string_view category = "linear";
  std::string_view symbol = {};
  std::string_view side = {};        // "Buy" or "Sell"
  std::string_view order_type = {};  // "Limit" or "Market"
  std::string_view qty = {};
  std::string_view price = {};          // none when empty
  std::string_view time_in_force = {};  // none when empty
  bool reduce_only = false;        // "reduceOnly":true, or no member
};

// The body of the order with its positionIdx, appended to `out`.
void write_bybit_order_body(std::string& out, const BybitOrder& order, int position_idx);

// POST "/v5/order/create" with the caller's body and the positionIdx of the
// symbol's mode (fetched first when unknown), written once by write_json.
// When the venue refuses the index, the mode is fetched again and the order
// sent once more only if the fresh mode gives another index. The "result"
// object, or the error text. Errors of its own: "Bybit: missing symbol"
// when "symbol" is not a text.
net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, json::object body);
// The same for an order of known fields: its texts are read while the task
// runs, so they must outlive it.
net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, BybitOrder order);

// The first request of place_bybit_order, started at once on the calling
// thread (start_bybit_request) when the symbol's mode is known, with the
// index it carries; an empty handle when the mode is unknown (the order
// must read it first) and nothing went out.
struct BybitOrderStart {
  HttpStarted sent;
  int position_idx = 0;
};
BybitOrderStart start_bybit_order(const BybitClientPtr& client, const BybitOrder& order, net::any_io_executor ex);
// place_bybit_order after start_bybit_order: the started request's reply,
// then what place_bybit_order does after its first request; with an empty
// handle, place_bybit_order itself.
net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, BybitOrder order, BybitOrderStart started);
