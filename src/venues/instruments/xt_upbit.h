// XT and Upbit instrument lists: XT USDT perpetuals (sized in contracts of
// "contractSize" coins) and spot, and the Upbit won markets, whose price step
// follows the last price and so comes from a second request for the tickers.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <string>
#include <vector>

// The records of one reply: the instrument list for xt_usdt and xt_spot, the
// ticker array (the second reply) for upbit_krw; empty for any other id or a
// reply without its list. Never fails.
std::vector<Instrument> read_xt_upbit_instruments(Venue v, const json::value& reply);

// The value of "markets" for Upbit's ticker request, from the market list:
// every "KRW-" market id in reply order, joined with ",". An id with any
// character outside A-Z, 0-9 and "-" is left out, since it goes into the URL
// as it is. Empty when the list holds none (the request is still sent).
std::string upbit_ticker_markets(const json::value& market_list);

// Upbit's price step for a last price: krw_price_step, the ladder Bithumb
// uses too.
double upbit_price_step(double price);
