// The Kraken public streams (kraken_spot, kraken_perp): the connection plan and the
// reader of its messages.
#pragma once

#include "venues/streams/stream_plan.h"
#include "book/order_book.h"

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace json = boost::json;

// The spot book is subscribed this deep. Kraken sends no removal for a level
// that an insert pushes out of that depth, so the reader cuts each side back
// to it after every book message.
inline constexpr std::size_t kKrakenSpotDepth = 100;

net::awaitable<Result<StreamPlan>> prepare_kraken_stream(std::string venue, std::string symbol);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_kraken_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);
