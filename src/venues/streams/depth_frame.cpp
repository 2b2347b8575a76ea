#include "venues/streams/depth_frame.h"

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

#if VT_HAVE_SIMDJSON
#include "venues/streams/plain_text.h"
#endif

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
    f.event = f.depth_update = f.has_prev = false;
    f.first_id = f.final_id = f.prev_id = std::nullopt;
    f.topic = DepthFrame::Topic::other;
    f.snapshot_type = false;
    f.ts = std::nullopt;
    reset_data();
    depth = skip = 0;
    slot = Slot::none;
    parts = false;
    text.clear();
  }
  // Everything a "data" member carries: a later "data" replaces it whole.
  void reset_data() {
    f.data = DepthFrame::Data::none;
    f.update_id = std::nullopt;
    f.mark_price = std::nullopt;
    f.trades.clear();
    f.bids.clear();
    f.asks.clear();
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
          reset_data();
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

#if VT_HAVE_SIMDJSON
namespace {

namespace sj = simdjson::ondemand;

// The Binance depth event has a fixed shape, and simdjson's on-demand walk
// reads it several times faster than a SAX pass. The walk takes a frame only
// when it reads every value with the type the event has ("stream" and "s"
// texts; "E", "T", "U", "u", "pu" unsigned integers; "b" and "a" rows of two
// texts), each key once and nothing after the object: every byte is then
// checked, and the result is the one the SAX pass gives. Anything else (an
// unknown or repeated member, another type, a malformed text) goes to the SAX
// pass, which reads it by the general rules and words the error.
constexpr std::size_t kFastMax = 64 * 1024;

bool fast_rows(sj::value side, std::vector<BookLevel>& out) {
  sj::array rows;
  if (side.get_array().get(rows)) return false;
  for (auto row_result : rows) {
    sj::array row;
    if (row_result.get_array().get(row)) return false;
    std::string_view texts[2];
    std::size_t n = 0;
    for (auto element : row) {
      if (n == 2 || element.error() || !plain_text(element.value_unsafe(), texts[n])) return false;
      ++n;
    }
    if (n != 2) return false;
    // The SAX rule: a row whose texts do not read is skipped.
    std::int64_t price = 0;
    double qty = 0;
    if (read_price_key(texts[0], price) && read_quantity(texts[1], qty)) out.push_back({price, qty});
  }
  return true;
}

bool fast_event(sj::value data, DepthFrame& f) {
  sj::object event;
  if (data.get_object().get(event)) return false;
  f.event = true;
  unsigned seen = 0;
  for (auto field : event) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    unsigned bit = 0;
    std::uint64_t id = 0;
    std::string_view text;
    sj::value value;
    if (field.value().get(value)) return false;
    if (key == "e") {
      bit = 1;
      if (value.get_string().get(text)) return false;
      f.depth_update = text == "depthUpdate";
    } else if (key == "s") {
      bit = 2;
      if (value.get_string().get(text)) return false;
    } else if (key == "E" || key == "T") {
      bit = key == "E" ? 4 : 8;
      if (value.get_uint64().get(id)) return false;
    } else if (key == "U" || key == "u" || key == "pu") {
      bit = key == "U" ? 16 : key == "u" ? 32 : 64;
      if (value.get_uint64().get(id)) return false;
      (key == "U" ? f.first_id : key == "u" ? f.final_id : f.prev_id) = id;
      if (key == "pu") f.has_prev = true;
    } else if (key == "b" || key == "a") {
      bit = key == "b" ? 128 : 256;
      if (seen & bit) return false;
      if (!fast_rows(value, key == "b" ? f.bids : f.asks)) return false;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
  }
  return true;
}

// The Bybit book push, by the same rule: "topic", "type" and "s" texts;
// "ts", "cts", "u" and "seq" unsigned integers ("ts" within the i64 range);
// "data" an object of those and the two sides; each key once. Trades and
// tickers, whose "data" holds other members, go to the SAX pass.
bool fast_bybit_data(sj::value data, DepthFrame& f) {
  sj::object book;
  if (data.get_object().get(book)) return false;
  f.data = DepthFrame::Data::object;
  unsigned seen = 0;
  for (auto field : book) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    sj::value value;
    if (field.value().get(value)) return false;
    unsigned bit = 0;
    std::uint64_t id = 0;
    std::string_view text;
    if (key == "b" || key == "a") {
      bit = key == "b" ? 1 : 2;
      if ((seen & bit) || !fast_rows(value, key == "b" ? f.bids : f.asks)) return false;
    } else if (key == "u" || key == "seq") {
      bit = key == "u" ? 4 : 8;
      if (value.get_uint64().get(id)) return false;
      if (key == "u") f.update_id = id;
    } else if (key == "s") {
      bit = 16;
      if (value.get_string().get(text)) return false;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
  }
  return true;
}

bool fast_bybit(sj::object top, DepthFrame& f) {
  unsigned seen = 0;
  for (auto field : top) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    sj::value value;
    if (field.value().get(value)) return false;
    unsigned bit = 0;
    std::uint64_t n = 0;
    std::string_view text;
    if (key == "topic") {
      bit = 1;
      if (value.get_string().get(text)) return false;
      f.topic = text.starts_with("orderbook.")     ? DepthFrame::Topic::orderbook
                : text.starts_with("publicTrade.") ? DepthFrame::Topic::public_trade
                : text.starts_with("tickers.")     ? DepthFrame::Topic::tickers
                                                   : DepthFrame::Topic::other;
    } else if (key == "type") {
      bit = 2;
      if (value.get_string().get(text)) return false;
      f.snapshot_type = text == "snapshot";
    } else if (key == "ts" || key == "cts") {
      bit = key == "ts" ? 4 : 8;
      if (value.get_uint64().get(n)) return false;
      if (key == "ts") {
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        f.ts = static_cast<std::int64_t>(n);
      }
    } else if (key == "data") {
      bit = 16;
      if ((seen & bit) || !fast_bybit_data(value, f)) return false;
    } else {
      return false;
    }
    if (seen & bit) return false;
    seen |= bit;
  }
  return (seen & 16) != 0;
}

}  // namespace
#endif

