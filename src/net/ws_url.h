// The parts of a "ws://" or "wss://" URL that the connect needs.
#pragma once

#include "shell/result.h"

#include <cstdint>
#include <string>
#include <string_view>

struct WsUrl {
  bool tls = false;
  std::string host;  // an IPv6 literal without its brackets
  std::uint16_t port = 0;   // 443 for wss, 80 for ws when the URL gives none
  std::string host_header;  // "host" with ":port" only when it is not the default
  std::string target;       // "/path?query", "/" at least; a fragment is dropped
};

// Refuses a space, control byte or DEL anywhere (host and target go into the
// request head as they are), and a host that is not a host name, a dotted
// IPv4 address or a bracketed IPv6 one. Errors: "bad WebSocket URL \"...\": "
// (control bytes shown escaped) and the reason, e.g. "a space or control
// character at byte 11", "bad host name \"user@host\"".
Result<WsUrl> parse_ws_url(std::string_view url);
