// The per-connection state of a spot connection: the client that signs its
// requests, the symbols traded through it, the venue's pair lists and the
// cached answers (HTX spot account id, which Bitget spot API serves it).
//
// Threads: the session is shared by every task of its connection. Each lock
// is held only to copy, insert or set, never across a network wait; error
// texts choose their language when they are made.
#pragma once

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "shell/result.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// One pair of the venue's pair list (Kraken), five texts in this order.
struct SpotPair {
  std::string symbol;     // the terminal's symbol
  std::string alt_name;   // the venue's alternate pair name ("XBTUSDT")
  std::string pair_name;  // the venue's pair name ("XBTUSDT", "XXBTZUSD")
  std::string base;       // the venue's base asset code ("XXBT")
  std::string coin;       // the coin as the terminal shows it ("BTC")
  bool operator==(const SpotPair&) const = default;
};

// A Hyperliquid spot pair: the coin name orders and open-order rows use, the
// asset number of order actions, the decimals of its size.
struct HlSpotPair {
  std::string name;
  std::uint64_t asset = 0;
  std::uint32_t size_decimals = 0;
  bool operator==(const HlSpotPair&) const = default;
};

// The spot road of a venue session: the session and the venue table's own
// id text ("okx_spot", "hl_spot", ...), which every venue test reads.
struct SpotVenueBackend {
  SessionPtr session;
  std::string_view venue_id;
};

// BinanceFamily (binance_spot, binance_margin, mexc_spot, aster_spot,
// ourbit_spot), Bybit (bybit_spot), Venue (every other spot id).
using SpotBackend = std::variant<BinanceClientPtr, BybitClientPtr, SpotVenueBackend>;

struct SpotSession {
  SpotBackend backend;

  mutable std::mutex watched_lock;
  std::unordered_set<std::string> watched;

  mutable std::mutex pairs_lock;
  std::vector<SpotPair> pairs;

  // HTX's spot account id, empty until the first good read.
  mutable std::mutex htx_account_lock;
  std::string htx_account_id;

  mutable std::mutex hl_pairs_lock;
  std::unordered_map<std::string, HlSpotPair> hl_pairs;

  // 2 not yet known, 1 the unified (v3) spot API answered, 0 the classic
  // (v2) API is used. The unified flag of the order road is mode 1.
  mutable std::mutex bitget_mode_lock;
  std::uint8_t bitget_spot_mode = 2;
};

using SpotSessionPtr = std::shared_ptr<SpotSession>;

// ---- the session and its lookups ---------------------------------------------

SpotSessionPtr new_spot_session(SpotBackend backend);
// The venue id text of the session's backend ("binance_spot", "bybit_spot",
// the Venue backend's id).
std::string_view spot_venue_id(const SpotSession& session);
// The connection's display name: the Binance client's display name, "Bybit
// Spot", or the venue session's display name.
std::string spot_session_name(const SpotSession& session);
void watch_spot_symbol(SpotSession& session, std::string_view symbol);
// A copy of the watched symbols, sorted.
std::vector<std::string> watched_spot_symbols(const SpotSession& session);
void set_spot_pairs(SpotSession& session, std::vector<SpotPair> pairs);
void set_hl_spot_pairs(SpotSession& session, std::unordered_map<std::string, HlSpotPair> pairs);
std::uint8_t bitget_spot_mode(const SpotSession& session);
void set_bitget_spot_mode(SpotSession& session, std::uint8_t mode);

// The alternate pair name of the symbol's pair, or "Kraken: пара {} не
// найдена" / "Kraken: pair {} not found".
Result<std::string> find_kraken_pair(const SpotSession& session, std::string_view symbol);
// A copy of the symbol's Hyperliquid pair, or "HyperLiquid: пара {} не
// найдена" / "HyperLiquid: pair {} not found".
Result<HlSpotPair> find_hl_spot_pair(const SpotSession& session, std::string_view symbol);
// The coin of a Kraken asset code: the pair list's coin of that base code,
// else by the code's own form (XBT, XDG, ZUSD, XXBT, XXDG, a leading X/Z).
std::string kraken_asset_to_coin(std::string_view asset, const std::vector<SpotPair>& pairs);
// "BASE_QUOTE" -> "QUOTE-BASE" at the first "_"; unchanged without one.
std::string split_symbol_underscore(std::string_view symbol);
// The first pair whose alternate pair name equals `name` exactly.
std::optional<SpotPair> find_spot_pair_by_venue_name(const SpotSession& session, std::string_view name);
// The first pair whose terminal symbol equals `symbol` exactly.
std::optional<SpotPair> find_spot_pair_by_symbol(const SpotSession& session, std::string_view symbol);

// ---- what goes into a request as it is -----------------------------------------

// A plain decimal text: optional "-", digits, at most one ".", digits on at
// least one side; nothing else.
bool is_plain_decimal(std::string_view text);
// An order id of [A-Za-z0-9_-], not empty.
bool is_safe_order_id(std::string_view id);
// A symbol without "&", "=", "?", "#", "%", blanks or control bytes (and
// without "/" or ".." when `in_path`), not empty.
bool is_safe_spot_symbol(std::string_view symbol, bool in_path);
// The refusal text of a value that may not go into a request, in the
// current language: "{what}: недопустимое значение" / "{what}: invalid value".
std::string unsafe_value_text(std::string_view what);

// Unix ms from one process-wide counter that rises strictly
// (max(now, last + 1)): client order ids made from the time never repeat.
std::int64_t next_client_order_ms();

// ---- the request senders and builders -----------------------------------------

// A Binance-family spot request: "/api/v3/" becomes the client's prefix
// ("/api/v1/" for aster_spot); binance_margin maps to "/sapi/v1/margin/..."
// and a POST "/api/v3/order" gains "&sideEffectType=AUTO_REPAY" (a market
// order) or "AUTO_BORROW_REPAY", signed with the rest. The 2xx body parsed
// as JSON; an empty or non-JSON body is the reader's error.
net::awaitable<Result<json::value>> send_binance_spot_request(BinanceClientPtr client, std::string method,
                                                              std::string path, std::string query);

// The Hyperliquid spot order action ("type", "orders", "grouping" in that
// order): size floored to the pair's decimals, price to five significant
// digits, then 8 - szDecimals decimals.
Result<HlValue> build_hl_spot_order(const SpotSession& session, std::string_view symbol, bool is_buy, double price,
                                    double size, std::string_view tif);

struct BitgetSpotOrder {
  std::string path;
  std::string body;
};
// account_mode 0 auto, 1 classic, 2 unified; the unified API when 2, or 0
// with the flag. `price` none is a market order. Body keys ascending.
BitgetSpotOrder build_bitget_spot_order(std::uint8_t account_mode, bool unified_flag, std::string_view symbol,
                                        std::string_view side, std::optional<std::string_view> price,
                                        std::string_view size);

// The HTX spot account id, fetched once and kept in the session; "HTX: нет
// спотового счёта" / "HTX: no spot account" when the venue lists none (an
// empty id is never kept).
net::awaitable<Result<std::string>> fetch_htx_spot_account_id(SpotSessionPtr spot, SessionPtr session);
