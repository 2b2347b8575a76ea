// The Borvex private user stream: the WebSocket the exchange's web page keeps
// open for the user's positions, orders and balance, authenticated by the
// pasted cookie alone. In the window its events only mark the stream
// connected and ask the screen to poll at once; the console prints them.
//
// Threads: the task runs on the runtime, on its FeedControl's strand; the
// flags are atomics shared with the screen; the handler runs inside the task.
#pragma once

#include "borvex/session.h"
#include "feed/feed.h"
#include "net/ws.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

class AppLog;

// The path and query of the stream behind kBorvexUserStreamBase.
inline constexpr std::string_view kBorvexUserStreamPath = "/api/ws/user?businessTypeVersion=v2&lang=en-us";

struct BvUserOptions {
  // How long one second of the stream's timings lasts: the 10 s keep-alive,
  // the backoff waits and the 30 s that count as a healthy connection.
  // Tests shorten it.
  std::chrono::milliseconds second{1000};
  // Nothing received for this long ends the connection.
  std::chrono::milliseconds read_deadline{kWsReadDeadline};
};

// What the window's handler touches, shared with the screen.
struct BvUserContext {
  std::shared_ptr<std::atomic<bool>> session_valid;  // the screen's borvex_session_valid
  std::shared_ptr<std::atomic<bool>> refresh;        // "poll Borvex now"
  std::shared_ptr<std::atomic<bool>> connected;      // an event came on this connection
  AppLog* log = nullptr;                             // null: app_log()
};

// Takes one message; cannot stop the stream.
using BvUserHandler = std::function<void(json::value)>;

// The text of a received frame: a text frame as it is, a binary frame
// inflated as gzip when it gives valid UTF-8 within 64 MiB; none for
// anything else (the frame is dropped, the connection stays).
std::optional<std::string> ws_message_text(const WsMessage& frame);

// The subscription frames in their order: positions, orders, balance.
std::vector<std::string> bvuser_subscriptions();

// Why a close frame ended the connection: "closed by server {code}", the
// reason behind a blank when there is one; "closed by server" alone when
// the frame carried no code (1005).
std::string bvuser_close_text(std::uint16_t code, std::string_view reason);

// The line a loss after the first event logs, the error cut to 80
// characters, in the language of the moment.
std::string bvuser_disconnect_line(std::string_view why);

// The waits between attempts: 3 s after the first failure, then doubled up
// to 60 s (3, 6, 12, 24, 48, 60, 60...); a connection that lived more than
// 30 s starts the row again at 3.
class BvUserBackoff {
 public:
  // The wait before the first look and the one a missing session repeats.
  int current() const { return next_; }
  // The wait after an attempt that lived `lived_long`; the next one doubles.
  int after_attempt(bool lived_long);

 private:
  int next_ = 3;
};

// One connection from connect to loss: the cookie, connect, the three
// subscriptions, the keep-alive pings, then every frame. Returns why it
// ended ("no session", the connect's or read's text, "closed", the close
// text, "stopped" once `control` is stopped); never returns otherwise.
net::awaitable<std::string> run_bvuser_session(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                               BvUserHandler handler, BvUserOptions options = {});

// The window's handler: a message of a known topic marks the stream
// connected (one log line when it was not) and, when it carries data,
// raises the refresh flag.
void on_bvuser_message(const BvUserContext& ctx, const json::value& message);

// After an attempt ended with `why` (redacted): the connected flag cleared,
// the disconnect line when it was set, the session-valid flag cleared when
// `why` is an authentication failure.
void end_bvuser_attempt(const BvUserContext& ctx, std::string_view why);

// Connections for as long as the task lives, with the backoff above; a
// session without a c_token or an unusable one is checked again after the
// current wait. A loss after the first event logs one line. An
// authentication failure also clears the session-valid flag. Returns only
// once `control` is stopped.
net::awaitable<void> run_bvuser_stream(std::shared_ptr<FeedControl> control, BorvexSessionPtr session,
                                       BvUserContext ctx, BvUserOptions options = {});

// Clears the connected flag and starts the task on `ex`; the screen aborts
// it (FeedTask::abort) when the session object is replaced or removed.
FeedTask start_bvuser_stream(net::any_io_executor ex, BorvexSessionPtr session, BvUserContext ctx,
                             BvUserOptions options = {});
