// Coin names some venues still write in their older forms.
#pragma once

#include <string>
#include <string_view>

// Every "XBT" becomes "BTC", inside longer names too ("XBTUSDTM" ->
// "BTCUSDTM"): KuCoin and Kraken futures still name bitcoin that way.
inline std::string rename_xbt(std::string_view name) {
  std::string out(name);
  for (std::size_t at = out.find("XBT"); at != std::string::npos; at = out.find("XBT", at + 3))
    out.replace(at, 3, "BTC");
  return out;
}
