/*
 * Reads figures, ids and times from the JSON rows of private streams and applies position rows to
 * a list of positions. The readers keep an absent value apart from a damaged one, so one bad row
 * can be dropped without guessing at its numbers. Position rows are checked against an EventClock,
 * which remembers the newest time per key, so a late row can't undo a newer one. Nothing here
 * takes a lock: the caller must keep the list and the clock to one user at a time.
 */
#include "trade/streams/stream_rows.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/log.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

std::shared_ptr<StreamGuards> new_stream_guards() { return std::make_shared<StreamGuards>(); }

namespace {

// Trimming starts once the clock holds more than twice this many keys, 32768, and brings it back
// to 16384.
constexpr std::size_t kClockKeys = 16384;
constexpr std::string_view kDamagedRu = "{venue}: пропущены повреждённые строки: {count}";

RowFigure bad_figure() { return {RowFigure::State::bad, 0}; }

}  // namespace

RowFigure row_figure(const json::value& row, std::string_view key, FigureForm form) {
  return figure_of(json_member(row, key), form);
}

// Absent, null and "" come back as the default figure, while unreadable text is bad. "1.5" reads
// as 1.5 under either form; a JSON number 1.5 is accepted just under number_or_text and is bad
// otherwise.
RowFigure figure_of(const json::value* v, FigureForm form) {
  if (!v || v->is_null()) return {};
  double d = 0;
  if (const json::string* s = v->if_string()) {
    if (s->empty()) return {};
    if (!parse_decimal(std::string_view(s->data(), s->size()), d)) return bad_figure();
  } else if (form == FigureForm::number_or_text && v->is_number()) {
    d = json_f64(*v);
  } else {
    return bad_figure();
  }
  // Checked here whatever the decimal reader lets through: a NaN or an
  // infinity would list as a price of 0 or a size no venue holds.
  if (!std::isfinite(d)) return bad_figure();
  return {RowFigure::State::ok, d};
}

// The two id forms don't mix: with integer_ids a string id is refused, and without it a number is.
// Integers above the int64 maximum are refused as well.
std::optional<std::string> row_order_id(const json::value& row, std::string_view key, bool integer_ids) {
  const json::value* v = json_member(row, key);
  if (!v) return std::nullopt;
  if (integer_ids) {
    if (v->is_int64() && v->get_int64() > 0) return std::to_string(v->get_int64());
    if (v->is_uint64() && v->get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return std::to_string(v->get_uint64());
    return std::nullopt;
  }
  const json::string* s = v->if_string();
  if (!s || s->empty()) return std::nullopt;
  return std::string(*s);
}

// Returns 0 for anything that can't be used as a time, and EventClock takes 0 as "untimed", so
// such a row is neither refused nor noted.
std::int64_t row_time_ms(const json::value* v) {
  if (!v) return 0;
  if (v->is_int64()) return std::max<std::int64_t>(v->get_int64(), 0);
  if (v->is_uint64()) return v->get_uint64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                 ? static_cast<std::int64_t>(v->get_uint64())
                                 : 0;
  const json::string* s = v->if_string();
  // Eighteen digits stay below the int64 maximum of about 9.22e18, so the loop below can't
  // overflow.
  if (!s || s->empty() || s->size() > 18) return 0;
  std::int64_t ms = 0;
  for (const char c : *s) {
    if (c < '0' || c > '9') return 0;
    ms = ms * 10 + (c - '0');
  }
  return ms;
}

// A single bad or negative figure refuses the whole order; a missing one is not bad, so a row
// without a filled amount can still be read.
std::optional<SoundOrder> read_sound_order(const json::value& row, const OrderRowNames& names, bool resting) {
  std::optional<std::string> id = row_order_id(row, names.id, names.integer_ids);
  if (!id) return std::nullopt;
  const RowFigure price = row_figure(row, names.price, names.form);
  const RowFigure size = row_figure(row, names.size, names.form);
  const RowFigure filled = row_figure(row, names.filled, names.form);
  for (const RowFigure* f : {&price, &size, &filled})
    if (f->bad() || f->value < 0) return std::nullopt;
  // A resting order needs a price above zero and a stated size. Other orders may lack both.
  if (resting && (!(price.value > 0) || size.missing())) return std::nullopt;
  // What is left to fill: size 5 with 2 filled gives 3, and 6 filled gives 0, not -1.
  return SoundOrder{std::move(*id), price.value, std::max(size.value - filled.value, 0.0)};
}

void log_damaged_rows(const AccountStreamContext& ctx, std::string_view venue, std::size_t n) {
  if (n == 0) return;
  log_stream_line(ctx, tr_format(kDamagedRu, fmt::arg("venue", venue), fmt::arg("count", n)));
}

void log_damaged_rows(std::string_view venue, std::size_t n) {
  if (n == 0) return;
  log_line(tr_format(kDamagedRu, fmt::arg("venue", venue), fmt::arg("count", n)));
}

// ---- EventClock ------------------------------------------------------------------

bool EventClock::is_older(std::string_view key, std::int64_t ms) const {
  if (ms <= 0) return false;
  auto it = newest_.find(key);
  return it != newest_.end() && ms < it->second;
}

// Notes the time when it accepts it. After 100, another 100 passes, so rows of one frame sharing a
// time all get through, while 90 is refused.
bool EventClock::admit(std::string_view key, std::int64_t ms) {
  if (ms <= 0) return true;
  auto it = newest_.find(key);
  if (it == newest_.end()) {
    newest_.emplace(std::string(key), ms);
    if (newest_.size() > 2 * kClockKeys) trim();
    return true;
  }
  if (ms < it->second) return false;
  it->second = ms;
  return true;
}

// Needs more than kClockKeys entries, or the unsigned subtractions below would wrap; admit calls
// it well above that.
void EventClock::trim() {
  // The oldest half goes at once, so trimming costs little per key noted.
  std::vector<std::int64_t> times;
  times.reserve(newest_.size());
  for (const auto& [key, ms] : newest_) times.push_back(ms);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() - kClockKeys);
  std::nth_element(times.begin(), middle, times.end());
  // With 32769 keys, 16385 must go, and the cut is the time at index 16385 in sorted order. At
  // most 16385 times lie below it, so the first pass can't remove too many.
  const std::int64_t cut = *middle;
  // Older than the cut go; of those at the cut, as many as needed (a frame
  // of many rows times them all alike).
  std::size_t over = newest_.size() - kClockKeys;
  for (auto it = newest_.begin(); it != newest_.end() && over > 0;) {
    if (it->second < cut) {
      it = newest_.erase(it);
      --over;
    } else {
      ++it;
    }
  }
  for (auto it = newest_.begin(); it != newest_.end() && over > 0;) {
    if (it->second == cut) {
      it = newest_.erase(it);
      --over;
    } else {
      ++it;
    }
  }
}

