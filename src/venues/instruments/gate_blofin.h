// Gate and BloFin instrument lists: Gate USDT-settled perpetual futures (whole
// contracts of "quanto_multiplier" coins), Gate USDT spot pairs, and BloFin
// USDT perpetual swaps (sized in contracts of "contractValue" coins).
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for gate_usdt, gate_spot or blofin_usdt, in reply
// order; empty for any other id or a reply without its list (Gate answers
// with a bare array, BloFin under "data"). Never fails: unreadable numbers
// read as 0, so a contract without its size keeps contract_size 0.
std::vector<Instrument> read_gate_blofin_instruments(Venue v, const json::value& reply);
