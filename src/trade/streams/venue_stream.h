// The private account stream of a connection whose client is a
// FuturesSession: one WebSocket per run that logs in, subscribes to the
// user's orders, positions and balances, keeps itself alive and turns each
// account event into list edits (OKX swap, Bitget USDT futures) or a refresh
// request. The supervisor runs it again after every end, until the task is
// aborted with the connection.
//
// The venue families each give a set-up (URL, frames, ping period, optional
// REST round) and the reading of a parsed message; the run itself, the
// keep-alives and the status lines live in runner.cpp.
//
// Threads: the task runs on its FeedControl's strand; a message locks one
// list at a time, never across an await.
#pragma once

#include "feed/feed.h"
#include "shell/result.h"
#include "trade/streams/account_stream.h"
#include "trade/session/session.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

class FeedControl;

// What a venue's set-up gives one run.
struct UserStreamSetup {
  std::string url;                  // wss://...; its base passes through resolve_url
  std::vector<std::string> frames;  // sent in order after connecting (and the Bitget login)
  // Only whether it is set and its period count: each tick sends the frame
  // of send_stream_keepalive, built at the tick.
  std::optional<std::string> ping_text;
  std::uint32_t ping_secs = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // after User-Agent
  // Texts the venue gave for this run (stream tokens) that must not reach a
  // log line or an error text.
  std::vector<std::string> secrets;
};

// What the venue makes of one parsed message.
struct UserStreamVerdict {
  bool account_event = false;  // apply, first-event line, refresh request
  bool refresh = false;        // a refresh request alone (OKX "subscribe")
  // One terminal log line: a refused login or subscription, after which
  // the run ends (read_user_stream_message fills `end` when the family did
  // not) and the supervisor reconnects.
  std::optional<std::string> status_line;
  std::optional<std::string> end;          // the run ends with this text
  std::vector<std::string> replies;        // frames sent back, in order
  bool record_bingx = false;               // a BingX swap order for the recorder
};

// Whether this build gives `venue` a private stream branch. An id without
// one starts no stream (it is read by the refreshes alone).
bool has_user_stream_branch(Venue venue);

// Whether a connection of this session runs a stream: not unified Bitget,
// has_user_stream or has_user_stream_extra, and a branch.
bool runs_user_stream(const FuturesSession& session);

// Local Unix ms of the run: the options' clock, else the session's.
std::int64_t stream_local_ms(const FuturesSession& session, const AccountStreamOptions& options);

// The venue's set-up for one run, the REST round included (KuCoin's token).
// Errors name the step; they never carry a key, a secret or a token.
net::awaitable<Result<UserStreamSetup>> prepare_user_stream(SessionPtr session, AccountStreamOptions options);

// The venue's reading of one message (after "Ping" got its "Pong").
UserStreamVerdict read_user_stream_message(const FuturesSession& session, const json::value& message);

// The keep-alive frame of a tick and the table's interval; none for a venue
// without one. JSON frames have their keys in byte order. `now_ms` is local
// Unix ms: S is its whole seconds, M its text.
struct StreamKeepAlive {
  std::string frame;
  std::uint64_t interval_s = 0;
};
std::optional<StreamKeepAlive> send_stream_keepalive(std::string_view venue_id, std::int64_t now_ms);

// The account event of okx_swap or bitget_usdt written into the context's
// lists; nothing for any other venue. OKX swap positions and orders count
// contracts (× the symbol's contract size); a position row naming its side
// ("posSide" long/short) replaces that side only. Bitget orders skip ids
// known as cancelled; a Bitget positions message is the connection's whole
// set. An event older (the row's "uTime", else "cTime") than the newest
// applied to its order or position side changes nothing; an order row with
// a bad id, price or size is not used, and a damaged position row leaves
// its position as it was (both counted in one log line). Entries of other
// connections are never touched.
void apply_okx_style_private_message(const FuturesSession& session, const json::value& message,
                                     const AccountStreamContext& ctx);

// One connection lifetime; returns why it ended. `first_event_logged` is the
// supervisor's, so the connected line is written once per supervisor.
net::awaitable<std::string> run_venue_user_stream(std::shared_ptr<FeedControl> control, SessionPtr session,
                                                  bool is_bitget, const AccountStreamContext& ctx,
                                                  const AccountStreamOptions& options, bool& first_event_logged);

// Runs the stream again and again: "{venue} private stream: {why}" on the
// error lines, then the venue pause. Returns at once when the session runs no
// stream, else when `control` is stopped.
net::awaitable<void> supervise_venue_user_stream(std::shared_ptr<FeedControl> control, SessionPtr session,
                                                 AccountStreamContext ctx, AccountStreamOptions options);

// The supervisor spawned on `ex`; an empty task when the session runs no
// stream. abort() ends it at its next await.
FeedTask start_venue_user_stream(net::any_io_executor ex, SessionPtr session, AccountStreamContext ctx,
                                 AccountStreamOptions options = {});
