// The proxy check the proxy settings window shows, and the console mode runs.
#pragma once

#include "net/proxy.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace net = boost::asio;

// Never fails: one status text in the user's language (the English flag).
// Asks the IP echo service ("https://api.ipify.org/?format=json", an endpoint
// setting like every host) through the proxy for the "ip" member and times
// the request, then opens a tunnel through the proxy to Binance's public
// stream host, port 9443:
//   "работает · внешний IP {ip} · {ms} мс{suffix}" / "working · external IP {ip} · {ms} ms{suffix}"
// with suffix " · но туннель для WebSocket не открылся" / " · but the WebSocket
// tunnel could not be opened" when the tunnel failed, or
//   "не работает: {failure}" / "not working: {failure}" (failure cut to 120 characters).
net::awaitable<std::string> check_proxy(ProxySetting proxy);
