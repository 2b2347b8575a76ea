// The own fills of a futures session's account since a start time.
#pragma once

#include "results/fill.h"
#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// The fills with time_ms >= since, in the venue's order.
net::awaitable<Result<std::vector<Fill>>> fetch_venue_fills(SessionPtr session, std::int64_t since);

// The JSON rows of a Bitget unified-account history list of one category
// ("USDT-FUTURES", "SPOT") at `path` ("/api/v3/trade/fills",
// "/api/v3/position/history-position"), in the order received: 30-day
// windows back from now to the later of `since` and 90 days back, at most 20
// requests; without `since`, the newest page alone. A failed request, or a
// reply without a "list" that is null or an array, fails the whole read.
net::awaitable<Result<std::vector<json::value>>> fetch_bitget_uta_fills(SessionPtr session, std::string path,
                                                                        std::string category,
                                                                        std::optional<std::int64_t> since);
