// The own fills of a futures session's account since a start time.
#pragma once

#include "results/fill.h"
#include "shell/result.h"
#include "trade/session.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net = boost::asio;

// The fills with time_ms >= since, in the venue's order.
net::awaitable<Result<std::vector<Fill>>> fetch_venue_fills(SessionPtr session, std::int64_t since);

// Bitget's unified account fills of one category ("USDT-FUTURES", "SPOT")
// at `path`, paged in 30-day windows from `since` (one page without it).
net::awaitable<Result<std::vector<Fill>>> fetch_bitget_uta_fills(SessionPtr session, std::string path,
                                                                 std::string category,
                                                                 std::optional<std::int64_t> since);
