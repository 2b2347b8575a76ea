// SOCKS5 client (RFC 1928) with the user/password login of RFC 1929, run over
// a TCP stream that is already connected to the proxy.
#pragma once

#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <cstdint>
#include <string>

namespace net = boost::asio;
namespace beast = boost::beast;

// Asks the proxy to connect to host:port. A host name goes to the proxy as a
// name (the proxy resolves it, so no name of ours leaks to the local DNS); an
// IP literal goes as an address. The user/password login is offered only when
// `user` is not empty. On success the stream carries the target's bytes.
// Deadlines are the caller's: `stream.expires_at` applies to every step.
// Errors name the step and the proxy's reply code, e.g.
// "SOCKS5: proxy refused the login", "SOCKS5: connect failed: host unreachable (4)".
net::awaitable<Result<>> socks5_connect(beast::tcp_stream& stream, std::string host, std::uint16_t port,
                                        std::string user, std::string pass);

// The text of a CONNECT reply code: 4 → "host unreachable".
const char* socks5_reply_text(unsigned code);
