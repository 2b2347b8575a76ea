// --script FILE VENUE:SYMBOL [SECONDS [INTERVAL_MS [REF_SYMBOL]]]: a dry
// run of a trading script against the live public book of a venue and coin,
// with no account (balance -1, no orders, no position, leverage 1). Each
// action the script takes is printed instead of sent, one line each, in
// order, then "runs: N".
#pragma once

#include "scripts/scripts.h"

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

class Runtime;

// "binance:BTCUSDT" (Binance USD-M), "bybit:BTCUSDT" (Bybit linear), or a
// venue id of the venue table and the symbol ("okx_swap:BTC-USDT-SWAP").
struct ScriptMarketChoice {
  std::string venue_id;
  std::string symbol;
  bool operator==(const ScriptMarketChoice&) const = default;
};
Result<ScriptMarketChoice> choose_script_market(std::string_view arg);

// One printed action: "order BUY {price} {qty} GTC|IOC" with the decimals of
// the price and quantity steps (8 without a step, as the queue sends them),
// "cancel {id}", "cancel_all", "close", "leverage {n}", "alert {text}".
std::string dry_run_line(const ScriptCommand& command, std::string_view price_step, std::string_view qty_step);

// The mode's exit status: 0 after stop() or the end of SECONDS, 1 after a
// compile error, a run-time error or a broken limit ("error: {text}"), 2
// for bad arguments (the usage or the reason on the error stream).
int run_script_console(Runtime& runtime, std::span<const std::string> args, std::FILE* out = stdout,
                       std::FILE* err = stderr);
