// --trades: the Borvex closed positions of the last 14 days, as the trades
// window would show them.
#pragma once

#include "borvex/session.h"
#include "results/closed_trades.h"

#include <cstdio>
#include <string>

class Runtime;

struct TradesConsoleOptions {
  std::FILE* out = stdout;
};

// One row: the close at +3 h with the date, symbol, side, quantity,
// notional, averages, profit percentage, net profit, fee and fill count.
std::string trades_console_row(const ClosedTrade& trade);

// The trades since now − 14 days, the contract list on a client of its own,
// the count line and the 15 newest closed positions; 0. A trades request
// that fails (an expired or refused session) or a reply that is no list
// prints "ERROR {text}" and nothing else; 1. A failed contract list only
// leaves the multipliers at 1.
int run_trades_console(Runtime& runtime, BorvexSessionPtr session, const TradesConsoleOptions& options = {});
