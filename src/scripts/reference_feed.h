// The reference price of a script that follows Binance: USD-M's
// `{symbol}@bookTicker` stream on the binance_usdm public base (through
// endpoints.json and the venue's proxy, as every feed), its best bid and ask
// kept in the script's ScriptReference, and the script's runner woken on
// every best-price change.
#pragma once

#include "book/feed_control.h"
#include "book/frame_parser.h"
#include "feed/feed.h"
#include "scripts/engine.h"

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace net = boost::asio;

// "wss://fstream.binance.com/public/stream?streams=btcusdt@bookTicker".
std::string reference_stream_url(std::string_view symbol);

// Reads one combined-stream frame into `ref`: true when the best bid or ask
// price changed (the sizes alone change nothing but the sizes), which then
// counts in `changes` and stamps `changed_ms` with `steady_ms`. A frame of
// another kind changes nothing. Error: "invalid JSON: …".
Result<bool> apply_book_ticker(FrameParser& parser, std::string_view frame, ScriptReference& ref,
                               std::int64_t steady_ms);

// Spawns the reference task on `ex` and returns at once; it reconnects after
// every failure ("binance bookTicker {symbol}: {why}" to the feed's error
// lines) until the handle is aborted.
FeedTask start_reference_feed(net::any_io_executor ex, std::string symbol, Shared<ScriptReference> reference,
                              std::shared_ptr<ScriptWake> wake, FeedOptions options = {});
