// Kraken spot and futures, WhiteBIT spot and futures, and GRVT perpetual
// instrument lists. All five size orders in coins (contract_size 1); their
// leverages are fixed per venue, not read from the replies.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for kraken_spot, kraken_perp, whitebit_spot,
// whitebit_usdt or grvt_perp; empty for any other id or a reply without its
// list. Kraken spot pairs come in ascending byte order of their keys in
// "result" (whatever order the reply wrote them in), the others in reply
// order. The two WhiteBIT ids read the same reply. Never fails.
std::vector<Instrument> read_kraken_whitebit_grvt_instruments(Venue v, const json::value& reply);
