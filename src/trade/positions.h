// The open positions of a futures session's account, one reader per venue.
#pragma once

#include "shell/result.h"
#include "trade/position.h"
#include "trade/session.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

namespace net = boost::asio;

// Every record carries `connection`.
net::awaitable<Result<std::vector<Position>>> fetch_venue_positions(SessionPtr session, std::uint32_t connection);
