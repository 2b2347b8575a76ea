// Orders of a spot connection: the limit order of a ladder click or a
// script, the market sell of a holding, and the cancel of a resting order.
//
// Every operation first adds the symbol to the session's watched symbols,
// then takes the session's backend road (the Binance-family spot request,
// the Bybit client, or the venue session chosen by its exact venue id, an
// unknown id taking the BingX road). Symbol, price, quantity and id are
// checked before anything is signed: a value that could change what the
// request does is refused and nothing is sent.
#pragma once

#include "shell/result.h"
#include "spot/spot_session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>

namespace net = boost::asio;
namespace json = boost::json;

struct SpotOrderResult {
  std::optional<std::string> order_id;  // absent when the reply carries none
  std::string status;                   // "NEW", or the Binance family's status
  bool operator==(const SpotOrderResult&) const = default;
};

net::awaitable<Result<SpotOrderResult>> place_spot_limit_order(SpotSessionPtr spot, std::string symbol, bool is_buy,
                                                               std::string price, std::string quantity);

net::awaitable<Result<>> place_spot_market_sell(SpotSessionPtr spot, std::string symbol, std::string quantity);

net::awaitable<Result<>> cancel_spot_order(SpotSessionPtr spot, std::string symbol, std::string order_id);

// Asks once per upper-cased symbol (a process-wide cache) whether the pair
// trades on Bitget's unified or classic spot API, then builds and sends the
// order (no price: a market order). The venue's payload or the error text.
net::awaitable<Result<json::value>> confirm_bitget_spot_market(SpotSessionPtr spot, SessionPtr session,
                                                              std::string symbol, std::string side,
                                                              std::string quantity, std::optional<std::string> price);
