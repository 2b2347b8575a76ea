// HTX and Crypto.com instrument lists: HTX linear swaps (sized in contracts
// of "contract_size" coins) and spot pairs, and the Crypto.com perpetuals and
// spot pairs, which share one instrument list.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for htx_linear, htx_spot, cdc_perp or cdc_spot, in
// reply order; empty for any other id or a reply without its list. The two
// Crypto.com ids read the same reply, each keeping its own instrument type.
// Never fails: unreadable numbers read as 0.
std::vector<Instrument> read_htx_cdc_instruments(Venue v, const json::value& reply);
