// Opens a TCP stream to host:port, directly or through a user proxy (HTTP
// CONNECT or SOCKS5). The WebSocket connect and the proxy check share it.
#pragma once

#include "net/proxy.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace beast = boost::beast;

// How a name lookup that ran out of time ends its error text.
inline constexpr std::string_view kLookupTimedOut = "name lookup timed out";

// `stream` must be closed, and the calling coroutine must run on a strand (or
// a one-thread context): Beast's deadline timer and the stream's I/O complete
// on the caller's executor, and on two threads at once the time-out is lost
// ("Operation canceled" instead of a time-out, or worse). Every step (name
// lookup, connect, the proxy's protocol) ends by `deadline`; the stream keeps
// that deadline set on return, for the caller's next steps. A proxy of unset
// kind is an HTTP proxy. Errors name the step: "connect 127.0.0.1:9:
// Connection refused", the proxy's own texts from socks5_connect and
// http_tunnel_connect. A name lookup fails with "{host}: name lookup failed:
// {reason}", or at the deadline with "{host}: name lookup timed out" (behind
// "proxy: " for the proxy's own name); an IP address is not looked up. The
// connected socket has TCP keep-alive on.
net::awaitable<Result<>> dial(beast::tcp_stream& stream, const std::optional<ProxySetting>& proxy,
                              std::string host, std::uint16_t port,
                              std::chrono::steady_clock::time_point deadline);
