// The rules every private stream that writes the screen's lists follows
// before a venue's row edits them: a row with a bad id, price or size is
// never listed; an event older than the newest one seen for its order or
// position changes nothing; a damaged position row leaves the position as
// it was (only a sound zero closes it); and a position frame is applied in
// one pass over an index, so a frame of any size holds the list's lock for
// a time that grows with the list, never with the product of the two.
//
// The venue streams (Binance, Bybit, OKX, Bitget) read their rows into the
// records below and leave the edits to these helpers.
//
// Threads: an EventClock is only touched under the lock of the list whose
// events it times (StreamGuards says which); the figure readers are pure.
#pragma once

#include "trade/streams/account_stream.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// ---- Figures and ids ---------------------------------------------------------

// How a member of a row reads. Missing: absent, null or the empty text (OKX
// writes "" for a price it has none of). Bad: present but not a finite
// number in the venue's form (NaN, 1e400, "abc", an object). Venues that
// write their figures as texts read a JSON number as bad.
enum class FigureForm : std::uint8_t { text, number_or_text };
struct RowFigure {
  enum class State : std::uint8_t { missing, bad, ok };
  State state = State::missing;
  double value = 0;  // 0 unless ok
  bool ok() const { return state == State::ok; }
  bool bad() const { return state == State::bad; }
  bool missing() const { return state == State::missing; }
};
RowFigure row_figure(const json::value& row, std::string_view key, FigureForm form);
// The same for a value itself (null: missing).
RowFigure figure_of(const json::value* v, FigureForm form);

// The order id of a row: a non-empty text, or with `integer_ids` (Binance)
// an integer of the signed 64-bit range as decimal text. None for anything
// else: an object, an array, 1e400, a missing member, "".
std::optional<std::string> row_order_id(const json::value& row, std::string_view key, bool integer_ids);

// A venue's update time in Unix ms: an integer or a text of digits. 0 when
// missing or unreadable: such an event is applied and times nothing.
std::int64_t row_time_ms(const json::value* v);

// The names of one venue's order row.
struct OrderRowNames {
  std::string_view id, price, size, filled;
  FigureForm form = FigureForm::text;
  bool integer_ids = false;
};

// What an order row's id and figures say. None when the row is damaged: a
// bad id, or a price, size or filled size present but not a finite number
// of 0 or more; for a `resting` row also a price that is not above 0 or a
// size that is missing. `left` is size − filled (at least 0).
struct SoundOrder {
  std::string id;
  double price = 0;
  double left = 0;
};
std::optional<SoundOrder> read_sound_order(const json::value& row, const OrderRowNames& names, bool resting);

// One terminal-log line for the rows of one frame or reply that were not
// used: "{venue}: damaged rows skipped: {n}". Nothing for 0.
void log_damaged_rows(const AccountStreamContext& ctx, std::string_view venue, std::size_t n);
// The same into the process log (the REST reads have no context).
void log_damaged_rows(std::string_view venue, std::size_t n);

// ---- The newest event per key -----------------------------------------------

// The newest venue time seen per key (an order id; a position's symbol and
// side). Keeps the newest 16384 keys at least: a key pushed out by newer
// ones belongs to an order long settled.
class EventClock {
 public:
  // False when `ms` is older than the newest time seen for `key` (the event
  // is to be ignored); else true, and `ms` is noted. An event without a time
  // (0) passes and notes nothing; an equal time passes (two fills of one
  // millisecond).
  bool admit(std::string_view key, std::int64_t ms);
  // admit's test without the note.
  bool is_older(std::string_view key, std::int64_t ms) const;
  std::size_t size() const { return newest_.size(); }

 private:
  void trim();
  std::map<std::string, std::int64_t, std::less<>> newest_;
};

// One connection's clocks, shared by every copy of its stream context.
struct StreamGuards {
  EventClock orders;     // only under the open-order list's lock
  EventClock positions;  // only under the position list's lock
};

// The key of a position side in StreamGuards::positions.
std::string position_key(std::string_view symbol, bool is_long);

// ---- Positions ----------------------------------------------------------------

// One row of a position frame, read outside the list's lock.
struct PositionRow {
  enum class Sides : std::uint8_t { long_side, short_side, both };
  std::string symbol;
  Sides sides = Sides::both;  // both: a one-way row stands for the symbol
  std::int64_t time_ms = 0;
  // What the row says: a position (its side among `sides`), a sound zero
  // that closes `sides` (none), or damage that leaves them as they are.
  std::optional<Position> position;
  bool damaged = false;
};

struct PositionFrame {
  std::uint32_t connection = 0;
  // A leverage of "" and a liquidation price of 0 or less come from the
  // entry the row replaces (Binance, OKX and Bitget send them rarely).
  bool carry_missing = false;
  // The frame is the connection's whole set (Bitget): an entry that no row
  // names closes, unless its last event is newer than `time_ms`.
  bool whole_set = false;
  std::int64_t time_ms = 0;
};

// Applies `rows` in their order to the connection's entries, in one pass
// over an index by symbol and side: a replaced or closed entry goes, and
// the new ones follow the untouched entries in the order of their rows (a
// later row of a side wins). A row whose time is older than its side's
// newest is skipped. Other connections' entries never move. Call under the
// list's lock with the connection's position clock.
void apply_position_rows(std::vector<Position>& positions, EventClock& clock, const PositionFrame& frame,
                         std::span<PositionRow> rows);
