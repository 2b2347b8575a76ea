// The resting orders of a spot connection, read on every refresh: one
// request per venue, or one per watched symbol where the venue lists
// orders by symbol (none with no watched symbol). The first failed request
// ends the read with its text.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"
#include "trade/open_order.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// True when the row is an object whose member `key` is the text `want`,
// exactly, letter case included.
bool is_limit_order_row(const json::value& row, std::string_view key, std::string_view want);

// The record of one open order: side "BUY" or "SELL", quantity fmt_num of
// the remaining quantity.
OpenOrder make_spot_open_order(std::uint32_t connection, std::string id, std::string symbol, bool is_buy,
                               double price, double remaining);

// The readers of the row shapes: the rows of `rows` that pass the venue's
// limit-order test, in order, appended to `out`. Never fail.
void read_spot_open_order_rows(std::string_view venue_id, const json::value& rows, std::uint32_t connection,
                               std::vector<OpenOrder>& out);

net::awaitable<Result<std::vector<OpenOrder>>> fetch_spot_open_orders(SpotSessionPtr spot, std::uint32_t connection);
