// Case labels that many exhaustive switches over Venue share. A macro here
// expands to `case` labels and nothing else: a switch that uses one still
// names every id, so -Wswitch still points at each place a new id must go.
#pragma once

#include "venues/venue.h"

// The 31 ids that are no futures family of their own, in table order: the
// spot markets (a session may serve one under its futures sibling's family),
// the futures markets of the direct Binance-family, Bybit, LBank and Ourbit
// clients, and Borvex. A futures-session operation has no branch of its own
// for any of them. The last label takes the switch's own colon:
//   VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return refused(venue);
#define VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY \
  case Venue::binance_usdm:                   \
  case Venue::binance_spot:                   \
  case Venue::binance_margin:                 \
  case Venue::aster_usdm:                     \
  case Venue::aster_spot:                     \
  case Venue::bybit_linear:                   \
  case Venue::bybit_spot:                     \
  case Venue::okx_spot:                       \
  case Venue::bitget_spot:                    \
  case Venue::gate_spot:                      \
  case Venue::mexc_spot:                      \
  case Venue::kucoin_spot:                    \
  case Venue::bingx_spot:                     \
  case Venue::kraken_spot:                    \
  case Venue::cdc_spot:                       \
  case Venue::htx_spot:                       \
  case Venue::bitfinex_spot:                  \
  case Venue::whitebit_spot:                  \
  case Venue::upbit_krw:                      \
  case Venue::bithumb_krw:                    \
  case Venue::phemex_spot:                    \
  case Venue::bitunix_spot:                   \
  case Venue::weex_spot:                      \
  case Venue::xt_spot:                        \
  case Venue::lbank_usdt:                     \
  case Venue::lbank_spot:                     \
  case Venue::ourbit_usdt:                    \
  case Venue::ourbit_spot:                    \
  case Venue::coinw_spot:                     \
  case Venue::hl_spot:                        \
  case Venue::borvex

// The 12 ids that no futures session serves, spot or futures: the direct
// Binance-family, Bybit, LBank and Ourbit clients' markets, MEXC spot and
// Borvex. A session's family is never one of them, so the operations that
// switch on a family answer them with their "none" branch:
//   VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return std::nullopt;
#define VT_CASE_VENUES_WITHOUT_FUTURES_SESSION \
  case Venue::binance_usdm:                    \
  case Venue::binance_spot:                    \
  case Venue::binance_margin:                  \
  case Venue::aster_usdm:                      \
  case Venue::aster_spot:                      \
  case Venue::bybit_linear:                    \
  case Venue::bybit_spot:                      \
  case Venue::mexc_spot:                       \
  case Venue::lbank_usdt:                      \
  case Venue::ourbit_usdt:                     \
  case Venue::ourbit_spot:                     \
  case Venue::borvex

// The 14 ids a futures session serves under another id's family (okx_spot
// under okx_swap, hl_spot under hyperliquid, bithumb_krw under upbit_krw):
// never a session's family, so a switch on the family finds them only among
// the ids it refuses.
#define VT_CASE_VENUES_UNDER_A_SIBLING_FAMILY \
  case Venue::okx_spot:                       \
  case Venue::bitget_spot:                    \
  case Venue::gate_spot:                      \
  case Venue::kucoin_spot:                    \
  case Venue::bingx_spot:                     \
  case Venue::cdc_spot:                       \
  case Venue::htx_spot:                       \
  case Venue::bitfinex_spot:                  \
  case Venue::whitebit_spot:                  \
  case Venue::bithumb_krw:                    \
  case Venue::phemex_spot:                    \
  case Venue::bitunix_spot:                   \
  case Venue::weex_spot:                      \
  case Venue::hl_spot
