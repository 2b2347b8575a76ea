// The Bitget public streams (bitget_usdt, bitget_spot): the connection plan and the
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

net::awaitable<Result<StreamPlan>> prepare_bitget_stream(std::string venue, std::string symbol);
// The book is locked by the caller; `now` is the arrival time (wall-clock ms).
std::optional<std::string> apply_bitget_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now);

#include "book/feed_control.h"

#include <memory>

// The top of book of a bitget_spot "ticker" push (the first element of its
// "data"); nullptr changes nothing. The book is locked by the caller.
void apply_book_ticker(OrderBook& book, const json::value* data);

// The level of a ticker's price and size fields when both read as finite
// numbers (or numeric texts) above 0.
std::optional<BookLevel> read_ticker_level(const json::value& object, std::string_view price_key_name,
                                           std::string_view size_key_name);

// bitget_spot: one REST order-book reply ("data"."b"/"a" under "code"
// "00000"), or null after a failed request. Ignored while the stream's depth
// is live; a reply that is no book marks the book unavailable unless a young
// ticker book stands in. The book is locked by the caller.
void apply_bitget_rest_book(OrderBook& book, const json::value& reply);

// bitget_spot: the stream loop of the generic runner joined with a REST poll
// of the order book, which keeps the column alive while the stream's depth is
// not live. Returns only when the feed is stopped.
net::awaitable<void> run_bitget_spot_feed(std::shared_ptr<FeedControl> control, std::string symbol, BookHandle book);
