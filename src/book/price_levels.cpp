#include "book/price_levels.h"

#include "book/order_book.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<PriceLevel>, "levels move with memmove");

void PriceLevels::move_levels(std::size_t first, std::size_t last, std::size_t to) {
  if (last > first) std::memmove(buf_.data() + to, buf_.data() + first, (last - first) * sizeof(PriceLevel));
}

const double* PriceLevels::find(std::int64_t key) const {
  const std::size_t i = position(key);
  return i < hi_ && buf_[i].first == key ? &buf_[i].second : nullptr;
}

// Branch-free lower bound in [first, first + n): the compare feeds a
// conditional move, so a search costs log2(n) loads and no mispredicted
// branch, where one data-dependent branch a step would cost ~15 cycles each.
template <bool Bid>
[[gnu::always_inline]] inline std::size_t PriceLevels::search(std::int64_t key) const {
  auto farther_than_key = [key](std::int64_t k) { return Bid ? k < key : k > key; };
  // Most changes come near the touch: the nearest 256 levels first.
  constexpr std::size_t kNear = 256;
  std::size_t first = lo_, n = hi_ - lo_;
  if (n > kNear) {
    if (farther_than_key(buf_[hi_ - kNear].first)) {
      first = hi_ - kNear + 1;
      n = kNear - 1;
    } else {
      n -= kNear - 1;
    }
  }
  if (n == 0) return first;
  const PriceLevel* base = buf_.data() + first;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = farther_than_key(base[half].first) ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - buf_.data()) + (farther_than_key(base->first) ? 1 : 0);
}

std::size_t PriceLevels::position(std::int64_t key) const {
  return side_ == Side::bid ? search<true>(key) : search<false>(key);
}

void PriceLevels::make_room(std::size_t n) {
  // Twice the levels, the free half split between the two ends: a side
  // that grows by inserts at either end moves nothing for a while.
  const std::size_t cap = std::max<std::size_t>(16, 2 * n);
  std::pmr::vector<value_type> fresh(cap, buf_.get_allocator());
  const std::size_t lo = (cap - size()) / 2;
  if (!empty()) std::memcpy(fresh.data() + lo, buf_.data() + lo_, size() * sizeof(PriceLevel));
  hi_ = lo + size();
  lo_ = lo;
  buf_.swap(fresh);
}

void PriceLevels::insert_at(std::size_t i, std::int64_t key, double qty) {
  // The shorter part moves, towards its own end.
  const bool move_front = i - lo_ < hi_ - i;
  if (move_front ? lo_ == 0 : hi_ == buf_.size()) {
    // That end is full. With room enough elsewhere the levels are centred
    // again, once, instead of moving the long part on every insert there;
    // else the storage grows.
    const std::size_t at = i - lo_;
    if (buf_.size() - size() > size() / 4) {
      const std::size_t lo = (buf_.size() - size()) / 2;
      move_levels(lo_, hi_, lo);
      hi_ = lo + size();
      lo_ = lo;
    } else {
      make_room(size() + 1);
    }
    i = lo_ + at;
  }
  if (move_front) {
    move_levels(lo_, i, lo_ - 1);
    --lo_;
    buf_[i - 1] = {key, qty};
  } else {
    move_levels(i, hi_, i + 1);
    ++hi_;
    buf_[i] = {key, qty};
  }
}

void PriceLevels::remove_at(std::size_t i) {
  if (i - lo_ < hi_ - i - 1) {
    move_levels(lo_, i, lo_ + 1);
    ++lo_;
  } else {
    move_levels(i + 1, hi_, i);
    --hi_;
  }
}

void PriceLevels::set(std::int64_t key, double qty) {
  const std::size_t i = position(key);
  if (i < hi_ && buf_[i].first == key) {
    buf_[i].second = qty;
    return;
  }
  insert_at(i, key, qty);
}

std::size_t PriceLevels::erase(std::int64_t key) {
  const std::size_t i = position(key);
  if (i == hi_ || buf_[i].first != key) return 0;
  remove_at(i);
  return 1;
}

void PriceLevels::clear() {
  lo_ = hi_ = buf_.size() / 2;
}

void PriceLevels::keep_nearest(std::size_t n) {
  if (size() > n) lo_ = hi_ - n;
}

void PriceLevels::erase_through(std::int64_t key) {
  // Levels at key or better are the ones not farther than it: a tail.
  hi_ = position(key);
}

// One loop for each side, the search inlined into it with the side's order
// known at compile time: a frame's changes are the busiest call on the
// feed's road.
//
// A removal inside the side leaves a hole instead of moving the levels
// between it and an end; the next insert fills it, moving only the levels
// between the hole and its own place, and a second removal or the frame's
// end closes it as a removal always did. A venue's frame holds removals and
// inserts side by side, so a pair costs the levels between the two, not the
// levels from each to the touch. The hole holds the key of the level farther
// than it: the side stays in order for the searches, which find that key at
// its own level first, and nothing outside this loop ever sees the hole.
template <bool Bid>
void PriceLevels::apply_delta_side(std::span<const BookLevel> levels) {
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t hole = kNone;
  // Closes the hole as remove_at would; `i` follows the level it names.
  auto close_hole = [&](std::size_t& i) {
    const std::size_t lo_before = lo_;
    remove_at(hole);
    if (i != kNone) {
      if (lo_ != lo_before && i < hole) ++i;
      if (lo_ == lo_before && i > hole) --i;
    }
    hole = kNone;
  };
  for (const BookLevel& l : levels) {
    std::size_t i = search<Bid>(l.price_e8);
    const bool held = i < hi_ && buf_[i].first == l.price_e8;
    if (held && l.qty != 0) {
      buf_[i].second = l.qty;
    } else if (held) {
      if (hole != kNone) close_hole(i);
      if (i == lo_) {
        ++lo_;
      } else if (i + 1 == hi_) {
        --hi_;
      } else {
        buf_[i].first = buf_[i - 1].first;
        hole = i;
      }
    } else if (l.qty != 0) {
      if (hole == kNone) {
        insert_at(i, l.price_e8, l.qty);
      } else if (i > hole) {
        // The levels between the hole and the place move one towards the
        // hole; the new level takes the slot before its place.
        move_levels(hole + 1, i, hole);
        buf_[i - 1] = {l.price_e8, l.qty};
        hole = kNone;
      } else {
        move_levels(i, hole, i + 1);
        buf_[i] = {l.price_e8, l.qty};
        hole = kNone;
      }
    }
  }
  if (hole != kNone) {
    std::size_t none = kNone;
    close_hole(none);
  }
}

