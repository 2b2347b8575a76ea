// The Borvex quote stream: the market-data feed of "borvex" and of every
// venue id no other feed serves. One WebSocket carries the venue's full
// depth ("depth", summed into buckets of the ladder step), its merged depth
// ("diffMergedDepth", kept by deltas), the trades and the mark price; the
// visible book is rebuilt from the two depths after every depth message.
// All working state lives in OrderBook::quote_depth, under the book's lock.
#pragma once

#include "book/order_book.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

class FeedControl;

// Borvex reconnects after 1 s, where the other feeds wait 2 s.
inline constexpr std::chrono::milliseconds kBorvexQuotePause{1000};

// The subscriptions of one connection, in order: depth and trades, and in
// mode 0 also the merged depth at `step_text` and the mark price.
std::vector<std::string> borvex_quote_subscriptions(std::string_view symbol, std::string_view step_text,
                                                    std::uint32_t mode);

// A new connection (mode 0): online, the depth of the last connection
// forgotten, the bucket width taken from the step (below 2 units, or a text
// that is no number: 1). The caller holds the book's lock.
void start_borvex_quote_connection(OrderBook& book, std::string_view step_text);

// Applies one decoded message to the locked book; anything that is not an
// object of a known topic changes nothing, unreadable levels and trades are
// skipped one by one. `now` is the arrival time (wall-clock ms).
void parse_borvex_quote_message(const json::value& message, OrderBook& book, std::uint32_t mode, std::int64_t now);

// One connection: connect, subscribe, ping "ping" every 6 plan seconds,
// answer "ping" with "pong", apply every frame (binary ones inflated).
// Returns why it ended.
net::awaitable<std::string> run_borvex_quote_stream(std::shared_ptr<FeedControl> control, std::string symbol,
                                                    std::string step_text, std::uint32_t mode, BookHandle book);

// Connections until the feed is stopped: after each failure one line
// "borvex feed {symbol}: {why}", the book offline, a pause, again.
net::awaitable<void> run_borvex_quote_feed(std::shared_ptr<FeedControl> control, std::string symbol,
                                           std::string step_text, BookHandle book);
