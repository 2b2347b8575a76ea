// The Upbit and Bithumb public streams (upbit_krw, bithumb_krw): the connection plan and the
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

net::awaitable<Result<StreamPlan>> prepare_upbit_bithumb_stream(std::string venue, std::string symbol);
// Upbit's one request frame: a ticket ("t" + `now` in ms), then the order book
// and trade types of `symbol`.
std::string upbit_subscribe_text(std::string_view symbol, std::int64_t now);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_upbit_bithumb_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);
