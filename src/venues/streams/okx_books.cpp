#include "venues/streams/okx_books.h"

#include <cstdint>
#include <cstring>
#include <string>

#if VT_HAVE_SIMDJSON
#include "venues/streams/plain_text.h"
#endif

namespace {

// A frame past this goes to the DOM parse: a 400-level snapshot is ~20 KB.
constexpr std::size_t kWalkMax = 64 * 1024;

}  // namespace

#if VT_HAVE_SIMDJSON
namespace sj = simdjson::ondemand;

namespace {

// One row as parse_trade_or_level reads [price, qty, ...] of texts: a price
// that does not read or is not above 0 skips the row; a quantity that does
// not read is 0, a removal.
void push_row(std::string_view price, std::string_view qty, std::vector<BookLevel>& out) {
  BookLevel level;
  if (!read_price_key(price, level.price_e8) || level.price_e8 <= 0) {
    double p = 0;
    if (!read_quantity(price, p) || !(p > 0)) return;
    level.price_e8 = price_key(p);
  }
  if (!read_quantity(qty, level.qty)) level.qty = 0;
  out.push_back(level);
}

bool walk_rows(sj::value side, std::vector<BookLevel>& out) {
  sj::array rows;
  if (side.get_array().get(rows)) return false;
  for (auto row_result : rows) {
    sj::array row;
    if (row_result.get_array().get(row)) return false;
    std::string_view texts[2];
    std::size_t n = 0;
    for (auto element : row) {
      std::string_view text;
      if (element.error() || !plain_text(element.value_unsafe(), text)) return false;
      if (n < 2) texts[n] = text;
      ++n;
    }
    if (n < 2) return false;
    push_row(texts[0], texts[1], out);
  }
  return true;
}

bool walk_levels(sj::value data, std::vector<BookLevel>& bids, std::vector<BookLevel>& asks) {
  sj::array items;
  if (data.get_array().get(items)) return false;
  std::size_t count = 0;
  for (auto item : items) {
    if (count++ > 0) return false;
    sj::object levels;
    if (item.get_object().get(levels)) return false;
    unsigned seen = 0;
    for (auto field : levels) {
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      sj::value value;
      if (field.value().get(value)) return false;
      unsigned bit = 0;
      std::int64_t n = 0;
      std::string_view text;
      if (key == "asks" || key == "bids") {
        bit = key == "asks" ? 1 : 2;
        if ((seen & bit) || !walk_rows(value, key == "asks" ? asks : bids)) return false;
      } else if (key == "ts") {
        bit = 4;
        if (value.get_string().get(text)) return false;
      } else if (key == "checksum" || key == "prevSeqId" || key == "seqId") {
        bit = key == "checksum" ? 8 : key == "prevSeqId" ? 16 : 32;
        if (value.get_int64().get(n)) return false;
      } else {
        return false;
      }
      if (seen & bit) return false;
      seen |= bit;
    }
  }
  return count == 1;
}

}  // namespace

struct OkxBooksReader::Walk {
  Walk() { on = !parser.allocate(kWalkMax); }
  bool on = false;
  sj::parser parser{kWalkMax};
  std::string padded = std::string(kWalkMax + simdjson::SIMDJSON_PADDING, ' ');
};

bool OkxBooksReader::read(std::string_view text) {
  if (!walk_->on || text.size() > kWalkMax) return false;
  bids_.clear();
  asks_.clear();
  snapshot_ = false;
  std::memcpy(walk_->padded.data(), text.data(), text.size());
  std::memset(walk_->padded.data() + text.size(), ' ', simdjson::SIMDJSON_PADDING);
  sj::document doc;
  if (walk_->parser.iterate(walk_->padded.data(), text.size(), walk_->padded.size()).get(doc)) return false;
  sj::object top;
  if (doc.get_object().get(top)) return false;
  unsigned seen = 0;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    sj::value value;
    if (field.value().get(value)) return false;
    unsigned bit = 0;
    std::string_view name;
    if (key == "arg") {
      bit = 1;
      sj::object arg;
      if (value.get_object().get(arg)) return false;
      unsigned arg_seen = 0;
      for (auto member : arg) {
        std::string_view k;
        if (member.unescaped_key().get(k)) return false;
        const unsigned b = k == "channel" ? 1 : k == "instId" ? 2 : 0;
        if (b == 0 || (arg_seen & b) || member.value().get_string().get(name)) return false;
        if (b == 1 && name != "books") return false;
        arg_seen |= b;
      }
      if (!(arg_seen & 1)) return false;
    } else if (key == "action") {
      bit = 2;
      if (value.get_string().get(name)) return false;
      snapshot_ = name == "snapshot";
    } else if (key == "data") {
      bit = 4;
      if ((seen & bit) || !walk_levels(value, bids_, asks_)) return false;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
  }
  // A push without the arg's channel or without data is the DOM road's to
  // judge; nothing may follow the object.
  return (seen & 5) == 5 && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

OkxBooksReader::OkxBooksReader() : walk_(std::make_unique<Walk>()) {
  bids_.reserve(64);
  asks_.reserve(64);
}
#else
struct OkxBooksReader::Walk {};
OkxBooksReader::OkxBooksReader() = default;
bool OkxBooksReader::read(std::string_view) { return false; }
#endif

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
