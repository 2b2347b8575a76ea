// KuCoin and BingX instrument lists: KuCoin USDT futures (sized in
// contracts of "multiplier" coins) and spot, BingX perpetual swaps and spot
// (both sized in coins).
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for kucoin_usdt, kucoin_spot, bingx_swap or
// bingx_spot, in reply order; empty for any other id or a reply without its
// list. Never fails: unreadable numbers read as 0.
std::vector<Instrument> read_kucoin_bingx_instruments(Venue v, const json::value& reply);
