// LBank, OrangeX and ApexOmni instrument lists: LBank USDT perpetuals and
// USDT spot pairs, OrangeX perpetuals and ApexOmni perpetuals.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for lbank_usdt, lbank_spot, orangex_usdt or
// apex_usdt, in reply order; empty for any other id or a reply without its
// list ("data" for LBank, "result" for OrangeX, data.contractConfig.
// perpetualContract for ApexOmni). Never fails.
//
// LBank perpetuals take "volumeTick" and "minOrderVolume" as they are, not
// times "volumeMultiple": LBank writes both in coins (0.0001 for BTCUSDT).
std::vector<Instrument> read_lbank_orangex_apex_instruments(Venue v, const json::value& reply);
