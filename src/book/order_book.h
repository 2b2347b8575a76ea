// The order book of one ladder column: the live market state of its venue and
// symbol. Exactly one feed task writes it; the screen and the recorder read it.
// Everything is touched under SharedBook::mutex, which a feed takes once per
// venue message and releases before it awaits the network again.
//
// Prices are integer keys in units of 1e-8 (price_key), so the sides compare
// exactly and a ladder row needs no floating-point tolerance. Quantities are
// f64 coins as the feed delivers them. The sides are PriceLevels
// (book/price_levels.h): flat arrays with the best level at the end.
#pragma once

#include "book/price_levels.h"
#include "shell/time.h"  // now_ms

#include <boost/json/fwd.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json = boost::json;

// One level of a side.
struct BookLevel {
  std::int64_t price_e8 = 0;
  double qty = 0;
  bool operator==(const BookLevel&) const = default;
};

// One public trade.
struct TradePrint {
  std::int64_t exchange_ms = 0;  // the venue's trade time, Unix ms
  double price = 0;
  double qty = 0;  // coins
  bool is_buy = false;  // the taker bought
  bool operator==(const TradePrint&) const = default;
};

// price × 1e8 rounded half away from zero, saturated to the i64 range; NaN
// gives 0. The one way any price becomes a key.
std::int64_t price_key(double price);
// A key back to a price.
inline double key_price(std::int64_t key) { return static_cast<double>(key) / 1e8; }

// Working state of the Borvex quote stream; only that stream touches it.
struct BorvexDepthState {
  std::map<std::int64_t, double> merged_bids, merged_asks;
  std::map<std::int64_t, double> full_bids, full_asks;  // keyed by bucket price
  std::int64_t merged_version = 0;
  std::int64_t full_version = 0;
  std::int64_t bucket_e8 = 0;
  std::array<std::int32_t, 3> depth_counts{};
};

// The newest trades, oldest first, bounded at kCapacity: the 8001st push drops
// the oldest. Storage grows to the bound once and is then reused in place.
class TradeRing {
 public:
  static constexpr std::size_t kCapacity = 8000;

