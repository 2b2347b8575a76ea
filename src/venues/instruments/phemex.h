// Phemex instrument lists: USDT perpetuals and USDT spot pairs, both from the
// one products reply. The spot reader also keeps the scales that turn real
// amounts into Phemex's scaled integers (the "...Ev" fields) for the spot
// order, balance and stream code: one per currency, one per spot symbol.
#pragma once

#include "venues/instrument.h"
#include "venues/venue.h"

#include <string_view>
#include <vector>

// The records of the products reply for phemex_usdt or phemex_spot; empty for
// any other id or a reply without its list. For phemex_spot it also stores
// every currency's 10^valueScale and every kept symbol's scale (Ev units per
// coin) in the process-wide tables below; the symbol scales are the
// catalogue's symbol table (symbol_table_value). Entries are added or
// replaced, never removed. Thread-safe: each table has its own lock, never
// two held at once.
std::vector<Instrument> read_phemex_instruments(Venue v, const json::value& reply);

// The stored factors; 1e8 for a code or symbol no load has stored.
double phemex_currency_scale(std::string_view currency);
double phemex_symbol_scale(std::string_view symbol);
