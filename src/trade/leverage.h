// Setting the leverage of one symbol on a futures session's account (with
// cross margin where the venue takes the margin mode with it).
#pragma once

#include "shell/result.h"
#include "trade/session.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace net = boost::asio;

net::awaitable<Result<>> set_venue_leverage(SessionPtr session, std::string symbol, std::uint32_t leverage);
