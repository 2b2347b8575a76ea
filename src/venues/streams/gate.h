// The Gate public streams (gate_usdt, gate_spot): the connection plan and the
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

net::awaitable<Result<StreamPlan>> prepare_gate_stream(std::string venue, std::string symbol);
// The plan itself, with `time_s` (Unix seconds) standing in every text: the
// subscriptions and the ping of one connection carry the same time. Empty
// url for an id that is not Gate's.
StreamPlan gate_stream_plan(std::string_view venue, std::string_view symbol, std::int64_t time_s);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_gate_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);
