// What the market sell and the cancel share besides the senders: the venue
// ids that have no branch of their own on the venue road, the compact JSON
// bodies in the order the venue documents them, the integer ids, and the
// two venues whose 2xx replies can still carry a refusal.
//
// Pure functions, callable from any task.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"
#include "venues/venue.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace json = boost::json;

// Case labels of the ids that are no spot market: the futures markets and
// Borvex. The last label takes the switch's own colon.
#define VT_CASE_VENUES_NOT_SPOT \
  case Venue::binance_usdm:     \
  case Venue::binance_coinm:    \
  case Venue::aster_usdm:       \
  case Venue::bybit_linear:     \
  case Venue::okx_swap:         \
  case Venue::bitget_usdt:      \
  case Venue::gate_usdt:        \
  case Venue::mexc_usdt:        \
  case Venue::kucoin_usdt:      \
  case Venue::bingx_swap:       \
  case Venue::kraken_perp:      \
  case Venue::cdc_perp:         \
  case Venue::htx_linear:       \
  case Venue::bitfinex_perp:    \
  case Venue::whitebit_usdt:    \
  case Venue::phemex_usdt:      \
  case Venue::blofin_usdt:      \
  case Venue::bitunix_usdt:     \
  case Venue::weex_usdt:        \
  case Venue::xt_usdt:          \
  case Venue::lbank_usdt:       \
  case Venue::ourbit_usdt:      \
  case Venue::coinw_usdt:       \
  case Venue::orangex_usdt:     \
  case Venue::hyperliquid:      \
  case Venue::lighter_perp:     \
  case Venue::edgex_perp:       \
  case Venue::grvt_perp:        \
  case Venue::apex_usdt:        \
  case Venue::borvex

// Case labels of the ids a spot connection never serves through a venue
// session: the spot markets of the direct Binance-family and Bybit clients
// and every id that is no spot market. On the venue road they take the
// BingX branch, as any id without a branch does. The last label takes the
// switch's own colon.
#define VT_CASE_VENUES_WITHOUT_SPOT_VENUE_ROAD \
  case Venue::binance_spot:                    \
  case Venue::binance_margin:                  \
  case Venue::aster_spot:                      \
  case Venue::bybit_spot:                      \
  case Venue::mexc_spot:                       \
  case Venue::ourbit_spot:                     \
  VT_CASE_VENUES_NOT_SPOT

// The branch of a Venue backend's id text: the id itself for the 19 spot
// venues served by a venue session, bingx_spot for bingx_spot and for any
// other text.
Venue spot_venue_road(std::string_view venue_id);

// Whether the terminal's symbol goes into the request: not on Kraken (the
// pair name from its list travels instead) nor on Hyperliquid (the pair's
// asset number).
bool symbol_travels(const SpotBackend& backend);

// Joins the symbol of an order operation to the watched symbols, after
// refusing one that travels (`travels`) and fails check_spot_symbol: the
// per-symbol reads would put it into their own queries later.
Result<> watch_order_symbol(SpotSession& spot, std::string_view symbol, bool travels);

// An id that goes into a path, query or body as it is must pass
// is_safe_order_id; the refusal names the field, never the value.
Result<> check_spot_order_id(std::string_view id);

// The object written compactly with its members in insertion order: the
// venues sign the body bytes, and their documents give the member order.
std::string ordered_json(json::object members);

// The whole text as a signed 64-bit decimal integer, else 0: WhiteBIT,
// Bitfinex and Hyperliquid take the id as a number, and an id that is none
// goes in as order 0, which the venue answers as unknown.
std::int64_t integer_id_or_zero(std::string_view id);
std::uint64_t unsigned_id_or_zero(std::string_view id);

// Bitfinex answers a refused write with a 2xx notification array whose
// element 6 is "ERROR": the error is json_text of element 7. Any other value
// (a shorter array, an object, another status) is no refusal.
Result<> bitfinex_refusal(const json::value& reply);

// Bitunix answers a refused order with a 2xx payload whose "placeCode"
// reads as a number other than 0: "{placeCode}: {placeMsg}".
Result<> bitunix_place_refusal(const json::value& payload);

// Bitunix's cancel answers every order in "successList" or "failureList";
// an entry of the failure list for `order_id` (or one naming no order) is
// the venue's refusal: "{errorCode}: {errorMsg}", or the message alone
// when the entry has no code.
Result<> bitunix_cancel_refusal(const json::value& payload, std::string_view order_id);

// Whether a cancel's accepted reply says the order is cancelled, read by the
// venue's own success form: Binance family "status" "CANCELED", Bybit the
// same "orderId", OKX the first row's "ordId", Gate "status" (or
// "finish_as") "cancelled", KuCoin the id among "cancelledOrderIds",
// Hyperliquid a first status of "success". A success envelope that says
// anything else leaves the order resting for all the terminal knows:
// "{name}: отмена не подтверждена: {reply, cut}". The other venues' replies
// confirm nothing more than their acceptance, which passes.
Result<> confirm_spot_cancel(Venue venue, std::string_view name, const json::value& payload,
                             std::string_view order_id);
