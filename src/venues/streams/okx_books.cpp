#include "venues/streams/okx_books.h"

#include "venues/streams/book_scan.h"

#include <cstdint>
#include <string_view>

namespace {

// One row as parse_trade_or_level reads [price, qty, ...] of texts: a price
// that does not read or is not above 0 skips the row; a quantity that does
// not read is 0, a removal.
void push_row(const BookScan::Row& r, std::vector<BookLevel>& out) {
  BookLevel level{.price_e8 = r.price, .qty = r.qty_ok ? r.qty : 0};
  if (!r.price_ok || r.price <= 0) {
    double p = 0;
    if (!read_quantity(r.price_text, p) || !(p > 0)) return;
    level.price_e8 = price_key(p);
  }
  out.push_back(level);
}

// "data": one object of the two sides (rows of two texts or more), "ts" a
// text and three integers.
bool scan_levels(BookScan& s, std::vector<BookLevel>& bids, std::vector<BookLevel>& asks) {
  if (!s.take('[')) return false;
  unsigned seen = 0;
  const bool read = s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view text;
    std::int64_t n = 0;
    constexpr std::size_t kAnyTexts = ~std::size_t{0};
    if (key == "asks") return s.rows(kAnyTexts, [&](const BookScan::Row& r) { push_row(r, asks); }) ? 1 : 0;
    if (key == "bids") return s.rows(kAnyTexts, [&](const BookScan::Row& r) { push_row(r, bids); }) ? 2 : 0;
    if (key == "ts") return s.text(text) ? 4 : 0;
    if (key == "checksum") return s.signed_number(n) ? 8 : 0;
    if (key == "prevSeqId") return s.signed_number(n) ? 16 : 0;
    if (key == "seqId") return s.signed_number(n) ? 32 : 0;
    return 0;
  });
  return read && s.take(']');
}

}  // namespace

OkxBooksReader::OkxBooksReader() {
  bids_.reserve(64);
  asks_.reserve(64);
}

bool OkxBooksReader::read(std::string_view text) {
  bids_.clear();
  asks_.clear();
  snapshot_ = false;
  BookScan s(text);
  unsigned seen = 0;
  const bool read = s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view name;
    if (key == "arg") {
      unsigned arg_seen = 0;
      const bool arg = s.members(arg_seen, [&](std::string_view k) -> unsigned {
        const unsigned bit = k == "channel" ? 1 : k == "instId" ? 2 : 0;
        if (bit == 0 || !s.text(name) || (bit == 1 && name != "books")) return 0;
        return bit;
      });
      return arg && (arg_seen & 1) ? 1 : 0;
    }
    if (key == "action") {
      if (!s.text(name)) return 0;
      snapshot_ = name == "snapshot";
      return 2;
    }
    if (key == "data") return scan_levels(s, bids_, asks_) ? 4 : 0;
    return 0;
  });
  // A push without the arg's channel or without data is the DOM road's to
  // judge; nothing may follow the object.
  return read && (seen & 5) == 5 && s.at_end();
}

OkxBooksReader::~OkxBooksReader() = default;

void OkxBooksReader::apply(OrderBook& book) const {
  if (snapshot_) {
    apply_snapshot(book.bids, bids_);
    apply_snapshot(book.asks, asks_);
  } else {
    apply_delta(book.bids, bids_);
    apply_delta(book.asks, asks_);
  }
}