struct DepthFrameReader::Parser {
  Parser(Shape shape, DepthFrame& out) : p(json::parse_options{}, shape, out) {
#if VT_HAVE_SIMDJSON
    binance = shape == Shape::binance_depth;
    fast_on = !fast.allocate(kFastMax);
    if (fast_on) padded.resize(kFastMax + simdjson::SIMDJSON_PADDING);
#endif
  }
  json::basic_parser<Handler> p;

#if VT_HAVE_SIMDJSON
  bool fast_on = false;
  bool binance = false;
  sj::parser fast{kFastMax};
  std::string padded;  // the frame and simdjson's padding, sized once

  // True when the walk read the whole frame into `f`.
  bool read_fast(std::string_view text, DepthFrame& f) {
    if (!fast_on || text.size() > kFastMax) return false;
    std::memcpy(padded.data(), text.data(), text.size());
    std::memset(padded.data() + text.size(), ' ', simdjson::SIMDJSON_PADDING);
    f.event = f.depth_update = f.has_prev = false;
    f.first_id = f.final_id = f.prev_id = std::nullopt;
    f.topic = DepthFrame::Topic::other;
    f.snapshot_type = false;
    f.ts = std::nullopt;
    f.data = DepthFrame::Data::none;
    f.update_id = std::nullopt;
    f.mark_price = std::nullopt;
    f.trades.clear();
    f.bids.clear();
    f.asks.clear();
    sj::document doc;
    if (fast.iterate(padded.data(), text.size(), padded.size()).get(doc)) return false;
    sj::object top;
    if (doc.get_object().get(top)) return false;
    if (!binance) return fast_bybit(top, f) && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
    bool stream = false, data = false;
    for (auto field : top) {
      std::string_view key;
      if (field.unescaped_key().get(key)) return false;
      if (key == "stream" && !stream) {
        stream = true;
        std::string_view name;
        if (field.value().get_string().get(name)) return false;
      } else if (key == "data" && !data) {
        data = true;
        sj::value value;
        if (field.value().get(value) || !fast_event(value, f)) return false;
      } else {
        return false;
      }
    }
    // Nothing may follow the object: the iterator stands past the last token.
    return data && doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
  }
#endif
};

DepthFrameReader::DepthFrameReader(Shape shape) : parser_(std::make_unique<Parser>(shape, frame_)) {
  frame_.bids.reserve(64);
  frame_.asks.reserve(64);
  frame_.trades.reserve(16);
}

DepthFrameReader::~DepthFrameReader() = default;

bool DepthFrameReader::read_fixed(std::string_view text) {
#if VT_HAVE_SIMDJSON
  return parser_->read_fast(text, frame_);
#else
  (void)text;
  return false;
#endif
}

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
