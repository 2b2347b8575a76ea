// Cancelling one resting order of a futures session by the venue's order id.
#pragma once

#include "shell/result.h"
#include "trade/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace net = boost::asio;
namespace json = boost::json;

// What a successful cancel knows: the request was accepted (Sent), the venue
// confirmed this order's cancel (Confirmed), or the order is no longer open
// (AlreadyGone).
enum class CancelOutcome : std::uint8_t { Sent = 0, Confirmed = 1, AlreadyGone = 2 };

net::awaitable<Result<CancelOutcome>> cancel_venue_order(SessionPtr session, std::string symbol,
                                                         std::string order_id);

// Bitget unified account: POST "/api/v3/trade/cancel-order" with
// {"category","orderId"}; the reply's payload or its error text.
net::awaitable<Result<json::value>> cancel_bitget_uta_order(std::string category, std::string order_id,
                                                            SessionPtr session);
