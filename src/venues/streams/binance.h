// The Binance-family public streams (binance_usdm, binance_coinm,
// binance_spot, binance_margin, aster_usdm, aster_spot): a depth stream
// synchronised with a REST snapshot by update ids, and a trade stream that
// also carries the mark price on futures.
//
// The readers are pure: a frame in, changes applied to an OrderBook whose
// lock the caller holds. The streams call them once per frame, the lock
// taken after the parse and released before the next read. Depth events,
// one fixed shape, are read without a DOM (DepthFrameReader).
#pragma once

#include "book/frame_parser.h"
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

struct BinanceFamilyVenue;
class FeedControl;

// USD per COIN-M contract: 100 for symbols beginning "BTCUSD", else 10.
double coinm_contract_usd(std::string_view symbol);

// The stream URLs (the symbol lower-cased) and the snapshot URL (the symbol
// as given, percent-encoded).
std::string binance_depth_url(const BinanceFamilyVenue& venue, std::string_view symbol);
std::string binance_snapshot_url(const BinanceFamilyVenue& venue, std::string_view symbol);
std::string binance_trade_url(const BinanceFamilyVenue& venue, std::string_view symbol);

// Where one depth connection stands between its snapshot and its events.
struct BinanceDepthSync {
  std::uint64_t last_update_id = 0;  // the snapshot's
  bool synced = false;               // an event has been accepted
  std::uint64_t prev_u = 0;          // final update id of the last accepted event
};

// Depth of one connection. An error from apply_* ends the connection: the
// feed reconnects and takes a new snapshot.
class BinanceDepthReader {
 public:
  BinanceDepthReader(const BinanceFamilyVenue& venue, std::string_view symbol);

  // The REST snapshot replaces both sides and marks the book connected.
  // Errors: "depth snapshot without lastUpdateId", "book crossed, resync".
  Result<> apply_snapshot(const json::value& body, OrderBook& book);

  // Reads one combined-stream frame; no book is needed, so the stream reads
  // before it takes the lock. Error: "invalid JSON: " and the parser's reason.
  Result<> read(std::string_view frame) { return frames_.read(frame); }
  // Applies the frame read last: a "depthUpdate" event chained on the
  // snapshot; anything else changes nothing. Errors, each clearing
  // `connected`: "depth gap after snapshot, resync", "depth sequence broken,
  // resync", "book crossed, resync". A side past kMaxLevelsPerSide keeps its
  // nearest levels.
  Result<> apply(OrderBook& book);
  // read, then apply.
  Result<> apply_frame(std::string_view frame, OrderBook& book);

  const BinanceDepthSync& sync() const { return sync_; }

 private:
  // The levels as coins: COIN-M quantities are converted into the scratch.
  std::span<const BookLevel> coins(std::span<const BookLevel> levels);
  void read_side(const json::value* side);

  const BinanceFamilyVenue& venue_;
  double contract_usd_ = 0;  // COIN-M only
  BinanceDepthSync sync_;
  DepthFrameReader frames_{DepthFrameReader::Shape::binance_depth};
  std::vector<BookLevel> levels_;  // scratch, kept warm
};

// Trades and mark price of one connection; it never touches `connected`.
class BinanceTradeReader {
 public:
  BinanceTradeReader(const BinanceFamilyVenue& venue, std::string_view symbol);

  Result<const json::value*> parse(std::string_view frame) { return parser_.parse(frame); }
  // "aggTrade" and "markPriceUpdate" events; anything unreadable changes
  // nothing. `now` is the local clock at arrival, for the feed lag.
  void apply_message(const json::value& message, OrderBook& book, std::int64_t now);
  Result<> apply_frame(std::string_view frame, OrderBook& book, std::int64_t now);

 private:
  bool coin_margined_ = false;
  double contract_usd_ = 0;
  FrameParser parser_;
};

// The depth task: connects, snapshots, streams, and after any failure writes
// "binance depth {symbol}: {why}", clears `connected` and retries after the
// pause. On its first run it spawns the trade task on the same control.
// `venue` is one of the static descriptors.
net::awaitable<void> run_binance_depth_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                              const BinanceFamilyVenue& venue, BookHandle book);
// The trade task: "binance trades {symbol}: {why}" on failure, then retries.
net::awaitable<void> run_binance_trade_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                              const BinanceFamilyVenue& venue, BookHandle book);
