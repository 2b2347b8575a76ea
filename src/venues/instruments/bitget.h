// Bitget instrument lists: USDT perpetual futures (sized in coins) and USDT
// spot pairs. The spot list comes from the unified v3 interface, or from the
// classic v2 one when v3 does not answer usefully; while it is read, every
// pair's "isReality" flag goes into a process-wide table that the spot order
// code consults.
#pragma once

#include "shell/result.h"
#include "venues/instrument.h"
#include "venues/venue.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

// The records of one reply for bitget_usdt (mix contracts) or bitget_spot (v3
// instruments or v2 symbols, read alike), in reply order; empty for any other
// id or a reply without a "data" array. For bitget_spot every kept entry with
// a readable "isReality" and a text "symbol" stores its flag in the reality
// table (under its lock, held for the whole walk).
std::vector<Instrument> read_bitget_instruments(Venue v, const json::value& reply);

// Whether a v3 spot reply is used as it is: "code" the text "00000" and a
// non-empty "data" array. Otherwise the loader asks the v2 interface.
bool bitget_v3_reply_usable(const json::value& reply);

// The spot load with the v3 request's time-out given; the loader uses 5 s.
net::awaitable<Result<std::vector<Instrument>>> load_bitget_spot_instruments(
    std::chrono::milliseconds v3_timeout);

// The reality table: symbol exactly as Bitget writes it -> true for "yes",
// false for "no". Entries are added or replaced, never removed. Both calls
// lock the table for the look-up or the store only.
std::optional<bool> bitget_reality(std::string_view symbol);
void set_bitget_reality(std::string_view symbol, bool real);
