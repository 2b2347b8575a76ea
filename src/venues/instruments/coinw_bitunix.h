// CoinW and Bitunix instrument lists: USDT perpetuals and USDT spot pairs of
// both venues, every one sized in coins (contract_size 1).
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for coinw_usdt, coinw_spot, bitunix_usdt or
// bitunix_spot, in reply order; empty for any other id or a reply whose
// "data" is not an array. Never fails.
std::vector<Instrument> read_coinw_bitunix_instruments(Venue v, const json::value& reply);
