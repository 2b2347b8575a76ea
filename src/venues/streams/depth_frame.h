// DepthFrameReader: the frames of fixed shape that the Binance-family depth
// stream and the Bybit public stream send, read in one pass without building
// a DOM. A Boost.JSON basic_parser drives a handler that keeps only the
// members those readers use and skips the rest; prices and quantities are
// read from their texts with std::from_chars (parse_decimal).
//
// It reads exactly what the DOM readers read: the same members (the last of
// a duplicated key wins, as in a Boost.JSON object), the same level rule
// (an array whose first two elements are decimal texts; any other row is
// skipped) and the same errors ("invalid JSON: " and the parser's reason).
// The usual book frames of both (fixed members of fixed types) take a
// strict scan first (BookScan), which is several times faster; the scan
// takes a frame only when every value has its usual type and each key comes
// once, else the frame goes through the SAX pass. One reader per stream;
// its buffers stay warm, so a warm stream reads without touching the heap.
// Not thread-safe.
#pragma once

#include "book/order_book.h"
#include "shell/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// What one frame holds, valid until the next read.
struct DepthFrame {
  // ---- Binance family: {"stream":..,"data":{"e":"depthUpdate",..}}
  bool event = false;         // "data" is an object
  bool depth_update = false;  // its "e" is the text "depthUpdate"
  // "U", "u", "pu": unsigned JSON integers only (none for anything else).
  std::optional<std::uint64_t> first_id, final_id, prev_id;
  bool has_prev = false;  // "pu" is there, whatever it holds

  // ---- Bybit: {"topic":..,"type":..,"ts":..,"data":..}
  enum class Topic : std::uint8_t { other, orderbook, public_trade, tickers };
  Topic topic = Topic::other;  // by the prefix of the text "topic"
  bool snapshot_type = false;  // "type" is the text "snapshot"
  std::optional<std::int64_t> ts;  // an unsigned integer within the i64 range
  enum class Data : std::uint8_t { none, object, array };
  Data data = Data::none;
  std::optional<std::uint64_t> update_id;  // data.u
  std::optional<double> mark_price;        // data.markPrice, a decimal text
  // data as an array: its trade rows; a row that is no object has every
  // field missing.
  struct Trade {
    std::optional<std::int64_t> at;  // "T"
    double price = 0;                // "p", 0 unless a decimal text
    double qty = 0;                  // "v", likewise
    bool buy = false;                // "S" is the text "Buy"
  };
  std::vector<Trade> trades;

  // ---- Both: the levels of "b" and "a" (Binance: in the event; Bybit: in
  // data) that read as ["price","qty"], in order; empty when missing.
  std::vector<BookLevel> bids, asks;

  // Everything a "data" member carries (a later "data" replaces it whole).
  void clear_data() {
    data = Data::none;
    update_id = std::nullopt;
    mark_price = std::nullopt;
    trades.clear();
    bids.clear();
    asks.clear();
  }
  // Nothing read yet; the lists keep their room.
  void clear() {
    event = depth_update = has_prev = false;
    first_id = final_id = prev_id = std::nullopt;
    topic = Topic::other;
    snapshot_type = false;
    ts = std::nullopt;
    clear_data();
  }
};

class DepthFrameReader {
 public:
  enum class Shape { binance_depth, bybit_push };
  explicit DepthFrameReader(Shape shape);
  ~DepthFrameReader();
  DepthFrameReader(const DepthFrameReader&) = delete;
  DepthFrameReader& operator=(const DepthFrameReader&) = delete;

  // Reads one whole JSON text into frame(). Error: "invalid JSON: " and the
  // parser's reason, the text FrameParser gives for the same bytes.
  Result<> read(std::string_view text);
  const DepthFrame& frame() const { return frame_; }

  // read()'s two roads. read_fixed: the scan of the usual book frame, true
  // when it read the whole frame; on false frame() holds nothing to use.
  // read_general: the SAX pass, which reads any frame and words the error.
  // read() gives what read_general gives for the same bytes; the tests hold
  // the two to that.
  bool read_fixed(std::string_view text);
  Result<> read_general(std::string_view text);

 private:
  struct Parser;
  DepthFrame frame_;
  std::unique_ptr<Parser> parser_;
};