  void push_back(const TradePrint& t);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // i = 0 is the oldest, size() - 1 the newest.
  const TradePrint& operator[](std::size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
  const TradePrint& front() const { return (*this)[0]; }
  const TradePrint& back() const { return (*this)[size_ - 1]; }
  void clear();

  // Oldest to newest; any push invalidates it.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TradePrint;
    using difference_type = std::ptrdiff_t;
    using pointer = const TradePrint*;
    using reference = const TradePrint&;
    const_iterator() = default;
    const_iterator(const TradeRing* ring, std::size_t i) : ring_(ring), i_(i) {}
    reference operator*() const { return (*ring_)[i_]; }
    pointer operator->() const { return &(*ring_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const TradeRing* ring_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  std::vector<TradePrint> buf_;
  std::size_t head_ = 0;  // index of the oldest entry once the buffer is full
  std::size_t size_ = 0;
};

// Per minute (start in Unix ms) and price key: (buy volume, sell volume).
using VolumeClusters = std::map<std::int64_t, std::map<std::int64_t, std::pair<double, double>>>;

// A fresh record has every field at its default. Not copyable: a column that
// needs a fresh book gets a new SharedBook.
struct OrderBook {
  OrderBook() = default;
  OrderBook(const OrderBook&) = delete;
  OrderBook& operator=(const OrderBook&) = delete;

  std::optional<std::pair<double, double>> last_trade;  // (price, qty) of the newest push_trade
  std::optional<double> mark_price;
  // now_ms minus the venue time of the newest message that carried one; may
  // be negative when clocks differ.
  std::optional<std::int64_t> feed_lag_ms;
  TradeRing trades;
  // bitget_spot only: when its book was last rebuilt (monotonic), and where
  // the book came from.
  std::optional<std::chrono::steady_clock::time_point> book_updated_at;
  bool ws_depth_live = false;
  bool top_of_book_only = false;
  bool rest_book_unavailable = false;
  PriceLevels bids{PriceLevels::Side::bid};  // best bid: the greatest key
  PriceLevels asks{PriceLevels::Side::ask};  // best ask: the least key
  BorvexDepthState quote_depth;
  VolumeClusters clusters;  // pruned to 12 hours by push_trade
  std::uint64_t last_trade_id = 0;  // Borvex: highest venue trade id applied
  bool connected = false;
};

// The handle a column, its feed task, the screen and the recorder share.
struct SharedBook {
  std::mutex mutex;
  OrderBook book;  // only under `mutex`
};
using BookHandle = std::shared_ptr<SharedBook>;

inline BookHandle new_book() { return std::make_shared<SharedBook>(); }

// Appends one trade to the ring, sets last_trade, adds qty to the minute and
// price cluster and prunes minutes older than 12 hours before exchange_ms (a
// minute exactly 12 hours older stays). The caller holds the book's lock.
void push_trade(OrderBook& book, std::int64_t exchange_ms, double price, double qty, bool is_buy);

// Delta levels: a quantity that is not 0 (NaN counts as not 0) inserts or
// replaces the price, 0 removes it. No heap allocation once the side has
// held as many levels.
inline void apply_delta(PriceLevels& side, std::span<const BookLevel> levels) { side.apply_delta(levels); }
// Replaces the whole side; a later level of the same price wins; levels are
// kept as given, a quantity of 0 included.
inline void apply_snapshot(PriceLevels& side, std::span<const BookLevel> levels) { side.assign(levels); }

// Best bid at or above best ask: the book has lost an update somewhere.
inline bool book_crossed(const OrderBook& book) {
  return !book.bids.empty() && !book.asks.empty() && book.bids.best().first >= book.asks.best().first;
}

// The one guard every feed runs after each message it applied, under the
// book's lock. A side past kMaxLevelsPerSide keeps its nearest levels, the
// farthest go: past that the venue is sending levels it never removes. A
// crossed book, which has lost an update, is marked offline and gives
// "book crossed, resync", which ends the connection so the next one starts
// clean.
inline constexpr std::size_t kMaxLevelsPerSide = 20000;
std::optional<std::string> guard_book(OrderBook& book);

// A JSON array whose first two elements are texts holding decimal numbers
// (["63250.1","0.4", ...]); none for anything else.
std::optional<BookLevel> read_string_level(const json::value& v);

// The level of two decimal texts: price_key(parse_decimal(price)) and
// parse_decimal(qty), bit for bit; none unless both read whole. The usual
// venue texts ("63250.1", "0.125") take a short road: their digit runs are
// read in one pass and put together exactly (a mantissa of at most
// 2^53 over a power of ten that a double holds is one correctly rounded
// division, and a price of at most 8 decimals under 2^51 key units is its
// key exactly), which costs a fraction of a general decimal read.
std::optional<BookLevel> level_from_texts(std::string_view price, std::string_view qty);
// Its two halves: false when the text does not read whole.
bool read_price_key(std::string_view text, std::int64_t& key);
bool read_quantity(std::string_view text, double& qty);

// read_string_level of each element of an array, the ones that read, in
// order; empty for anything but an array. The second form reuses `out`
// (cleared first), so a warm feed allocates nothing.
std::vector<BookLevel> levels_from_json(const json::value& v);
void levels_from_json(const json::value& v, std::vector<BookLevel>& out);

// The tolerant reader of one trade or level: [price, qty] with numbers or
// texts, or an object with the price under "p"/"px"/"price" and the quantity
// under "s"/"sz"/"size"/"v"/"q"/"qty"/"quantity"/"amount"/"m" (the first
// present and not null). None unless the price is above 0.
std::optional<BookLevel> parse_trade_or_level(const json::value& v);
