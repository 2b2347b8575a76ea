/*
 * Turns venue texts, JSON values and trades into integer-keyed levels and book state, and keeps
 * that state bounded. The level readers all build on read_price_key and read_quantity, which try
 * an exact short read first and fall back to parse_decimal. push_trade updates the ring, the last
 * trade and the volume clusters together, while guard_book trims the sides and then tests for a
 * crossing. Nothing here takes a lock: functions that change an OrderBook rely on the caller
 * holding its mutex.
 */
#include "book/order_book.h"

#include "book/plain_decimal.h"

#include "shell/json.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kClusterWindowMs = 43'200'000;  // 12 hours
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Floor to the minute. A time so close to the i64 minimum that its minute
// start is not representable keeps the lowest representable minute instead
// of overflowing; only a garbage venue time gets there.
std::int64_t minute_start(std::int64_t ms) {
  std::int64_t q = ms / kMinuteMs;
  // Division truncates toward zero, so times before 1970 need one step down: -1 ms gives q = 0
  // with remainder -1, then q = -1 and the minute -60000.
  if (ms % kMinuteMs < 0) {
    if (q == kI64Min / kMinuteMs) return q * kMinuteMs;
    --q;
  }
  return q * kMinuteMs;
}

// The order of `keys` is the priority; a key holding null counts as absent, so a later alias can
// still supply the value.
const json::value* first_present(const json::object& o, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys) {
    const json::value* v = o.if_contains(k);
    if (v && !v->is_null()) return v;
  }
  return nullptr;
}

}  // namespace

std::int64_t price_key(double price) {
  if (std::isnan(price)) return 0;
  double r = std::round(price * 1e8);  // half away from zero
  // 2^63 is exact as a double; anything at or above it does not fit.
  if (r >= 9223372036854775808.0) return kI64Max;
  // Both bounds are tested before the cast because converting an out-of-range double to an integer
  // is undefined.
  if (r <= -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(r);
}

void TradeRing::push_back(const TradePrint& t) {
  if (buf_.size() < kCapacity) {
    buf_.push_back(t);
    ++size_;
    return;
  }
  // Full: the oldest slot takes the newest trade.
  buf_[head_] = t;
  // The 8001st push overwrites slot 0 and moves head_ to 1, so index 0 now reads the second trade
  // ever pushed.
  head_ = (head_ + 1) % kCapacity;
  size_ = kCapacity;
}

void TradeRing::clear() {
  // The vector keeps its capacity, and its size of 0 sends the next push back to the filling
  // branch, where head_ must be 0.
  buf_.clear();
  head_ = 0;
  size_ = 0;
}

void push_trade(OrderBook& book, std::int64_t exchange_ms, double price, double qty, bool is_buy) {
  book.trades.push_back(TradePrint{exchange_ms, price, qty, is_buy});
  book.last_trade = std::make_pair(price, qty);

  // A missing minute or price is created as a (0, 0) pair, ready to be added to.
  std::pair<double, double>& cell = book.clusters[minute_start(exchange_ms)][price_key(price)];
  (is_buy ? cell.first : cell.second) += qty;

  // Measured from the trade's own venue time, not the local clock.
  if (exchange_ms < kI64Min + kClusterWindowMs) return;
  // A trade at 43,260,000 ms gives a limit of 60,000: minute 0 goes, minute 60,000 stays. The
  // early return above keeps this subtraction from overflowing.
  const std::int64_t limit = exchange_ms - kClusterWindowMs;
  while (!book.clusters.empty() && book.clusters.begin()->first < limit) {
    book.clusters.erase(book.clusters.begin());
  }
}

std::optional<std::string> guard_book(OrderBook& book) {
  book.bids.keep_nearest(kMaxLevelsPerSide);
  book.asks.keep_nearest(kMaxLevelsPerSide);
  // Trimming keeps the levels nearest the best, so it cannot hide a crossing. The levels stay in
  // place; only the connected flag changes.
  if (book_crossed(book)) {
    book.connected = false;
    return std::string("book crossed, resync");
  }
  return std::nullopt;
}

namespace {

// The double of a decimal text, as parse_decimal reads it.
bool read_double(std::string_view t, const PlainDecimal* plain, double& out) {
  if (plain && plain_double(*plain, out)) return true;
  return parse_decimal(t, out);
}

}  // namespace

bool read_price_key(std::string_view text, std::int64_t& key) {
  PlainDecimal p;
  const bool plain = read_plain(text, p);
  // Plain form alone is not enough: a price the exact route declines still goes through a double
  // and price_key.
  if (plain && plain_price_key(p, key)) return true;
  double d = 0;
  if (!read_double(text, plain ? &p : nullptr, d)) return false;
  key = price_key(d);
  return true;
}

bool read_quantity(std::string_view text, double& qty) {
  PlainDecimal q;
  const bool plain = read_plain(text, q);
  return read_double(text, plain ? &q : nullptr, qty);
}

std::optional<BookLevel> level_from_texts(std::string_view price, std::string_view qty) {
  BookLevel level;
  if (!read_price_key(price, level.price_e8) || !read_quantity(qty, level.qty)) return std::nullopt;
  return level;
}

std::optional<BookLevel> read_string_level(const json::value& v) {
  const json::array* a = v.if_array();
  if (!a || a->size() < 2) return std::nullopt;
  const json::string* p = (*a)[0].if_string();
  const json::string* q = (*a)[1].if_string();
  if (!p || !q) return std::nullopt;
  return level_from_texts(std::string_view(p->data(), p->size()), std::string_view(q->data(), q->size()));
}

void levels_from_json(const json::value& v, std::vector<BookLevel>& out) {
  out.clear();
  const json::array* a = v.if_array();
  if (!a) return;
  for (const json::value& item : *a) {
    std::optional<BookLevel> l = read_string_level(item);
    if (!l) continue;
    if (out.capacity() == 0) out.reserve(4);
    out.push_back(*l);
  }
}

std::vector<BookLevel> levels_from_json(const json::value& v) {
  std::vector<BookLevel> out;
  levels_from_json(v, out);
  return out;
}

namespace {

// json_f64, with a text taking the short road of read_quantity.
double number_of(const json::value& v) {
  if (const json::string* s = v.if_string()) {
    double d = 0;
    // Unreadable text becomes 0, which parse_trade_or_level rejects as a price but keeps as a
    // quantity.
    return read_quantity(std::string_view(s->data(), s->size()), d) ? d : 0.0;
  }
  return json_f64(v);
}

}  // namespace

std::optional<BookLevel> parse_trade_or_level(const json::value& v) {
  double price = 0, qty = 0;
  if (const json::array* a = v.if_array()) {
    if (a->size() < 2) return std::nullopt;
    price = number_of((*a)[0]);
    qty = number_of((*a)[1]);
  } else if (const json::object* o = v.if_object()) {
    const json::value* p = first_present(*o, {"p", "px", "price"});
    const json::value* q = first_present(*o, {"s", "sz", "size", "v", "q", "qty", "quantity", "amount", "m"});
    if (!p || !q) return std::nullopt;
    price = json_f64(*p);
    qty = json_f64(*q);
  } else {
    return std::nullopt;
  }
  // Written as a negation so that NaN is rejected along with zero and negative prices.
  if (!(price > 0)) return std::nullopt;
  return BookLevel{price_key(price), qty};
}
