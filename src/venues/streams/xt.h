// The XT public streams (xt_usdt, xt_spot): the connection plan and the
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

net::awaitable<Result<StreamPlan>> prepare_xt_stream(std::string venue, std::string symbol);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_xt_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);
