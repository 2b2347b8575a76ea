// Applying one parsed public-stream message of a generic venue to the
// column's book, and the book-side helpers the venue readers share.
#pragma once

#include "feed/order_book.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace json = boost::json;

// The message goes to its venue's reader; the book is locked by the caller.
// A REST snapshot arrives as {"__snapshot": body}. Returns the text to send
// back (a JSON ping's pong), or none. An id no reader takes changes nothing.
std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message,
                                                OrderBook& book);
// Same with the arrival time given (wall-clock ms), for tests and replays.
std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message,
                                                OrderBook& book, std::int64_t now);

// Levels read with the tolerant level reader parse_trade_or_level
// ([price, qty] as numbers or texts, or objects). A snapshot rebuilds each
// side (a side that is not an array becomes empty); a delta applies each
// level (0 removes) and leaves a side that is not an array as it is. Bids
// first, then asks.
void apply_book_sides(OrderBook& book, const json::value* bids, const json::value* asks, bool is_snapshot);

// True unless the item's "type" is the text "snapshot".
bool not_snapshot(const json::value& item);

// The first of `keys` whose value is above 0: a number as it is, a text read
// as a decimal (a text that does not read counts as 0); none when no key has one.
std::optional<double> first_positive_number(std::initializer_list<std::string_view> keys, const json::value& object);
std::optional<std::int64_t> first_positive_integer(std::initializer_list<std::string_view> keys,
                                                   const json::value& object);

// [[price, qty / divisor], ...] of a side, best first is the caller's
// concern: levels come in the order given. Non-finite values become null.
json::array levels_to_json(std::span<const BookLevel> levels, double divisor = 1);
json::array pairs_to_json(std::span<const std::pair<double, double>> pairs, double divisor = 1);

// Venue time (ms, any JSON number or numeric text) to whole ms, saturated;
// NaN and unreadable values give 0.
std::int64_t venue_time_ms(const json::value* v);
std::int64_t saturate_ms(double ms);

// feed_lag_ms = now - venue_ms.
inline void set_feed_lag(OrderBook& book, std::int64_t now, std::int64_t venue_ms) { book.feed_lag_ms = now - venue_ms; }
