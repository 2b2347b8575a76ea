// The arithmetic of price keys (price_key in order_book.h: a price as an
// integer of 1e-8 units), shared by the ladder's rows and the order sender:
// snapping a key to a step and writing it with a fixed number of decimals.
// Worked on the integer, so rows compare exactly and a clicked row's price
// reaches the request text without a binary fraction on the way. Pure
// functions; nothing allocates but the std::string form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A price key rounded up / down to a whole multiple of `step` (step ≥ 1),
// correct for negative keys; saturates instead of overflowing.
std::int64_t round_up_to_step(std::int64_t key, std::int64_t step);
std::int64_t round_down_to_step(std::int64_t key, std::int64_t step);

// A price key with exactly `decimals` decimals, computed on the integer so no
// binary fraction shows ("100.10", "-0.5", "12"). Returns the length
// written to `out` (at least 48 bytes).
std::size_t format_price_key(std::int64_t key, unsigned decimals, char* out, std::size_t size);
std::string format_price_key(std::int64_t key, unsigned decimals);
