// PriceLevels: one side of an order book, price key → quantity, laid out for
// a ladder. The levels sit in one contiguous array, ordered from the farthest
// to the best, with free room before and after them: bids by ascending key,
// asks by descending key, so the best level of either side is the last one.
//
// Why this shape: venues change the levels near the touch far more often
// than the rest. Here a change is found by a binary search without branches
// over the nearest 256 levels (4 KB that stay in the cache), the rest only
// for a change farther out, and an insert or a removal moves only the shorter
// part of the array: the levels between it and the touch, or those between
// it and the far end. Nothing is allocated once the side has held as many
// levels as it holds now; clear() and removals keep the room. A std::map
// costs a cache miss and a mispredicted branch at every step of its tree
// walk, and a node per new level.
//
// Every reader and writer of a side goes through this class; the map-style
// accessors at the end (at, count, operator[]) are for tools and tests.
// Not thread-safe: the book's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <span>
#include <utility>
#include <vector>

struct BookLevel;

// One level as a side holds it: `first` the price key, `second` the
// quantity, as a std::map entry names them. Plain data, so a side moves its
// levels with memmove.
struct PriceLevel {
  std::int64_t first = 0;
  double second = 0;
  operator std::pair<std::int64_t, double>() const { return {first, second}; }
  operator std::pair<const std::int64_t, double>() const { return {first, second}; }
};

class PriceLevels {
 public:
  enum class Side : bool { bid, ask };
  using value_type = PriceLevel;

  // The storage comes from the default memory resource in force now.
  explicit PriceLevels(Side side) : side_(side) {}
  PriceLevels(const PriceLevels&) = default;
  PriceLevels& operator=(const PriceLevels&) = default;

  Side side() const { return side_; }
  std::size_t size() const { return hi_ - lo_; }
  bool empty() const { return hi_ == lo_; }

  // The best level (the greatest bid, the least ask) and the farthest; the
  // side must not be empty.
  const value_type& best() const { return buf_[hi_ - 1]; }
  const value_type& farthest() const { return buf_[lo_]; }

  // The quantity held at `key`, or nullptr; valid until the next change.
  const double* find(std::int64_t key) const;
  bool contains(std::int64_t key) const { return find(key) != nullptr; }

  // ---- Walks ----------------------------------------------------------
  // From the best level outwards: bids by descending key, asks by ascending.
  using from_best_iterator = std::reverse_iterator<const value_type*>;
  struct FromBest {
    from_best_iterator first, last;
    from_best_iterator begin() const { return first; }
    from_best_iterator end() const { return last; }
  };
  FromBest from_best() const {
    return {from_best_iterator(buf_.data() + hi_), from_best_iterator(buf_.data() + lo_)};
  }
  // The levels as stored, the farthest first and the best last.
  std::span<const value_type> far_to_best() const { return {buf_.data() + lo_, size()}; }

  // Ascending keys, as a std::map walks them (begin() is the least key).
  class const_iterator {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = PriceLevels::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator() = default;
    reference operator*() const { return base_[i_]; }
    pointer operator->() const { return base_ + i_; }
    const_iterator& operator++() {
      i_ += step_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      i_ += step_;
      return old;
    }
    const_iterator& operator--() {
      i_ -= step_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      i_ -= step_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    friend class PriceLevels;
    const_iterator(const value_type* base, std::ptrdiff_t i, std::ptrdiff_t step) : base_(base), i_(i), step_(step) {}
    const value_type* base_ = nullptr;
    std::ptrdiff_t i_ = 0;  // index into base_; one step outside the levels at either end
    std::ptrdiff_t step_ = 1;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return ascending_at(0); }
  const_iterator end() const { return ascending_at(size()); }
  // Descending keys (rbegin() is the greatest key).
  const_iterator rbegin() const { return descending_at(0); }
  const_iterator rend() const { return descending_at(size()); }

  // ---- Changes --------------------------------------------------------
  // Inserts the level or replaces its quantity.
  void set(std::int64_t key, double qty);
  // Removes the level; 1 when it was held, else 0.
  std::size_t erase(std::int64_t key);
  void clear();
  // Keeps the `n` best levels; the farthest go.
  void keep_nearest(std::size_t n);
  // Removes every level at `key` or better (bids at or above it, asks at or
  // below it).
  void erase_through(std::int64_t key);
  // Removes the levels `pred(level)` holds for; returns how many.
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    std::size_t kept = lo_;
    for (std::size_t i = lo_; i < hi_; ++i) {
      if (!pred(std::as_const(buf_[i]))) buf_[kept++] = buf_[i];
    }
    const std::size_t removed = hi_ - kept;
    hi_ = kept;
    return removed;
  }

  // Delta levels: a quantity that is not 0 (NaN counts as not 0) inserts or
  // replaces the price, 0 removes it.
  void apply_delta(std::span<const BookLevel> levels);
  // Replaces the whole side; a later level of the same price wins; levels
  // are kept as given, a quantity of 0 included. Sides sent best first or
  // farthest first take one pass.
  void assign(std::span<const BookLevel> levels);
  // Replaces the side with the `n` best levels of `from` (a side of the same
  // kind).
  void assign_nearest(const PriceLevels& from, std::size_t n);

  // ---- Map-style access (tools and tests) ------------------------------
  // The quantity at `key`; throws std::out_of_range when it is not held,
  // as std::map::at does.
  double at(std::int64_t key) const;
  std::size_t count(std::int64_t key) const { return contains(key) ? 1 : 0; }
  // The quantity at `key`, a level of 0 inserted when it is not held; the
  // reference lasts until the next change.
  double& operator[](std::int64_t key);


 private:
  // Storage order: `a` lies farther from the touch than `b`.
  bool farther(std::int64_t a, std::int64_t b) const { return side_ == Side::bid ? a < b : a > b; }
  // The first index of [lo_, hi_) whose key is not farther than `key`.
  std::size_t position(std::int64_t key) const;
  template <bool Bid>
  std::size_t search(std::int64_t key) const;
  template <bool Bid>
  void apply_delta_side(std::span<const BookLevel> levels);
  void insert_at(std::size_t i, std::int64_t key, double qty);
  void remove_at(std::size_t i);
  // Room for `n` levels with free slots on both sides, the levels kept.
  void make_room(std::size_t n);
  // Copies the slots [first, last) to start at `to`; the ranges may overlap.
  void move_levels(std::size_t first, std::size_t last, std::size_t to);
  const_iterator ascending_at(std::size_t k) const;
  const_iterator descending_at(std::size_t k) const;

  Side side_;
  std::pmr::vector<value_type> buf_;  // every slot; the levels are [lo_, hi_)
  std::size_t lo_ = 0;
  std::size_t hi_ = 0;
};
