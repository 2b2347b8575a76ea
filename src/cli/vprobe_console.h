// --vprobe: the private read paths of every venue exercised with the fake
// keys of probe_credentials.h (balances, open orders, optionally fills), the
// wallet-signed venues connected, and three small test orders sent; one
// line per step on the output. The requests are real and refused by the
// venues; nothing of the user's (settings, connections, vault) is read.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class Runtime;

// The ids the probe walks, in its order.
inline constexpr std::array<std::string_view, 25> kProbeClientIds = {
    "aster_usdm",  "binance_spot",  "binance_margin", "mexc_spot",     "bybit_spot",  "okx_spot",   "bitget_spot",
    "gate_spot",   "kucoin_spot",   "bingx_spot",     "kraken_spot",   "cdc_spot",    "htx_spot",   "xt_spot",
    "whitebit_spot", "bitfinex_spot", "upbit_krw",    "bithumb_krw",   "lbank_spot",  "aster_spot", "ourbit_spot",
    "weex_spot",   "phemex_spot",   "bitunix_spot",   "coinw_spot"};
inline constexpr std::array<std::string_view, 24> kProbeSessionIds = {
    "bitget_usdt",  "okx_swap",      "gate_usdt",  "bingx_swap",    "kucoin_usdt", "blofin_usdt",
    "bitunix_usdt", "phemex_usdt",   "xt_usdt",    "htx_linear",    "whitebit_usdt", "kraken_perp",
    "cdc_perp",     "mexc_usdt",     "orangex_usdt", "hyperliquid", "binance_coinm", "bitfinex_perp",
    "weex_usdt",    "grvt_perp",     "edgex_perp", "apex_usdt",     "lighter_perp", "coinw_usdt"};

struct VprobeConsoleOptions {
  std::FILE* out = stdout;
  bool fills = false;  // PROBE_FILLS present
  std::function<std::int64_t()> now_ms{};  // empty: the system clock
};

// The id left in 12 columns (a longer one whole, no blank added).
std::string probe_padded_id(std::string_view venue_id);

// One awaited step after another; no failure stops the run.
boost::asio::awaitable<void> probe_venues(VprobeConsoleOptions options);
// PROBE_FILLS present in the environment, whatever its value (empty too).
bool probe_fills_requested();
// The fill step as probe_fills_requested() says.
void run_vprobe_console(Runtime& runtime);
void run_vprobe_console(Runtime& runtime, const VprobeConsoleOptions& options);
