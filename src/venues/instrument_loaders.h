// The per-family halves of fetch_instruments: each sends its venue's request
// (one or two), reads the reply and returns the records in the venue's order
// (fetch_instruments sorts). Each is called only with the ids of its family.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#define VANTREL_INSTRUMENT_LOADER(name) \
  net::awaitable<Result<std::vector<Instrument>>> name(Venue v)

VANTREL_INSTRUMENT_LOADER(load_okx_instruments);            // okx_swap, okx_spot
VANTREL_INSTRUMENT_LOADER(load_hyperliquid_instruments);    // hyperliquid, hl_spot
VANTREL_INSTRUMENT_LOADER(load_lighter_edgex_instruments);  // lighter_perp, edgex_perp
VANTREL_INSTRUMENT_LOADER(load_bitget_instruments);         // bitget_usdt, bitget_spot
VANTREL_INSTRUMENT_LOADER(load_gate_blofin_instruments);    // gate_usdt, gate_spot, blofin_usdt
VANTREL_INSTRUMENT_LOADER(load_mexc_ourbit_instruments);    // mexc_usdt, mexc_spot, ourbit_usdt, ourbit_spot
VANTREL_INSTRUMENT_LOADER(load_weex_bithumb_instruments);   // weex_usdt, weex_spot, bithumb_krw
VANTREL_INSTRUMENT_LOADER(load_kucoin_bingx_instruments);   // kucoin_usdt, kucoin_spot, bingx_swap, bingx_spot
VANTREL_INSTRUMENT_LOADER(load_xt_upbit_instruments);       // xt_usdt, xt_spot, upbit_krw
VANTREL_INSTRUMENT_LOADER(load_phemex_instruments);         // phemex_usdt, phemex_spot
VANTREL_INSTRUMENT_LOADER(load_coinw_bitunix_instruments);  // coinw_usdt, coinw_spot, bitunix_usdt, bitunix_spot
VANTREL_INSTRUMENT_LOADER(load_bitfinex_instruments);       // bitfinex_spot, bitfinex_perp
VANTREL_INSTRUMENT_LOADER(load_kraken_whitebit_grvt_instruments);  // kraken_*, whitebit_*, grvt_perp
VANTREL_INSTRUMENT_LOADER(load_htx_cdc_instruments);        // htx_linear, htx_spot, cdc_perp, cdc_spot
VANTREL_INSTRUMENT_LOADER(load_lbank_orangex_apex_instruments);  // lbank_*, orangex_usdt, apex_usdt

#undef VANTREL_INSTRUMENT_LOADER
