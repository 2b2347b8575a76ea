// The margin balance of a futures session's account.
#pragma once

#include "shell/result.h"
#include "trade/position.h"
#include "trade/session.h"

#include <boost/asio/awaitable.hpp>

namespace net = boost::asio;

net::awaitable<Result<MarginSummary>> fetch_venue_balance(SessionPtr session);
