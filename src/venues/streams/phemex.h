// The Phemex public streams (phemex_usdt, phemex_spot): the connection plan and the
// reader of its messages.
#pragma once

#include "venues/streams/stream_plan.h"
#include "book/order_book.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace json = boost::json;

// phemex_spot: until a load has succeeded, a plan first loads the spot
// instrument list, which stores every symbol's quantity scale in the symbol
// table (symbol_table_value) that the reader divides by; the plan is built
// whether or not the load succeeds. Later plans do not wait for the list.
// No lock is held while it loads.
net::awaitable<Result<StreamPlan>> prepare_phemex_stream(std::string venue, std::string symbol);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_phemex_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);

// Tests: the next phemex_spot plan loads the spot instrument list again.
void reset_phemex_spot_scales_loaded();
