// Applying one parsed public-stream message of a generic venue to the
// column's book, and the book-side helpers the venue readers share.
#pragma once

#include "book/order_book.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json = boost::json;

// The message goes to its venue's reader; the book is locked by the caller.
// A REST snapshot arrives as {"__snapshot": body}. Returns the text to send
// back (a JSON ping's pong), or none. An id no reader takes changes nothing.
std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message,
                                                OrderBook& book);
// Same with the arrival time given (wall-clock ms), for tests and replays.
std::optional<std::string> apply_stream_message(std::string_view venue, const json::value& message,
                                                OrderBook& book, std::int64_t now);

// The reader of one generic venue id: the message, the book (locked by the
// caller) and the arrival time; returns what apply_stream_message returns.
using StreamReaderFn = std::optional<std::string> (*)(std::string_view venue, const json::value& message,
                                                      OrderBook& book, std::int64_t now);
// The reader of `venue`, looked up once when its stream starts so that the
// frames that follow skip the scan of the id table; null for an id no reader
// takes.
StreamReaderFn stream_reader_of(std::string_view venue);

// Levels read with the tolerant level reader parse_trade_or_level
// ([price, qty] as numbers or texts, or objects). A snapshot rebuilds each
// side (a side that is not an array becomes empty); a delta applies each
// level (0 removes) and leaves a side that is not an array as it is. Bids
// first, then asks.
void apply_book_sides(OrderBook& book, const json::value* bids, const json::value* asks, bool is_snapshot);

// After every applied message: guard_book (book/order_book.h).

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

// Venue time in nanoseconds to whole ms, the remainder dropped. A double
// holds a nineteen-digit time only to 256 ns, which can move a trade into
// the next or the previous ms; integers and integer texts are therefore
// divided exactly. Anything else is read as a number (json_f64) and
// saturated; nothing gives 0.
std::int64_t ns_to_ms(const json::value* v);

// feed_lag_ms = now - venue_ms, saturated: a venue time of any size gives a
// lag, never an overflow.
inline void set_feed_lag(OrderBook& book, std::int64_t now, std::int64_t venue_ms) {
  std::int64_t lag = 0;
  if (__builtin_sub_overflow(now, venue_ms, &lag))
    lag = venue_ms < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  book.feed_lag_ms = lag;
}

// The text member `key` of an object as a view; empty for anything else.
std::string_view json_text_at(const json::value& v, std::string_view key);

// The rows of a list that a venue sends either as an array or, when it holds
// one row, as that row alone: an array's elements, any other value as a list
// of one, nothing for a missing value.
inline std::span<const json::value> one_or_many(const json::value* v) {
  if (!v) return {};
  if (const json::array* a = v->if_array()) return {a->data(), a->size()};
  return {v, 1};
}

// push_trade of one venue trade row, unless the row is damaged: a price that
// is not a finite number above 0, or a quantity that is not finite, would put
// a false print on the tape, in the last price and in the clusters. True when
// the trade was pushed.
bool push_venue_trade(OrderBook& book, std::int64_t exchange_ms, double price, double qty, bool is_buy);

// Where one venue's trade rows keep their fields: the time (ms), price,
// quantity, side, and the side text that means a buy (compared exactly).
struct TradeRowFields {
  std::string_view time, price, qty, side, buy;
};

// push_venue_trade of every object row of a trade array, the feed lag from
// each row's time. A row without a time (none, 0 or below) is skipped: it
// would sit in a 1970 cluster behind a lag of half a century. Anything but
// an array pushes nothing.
void apply_trade_rows(OrderBook& book, const json::value* rows, const TradeRowFields& fields, std::int64_t now);

// apply_book_sides for rows that are no plain [price, qty] pair (scaled
// integers, an action in front of the price): `read_row` turns one row into
// a level, or none to skip it. The same side rules as apply_book_sides; the
// scratch levels stay warm per thread, so a warm book allocates nothing.
template <class ReadRow>
void apply_book_rows(OrderBook& book, const json::value* bids, const json::value* asks, bool is_snapshot,
                     const ReadRow& read_row) {
  thread_local std::vector<BookLevel> levels;
  auto apply = [&](PriceLevels& side, const json::value* value) {
    const json::array* rows = value ? value->if_array() : nullptr;
    if (!rows) {
      if (is_snapshot) side.clear();
      return;
    }
    levels.clear();
    for (const json::value& row : *rows) {
      if (std::optional<BookLevel> level = read_row(row)) levels.push_back(*level);
    }
    if (is_snapshot) {
      apply_snapshot(side, levels);
    } else {
      apply_delta(side, levels);
    }
  };
  apply(book.bids, bids);
  apply(book.asks, asks);
}
