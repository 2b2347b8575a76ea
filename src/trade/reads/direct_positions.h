// The position rows of the direct Binance-family and Bybit clients, read into
// the terminal's records: by the account reads and by the Bybit private
// stream. Any thread; none of them fails: a row the terminal cannot use gives
// nothing. A figure that reads NaN or infinite counts as 0.
#pragma once

#include "trade/reads/position.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>

namespace json = boost::json;

// A JSON string read as a decimal; anything else 0.
double text_figure(const json::value* v);

// One "/fapi/v2/positionRisk" row: only a "positionAmt" text that reads as a
// number other than 0 is a position (a JSON number is not Binance's form).
std::optional<Position> read_binance_position(const json::value& row, std::uint32_t connection);

// One Bybit position row: "size" must be a text other than 0; "positionIdx"
// 1 or 2 decides the side before "side" does; "avgPrice" before
// "entryPrice".
std::optional<Position> read_bybit_position(const json::value& row, std::uint32_t connection);
