// Futures order placement: one good-till-cancelled limit order on a generic
// futures venue, from the caller's texts to the venue's order id, and the
// order builders of the wallet-signed venues that the position close calls
// too (market, reduce-only).
//
// Every request goes through send_venue_request (Hyperliquid's exchange
// action through post_hl_exchange); a failure ends the placement with its
// text unchanged and nothing is retried. The session's caches are each read
// under their own lock for one look-up and released before any request; the
// one lock held across requests is the session's Lighter transaction lock,
// from the nonce read to the submission's reply.
//
// Threads: any number of placements may run on one session at once; they
// share only the session's atomics and caches.
#pragma once

#include "shell/result.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/sign/order_values.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// The venue's order id; none when the venue accepted the order without a
// usable one (filled at once, or a venue that answers without an id).
using OrderId = std::optional<std::string>;

// ---- the placement ---------------------------------------------------------
// The texts pass check_order_values first (trade/sign/order_values.h).

// Places the order and reads its id. Before anything is sent: the texts pass
// check_order_values, the session's venue must be one that takes orders
// here ("{venue}: заявки на эту биржу не поддерживаются" otherwise), a venue
// that sizes by the contract table needs the symbol's entry ("нет данных
// контракта {symbol} на {venue id}") and a size that is 0 in the venue's own
// form is refused ("{venue}: размер {quantity} меньше шага биржи").
net::awaitable<Result<OrderId>> place_venue_order(SessionPtr session, std::string symbol, std::string price,
                                                  std::string quantity, std::uint32_t leverage, bool is_buy);


// ---- quantity and side texts ------------------------------------------------

// `value` with exactly `decimals` digits after the point (none when 0), the
// exact binary value rounded half to even at the last digit, never with an
// exponent; decimals are clamped to 0..65535. A value that is not finite is
// written as 0.
std::string fixed_decimal_text(double value, std::int64_t decimals);

// The quantity in coins over the symbol's contract size, written with the
// symbol's size decimals (symbol_contract_spec: 8 and 1.0 for an unknown
// symbol).
std::string format_contract_qty(const FuturesSession& session, std::string_view symbol, double quantity);

// "LONG" or "SHORT": a buy names the short side while a short is held, a
// sell the long side while a long is held, else the side the order opens.
std::string_view hedge_position_side(const FuturesSession& session, std::string_view symbol, bool is_buy);

// The digits before the first "." and the first `digits` after it, padded
// with zeros, read as an unsigned integer (an optional "+"): cut, never
// rounded. Empty, a lone sign, any other character or more than 64 bits give 0.
std::uint64_t decimal_to_scaled_int_text(std::string_view text, std::uint32_t digits);

// ---- reading ids --------------------------------------------------------------

// The member when it is a JSON string (an empty one included), else none.
OrderId opt_str_to_string(const json::value* member);
// json_text of the member, except that a number Boost.JSON holds as a double
// (past 64 bits or with a fraction) is no exact id: none, and one log line.
OrderId order_id_text(const json::value* member);
// The text when present and not empty.
OrderId nonempty_text(OrderId text);
// The text when present, not empty, and the payload's "status" is the string
// "NEW" or "PARTIALLY_FILLED".
OrderId id_if_open_status(OrderId text, const json::value& payload);
// The text when present, not empty and not exactly "0x00".
OrderId nonempty_non_zero_hex(OrderId text);
// The text when present (even empty), else order_id_text of the value.
OrderId or_json_text(OrderId text, const json::value& value);
// Kraken Futures' "sendStatus": "placed" and "partiallyFilled" give the text
// of its "order_id" (none when empty), "filled" none; any other status fails
// with "ордер отклонён: {}" / "order rejected: {}".
Result<OrderId> read_kraken_send_status(const json::value& payload);

// The one table of where each venue's id stands in the payload of its
// (last) order reply, and by which rule it is read: Hyperliquid's payload is
// the exchange reply's data, XT's and CoinW's the opening order's reply.
// Gate and Binance COIN-M need an object, Bitfinex an array: their checkers
// pass an empty reply as null, which is no placement ("{venue}: ответ биржи
// не прочитан — проверь открытые ордера"). Bitfinex's refusal and Kraken's
// statuses fail with their texts; any other missing or odd id is none.
Result<OrderId> read_order_id(Venue venue, const json::value& payload);
// CoinW's close reply: the text of "value" when not empty, else the payload's.
OrderId read_coinw_close_id(const json::value& payload);

