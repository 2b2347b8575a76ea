// Client WebSockets: the connect (directly or through the venue's proxy, TLS
// for "wss", the handshake under a time-out, permessage-deflate) and the one
// stream type every feed and private stream reads.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net = boost::asio;

// The largest message we accept, after inflation: a bigger one fails the read.
inline constexpr std::size_t kWsMaxMessage = 64u << 20;
// How long an open connection may stay silent, unless a request says otherwise.
inline constexpr std::chrono::milliseconds kWsReadDeadline{30000};

struct WsRequest {
  std::string url;  // "wss://host[:port]/path?query"; its base passes through resolve_url
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::chrono::milliseconds handshake_timeout{10000};        // TCP, proxy, TLS and upgrade together
  // Nothing at all received for this long ends the connection: the pending
  // read fails with "WebSocket stopped responding: no data for 30 s". A ping
  // goes out at half of it, so a quiet peer that answers stays connected.
  // Zero: no deadline (the caller keeps its own).
  std::chrono::milliseconds read_deadline{kWsReadDeadline};
};

enum class WsKind { text, binary, close };

// One received message. `data` views the stream's own buffer and stays valid
// until the next read on that stream. A close carries the peer's code and
// reason text (code 1005 when the frame had none).
struct WsMessage {
  WsKind kind = WsKind::text;
  std::string_view data;
  std::uint16_t close_code = 0;
};

// An open client WebSocket. One read and one send may be in flight at once
// (the receiving and sending halves); two reads or two sends may not.
class WsStream {
 public:
  struct Impl;
  explicit WsStream(std::unique_ptr<Impl> impl);
  ~WsStream();
  WsStream(const WsStream&) = delete;
  WsStream& operator=(const WsStream&) = delete;

  net::awaitable<Result<>> send_text(std::string text);
  net::awaitable<Result<>> send_ping(std::string payload = {});
  // The next data message, or the peer's close (once; a read after it fails).
  // Pings are answered inside. Errors: the transport's text, "message too big",
  // the read deadline's text.
  net::awaitable<Result<WsMessage>> read();
  // Sends a normal close and waits for the peer's answer, at most 2 seconds;
  // then the socket is closed. Never fails.
  net::awaitable<void> close();
  // Closes the socket now; a pending read or send ends with an error. Safe
  // from any thread.
  void cancel();

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens a WebSocket for `venue_id`: through proxy_for(venue_id) when the
// registry has one, else directly. Adds "User-Agent: Vantrel-Terminal/1.0"
// when the request has no User-Agent header. A handshake that does not end in
// time fails with "OKX WebSocket handshake timed out"; other failures carry
// the step's own text (connect, proxy, TLS, upgrade status).
net::awaitable<Result<std::shared_ptr<WsStream>>> ws_connect(std::string venue_id, WsRequest request);
// The same without looking anything up: directly, and no User-Agent unless
// the request has one (the console probe).
net::awaitable<Result<std::shared_ptr<WsStream>>> ws_connect_direct(WsRequest request);
