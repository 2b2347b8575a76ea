// HTTP CONNECT tunnel through an HTTP proxy, run over a TCP stream that is
// already connected to the proxy.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <string>

namespace net = boost::asio;
namespace beast = boost::beast;

// Sends "CONNECT host:port HTTP/1.1" (with Proxy-Authorization: Basic when
// `user` is not empty) and reads the reply head, and not one byte more: what
// follows belongs to the target. A non-2xx reply fails with its status line:
// "proxy CONNECT: HTTP/1.1 407 Proxy Authentication Required"; a host with a
// space or control byte is never sent: "proxy CONNECT: bad target host name".
// Deadlines are the caller's: `stream.expires_at` applies to every step.
net::awaitable<Result<>> http_tunnel_connect(beast::tcp_stream& stream, std::string host, std::uint16_t port,
                                             std::string user, std::string pass);
