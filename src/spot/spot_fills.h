// The user's own fills of one spot market, newest first.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

struct SpotFill {
  double price = 0;
  double qty = 0;  // base coins, absolute
  bool is_buy = false;
  // The venue's time: Unix ms, except WhiteBIT and Kraken, whose value is
  // Unix seconds with a fraction (the fills read converts them).
  double time = 0;
  bool operator==(const SpotFill&) const = default;
};

// The fills of one accepted reply by the venue's shape, in the venue's order.
// `shaped`, when given, tells whether the list was where the venue puts it:
// a refusal or a body of another shape is no empty list, and the fetch
// gives its error.
std::vector<SpotFill> read_spot_fill_rows(const SpotSession& session, std::string_view venue_id,
                                          std::string_view symbol, const json::value& payload,
                                          bool* shaped = nullptr);

// One request (none for Upbit and Bithumb, and for Kraken without a pair);
// the rows sorted by time, newest first, ties in the venue's order.
net::awaitable<Result<std::vector<SpotFill>>> fetch_spot_fills(SpotSessionPtr spot, std::string symbol);
