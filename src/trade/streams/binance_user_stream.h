// The private streams of the Binance-family clients.
//
// Futures (binance_usdm, aster_usdm): the user-data stream of a listen key,
// opened on every stream base of the client at once (Binance's "private"
// route and the old one), its ORDER_TRADE_UPDATE and ACCOUNT_UPDATE events
// applied to the connection's open orders and positions. The task never
// ends by itself: a lost base, an expired key or a failed key request leads
// back to a new key.
//
// Spot (binance_spot, mexc_spot, ourbit_spot, aster_spot): events only ask
// the screen for a refresh; binance_margin has no stream.
//
// Threads: every coroutine of a task runs on its FeedControl's strand; the
// shared lists are locked one at a time for one event.
#pragma once

#include "trade/session/direct/binance_client.h"
#include "feed/feed.h"
#include "shell/result.h"
#include "trade/streams/account_stream.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

class FeedControl;

// The stream hosts the futures bases do not name: defaults that
// endpoints.json may replace.
inline constexpr std::string_view kBinanceSpotWsApi = "wss://ws-api.binance.com/ws-api/v3";
inline constexpr std::string_view kMexcSpotUserWs = "wss://wbs-api.mexc.com/ws";
inline constexpr std::string_view kOurbitSpotUserWs = "wss://wbs.ourbit.com/ws";
inline constexpr std::string_view kAsterSpotUserWs = "wss://sstream.asterdex.com/ws/";

// ---- Futures -------------------------------------------------------------------

// One unsigned call on the listen key: `method` "POST" makes one, "PUT"
// extends it. base + "/fapi/v1/listenKey", the key header alone, no query,
// no body. The "listenKey" text; errors "HTTP {status}: {the first 200
// characters of the body}", the parser's text, "no listenKey", or the
// transport's text.
net::awaitable<Result<std::string>> keep_binance_listen_key(BinanceClientPtr client, std::string method);

// One user-data event applied to the context's lists (the caller holds no
// lock). ACCOUNT_UPDATE: each "a"."P" row replaces the symbol's position of
// this connection (only the side a "ps" of LONG or SHORT names; both sides
// for "BOTH" or none), carrying over the old leverage and liquidation
// price; an amount of 0 only removes. ORDER_TRADE_UPDATE: the order (and
// its placeholder) is removed, and listed again only while NEW or
// PARTIALLY_FILLED, LIMIT and not known as cancelled, with q − z left.
// An event older ("o"."T", else "T", else "E") than the newest one applied
// to the same order or position side changes nothing. A row with a bad id,
// symbol, price or size changes nothing and is counted in one log line
// naming `venue`. Any other event changes nothing.
void apply_binance_user_event(const json::value& event, const AccountStreamContext& ctx,
                              std::string_view venue = "Binance");

// The futures task body; returns only when `control` is stopped. The
// terminal log gets at most one line in the task's life: the first key
// failure, or the first event ("{name}: account event stream connected").
net::awaitable<void> run_binance_user_events(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                             AccountStreamContext ctx, AccountStreamOptions options);

// Spawns run_binance_user_events on `ex` and returns its handle.
FeedTask start_binance_user_events(net::any_io_executor ex, BinanceClientPtr client, AccountStreamContext ctx,
                                   AccountStreamOptions options = {});

// ---- Spot ----------------------------------------------------------------------

// The signed WebSocket API subscribe of binance_spot at `ts`:
// {"id":"1","method":"userDataStream.subscribe.signature","params":
// {"apiKey":…,"timestamp":ts,"signature":hex HMAC-SHA256 of
// "apiKey={key}&timestamp={ts}"}}.
std::string binance_spot_subscribe_frame(std::string_view api_key, std::string_view api_secret, std::int64_t ts);

// The SUBSCRIPTION frame of mexc_spot (protobuf channels) or ourbit_spot
// (their JSON twins); empty for other ids.
std::string spot_user_subscribe_frame(std::string_view venue_id);

// One run of the spot stream: the listen key where the venue needs one,
// connect, subscribe, read until the connection ends. Returns why it ended.
// `reported` is the supervisor's: the connected line is written once.
net::awaitable<std::string> run_binance_user_stream(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                                    const AccountStreamContext& ctx,
                                                    const AccountStreamOptions& options, bool& reported);

// Runs the spot stream again and again: "{name} private stream: {why}" on
// the error lines, then the spot pause. Returns at once for binance_margin,
// else when `control` is stopped.
net::awaitable<void> supervise_binance_user_stream(std::shared_ptr<FeedControl> control, BinanceClientPtr client,
                                                   AccountStreamContext ctx, AccountStreamOptions options);

FeedTask start_binance_user_stream(net::any_io_executor ex, BinanceClientPtr client, AccountStreamContext ctx,
                                   AccountStreamOptions options = {});