void PriceLevels::apply_delta(std::span<const BookLevel> levels) {
  // A quantity of 0 removes the price; any other (NaN too) sets it.
  if (side_ == Side::bid) {
    apply_delta_side<true>(levels);
  } else {
    apply_delta_side<false>(levels);
  }
}

void PriceLevels::assign(std::span<const BookLevel> levels) {
  const std::size_t n = levels.size();
  clear();
  if (n == 0) return;
  if (buf_.size() < n) {
    lo_ = hi_ = 0;
    make_room(n);
  }
  // Room to grow on both ends.
  lo_ = hi_ = (buf_.size() - n) / 2;
  auto farther_or_same = [&](std::int64_t a, std::int64_t b) { return !farther(b, a); };
  bool best_first = true, far_first = true;
  for (std::size_t k = 1; k < n && (best_first || far_first); ++k) {
    best_first = best_first && farther_or_same(levels[k].price_e8, levels[k - 1].price_e8);
    far_first = far_first && farther_or_same(levels[k - 1].price_e8, levels[k].price_e8);
  }
  if (best_first) {
    // The usual venue order: read it backwards. Of equal neighbours the
    // later one, seen first here, stays.
    for (std::size_t k = n; k-- > 0;) {
      if (hi_ > lo_ && buf_[hi_ - 1].first == levels[k].price_e8) continue;
      buf_[hi_++] = {levels[k].price_e8, levels[k].qty};
    }
    return;
  }
  if (far_first) {
    for (const BookLevel& l : levels) {
      if (hi_ > lo_ && buf_[hi_ - 1].first == l.price_e8) {
        buf_[hi_ - 1].second = l.qty;
      } else {
        buf_[hi_++] = {l.price_e8, l.qty};
      }
    }
    return;
  }
  // Any other order: the levels last to first, sorted stably, so the first
  // of each price is the one given last. Only here may a sort's buffer be
  // allocated.
  for (std::size_t k = n; k-- > 0;) buf_[hi_++] = {levels[k].price_e8, levels[k].qty};
  auto storage_order = [&](const value_type& a, const value_type& b) { return farther(a.first, b.first); };
  std::stable_sort(buf_.begin() + static_cast<std::ptrdiff_t>(lo_), buf_.begin() + static_cast<std::ptrdiff_t>(hi_),
                   storage_order);
  auto last = std::unique(buf_.begin() + static_cast<std::ptrdiff_t>(lo_),
                          buf_.begin() + static_cast<std::ptrdiff_t>(hi_),
                          [](const value_type& a, const value_type& b) { return a.first == b.first; });
  hi_ = static_cast<std::size_t>(last - buf_.begin());
}

void PriceLevels::assign_nearest(const PriceLevels& from, std::size_t n) {
  std::span<const value_type> src = from.far_to_best();
  if (src.size() > n) src = src.last(n);
  clear();
  if (buf_.size() < src.size()) {
    lo_ = hi_ = 0;
    make_room(src.size());
  }
  lo_ = (buf_.size() - src.size()) / 2;
  hi_ = lo_ + src.size();
  if (!src.empty()) std::memcpy(buf_.data() + lo_, src.data(), src.size() * sizeof(PriceLevel));
}

double PriceLevels::at(std::int64_t key) const {
  const double* q = find(key);
  if (!q) throw std::out_of_range("PriceLevels::at: no level at this price");
  return *q;
}

double& PriceLevels::operator[](std::int64_t key) {
  std::size_t i = position(key);
  if (i == hi_ || buf_[i].first != key) {
    insert_at(i, key, 0.0);
    i = position(key);
  }
  return buf_[i].second;
}

PriceLevels::const_iterator PriceLevels::ascending_at(std::size_t k) const {
  const auto n = static_cast<std::ptrdiff_t>(size());
  const auto lo = static_cast<std::ptrdiff_t>(lo_);
  const auto kk = static_cast<std::ptrdiff_t>(k);
  // Bids are stored by ascending key, asks by descending key.
  if (side_ == Side::bid) return const_iterator(buf_.data(), lo + kk, 1);
  return const_iterator(buf_.data(), lo + n - 1 - kk, -1);
}

PriceLevels::const_iterator PriceLevels::descending_at(std::size_t k) const {
  const auto n = static_cast<std::ptrdiff_t>(size());
  const auto lo = static_cast<std::ptrdiff_t>(lo_);
  const auto kk = static_cast<std::ptrdiff_t>(k);
  if (side_ == Side::ask) return const_iterator(buf_.data(), lo + kk, 1);
  return const_iterator(buf_.data(), lo + n - 1 - kk, -1);
}
