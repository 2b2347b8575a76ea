// Which MAC each family's rule keys, so a session keys it once.
#include "shell/codec.h"
#include "trade/sign/rules.h"
#include "trade/sign/sign.h"
#include "trade/sign/venue_cases.h"

#include <openssl/crypto.h>

#include <string>

KeyedMac family_mac(Venue family, std::string_view api_secret) {
  switch (family) {
    // HMAC-SHA256 under the api-secret's text.
    case Venue::okx_swap:
    case Venue::bitget_usdt:
    case Venue::weex_usdt:
    case Venue::blofin_usdt:
    case Venue::kucoin_usdt:
    case Venue::coinw_usdt:
    case Venue::phemex_usdt:
    case Venue::xt_usdt:
    case Venue::xt_spot:
    case Venue::mexc_usdt:
    case Venue::bingx_swap:
    case Venue::binance_coinm:
    case Venue::htx_linear:
    case Venue::lbank_spot:
    case Venue::upbit_krw:
    case Venue::cdc_perp: return KeyedMac(MacHash::sha256, api_secret);
    case Venue::gate_usdt:
    case Venue::whitebit_usdt: return KeyedMac(MacHash::sha512, api_secret);
    case Venue::bitfinex_perp: return KeyedMac(MacHash::sha384, api_secret);
    case Venue::kraken_perp:
    case Venue::kraken_spot: return kraken_family_mac(api_secret);
    // HMAC-SHA256 under the base64 text of the api-secret.
    case Venue::apex_usdt:
    case Venue::edgex_perp: {
      std::string key = base64_encode(api_secret);
      KeyedMac mac(MacHash::sha256, key);
      OPENSSL_cleanse(key.data(), key.size());
      return mac;
    }
    // Digests without an HMAC (Bitunix, CoinW spot), wallets and tokens.
    case Venue::bitunix_usdt:
    case Venue::coinw_spot:
    case Venue::orangex_usdt:
    case Venue::grvt_perp:
    case Venue::lighter_perp:
    case Venue::hyperliquid:
    // Not families: their sessions sign through one of the above, or their
    // own clients key theirs.
    VT_CASE_VENUES_UNDER_A_SIBLING_FAMILY:
    VT_CASE_VENUES_WITHOUT_FUTURES_SESSION: return KeyedMac();
  }
  return KeyedMac();
}
