// The WEEX and CoinW public streams (weex_spot, weex_usdt, coinw_spot, coinw_usdt): the connection plan and the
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

net::awaitable<Result<StreamPlan>> prepare_weex_coinw_stream(std::string venue, std::string symbol);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_weex_coinw_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);
