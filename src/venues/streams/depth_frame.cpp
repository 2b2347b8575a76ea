#include "venues/streams/depth_frame.h"

#include "venues/streams/book_scan.h"

#include "shell/json.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <array>
#include <cstring>
#include <limits>
#include <string>


namespace json = boost::json;

namespace {

// Where the parser stands: the containers whose members are read. Anything
// else is skipped whole, counted by its nesting only.
enum class Ctx : std::uint8_t {
  root,    // the top object
  event,   // Binance: the object under "data"
  data,    // Bybit: the object under "data"
  side,    // an array of level rows ("b", "a")
  level,   // one level row
  trades,  // Bybit: the array under "data"
  trade,   // one trade row
};

// The member whose value comes next.
enum class Slot : std::uint8_t {
  none,
  data, e, first, final, prev, bids, asks,  // Binance (data, bids and asks for Bybit too)
  topic, type, ts, u, mark,                  // Bybit
  at, price, qty, side,                      // a Bybit trade row
};

struct Handler {
  // The limits json::parser has, so both refuse the same texts.
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  Handler(DepthFrameReader::Shape shape, DepthFrame& out)
      : binance(shape == DepthFrameReader::Shape::binance_depth), f(out) {
    text.reserve(64);
  }

  const bool binance;
  DepthFrame& f;

  // The read containers; a frame's shape needs four.
  std::array<Ctx, 8> stack{};
  std::size_t depth = 0;
  std::size_t skip = 0;  // nesting inside a skipped value
  Slot slot = Slot::none;
  std::vector<BookLevel>* levels = nullptr;  // the side being read
  // The level row being read: its element count and the two texts.
  std::size_t element = 0;
  bool price_ok = false, qty_ok = false;
  std::int64_t price = 0;  // the key
  double qty = 0;
  // A string or key that arrives in parts (escapes, or one split by the
  // parser's buffer).
  std::string text;
  bool parts = false;

  Ctx top() const { return stack[depth - 1]; }

  void reset_frame() {
    f.clear();
    depth = skip = 0;
    slot = Slot::none;
    parts = false;
    text.clear();
  }

  void push(Ctx c) {
    stack[depth++] = c;
    slot = Slot::none;
  }

  // A value of the current container is complete.
  void value_done() {
    if (depth == 0) return;
    if (top() == Ctx::level) ++element;
    slot = Slot::none;
  }

  // ---- keys
  Slot slot_of(std::string_view k) const {
    if (depth == 0) return Slot::none;
    switch (top()) {
      case Ctx::root:
        if (k == "data") return Slot::data;
        if (binance) return Slot::none;
        if (k == "topic") return Slot::topic;
        if (k == "type") return Slot::type;
        if (k == "ts") return Slot::ts;
        return Slot::none;
      case Ctx::event:
        if (k.size() == 1) {
          switch (k[0]) {
            case 'e': return Slot::e;
            case 'U': return Slot::first;
            case 'u': return Slot::final;
            case 'b': return Slot::bids;
            case 'a': return Slot::asks;
            default: return Slot::none;
          }
        }
        return k == "pu" ? Slot::prev : Slot::none;
      case Ctx::data:
        if (k == "b") return Slot::bids;
        if (k == "a") return Slot::asks;
        if (k == "u") return Slot::u;
        if (k == "markPrice") return Slot::mark;
        return Slot::none;
      case Ctx::trade:
        if (k == "T") return Slot::at;
        if (k == "p") return Slot::price;
        if (k == "v") return Slot::qty;
        if (k == "S") return Slot::side;
        return Slot::none;
      case Ctx::side:
      case Ctx::level:
      case Ctx::trades:
        return Slot::none;
    }
    return Slot::none;
  }

