// The Bybit v5 private stream of a bybit_linear connection (and of a spot
// connection served by a BybitClient): one WebSocket, logged in with a
// signed auth frame, subscribed to orders and positions; its linear rows
// edit the connection's open orders and positions. The supervisor runs it
// again 3 seconds after every end.
//
// Threads: the task runs on its FeedControl's strand; each message locks
// one list (the client's position-mode map first, released before the
// position list is taken).
#pragma once

#include "trade/session/direct/bybit_client.h"
#include "feed/feed.h"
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

inline constexpr std::string_view kBybitPrivateWs = "wss://stream.bybit.com/v5/private";
inline constexpr std::string_view kBybitPrivateSubscribe = R"({"args":["order","position"],"op":"subscribe"})";

// {"args":[key,expires,hex HMAC-SHA256 of "GET/realtime{expires}"],"op":"auth"}
std::string bybit_auth_frame(std::string_view api_key, std::string_view api_secret, std::int64_t expires);

// The "data" of an order message: each "linear" row replaces its order and
// placeholder, and is listed again only while "New" or "PartiallyFilled",
// "Limit" and not known as cancelled, with qty − cumExecQty left. A row
// older ("updatedTime") than the newest applied for its order, or with a
// bad id, symbol, price or size, changes nothing (the latter counted in
// one log line).
void apply_bybit_order_rows(const json::value& data, const AccountStreamContext& ctx);

// The "data" of a position message (after update_bybit_position_modes):
// each "linear" row replaces the side its positionIdx names (0: both
// sides; none: its "side"), and a size of 0 only removes. A row older than
// the newest applied for its side, or damaged (a size, price, liquidation
// price or leverage that is not a finite number), leaves the side as it
// was. One pass over an index, however long the frame.
void apply_bybit_position_rows(const json::value& data, const AccountStreamContext& ctx);

// One connection's life: connect, auth and subscribe without waiting,
// ping from the first tick, apply until something ends it. Returns why:
// "auth: {ret_msg}", the parser's text of a frame that is not JSON, "closed
// by server", "stream ended", a transport text. `reported` is the
// supervisor's: the connected line is written once.
net::awaitable<std::string> run_bybit_private_stream(std::shared_ptr<FeedControl> control, BybitClientPtr client,
                                                     const AccountStreamContext& ctx,
                                                     const AccountStreamOptions& options, bool& reported);

// Runs the stream again and again: "bybit private stream: {why}" on the
// error lines, then the Bybit pause. Returns when `control` is stopped.
net::awaitable<void> supervise_bybit_private_stream(std::shared_ptr<FeedControl> control, BybitClientPtr client,
                                                    AccountStreamContext ctx, AccountStreamOptions options);

FeedTask start_bybit_private_stream(net::any_io_executor ex, BybitClientPtr client, AccountStreamContext ctx,
                                    AccountStreamOptions options = {});
