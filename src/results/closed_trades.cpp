#include "results/closed_trades.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

SignedPositions signed_positions(const std::vector<Position>& positions) {
  // A hedge account holds both legs of one symbol; the fills of both legs
  // come in one stream, so the rebuild starts from their net.
  SignedPositions out;
  for (const Position& p : positions) {
    const double q = std::isfinite(p.quantity_coins) ? p.quantity_coins : 0.0;
    out[p.symbol] += p.is_long ? q : -q;
  }
  return out;
}

namespace {

constexpr double kTolerance = 1e-6;
constexpr double kAverageFloor = 1e-12;

// One kept fill, its figures copied so a symbol's walk reads memory in
// order; the fee already made finite.
struct Kept {
  std::int64_t time_ms = 0;
  double qty = 0;
  double price = 0;
  double fee = 0;
  std::uint32_t group = 0;  // the symbol's number
  bool is_buy = false;
};

bool earlier(const Kept& a, const Kept& b) { return a.time_ms < b.time_ms; }

// A stable sort by time of one symbol's fills: a least-significant-digit
// radix sort on the time past the earliest, 8 bits a pass, so a long list
// costs the same per fill as a short one. Short lists and spans beyond 2^48
// ms take std::stable_sort. `scratch` is reused between calls.
void sort_by_time(Kept* first, Kept* last, std::vector<Kept>& scratch) {
  constexpr std::ptrdiff_t kShortList = 64;
  constexpr int kDigitBits = 8;
  constexpr int kMaxPasses = 6;
  if (last - first < kShortList) {
    std::stable_sort(first, last, earlier);
    return;
  }
  const auto [lo, hi] = std::minmax_element(first, last, earlier);
  const auto base = static_cast<std::uint64_t>(lo->time_ms);
  const std::uint64_t span = static_cast<std::uint64_t>(hi->time_ms) - base;
  const int bits = span == 0 ? 0 : 64 - __builtin_clzll(span);
  const int passes = (bits + kDigitBits - 1) / kDigitBits;
  if (passes > kMaxPasses) {
    std::stable_sort(first, last, earlier);
    return;
  }
  const auto n = static_cast<std::size_t>(last - first);
  if (scratch.size() < n) scratch.resize(n);
  Kept* from = first;
  Kept* to = scratch.data();
  std::array<std::size_t, std::size_t{1} << kDigitBits> count{};
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * kDigitBits;
    auto digit = [&](const Kept& k) {
      return static_cast<std::size_t>(((static_cast<std::uint64_t>(k.time_ms) - base) >> shift) & 0xFF);
    };
    count.fill(0);
    for (std::size_t i = 0; i < n; ++i) ++count[digit(from[i])];
    std::size_t at = 0;
    for (std::size_t& c : count) at += std::exchange(c, at);
    for (std::size_t i = 0; i < n; ++i) to[count[digit(from[i])]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

// The running state of one symbol's position cycle.
struct Cycle {
  double pos = 0;
  double entry_qty = 0;
  double entry_value = 0;
  double exit_qty = 0;
  double exit_value = 0;
  double gross = 0;
  double fees = 0;
  std::uint64_t count = 0;
  std::int64_t open_ms = 0;
  bool from_flat = true;

  void open(double signed_qty, double qty, double price, double fee, std::int64_t t) {
    pos = signed_qty;
    entry_qty = qty;
    entry_value = qty * price;
    exit_qty = 0;
    exit_value = 0;
    gross = 0;
    fees = fee;
    count = 1;
    open_ms = t;
    from_flat = true;
  }
  void clear() { *this = Cycle{}; }
};

// Only finite quantities and prices above 0 take part, and only where
// their product is finite too: an overflowing value counts as unreadable.
bool usable(const Fill& f) {
  return std::isfinite(f.qty) && std::isfinite(f.price) && f.qty > 0 && f.price > 0 && std::isfinite(f.qty * f.price);
}

// Sums of huge figures can still overflow: such a figure of a row reads 0.
double finite_or_zero(double d) { return std::isfinite(d) ? d : 0.0; }

// A fee the venue sent as nan or inf would poison every sum: it counts 0.
double fee_of(const Fill& f) { return std::isfinite(f.fee) ? f.fee : 0.0; }

void walk_group(std::uint32_t conn, const std::string& symbol, const Kept* first, const Kept* last,
                const SignedPositions& positions, bool long_only, std::vector<ClosedTrade>& out) {
  double largest = 0;
  double net = 0;
  for (const Kept* k = first; k != last; ++k) {
    largest = std::max(largest, k->qty);
    net += k->is_buy ? k->qty : -k->qty;
  }
  const double tol = kTolerance * largest;
  double current = 0;
  if (auto it = positions.find(symbol); it != positions.end() && std::isfinite(it->second)) current = it->second;
  double start = current - net;
  if (!std::isfinite(start)) start = 0;
  if (long_only) start = std::max(start, 0.0);
  if (std::abs(start) <= tol) start = 0;

  Cycle c;
  c.pos = start;
  c.from_flat = start == 0;
  for (const Kept* k = first; k != last; ++k) {
    const Kept& fill = *k;
    const double d = fill.is_buy ? 1.0 : -1.0;
    const double q = fill.qty;
    const double p = fill.price;
    const double f = fill.fee;
    const std::int64_t t = fill.time_ms;
    if (c.pos == 0) {
      if (long_only && !fill.is_buy) continue;
      c.open(d * q, q, p, f, t);
      continue;
    }
    if ((c.pos > 0) == fill.is_buy) {
      c.pos += d * q;
      c.entry_qty += q;
      c.entry_value += q * p;
      c.fees += f;
      ++c.count;
      continue;
    }
    const double avg = c.entry_qty > 0 ? c.entry_value / c.entry_qty : p;
    const double v = std::min(q, std::abs(c.pos));
    const double fs = f * v / q;
    const double piece = (p - avg) * v;
    c.gross += c.pos > 0 ? piece : -piece;
    c.exit_value += v * p;
    c.exit_qty += v;
    c.fees += fs;
    ++c.count;
    const double after = c.pos + d * v;
    if (std::abs(after) > tol) {
      c.pos = after;
      continue;
    }
    const bool was_long = c.pos > 0;
    if (c.from_flat && c.entry_qty > 0) {
      ClosedTrade row;
      row.symbol = symbol;
      row.qty = c.entry_qty;
      row.notional = c.entry_value;
      row.avg_open = c.entry_value / c.entry_qty;
      row.avg_close = c.exit_value / std::max(c.exit_qty, kAverageFloor);
      const double pct = (row.avg_close - row.avg_open) / std::max(row.avg_open, kAverageFloor) * 100.0;
      row.pnl_pct = was_long ? pct : -pct;
      row.net_pnl = c.gross - c.fees;
      row.fee = c.fees;
      row.fills = c.count;
      row.open_ms = c.open_ms;
      row.close_ms = t;
      row.conn = conn;
      row.is_long = was_long;
      for (double* figure :
           {&row.qty, &row.notional, &row.avg_open, &row.avg_close, &row.pnl_pct, &row.net_pnl, &row.fee})
        *figure = finite_or_zero(*figure);
      out.push_back(std::move(row));
    }
    const double rest = q - v;
    if (!long_only && rest > tol) {
      c.open(d * rest, rest, p, f - fs, t);
    } else {
      c.clear();
    }
  }
}

}  // namespace

std::vector<ClosedTrade> rebuild_closed_trades(std::uint32_t conn, const std::vector<Fill>& input_fills,
                                               const SignedPositions& positions, bool long_only) {
  // Number the symbols in order of first appearance, lay the kept fills out
  // symbol by symbol in input order (a counting pass), then sort each
  // symbol's run by time, stably: equal times keep input order.
  constexpr std::uint32_t kLeftOut = UINT32_MAX;
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<const std::string*> symbols;
  std::vector<std::uint32_t> group_of(input_fills.size(), kLeftOut);
  std::vector<std::size_t> begin(1, 0);
  for (std::size_t i = 0; i < input_fills.size(); ++i) {
    const Fill& f = input_fills[i];
    if (!usable(f)) continue;
    auto [it, added] = ids.try_emplace(f.symbol, static_cast<std::uint32_t>(symbols.size()));
    if (added) {
      symbols.push_back(&f.symbol);
      begin.push_back(0);
    }
    group_of[i] = it->second;
    ++begin[it->second + 1];
  }
  std::size_t largest = 0;
  for (std::size_t g = 0; g < symbols.size(); ++g) {
    largest = std::max(largest, begin[g + 1]);
    begin[g + 1] += begin[g];
  }
  std::vector<Kept> kept(begin.back());
  std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
  for (std::size_t i = 0; i < input_fills.size(); ++i) {
    if (group_of[i] == kLeftOut) continue;
    const Fill& f = input_fills[i];
    kept[next[group_of[i]]++] = Kept{f.time_ms, f.qty, f.price, fee_of(f), group_of[i], f.is_buy};
  }

  std::vector<Kept> scratch;
  scratch.reserve(largest);
  std::vector<ClosedTrade> rows;
  for (std::size_t g = 0; g < symbols.size(); ++g) {
    Kept* first = kept.data() + begin[g];
    Kept* last = kept.data() + begin[g + 1];
    sort_by_time(first, last, scratch);
    walk_group(conn, *symbols[g], first, last, positions, long_only, rows);
  }

  // Newest close first, rows of one close time in the order made: sorted
  // as (time, index) pairs, then moved once.
  std::vector<std::pair<std::int64_t, std::size_t>> order(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) order[i] = {rows[i].close_ms, i};
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<ClosedTrade> out;
  out.reserve(rows.size());
  for (const auto& [close, i] : order) out.push_back(std::move(rows[i]));
  return out;
}