  // A member named again replaces what the earlier one gave.
  void on_member(Slot s) {
    slot = s;
    switch (s) {
      case Slot::data:
        if (binance) {
          f.event = f.depth_update = f.has_prev = false;
          f.first_id = f.final_id = f.prev_id = std::nullopt;
          f.bids.clear();
          f.asks.clear();
        } else {
          f.clear_data();
        }
        break;
      case Slot::e: f.depth_update = false; break;
      case Slot::first: f.first_id = std::nullopt; break;
      case Slot::final: f.final_id = std::nullopt; break;
      case Slot::prev:
        f.prev_id = std::nullopt;
        f.has_prev = true;
        break;
      case Slot::bids: f.bids.clear(); break;
      case Slot::asks: f.asks.clear(); break;
      case Slot::topic: f.topic = DepthFrame::Topic::other; break;
      case Slot::type: f.snapshot_type = false; break;
      case Slot::ts: f.ts = std::nullopt; break;
      case Slot::u: f.update_id = std::nullopt; break;
      case Slot::mark: f.mark_price = std::nullopt; break;
      case Slot::at: f.trades.back().at = std::nullopt; break;
      case Slot::price: f.trades.back().price = 0; break;
      case Slot::qty: f.trades.back().qty = 0; break;
      case Slot::side: f.trades.back().buy = false; break;
      case Slot::none: break;
    }
  }

  // ---- scalars
  void on_text(std::string_view s) {
    if (depth == 0) return;
    if (top() == Ctx::level) {
      if (element == 0) {
        price_ok = read_price_key(s, price);
      } else if (element == 1) {
        qty_ok = read_quantity(s, qty);
      }
      return;
    }
    double d = 0;
    switch (slot) {
      case Slot::e: f.depth_update = s == "depthUpdate"; break;
      case Slot::topic:
        f.topic = s.starts_with("orderbook.")     ? DepthFrame::Topic::orderbook
                  : s.starts_with("publicTrade.") ? DepthFrame::Topic::public_trade
                  : s.starts_with("tickers.")     ? DepthFrame::Topic::tickers
                                                  : DepthFrame::Topic::other;
        break;
      case Slot::type: f.snapshot_type = s == "snapshot"; break;
      case Slot::mark:
        if (parse_decimal(s, d)) f.mark_price = d;
        break;
      case Slot::price:
        if (parse_decimal(s, d)) f.trades.back().price = d;
        break;
      case Slot::qty:
        if (parse_decimal(s, d)) f.trades.back().qty = d;
        break;
      case Slot::side: f.trades.back().buy = s == "Buy"; break;
      default: break;
    }
  }

  void on_unsigned(std::uint64_t u) {
    if (depth == 0) return;
    switch (slot) {
      case Slot::first: f.first_id = u; break;
      case Slot::final: f.final_id = u; break;
      case Slot::prev: f.prev_id = u; break;
      case Slot::u: f.update_id = u; break;
      case Slot::ts:
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          f.ts = static_cast<std::int64_t>(u);
        break;
      case Slot::at:
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          f.trades.back().at = static_cast<std::int64_t>(u);
        break;
      default: break;
    }
  }

  // Whether a string in the current place is read at all: only those are
  // gathered when they come in parts.
  bool wants_text() const {
    if (skip > 0 || depth == 0) return false;
    if (top() == Ctx::level) return element < 2;
    switch (slot) {
      case Slot::e:
      case Slot::topic:
      case Slot::type:
      case Slot::mark:
      case Slot::price:
      case Slot::qty:
      case Slot::side: return true;
      default: return false;
    }
  }

  // ---- containers
  void begin(bool object) {
    if (skip > 0) {
      ++skip;
      return;
    }
    if (depth == 0) {
      if (object) {
        push(Ctx::root);
      } else {
        skip = 1;
      }
      return;
    }
    const Ctx parent = top();
    if (parent == Ctx::root && slot == Slot::data) {
      if (binance) {
        if (object) {
          f.event = true;
          push(Ctx::event);
          return;
        }
      } else {
        f.data = object ? DepthFrame::Data::object : DepthFrame::Data::array;
        push(object ? Ctx::data : Ctx::trades);
        return;
      }
    } else if ((parent == Ctx::event || parent == Ctx::data) && !object &&
               (slot == Slot::bids || slot == Slot::asks)) {
      levels = slot == Slot::bids ? &f.bids : &f.asks;
      push(Ctx::side);
      return;
    } else if (parent == Ctx::side && !object) {
      element = 0;
      price_ok = qty_ok = false;
      push(Ctx::level);
      return;
    } else if (parent == Ctx::trades && object) {
      f.trades.emplace_back();
      push(Ctx::trade);
      return;
    }
    // A member read as a scalar that holds a container reads as missing,
    // which on_member already made it.
    skip = 1;
  }

