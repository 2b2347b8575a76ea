#include "feed/order_book.h"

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
  if (ms % kMinuteMs < 0) {
    if (q == kI64Min / kMinuteMs) return q * kMinuteMs;
    --q;
  }
  return q * kMinuteMs;
}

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
  if (r <= -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(r);
}

LevelNodePool::~LevelNodePool() {
  while (free_) {
    FreeNode* n = free_;
    free_ = n->next;
    upstream_->deallocate(n, node_bytes_, node_align_);
  }
}

void* LevelNodePool::do_allocate(std::size_t bytes, std::size_t align) {
  if (node_bytes_ == 0 && bytes >= sizeof(FreeNode) && align >= alignof(FreeNode)) {
    node_bytes_ = bytes;
    node_align_ = align;
  }
  if (bytes == node_bytes_ && align == node_align_ && free_) {
    FreeNode* n = free_;
    free_ = n->next;
    return n;
  }
  return upstream_->allocate(bytes, align);
}

void LevelNodePool::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
  if (bytes == node_bytes_ && align == node_align_) {
    free_ = ::new (p) FreeNode{free_};
    return;
  }
  upstream_->deallocate(p, bytes, align);
}

void TradeRing::push_back(const TradePrint& t) {
  if (buf_.size() < kCapacity) {
    buf_.push_back(t);
    ++size_;
    return;
  }
  // Full: the oldest slot takes the newest trade.
  buf_[head_] = t;
  head_ = (head_ + 1) % kCapacity;
  size_ = kCapacity;
}

void TradeRing::clear() {
  buf_.clear();
  head_ = 0;
  size_ = 0;
}

void push_trade(OrderBook& book, std::int64_t exchange_ms, double price, double qty, bool is_buy) {
  book.trades.push_back(TradePrint{exchange_ms, price, qty, is_buy});
  book.last_trade = std::make_pair(price, qty);

  std::pair<double, double>& cell = book.clusters[minute_start(exchange_ms)][price_key(price)];
  (is_buy ? cell.first : cell.second) += qty;

  // Measured from the trade's own venue time, not the local clock.
  if (exchange_ms < kI64Min + kClusterWindowMs) return;
  const std::int64_t limit = exchange_ms - kClusterWindowMs;
  while (!book.clusters.empty() && book.clusters.begin()->first < limit) {
    book.clusters.erase(book.clusters.begin());
  }
}

void apply_delta(PriceLevels& side, std::span<const BookLevel> levels) {
  for (const BookLevel& l : levels) {
    if (l.qty == 0) {
      side.erase(l.price_e8);
    } else {
      side.insert_or_assign(l.price_e8, l.qty);
    }
  }
}

void apply_snapshot(PriceLevels& side, std::span<const BookLevel> levels) {
  side.clear();  // the nodes go back to the book's pool for the rebuild
  // Venues send sides sorted (bids down, asks up); the hint makes each insert
  // constant time in either order and is merely ignored otherwise.
  auto last = side.end();
  for (const BookLevel& l : levels) {
    auto hint = side.end();
    if (last != side.end() && l.price_e8 < last->first) hint = last;
    last = side.insert_or_assign(hint, l.price_e8, l.qty);
  }
}

std::optional<BookLevel> read_string_level(const json::value& v) {
  const json::array* a = v.if_array();
  if (!a || a->size() < 2) return std::nullopt;
  const json::string* p = (*a)[0].if_string();
  const json::string* q = (*a)[1].if_string();
  if (!p || !q) return std::nullopt;
  double price = 0, qty = 0;
  if (!parse_decimal(std::string_view(p->data(), p->size()), price)) return std::nullopt;
  if (!parse_decimal(std::string_view(q->data(), q->size()), qty)) return std::nullopt;
  return BookLevel{price_key(price), qty};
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

std::optional<BookLevel> parse_trade_or_level(const json::value& v) {
  double price = 0, qty = 0;
  if (const json::array* a = v.if_array()) {
    if (a->size() < 2) return std::nullopt;
    price = json_f64((*a)[0]);
    qty = json_f64((*a)[1]);
  } else if (const json::object* o = v.if_object()) {
    const json::value* p = first_present(*o, {"p", "px", "price"});
    const json::value* q = first_present(*o, {"s", "sz", "size", "v", "q", "qty", "quantity", "amount", "m"});
    if (!p || !q) return std::nullopt;
    price = json_f64(*p);
    qty = json_f64(*q);
  } else {
    return std::nullopt;
  }
  if (!(price > 0)) return std::nullopt;
  return BookLevel{price_key(price), qty};
}
