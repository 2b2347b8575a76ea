// What turns a spot account's holdings into positions, as far as it needs
// no spot session: the base coin of a watched symbol, the newest-first order
// of a fill list, and the entry price of a holding estimated from the newest
// fills that cover it. Pure; any thread. The read itself joins with the spot
// layer.
#pragma once

#include <boost/json/value.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// The base coin of a symbol: the part before its first "_", "-" or "/";
// without one, the symbol without a final "USDT" or "USDC"; else the whole
// symbol. Letter case is kept.
std::string spot_base_coin(std::string_view symbol);

// The base coin by the spot venue's naming: Bitfinex "tBTCUSD" and
// "tDOGE:USD", Phemex "sBTCUSDT", Upbit "KRW-BTC"; other venues
// spot_base_coin of the symbol in upper case.
std::string venue_spot_base_coin(std::string_view venue_id, std::string_view symbol);

// One fill as the walk reads it.
struct PricedQty {
  double price = 0;
  double qty = 0;
};

// The average price of the newest fills that together cover `held` coins,
// the oldest of them only for the part still uncovered; 0 without a fill or
// a holding. A fill whose quantity is not a positive finite number adds
// nothing (a negative one would raise what remains to cover); a price that
// does not read counts as 0. The result is finite.
double entry_price_walk(std::span<const PricedQty> newest_first, double held);

// Sorts fill rows newest first by the member `key` (a number, or a text read
// as one; anything else 0), keeping the venue's order among equal times.
void sort_newest_first(std::vector<json::value>& rows, std::string_view key);