std::string position_key(std::string_view symbol, bool is_long) {
  std::string key(symbol);
  // The separator keeps the side apart from the symbol's text. The hex escape ends at L or S
  // because they are not hex digits; a letter from A to F would be read as part of it.
  key += is_long ? "\x1fL" : "\x1fS";
  return key;
}

// ---- Positions ---------------------------------------------------------------------

namespace {

// Holds a view, not a copy, so the symbol's text must outlive the key.
struct SideKey {
  std::string_view symbol;
  bool is_long = true;
  bool operator==(const SideKey&) const = default;
};
struct SideKeyHash {
  std::size_t operator()(const SideKey& k) const { return std::hash<std::string_view>{}(k.symbol) * 2 + k.is_long; }
};

// Where a side stands while the frame is applied.
struct SideState {
  std::optional<std::size_t> old;       // its first entry in the list (later ones chain through `next`)
  std::optional<std::size_t> appended;  // index into the new entries
};

// Marks the end of a chain, and as the largest index it loses every rank comparison to a real
// entry.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

}  // namespace

void apply_position_rows(std::vector<Position>& positions, EventClock& clock, const PositionFrame& frame,
                         std::span<PositionRow> rows) {
  // Views into the entries' symbols and the rows' own: nothing below moves
  // either until the last pass.
  std::unordered_map<SideKey, SideState, SideKeyHash> sides;
  sides.reserve(rows.size() * 2 + 16);
  // A side listed twice (a venue that repeated a row once) goes whole.
  std::vector<std::size_t> next(positions.size(), kNone);
  // Indexed by a chain's first entry, it holds the chain's tail. A side found at 2, 5 and 7 gives
  // next[2] = 5, next[5] = 7 and last[2] = 7.
  std::vector<std::size_t> last(positions.size(), kNone);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const Position& p = positions[i];
    if (p.connection != frame.connection) continue;
    SideState& s = sides[SideKey{p.symbol, p.is_long}];
    if (!s.old) {
      s.old = last[i] = i;
    } else {
      next[last[*s.old]] = i;
      last[*s.old] = i;
    }
  }
  // Entries are marked, not erased, because the keys and indexes above still refer to their
  // places.
  std::vector<char> removed(positions.size(), 0);
  std::vector<std::optional<Position>> added;
  std::unordered_set<SideKey, SideKeyHash> named;
  bool close_unnamed = frame.whole_set;

  // The side's entry now, and its place in the list the frame leaves (the
  // kept entries first, then the new ones).
  auto current = [&](const SideState& s, std::size_t& rank) -> const Position* {
    // An entry added by an earlier row of this frame comes before the listed one it replaced.
    if (s.appended && added[*s.appended]) {
      rank = positions.size() + *s.appended;
      return &*added[*s.appended];
    }
    if (s.old && !removed[*s.old]) {
      rank = *s.old;
      return &positions[*s.old];
    }
    return nullptr;
  };
  auto drop = [&](SideState& s) {
    if (s.appended) added[*s.appended].reset();
    s.appended.reset();
    for (std::size_t i = s.old ? *s.old : kNone; i != kNone; i = next[i]) removed[i] = 1;
  };

  for (PositionRow& row : rows) {
    if (row.symbol.empty()) {
      // Damage that hides which position it was: no entry may close for
      // not being named.
      if (row.damaged) close_unnamed = false;
      continue;
    }
    const bool on[2] = {row.sides != PositionRow::Sides::short_side, row.sides != PositionRow::Sides::long_side};
    bool older = false;
    for (int side = 0; side < 2; ++side) {
      if (!on[side]) continue;
      // Noted before the damage and age checks, so a skipped row still keeps its side from being
      // closed as unnamed.
      named.insert(SideKey{row.symbol, side == 0});
      older = older || clock.is_older(position_key(row.symbol, side == 0), row.time_ms);
    }
    // One older side rejects the whole row, and the clock is updated just after both sides passed,
    // so a refused row leaves no time behind.
    if (row.damaged || older) continue;
    for (int side = 0; side < 2; ++side)
      if (on[side]) (void)clock.admit(position_key(row.symbol, side == 0), row.time_ms);

    // Adding the second key may rehash the map, but unordered_map keeps its elements in place, so
    // the first pointer stays valid.
    SideState* states[2] = {on[0] ? &sides[SideKey{row.symbol, true}] : nullptr,
                            on[1] ? &sides[SideKey{row.symbol, false}] : nullptr};
    // The entry a one-way row replaces is the symbol's first, of either side.
    const Position* old = nullptr;
    std::size_t old_rank = kNone;
    for (SideState* s : states) {
      std::size_t rank = kNone;
      const Position* p = s ? current(*s, rank) : nullptr;
      if (p && rank < old_rank) {
        old = p;
        old_rank = rank;
      }
    }
    // Just the position is moved out; row.symbol must stay intact because the keys view it.
    std::optional<Position> fresh = std::move(row.position);
    if (fresh) {
      if (frame.carry_missing && old) {
        if (fresh->leverage.empty()) fresh->leverage = old->leverage;
        if (!(fresh->liquidation_price > 0)) fresh->liquidation_price = old->liquidation_price;
      }
      fresh->connection = frame.connection;
    }
    // Dropping comes after the carry-over, since old may point at an entry that drop resets. A row
    // without a position ends here, which closes its sides.
    for (SideState* s : states)
      if (s) drop(*s);
    if (fresh) {
      SideState& s = sides[SideKey{row.symbol, fresh->is_long}];
      s.appended = added.size();
      added.push_back(std::move(fresh));
    }
  }

  if (close_unnamed) {
    for (auto& [key, state] : sides) {
      if (named.contains(key) || !state.old || removed[*state.old]) continue;
      const std::string k = position_key(key.symbol, key.is_long);
      // A side updated later than this frame stays open, though the frame doesn't name it.
      if (clock.is_older(k, frame.time_ms)) continue;
      (void)clock.admit(k, frame.time_ms);
      drop(state);
    }
  }

  // The kept entries hold their order and the new ones follow. Moving them may invalidate the
  // symbol views, so the keys must not be used from here on.
  std::vector<Position> out;
  out.reserve(positions.size() + added.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (!removed[i]) out.push_back(std::move(positions[i]));
  for (std::optional<Position>& p : added)
    if (p) out.push_back(std::move(*p));
  positions.swap(out);
}
