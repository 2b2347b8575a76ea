// Lighter and edgeX perpetual markets. Both size orders in coins and give
// their steps directly: Lighter as decimal counts, edgeX as step values.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for lighter_perp (orderBooks) or edgex_perp
// (getMetaData), in reply order; empty for any other id or a reply without
// its list.
std::vector<Instrument> read_lighter_edgex_instruments(Venue v, const json::value& reply);
