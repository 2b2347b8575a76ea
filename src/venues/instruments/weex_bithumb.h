// WEEX and Bithumb instrument lists: WEEX USDT spot pairs and USDT perpetual
// contracts (sized in coins), and the Bithumb won markets, whose only list
// with prices is the all-markets ticker: their price step follows the last
// closing price on Bithumb's own ladder.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <vector>

// The records of one reply for weex_spot, weex_usdt or bithumb_krw, in reply
// order; empty for any other id or a reply without its list ("symbols" for
// WEEX, the object under "data" for Bithumb). Never fails.
std::vector<Instrument> read_weex_bithumb_instruments(Venue v, const json::value& reply);

// Bithumb's price step for a closing price in won: krw_price_step, the
// ladder Upbit uses too.
double bithumb_price_step(double price);
