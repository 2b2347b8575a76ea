// The Bybit public stream (bybit_spot, bybit_linear): one WebSocket carries
// the 200-level book, the trades and the ticker of a symbol. Bybit sends the
// book snapshot first and deltas after it; there is no sequence check beyond
// rebuilding on every snapshot.
#pragma once

#include "book/order_book.h"
#include "venues/streams/depth_frame.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

class FeedControl;

// "wss://stream.bybit.com/v5/public/spot" or ".../linear"; empty for other ids.
std::string_view bybit_stream_url(std::string_view venue_id);

// {"args":["orderbook.200.S","publicTrade.S","tickers.S"],"op":"subscribe"}
std::string bybit_subscribe_text(std::string_view symbol);
inline constexpr std::string_view kBybitPing = R"({"op":"ping"})";

// The messages of one connection, applied to a book whose lock the caller
// holds. Every push has one fixed shape, so it is read without a DOM
// (DepthFrameReader). Unreadable fields leave their values unchanged; the
// only error of apply is "book crossed, resync", which clears `connected`
// and ends the connection. A side past kMaxLevelsPerSide keeps its nearest
// levels.
class BybitReader {
 public:
  // Reads one frame, before the book's lock is taken. Error: "invalid
  // JSON: " and the parser's reason.
  Result<> read(std::string_view frame) { return frames_.read(frame); }
  // Applies the frame read last; `now` is the local clock at arrival, for
  // the feed lag.
  Result<> apply(OrderBook& book, std::int64_t now);
  // read, then apply.
  Result<> apply_frame(std::string_view frame, OrderBook& book, std::int64_t now);

 private:
  Result<> apply_book(OrderBook& book);
  void apply_trades(OrderBook& book, std::int64_t now);

  DepthFrameReader frames_{DepthFrameReader::Shape::bybit_push};
};

// The task: connect, subscribe, mark connected, ping every interval, apply
// every frame; after any failure "bybit feed {symbol}: {why}", `connected`
// cleared, a pause, a new connection.
net::awaitable<void> run_bybit_public_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                             std::string_view venue_id, std::string_view url, BookHandle book);
