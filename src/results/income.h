// The trading results of a futures session's account since a start time.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>

namespace net = boost::asio;

struct IncomeSummary {
  double realized_pnl = 0;  // before fees; funding folded in where the venue reports it
  double fees = 0;          // a cost is positive
  std::uint64_t closed_count = 0;
  bool operator==(const IncomeSummary&) const = default;
};

net::awaitable<Result<IncomeSummary>> fetch_venue_income(SessionPtr session, std::int64_t since);
