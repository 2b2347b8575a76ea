// The generic venue stream runner: one connection attempt after another for
// every venue id that is neither Binance-family, Bybit nor Borvex. The venue
// families supply the plan (prepare_venue_stream) and the reader
// (apply_stream_message); everything they share lives here.
#pragma once

#include "book/feed_control.h"
#include "book/order_book.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

namespace net = boost::asio;

// Attempts until the feed is stopped: after each failure one line
// "{venue} feed {symbol}: {error}", the book marked offline (bitget_spot
// keeps a book its REST poll is feeding), a pause, the next attempt.
net::awaitable<void> supervise_venue_stream(std::shared_ptr<FeedControl> control, std::string venue,
                                            std::string symbol, BookHandle book);

// One attempt: plan, connect, subscribe, optional REST snapshot, read loop.
// Returns only why it ended.
net::awaitable<std::string> run_venue_stream(std::shared_ptr<FeedControl> control, std::string venue,
                                             std::string symbol, BookHandle book);

// The idle deadline of OKX and bitget_spot connections.
inline constexpr std::chrono::seconds kStreamIdleDeadline{35};
