// fetch_instruments: the venue id picks its family's loader; the records come
// back sorted. Ids whose lists are loaded elsewhere (the Binance family,
// Aster, Bybit, Borvex) and unknown ids are refused before anything is sent.
#include "venues/binance_family.h"
#include "venues/instrument.h"
#include "venues/instrument_loaders.h"
#include "venues/venue.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

Error refused(std::string_view venue_id) {
  return Error{std::string(venue_id) + ": no instrument list"};
}

net::awaitable<Result<std::vector<Instrument>>> load_for(Venue v, std::string_view venue_id) {
  switch (v) {
    case Venue::okx_swap:
    case Venue::okx_spot: co_return co_await load_okx_instruments(v);
    case Venue::hyperliquid:
    case Venue::hl_spot: co_return co_await load_hyperliquid_instruments(v);
    case Venue::lighter_perp:
    case Venue::edgex_perp: co_return co_await load_lighter_edgex_instruments(v);
    case Venue::bitget_usdt:
    case Venue::bitget_spot: co_return co_await load_bitget_instruments(v);
    case Venue::gate_usdt:
    case Venue::gate_spot:
    case Venue::blofin_usdt: co_return co_await load_gate_blofin_instruments(v);
    case Venue::mexc_usdt:
    case Venue::mexc_spot:
    case Venue::ourbit_usdt:
    case Venue::ourbit_spot: co_return co_await load_mexc_ourbit_instruments(v);
    case Venue::weex_usdt:
    case Venue::weex_spot:
    case Venue::bithumb_krw: co_return co_await load_weex_bithumb_instruments(v);
    case Venue::kucoin_usdt:
    case Venue::kucoin_spot:
    case Venue::bingx_swap:
    case Venue::bingx_spot: co_return co_await load_kucoin_bingx_instruments(v);
    case Venue::xt_usdt:
    case Venue::xt_spot:
    case Venue::upbit_krw: co_return co_await load_xt_upbit_instruments(v);
    case Venue::phemex_usdt:
    case Venue::phemex_spot: co_return co_await load_phemex_instruments(v);
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
    case Venue::bitunix_usdt:
    case Venue::bitunix_spot: co_return co_await load_coinw_bitunix_instruments(v);
    case Venue::bitfinex_spot:
    case Venue::bitfinex_perp: co_return co_await load_bitfinex_instruments(v);
    case Venue::kraken_spot:
    case Venue::kraken_perp:
    case Venue::whitebit_spot:
    case Venue::whitebit_usdt:
    case Venue::grvt_perp: co_return co_await load_kraken_whitebit_grvt_instruments(v);
    case Venue::htx_linear:
    case Venue::htx_spot:
    case Venue::cdc_perp:
    case Venue::cdc_spot: co_return co_await load_htx_cdc_instruments(v);
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::orangex_usdt:
    case Venue::apex_usdt: co_return co_await load_lbank_orangex_apex_instruments(v);
    case Venue::binance_usdm:
    case Venue::binance_coinm:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::borvex: break;
  }
  co_return refused(venue_id);
}

}  // namespace

net::awaitable<Result<std::vector<Instrument>>> fetch_instruments(std::string_view venue_id) {
  std::optional<Venue> v = venue_from_id(venue_id);
  if (!v) co_return refused(venue_id);
  Result<std::vector<Instrument>> r = co_await load_for(*v, venue_id);
  if (r.ok()) sort_instruments(r.value());
  co_return r;
}

namespace {

std::vector<Instrument> to_instruments(std::vector<SymbolRules> rules) {
  std::vector<Instrument> out;
  out.reserve(rules.size());
  for (SymbolRules& r : rules) {
    Instrument i;
    i.symbol = std::move(r.symbol);
    i.base = std::move(r.base);
    i.tick = std::move(r.tick);
    i.step = std::move(r.step);
    i.min_qty = r.min_qty;
    i.max_leverage = std::max(r.max_leverage, 1u);
    out.push_back(std::move(i));
  }
  sort_instruments(out);
  return out;
}

}  // namespace

net::awaitable<Result<std::vector<Instrument>>> fetch_venue_instruments(std::string venue_id) {
  if (const BinanceFamilyVenue* known = binance_family_venue(venue_id)) {
    BinanceFamilyVenue venue = *known;
    Result<std::vector<SymbolRules>> r = co_await fetch_binance_exchange_info(venue);
    if (!r.ok()) co_return Error{r.error()};
    co_return to_instruments(std::move(r).value());
  }
  if (venue_id == "bybit_linear" || venue_id == "bybit_spot") {
    // Literals: the request reads the category when it is awaited.
    std::string_view category = venue_id == "bybit_spot" ? "spot" : "linear";
    Result<std::vector<SymbolRules>> r = co_await fetch_bybit_instruments(category);
    if (!r.ok()) co_return Error{r.error()};
    co_return to_instruments(std::move(r).value());
  }
  Result<std::vector<Instrument>> r = co_await fetch_instruments(venue_id);
  co_return r;
}
