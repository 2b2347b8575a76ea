/*
 * Maps a venue to the base of the REST URLs used for it. private_rest_base goes through the venues
 * case by case and can return an empty view, time_rest_base picks from a shorter list with a
 * fallback, and htx_host gives a bare host name. The functions return views and keep no state
 * between calls.
 */
#include "trade/sign/hosts.h"
#include "trade/sign/venue_cases.h"

namespace {

// These views point at string literals, which live as long as the process, so a returned base can
// be stored without copying its text.
constexpr std::string_view kOkx = "https://www.okx.com";
constexpr std::string_view kBitget = "https://api.bitget.com";
constexpr std::string_view kWeexContract = "https://api-contract.weex.com";
constexpr std::string_view kWeexSpot = "https://api-spot.weex.com";
constexpr std::string_view kBlofin = "https://openapi.blofin.com";
constexpr std::string_view kKucoinFutures = "https://api-futures.kucoin.com";
constexpr std::string_view kKucoinSpot = "https://api.kucoin.com";
constexpr std::string_view kCoinw = "https://api.coinw.com";
constexpr std::string_view kApex = "https://omni.apex.exchange";
constexpr std::string_view kEdgex = "https://pro.edgex.exchange";
constexpr std::string_view kPhemex = "https://api.phemex.com";
constexpr std::string_view kXtFutures = "https://fapi.xt.com";
constexpr std::string_view kXtSpot = "https://sapi.xt.com";
constexpr std::string_view kGate = "https://api.gateio.ws";
constexpr std::string_view kMexcFutures = "https://contract.mexc.com";
constexpr std::string_view kBingx = "https://open-api.bingx.com";
constexpr std::string_view kBinanceCoinm = "https://dapi.binance.com";
constexpr std::string_view kHtxFuturesHost = "api.hbdm.com";
constexpr std::string_view kHtxSpotHost = "api.huobi.pro";
constexpr std::string_view kHtxFutures = "https://api.hbdm.com";
constexpr std::string_view kHtxSpot = "https://api.huobi.pro";
constexpr std::string_view kLbankSpot = "https://api.lbkex.com";
constexpr std::string_view kKrakenFutures = "https://futures.kraken.com/derivatives";
constexpr std::string_view kKrakenSpot = "https://api.kraken.com";
constexpr std::string_view kBitunixFutures = "https://fapi.bitunix.com";
constexpr std::string_view kBitunixSpot = "https://openapi.bitunix.com";
constexpr std::string_view kWhitebit = "https://whitebit.com";
constexpr std::string_view kBitfinex = "https://api.bitfinex.com";
constexpr std::string_view kUpbit = "https://api.upbit.com";
constexpr std::string_view kBithumb = "https://api.bithumb.com";
// Ends in a slash, unlike the other bases here: joined to a path that starts with one, it gives a
// double slash.
constexpr std::string_view kCdc = "https://api.crypto.com/exchange/v1/";
constexpr std::string_view kOrangex = "https://api.orangex.com/api/v1";
constexpr std::string_view kLighter = "https://mainnet.zklighter.elliot.ai";

}  // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points at a
// venue added to the enum but not here. Spot and futures venues of one exchange share a case only
// where they share a base.
std::string_view private_rest_base(Venue venue) {
  switch (venue) {
    case Venue::okx_swap:
    case Venue::okx_spot: return kOkx;
    case Venue::bitget_usdt:
    case Venue::bitget_spot: return kBitget;
    case Venue::weex_usdt: return kWeexContract;
    case Venue::weex_spot: return kWeexSpot;
    case Venue::blofin_usdt: return kBlofin;
    case Venue::kucoin_usdt: return kKucoinFutures;
    case Venue::kucoin_spot: return kKucoinSpot;
    case Venue::coinw_usdt:
    case Venue::coinw_spot: return kCoinw;
    case Venue::apex_usdt: return kApex;
    case Venue::edgex_perp: return kEdgex;
    case Venue::phemex_usdt:
    case Venue::phemex_spot: return kPhemex;
    case Venue::xt_usdt: return kXtFutures;
    case Venue::xt_spot: return kXtSpot;
    case Venue::gate_usdt:
    case Venue::gate_spot: return kGate;
    case Venue::mexc_usdt: return kMexcFutures;
    case Venue::bingx_swap:
    case Venue::bingx_spot: return kBingx;
    case Venue::binance_coinm: return kBinanceCoinm;
    case Venue::htx_linear: return kHtxFutures;
    case Venue::htx_spot: return kHtxSpot;
    case Venue::lbank_spot: return kLbankSpot;
    case Venue::kraken_perp: return kKrakenFutures;
    case Venue::kraken_spot: return kKrakenSpot;
    case Venue::bitunix_usdt: return kBitunixFutures;
    case Venue::bitunix_spot: return kBitunixSpot;
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot: return kWhitebit;
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot: return kBitfinex;
    case Venue::upbit_krw: return kUpbit;
    case Venue::bithumb_krw: return kBithumb;
    case Venue::cdc_perp:
    case Venue::cdc_spot: return kCdc;
    case Venue::grvt_perp: return kGrvtTradeBase;
    case Venue::orangex_usdt: return kOrangex;
    case Venue::lighter_perp: return kLighter;
    case Venue::hyperliquid:
    case Venue::hl_spot: return kHyperliquidBase;
    // These venues get an empty view, so a caller that may pass one has to check for empty before
    // building a URL.
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return {};
  }
  return {};
}

// Every venue other than htx_spot gets the futures host, even one of another exchange, so the
// choice of venue rests with the caller.
std::string_view htx_host(Venue venue) { return venue == Venue::htx_spot ? kHtxSpotHost : kHtxFuturesHost; }

std::string_view time_rest_base(Venue family, bool bitget_unified) {
  (void)bitget_unified;  // both Bitget time paths live on one host
  // The cases name families, not their spot siblings: okx_swap gives kOkx, while okx_spot is not
  // listed and takes the default.
  switch (family) {
    case Venue::okx_swap: return kOkx;
    case Venue::gate_usdt: return kGate;
    case Venue::weex_usdt: return kWeexContract;
    case Venue::bingx_swap: return kBingx;
    case Venue::bitget_usdt: return kBitget;
    case Venue::phemex_usdt: return kPhemex;
    case Venue::binance_coinm: return kBinanceCoinm;
    // A family not listed above gets this base and not an empty view, so one that needs its own
    // host for the time must have its own case.
    default: return kKucoinFutures;
  }
}
