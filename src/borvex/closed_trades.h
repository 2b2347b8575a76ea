// Closed position cycles of the Borvex trade history. Borvex names every
// fill's position effect (BUY_OPEN, SELL_CLOSE, ...) and its own realised
// profit, so a cycle is built per symbol and direction from those sides,
// not from a signed net position.
#pragma once

#include "borvex/polls.h"
#include "borvex/symbols.h"
#include "results/closed_trades.h"

#include <vector>

// One ClosedTrade per (symbol, direction) cycle that opened and returned to
// at most 1e-9 contracts inside the history, newest close first (equal
// close times in the order they ended). Fills are taken oldest first, equal
// times in the venue's order; a close with nothing open counts nowhere;
// sides other than the four exact words are ignored. Averages are in
// contract prices; only qty and notional take the contract multiplier (the
// first contract of that symbol id, 1 when none). conn is 0: the caller
// names the connection. Pure; cannot fail.
std::vector<ClosedTrade> compute_borvex_closed_trades(const std::vector<BorvexTrade>& trades,
                                                      const std::vector<BorvexSymbol>& symbols);
