/*
 * Rebuilds closed positions from single fills. The fills are walked in time order, and each one
 * feeds the running Cycle of its symbol and direction; when a close brings the open quantity down
 * to nothing, the Cycle is turned into a ClosedTrade and reset for the next one. Longs and shorts
 * of a symbol run side by side without netting. Sums stay in contracts until the row is written,
 * where the multiplier is applied.
 */
#include "borvex/closed_trades.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace {

// A cycle ends once what is left open is within float noise of nothing.
constexpr double kCycleEnd = 1e-9;
// Keeps the averages finite for cycles of zero quantity or price.
constexpr double kGuard = 1e-12;

// Running sums of one cycle, in contracts and contract prices. An all-zero Cycle means that
// nothing is open; remaining is the open quantity less what was closed so far.
struct Cycle {
  double remaining = 0;
  double open_qty = 0;
  double open_notional = 0;
  double close_qty = 0;
  double close_notional = 0;
  double pnl_sum = 0;
  double fee_sum = 0;
  std::uint64_t count = 0;
  std::int64_t open_ms = 0;
};

enum class Action { open, close, ignore };

struct Side {
  Action action = Action::ignore;
  bool is_long = true;
};

// The direction is that of the position, not of the fill: SELL_CLOSE sells but ends a long, so it
// belongs to the long cycle that BUY_OPEN began.
Side classify(std::string_view side) {
  if (side == "BUY_OPEN") return {Action::open, true};
  if (side == "SELL_OPEN") return {Action::open, false};
  if (side == "SELL_CLOSE") return {Action::close, true};
  if (side == "BUY_CLOSE") return {Action::close, false};
  return {};
}

// A linear search, so its result is kept in SymbolCycles and it runs at most once per symbol.
double multiplier_of(const std::vector<BorvexSymbol>& symbols, std::string_view symbol_id) {
  for (const BorvexSymbol& s : symbols)
    if (s.symbol_id == symbol_id) return s.contract_multiplier;
  return 1.0;
}

// Both directions of one symbol, and its multiplier once it is needed.
struct SymbolCycles {
  Cycle cycles[2];  // [0] short, [1] long
  double multiplier = 0;
  bool multiplier_known = false;
};

}  // namespace

std::vector<ClosedTrade> compute_borvex_closed_trades(const std::vector<BorvexTrade>& trades,
                                                      const std::vector<BorvexSymbol>& symbols) {
  // The rows themselves are never moved: their order is a list of pointers.
  std::vector<const BorvexTrade*> order;
  order.reserve(trades.size());
  for (const BorvexTrade& t : trades) order.push_back(&t);
  // The sort must be stable: an open and a close may share a millisecond, and swapping them would
  // make the close find nothing open.
  std::stable_sort(order.begin(), order.end(),
                   [](const BorvexTrade* a, const BorvexTrade* b) { return a->time_ms < b->time_ms; });

  // The keys are views into the caller's trades, which outlive this map.
  std::unordered_map<std::string_view, SymbolCycles> by_symbol;
  std::vector<ClosedTrade> out;
  for (const BorvexTrade* t : order) {
    const Side side = classify(t->side);
    if (side.action == Action::ignore) continue;
    SymbolCycles& entry = by_symbol[t->symbol_id];
    Cycle& c = entry.cycles[side.is_long ? 1 : 0];
    if (side.action == Action::open) {
      // Nothing open means that this fill starts a cycle and gives it its opening time; otherwise
      // it adds to the position.
      if (c.remaining <= 0) {
        c = Cycle{};
        c.open_ms = t->time_ms;
        c.count = 1;
      } else {
        ++c.count;
      }
      c.remaining += t->quantity;
      c.open_qty += t->quantity;
      c.open_notional += t->quantity * t->price;
      c.fee_sum += t->fee;
      continue;
    }
    if (c.remaining <= 0) continue;  // nothing open: not this cycle's fill
    c.remaining -= t->quantity;
    c.close_qty += t->quantity;
    c.close_notional += t->quantity * t->price;
    c.pnl_sum += t->pnl;
    c.fee_sum += t->fee;
    ++c.count;
    // A partial close leaves the cycle running. A close larger than the open quantity makes
    // remaining negative and ends the cycle too; the excess is not carried into the next one.
    if (c.remaining > kCycleEnd) continue;

    if (!entry.multiplier_known) {
      entry.multiplier = multiplier_of(symbols, t->symbol_id);
      entry.multiplier_known = true;
    }
    ClosedTrade row;
    row.symbol = t->symbol_id;
    row.qty = entry.multiplier * c.open_qty;
    row.notional = entry.multiplier * c.open_notional;
    // Opening 2 at 100 and 1 at 130 gives 330 / 3 = 110. Closing all 3 at 121 is a move of +10 %,
    // so pnl_pct is 10 for a long and -10 for a short.
    row.avg_open = c.open_notional / std::max(c.open_qty, kGuard);
    row.avg_close = c.close_notional / std::max(c.close_qty, kGuard);
    const double move = (row.avg_close - row.avg_open) / std::max(row.avg_open, kGuard) * 100;
    row.pnl_pct = side.is_long ? move : -move;
    // The fees of opening and closing fills are both in fee_sum, so the net figure bears the cost
    // of the whole cycle.
    row.net_pnl = c.pnl_sum - c.fee_sum;
    row.fee = c.fee_sum;
    row.fills = c.count;
    row.open_ms = c.open_ms;
    row.close_ms = t->time_ms;
    row.conn = 0;
    row.is_long = side.is_long;
    out.push_back(std::move(row));
    c = Cycle{};
  }
  // Rows were added in the order the cycles ended; the stable sort keeps that order among equal
  // closing times.
  std::stable_sort(out.begin(), out.end(),
                   [](const ClosedTrade& a, const ClosedTrade& b) { return a.close_ms > b.close_ms; });
  return out;
}