// ---- Bitget -------------------------------------------------------------------

struct BitgetOrder {
  std::string_view path;  // "/api/v3/trade/place-order" or "/api/v2/mix/order/place-order"
  json::object body;      // every value a string
};
// A unified account's version 3 order (with "posSide" only in hedge mode) or
// a classic account's version 2 mix order; the texts placed as given. The
// body's memory comes from `storage` (the default heap when none).
BitgetOrder build_bitget_futures_order(bool unified, bool hedge, std::string_view symbol, bool is_buy,
                                       std::string_view price, std::string_view quantity,
                                       json::storage_ptr storage = {});

// ---- Hyperliquid --------------------------------------------------------------

struct HlPerpAsset {
  std::uint64_t index = 0;         // the coin's place in the venue's "universe"
  std::int32_t size_decimals = 0;  // "szDecimals"
};
// The coin of the session's asset map (exact, case-sensitive), or
// "HyperLiquid: монета {} не найдена" / "HyperLiquid: coin {} not found".
Result<HlPerpAsset> find_hl_perp_asset(const FuturesSession& session, std::string_view coin);

// The "order" action of one order: "type", "orders" [{"a", "b", "p", "s",
// "r", "t": {"limit": {"tif"}}}], "grouping" "na", in that order. The size
// keeps at most szDecimals decimals; the price five significant digits and
// at most 6 - szDecimals decimals, except that a whole price stays whole
// (the venue takes any integer price). Fails only when the coin is unknown.
Result<HlValue> build_hl_perp_order(const FuturesSession& session, std::string_view coin, bool is_buy, double price,
                                    double size, bool reduce_only, std::string_view tif);

// The value with 8 decimals, trailing zeros and point removed; "-0" is "0".
std::string format_hl_number(double value);

// Signs the action with the session's API wallet key at the nonce
// next_request_ms, posts it to the exchange endpoint and gives the reply's
// "response"."data" (null when absent). A reply with "status" "ok" whose
// first status entry carries an "error" text fails with that text alone; any
// other reply without "status" "ok" fails with its "response" text, or the
// first 200 characters of the body, then " (HTTP {status})".
net::awaitable<Result<json::value>> post_hl_exchange(HlValue action, SessionPtr session);

// ---- the wallet-signed builders -----------------------------------------------
// Each gives the payload that send_venue_request returns for its order, or
// the first failing step's text. `price` is not read for a market order
// (callers pass "0"); `quantity` is in coins.

// ApexOmni: a zkLink-signed form, POST "/api/v3/order". A market order is
// priced at the venue's worst price for its size.
net::awaitable<Result<json::value>> place_apex_order(SessionPtr session, std::string symbol, std::string price,
                                                     double quantity, bool is_buy, bool reduce_only, bool is_market);

// GRVT: an EIP-712 signed order, POST "/full/v1/create_order". The size is
// sent as the text it signs: cut to the instrument's base decimals.
net::awaitable<Result<json::value>> place_grvt_order(SessionPtr session, std::string symbol, std::string price,
                                                     double quantity, bool is_buy, bool reduce_only, bool is_market);

// edgeX: an order with its L2 fields and signature, POST
// "/api/v2/private/order/createOrder". A market sell is bounded by one tick,
// a market buy by ten times the oracle price rounded up to the tick.
net::awaitable<Result<json::value>> place_edgex_order(SessionPtr session, std::string symbol, std::string price,
                                                      double quantity, bool is_buy, bool reduce_only, bool is_market);

// Lighter: a signed create-order transaction, POST "/api/v1/sendTx". A market
// order is priced 5 % past the last trade. The nonce read and the submission
// run under the session's Lighter transaction lock, so two orders in flight
// on one key take consecutive nonces.
net::awaitable<Result<json::value>> place_lighter_order(SessionPtr session, std::string symbol, std::string price,
                                                        double quantity, bool is_buy, bool reduce_only,
                                                        bool is_market);
