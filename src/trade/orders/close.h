// Closing the position of one symbol at market on a futures session.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace net = boost::asio;

// `quantity`: the size to close in coins, decimal text; `is_long`: the
// position's side (the close trades the other side).
net::awaitable<Result<>> close_venue_position(SessionPtr session, std::string symbol, std::string quantity,
                                             bool is_long);
