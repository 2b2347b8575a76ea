// OKX instrument lists: USDT-settled linear perpetual swaps (sized in
// contracts of "ctVal" coins) and USDT spot pairs.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one instruments reply for okx_swap or okx_spot, in reply
// order; empty for any other id or a reply without a "data" array.
std::vector<Instrument> read_okx_instruments(Venue v, const json::value& reply);
