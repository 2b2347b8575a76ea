// Instruments: one contract or spot pair of a venue in the one shape the rest
// of the terminal rounds prices and sizes with, and the loader that reads a
// venue's public instrument list into that shape.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// A plain value. Steps are decimal texts (format_decimal); consumers parse
// them. For contract venues step and min_qty are already in coins.
struct Instrument {
  std::string symbol;         // the venue's market id, or the symbol a reader composes
  std::string base;           // base coin as the venue names it; empty when none
  std::string tick;           // price step
  std::string step;           // quantity step in coins
  double min_qty = 0;         // minimum order quantity in coins
  double contract_size = 1;   // coins per contract; 1 for spot and coin-sized venues
  std::uint32_t max_leverage = 1;
  bool operator==(const Instrument&) const = default;
};

// The sorted list of the venue's markets, or one error text: the transport's,
// the JSON parse error's (": " and the first 120 characters of the body), or
// "{id}: no instrument list" for an id without a list of its own here (the
// Binance family, Aster, Bybit, Borvex, unknown ids), which sends nothing.
net::awaitable<Result<std::vector<Instrument>>> fetch_instruments(std::string_view venue_id);

// The instrument list of one venue, as every loader of this program reads
// it: the Binance family from exchangeInfo, Bybit from instruments-info,
// every other venue through fetch_instruments. Borvex has no list here.
net::awaitable<Result<std::vector<Instrument>>> fetch_venue_instruments(std::string venue_id);

// Sorts by symbol in byte order, stable: equal symbols keep the venue's order.
void sort_instruments(std::vector<Instrument>& list);

// Number rules every reader shares.

// A JSON number, or a text parsed whole as a decimal number; 0 for anything
// else (json_f64).
double number_field(const json::value* v);
double number_field(const json::object& o, std::string_view key);
// 10^-d with d read by number_field and cut toward zero (2.7 counts as 2).
double step_from_decimals(const json::value* v);
// Fixed notation with 12 decimals, trailing zeros and point removed; "0" when
// nothing is left. 0.00025 -> "0.00025", 10 -> "10", 1e-13 -> "0".
std::string format_decimal(double v);
// The larger of v and 1 (NaN gives 1), cut to u32, saturating.
std::uint32_t clamp_leverage(double v);
// The larger of two numbers where a NaN always loses (std::max does not).
double larger_of(double a, double b);
// "isReality": "yes" -> true, "no" -> false, anything else none.
std::optional<bool> read_is_reality(const json::value& entry);
// Bybit's instrument filter: (category "spot" or contractType
// "LinearPerpetual") and quoteCoin "USDT" and status "Trading", exact texts.
bool is_linear_usdt_market(std::string_view category, const json::value& entry);