  void end() {
    if (skip > 0) {
      if (--skip == 0) value_done();
      return;
    }
    const Ctx closed = top();
    --depth;
    if (closed == Ctx::level && element >= 2 && price_ok && qty_ok) levels->push_back({price, qty});
    value_done();
  }

  // ---- the basic_parser handler
  bool on_document_begin(json::error_code&) {
    reset_frame();
    return true;
  }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) {
    begin(true);
    return true;
  }
  bool on_object_end(std::size_t, json::error_code&) {
    end();
    return true;
  }
  bool on_array_begin(json::error_code&) {
    begin(false);
    return true;
  }
  bool on_array_end(std::size_t, json::error_code&) {
    end();
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    if (skip > 0) return true;
    if (!parts) text.clear();
    parts = true;
    text.append(s.data(), s.size());
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    if (skip > 0) return true;
    if (parts) {
      text.append(s.data(), s.size());
      on_member(slot_of(text));
      parts = false;
    } else {
      on_member(slot_of(std::string_view(s.data(), s.size())));
    }
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    if (!wants_text()) return true;
    if (!parts) text.clear();
    parts = true;
    text.append(s.data(), s.size());
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    if (skip > 0) return true;
    if (parts) {
      text.append(s.data(), s.size());
      on_text(text);
      parts = false;
    } else if (wants_text()) {
      on_text(std::string_view(s.data(), s.size()));
    }
    value_done();
    return true;
  }
  bool on_number_part(json::string_view, json::error_code&) { return true; }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    if (skip > 0) return true;
    if (i >= 0) on_unsigned(static_cast<std::uint64_t>(i));
    value_done();
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    if (skip > 0) return true;
    on_unsigned(u);
    value_done();
    return true;
  }
  bool on_double(double, json::string_view, json::error_code&) { return scalar(); }
  bool on_bool(bool, json::error_code&) { return scalar(); }
  bool on_null(json::error_code&) { return scalar(); }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

  // A value nobody reads as a number or a text.
  bool scalar() {
    if (skip == 0) value_done();
    return true;
  }
};

}  // namespace

namespace {

// The usual frames of both streams have a fixed shape, and a scan of that
// shape reads them several times faster than the SAX pass. The scan takes a
// frame only when it reads every value with the type the frame has, each key
// once and nothing after the object: every byte is then checked, and the
// result is the one the SAX pass gives. Anything else (an unknown or
// repeated member, another type, an escaped text) goes to the SAX pass,
// which reads it by the general rules and words the error (and starts the
// frame afresh, so what a refused scan left behind is never used).

// A side's rows of two texts; as in the SAX pass, a row whose texts do not
// read is passed over.
bool scan_side(BookScan& s, std::vector<BookLevel>& out) {
  return s.rows(2, [&out](const BookScan::Row& r) {
    if (r.price_ok && r.qty_ok) out.push_back({r.price, r.qty});
  });
}

// Binance's depthUpdate event: "e" and "s" texts; "E", "T", "U", "u", "pu"
// unsigned integers; "b" and "a" sides.
bool scan_event(BookScan& s, DepthFrame& f) {
  f.event = true;
  unsigned seen = 0;
  return s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view text;
    std::uint64_t id = 0;
    if (key == "pu") {
      if (!s.unsigned_number(id)) return 0;
      f.prev_id = id;
      f.has_prev = true;
      return 64;
    }
    if (key.size() != 1) return 0;
    switch (key[0]) {
      case 'e':
        if (!s.text(text)) return 0;
        f.depth_update = text == "depthUpdate";
        return 1;
      case 's': return s.text(text) ? 2 : 0;
      case 'E': return s.unsigned_number(id) ? 4 : 0;
      case 'T': return s.unsigned_number(id) ? 8 : 0;
      case 'U':
        if (!s.unsigned_number(id)) return 0;
        f.first_id = id;
        return 16;
      case 'u':
        if (!s.unsigned_number(id)) return 0;
        f.final_id = id;
        return 32;
      case 'b': return scan_side(s, f.bids) ? 128 : 0;
      case 'a': return scan_side(s, f.asks) ? 256 : 0;
      default: return 0;
    }
  });
}

