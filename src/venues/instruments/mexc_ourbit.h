// MEXC and Ourbit instrument lists: the USDT perpetual contracts of both
// (one contract-detail format, sized in contracts of "contractSize" coins)
// and their USDT spot pairs (exchange-information formats that differ in the
// filter and in how the quantity step is given).
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for mexc_usdt, ourbit_usdt, mexc_spot or
// ourbit_spot, in reply order; empty for any other id or a reply without its
// list ("data" for contracts, "symbols" for spot). Never fails: unreadable
// numbers read as 0, so a contract without its size keeps contract_size 0.
std::vector<Instrument> read_mexc_ourbit_instruments(Venue v, const json::value& reply);
