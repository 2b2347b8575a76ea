// The order requests of the direct Binance USD-M, Bybit and LBank clients:
// the query texts, bodies and paths of a limit order, a cancel, a close at
// market and a leverage change. The order tasks send them through the clients of
// trade/session/direct/ and read the replies; nothing here sends.
#pragma once

#include "trade/session/direct/bybit_client.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// Binance USD-M: every order request goes to one path, its fields in the
// query that the client signs.
inline constexpr std::string_view kBinanceOrderPath = "/fapi/v1/order";

// "symbol=…&side=BUY|SELL&type=LIMIT&timeInForce=GTC&price=…&quantity=…",
// appended to `out` (a buffer the caller keeps, so a warm click allocates
// nothing here).
void write_binance_limit_query(std::string& out, std::string_view symbol, bool is_buy, std::string_view price,
                               std::string_view quantity);
std::string binance_cancel_query(std::string_view symbol, std::string_view order_id);
// A reduce-only market order on the side that closes the position.
std::string binance_close_query(std::string_view symbol, bool is_long, std::string_view quantity);
inline constexpr std::string_view kBinanceLeveragePath = "/fapi/v1/leverage";
std::string binance_leverage_query(std::string_view symbol, std::uint32_t leverage);

// Bybit linear: the orders' texts view the caller's strings, which must
// outlive the request.
BybitOrder bybit_limit_order(std::string_view symbol, bool is_buy, std::string_view price, std::string_view quantity,
                             bool reduce_only);
BybitOrder bybit_close_order(std::string_view symbol, bool is_long, std::string_view quantity);
inline constexpr std::string_view kBybitCancelPath = "/v5/order/cancel";
std::string bybit_cancel_body(std::string_view symbol, std::string_view order_id);
// Both sides' leverage, as texts.
inline constexpr std::string_view kBybitLeveragePath = "/v5/position/set-leverage";
std::string bybit_leverage_body(std::string_view symbol, std::uint32_t leverage);

// LBank's web API: an order insert (a limit order, or the market close) and
// an order action (the cancel).
inline constexpr std::string_view kLBankOrderInsertPath = "/cfd/cff/v1/SendOrderInsert";
inline constexpr std::string_view kLBankOrderActionPath = "/cfd/action/v1.0/SendOrderAction";
// The price goes as a number: a text that does not read is 0, which the
// venue refuses (the order task has checked the text before).
boost::json::value lbank_limit_order_body(std::string_view symbol, bool is_buy, std::string_view price,
                                          std::string_view quantity);
boost::json::value lbank_cancel_body(std::string_view order_id);
boost::json::value lbank_close_body(std::string_view symbol, bool is_long, std::string_view quantity);
// Both sides' leverage, as numbers.
inline constexpr std::string_view kLBankLeveragePath = "/cfd/position/v1/setMultiLeverage";
boost::json::value lbank_leverage_body(std::string_view symbol, std::uint32_t leverage);
