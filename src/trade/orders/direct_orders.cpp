/*
 * Turns order parameters into the exact text or JSON that three venues expect, with no I/O and no
 * state. Limit orders take the trade's side as `is_buy`, while closes take the position's side as
 * `is_long` and flip it, so a long is closed by a sell. Binance gets query text, Bybit gets a
 * struct of views or a JSON string, and LBank gets a JSON value. Values are inserted as given,
 * without escaping or range checks, so callers pass text that is already valid for the venue.
 */
#include "trade/orders/direct_orders.h"

#include "shell/json.h"
#include "shell/json_writer.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <iterator>

namespace json = boost::json;

// Appends without clearing, so a reused `out` has to be emptied by the caller first or the
// previous order's fields stay in front.
void write_binance_limit_query(std::string& out, std::string_view symbol, bool is_buy, std::string_view price,
                               std::string_view quantity) {
  fmt::format_to(std::back_inserter(out), "symbol={}&side={}&type=LIMIT&timeInForce=GTC&price={}&quantity={}",
                 symbol, is_buy ? "BUY" : "SELL", price, quantity);
}

std::string binance_cancel_query(std::string_view symbol, std::string_view order_id) {
  return fmt::format("symbol={}&orderId={}", symbol, order_id);
}

std::string binance_close_query(std::string_view symbol, bool is_long, std::string_view quantity) {
  return fmt::format("symbol={}&side={}&type=MARKET&quantity={}&reduceOnly=true", symbol, is_long ? "SELL" : "BUY",
                     quantity);
}

std::string binance_leverage_query(std::string_view symbol, std::uint32_t leverage) {
  return fmt::format("symbol={}&leverage={}", symbol, leverage);
}

BybitOrder bybit_limit_order(std::string_view symbol, bool is_buy, std::string_view price, std::string_view quantity,
                             bool reduce_only) {
  return BybitOrder{.symbol = symbol,
                    .side = is_buy ? "Buy" : "Sell",
                    .order_type = "Limit",
                    .qty = quantity,
                    .price = price,
                    .time_in_force = "GTC",
                    .reduce_only = reduce_only};
}

// The four omitted-or-set fields matter: price and time in force keep the struct's defaults, and
// `reduce_only` is fixed to true so the order can shrink the position but not open the opposite
// one.
BybitOrder bybit_close_order(std::string_view symbol, bool is_long, std::string_view quantity) {
  return BybitOrder{
      .symbol = symbol, .side = is_long ? "Sell" : "Buy", .order_type = "Market", .qty = quantity, .reduce_only = true};
}

std::string bybit_cancel_body(std::string_view symbol, std::string_view order_id) {
  json::object cancel;
  cancel["category"] = "linear";
  cancel["orderId"] = order_id;
  cancel["symbol"] = symbol;
  return write_json(cancel);
}

std::string bybit_leverage_body(std::string_view symbol, std::uint32_t leverage) {
  // One text serves both sides, so the buy and sell leverage cannot differ.
  const std::string value = std::to_string(leverage);
  json::object set;
  set["buyLeverage"] = value;
  set["category"] = "linear";
  set["sellLeverage"] = value;
  set["symbol"] = symbol;
  return write_json(set);
}

json::value lbank_limit_order_body(std::string_view symbol, bool is_buy, std::string_view price_text,
                                   std::string_view quantity) {
  double price = 0;
  // Resets the price so the result does not depend on what a failed parse left in it.
  if (!parse_decimal(price_text, price)) price = 0;
  json::object order;
  order["InstrumentID"] = symbol;
  order["ExchangeID"] = "Exchange";
  order["Direction"] = is_buy ? "0" : "1";
  order["OffsetFlag"] = "0";
  order["OrderPriceType"] = "0";
  order["OrderType"] = "0";
  order["Price"] = price;  // a number; the writer gives a non-finite one as null
  order["Volume"] = quantity;
  order["orderProportion"] = "0.0000";
  return order;
}

json::value lbank_cancel_body(std::string_view order_id) {
  json::object cancel;
  cancel["ActionFlag"] = "1";
  cancel["OrderSysID"] = order_id;
  return cancel;
}

// Direction uses the same codes as the limit order, "0" to buy and "1" to sell: a long gives
// Direction "1" with PosiDirection "0", a short the reverse. The two must stay opposite, and
// OffsetFlag is "1" here against "0" in the limit order.
json::value lbank_close_body(std::string_view symbol, bool is_long, std::string_view quantity) {
  json::object order;
  order["InstrumentID"] = symbol;
  order["ExchangeID"] = "Exchange";
  order["Direction"] = is_long ? "1" : "0";
  order["OffsetFlag"] = "1";
  order["OrderPriceType"] = "4";
  order["OrderType"] = "1";
  order["Volume"] = quantity;
  order["PosiDirection"] = is_long ? "0" : "1";
  return order;
}

json::value lbank_leverage_body(std::string_view symbol, std::uint32_t leverage) {
  json::object set;
  set["instrumentID"] = symbol;
  set["longLeverage"] = leverage;
  set["shortLeverage"] = leverage;
  return set;
}