// {"stream":text,"data":event}.
bool scan_binance(BookScan& s, DepthFrame& f) {
  unsigned seen = 0;
  const bool read = s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view text;
    if (key == "stream") return s.text(text) ? 1 : 0;
    if (key == "data") return scan_event(s, f) ? 2 : 0;
    return 0;
  });
  return read && (seen & 2) && s.at_end();
}

// The Bybit book push, by the same rule: "topic", "type" and "s" texts;
// "ts", "cts", "u" and "seq" unsigned integers ("ts" within the i64 range);
// "data" an object of those and the two sides; each key once. Trades and
// tickers, whose "data" holds other members, go to the SAX pass.
bool scan_bybit_data(BookScan& s, DepthFrame& f) {
  f.data = DepthFrame::Data::object;
  unsigned seen = 0;
  return s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view text;
    std::uint64_t id = 0;
    if (key == "b") return scan_side(s, f.bids) ? 1 : 0;
    if (key == "a") return scan_side(s, f.asks) ? 2 : 0;
    if (key == "u") {
      if (!s.unsigned_number(id)) return 0;
      f.update_id = id;
      return 4;
    }
    if (key == "seq") return s.unsigned_number(id) ? 8 : 0;
    if (key == "s") return s.text(text) ? 16 : 0;
    return 0;
  });
}

bool scan_bybit(BookScan& s, DepthFrame& f) {
  unsigned seen = 0;
  const bool read = s.members(seen, [&](std::string_view key) -> unsigned {
    std::string_view text;
    std::uint64_t n = 0;
    if (key == "topic") {
      if (!s.text(text)) return 0;
      f.topic = text.starts_with("orderbook.")     ? DepthFrame::Topic::orderbook
                : text.starts_with("publicTrade.") ? DepthFrame::Topic::public_trade
                : text.starts_with("tickers.")     ? DepthFrame::Topic::tickers
                                                   : DepthFrame::Topic::other;
      return 1;
    }
    if (key == "type") {
      if (!s.text(text)) return 0;
      f.snapshot_type = text == "snapshot";
      return 2;
    }
    if (key == "ts") {
      if (!s.unsigned_number(n) || n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
      f.ts = static_cast<std::int64_t>(n);
      return 4;
    }
    if (key == "cts") return s.unsigned_number(n) ? 8 : 0;
    if (key == "data") return scan_bybit_data(s, f) ? 16 : 0;
    return 0;
  });
  return read && (seen & 16) && s.at_end();
}

}  // namespace

struct DepthFrameReader::Parser {
  Parser(Shape shape, DepthFrame& out) : p(json::parse_options{}, shape, out), binance(shape == Shape::binance_depth) {}
  json::basic_parser<Handler> p;
  const bool binance;

  // True when the scan read the whole frame into `f`.
  bool read_fast(std::string_view text, DepthFrame& f) const {
    f.clear();
    BookScan s(text);
    return binance ? scan_binance(s, f) : scan_bybit(s, f);
  }
};

DepthFrameReader::DepthFrameReader(Shape shape) : parser_(std::make_unique<Parser>(shape, frame_)) {
  frame_.bids.reserve(64);
  frame_.asks.reserve(64);
  frame_.trades.reserve(16);
}

DepthFrameReader::~DepthFrameReader() = default;

bool DepthFrameReader::read_fixed(std::string_view text) { return parser_->read_fast(text, frame_); }

Result<> DepthFrameReader::read(std::string_view text) {
  if (read_fixed(text)) return {};
  return read_general(text);
}

Result<> DepthFrameReader::read_general(std::string_view text) {
  json::basic_parser<Handler>& p = parser_->p;
  p.reset();
  json::error_code ec;
  // As json::parser::write does: one whole text, nothing after it.
  const std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  if (!ec && n < text.size()) ec = json::error::extra_data;
  if (ec) return Error{"invalid JSON: " + ec.message()};
  return {};
}
