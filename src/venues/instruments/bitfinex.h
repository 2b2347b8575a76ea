// Bitfinex instrument lists: spot pairs quoted in USD or UST, and the USDT
// perpetuals ("...F0:USTF0"). The pair lists carry no price step, so the
// step comes from the last price in the ticker table (a second request):
// five significant digits of it.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of bitfinex_spot or bitfinex_perp from the pair-list reply and
// the ticker-table reply, in pair-list order; a pair without a positive last
// price is left out. Empty for any other id. Never fails.
std::vector<Instrument> read_bitfinex_instruments(Venue v, const json::value& pairs,
                                                  const json::value& tickers);

// The price step that keeps five significant digits of a positive price:
// 10^(floor(log10(price)) - 4). 97000.5 -> 1, 1.0 -> 0.0001.
double bitfinex_price_step(double price);
