// The values of an order request that the order tasks, the placement and the
// position readers share: the checks of the caller's texts before anything
// is signed, and the rounding of a size. Pure; any thread.
#pragma once

#include "shell/result.h"

#include <cstdint>
#include <string_view>

// The order task's check of the texts that go into signed queries and forms:
// a symbol of ASCII letters, digits and ". _ : -" (no ".."); a price and a
// quantity of digits with at most one "." between digits; a price above 0.
// Else "недопустимое значение «{}»" / "invalid value \"{}\"" naming the text.
Result<> check_order_values(std::string_view symbol, std::string_view price, std::string_view quantity);
// The same check for a close at market: the symbol and the quantity.
Result<> check_close_values(std::string_view symbol, std::string_view quantity);

// "недопустимое значение «{}»" / "invalid value \"{}\"" naming the text.
Error invalid_order_value(std::string_view text);

// Rounded to the nearest integer, halves away from zero, saturating; NaN 0.
std::int64_t round_half_away(double value);
