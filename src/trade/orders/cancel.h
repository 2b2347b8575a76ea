// Cancelling one resting order of a futures session by the venue's order id.
//
// Every request goes through send_venue_request (Hyperliquid's action
// through post_hl_exchange); its failure text comes back unchanged and
// nothing is retried. Lighter's nonce read and submission run under the
// session's Lighter transaction lock; no other lock is held across a
// request. Any number of cancels may run on one session at once.
#pragma once

#include "shell/result.h"
#include "trade/sign/hl/hl_value.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace net = boost::asio;
namespace json = boost::json;

// What a successful cancel knows: the request was accepted (Sent), the venue
// confirmed this order's cancel (Confirmed), or the order is no longer open
// (AlreadyGone).
enum class CancelOutcome : std::uint8_t { Sent = 0, Confirmed = 1, AlreadyGone = 2 };

// The symbol as the venue writes it ("BTC-USDT-SWAP", "BTC_USDT") and the id
// as the venue reported it. Before anything is sent: both must pass
// is_safe_request_value ("недопустимое значение «{}»" / "invalid value
// \"{}\""), and the venues that take the id as a number (MEXC, WhiteBIT,
// Bitfinex, Hyperliquid, Lighter) refuse one that is not a decimal integer
// with "{name}: номер ордера {id}" / "{name}: order ID {id}", so a
// placeholder id never cancels order 0. Classic Bitget gives Confirmed when
// the venue echoes the id, and AlreadyGone when it says the order does not
// exist (43001) and neither open-order list holds it.
net::awaitable<Result<CancelOutcome>> cancel_venue_order(SessionPtr session, std::string symbol,
                                                         std::string order_id);

// Bitget unified account: POST "/api/v3/trade/cancel-order" with
// {"category","orderId"}; the reply's payload or its error text.
net::awaitable<Result<json::value>> cancel_bitget_uta_order(std::string category, std::string order_id,
                                                            SessionPtr session);

// A text member of a Hyperliquid action, holding a copy of the text.
HlValue text_param(std::string_view text);
