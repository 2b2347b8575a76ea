// What the spot order operations share: the side texts, the Binance-family
// reply rule and the Phemex scaled integers.
#pragma once

#include "shell/result.h"
#include "spot/spot_orders.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace json = boost::json;

// A Binance-family order reply: the id only for a resting order ("NEW",
// "PARTIALLY_FILLED") with an "orderId"; the status as sent, "NEW" without
// one. An object without "orderId" whose "code" is a number other than 0 and
// 200 is the error "{code}: {msg}".
Result<SpotOrderResult> read_binance_spot_order_reply(const json::value& reply);
// The same refusal rule for the market sell and the cancel.
Result<> check_binance_spot_reply(const json::value& reply);

// The error of a read whose reply is not the list (or object) the venue
// documents: the Binance family's refusal "{code}: {msg}" when the reply
// carries one, else "{name}: непонятный ответ: {reply}" / "{name}: invalid
// response: {reply}", the reply written compactly and cut to 120 characters
// (an empty or non-JSON body reads as null); never an empty account.
// `credentials` are masked in the whole text before it is cut; the second
// form names the spot connection and masks its credentials.
Error unexpected_reply_error(std::string_view name, const json::value& reply,
                             std::initializer_list<std::string_view> credentials = {});
Error unexpected_reply_error(const SpotSession& spot, const json::value& reply);

// round(value x scale) of a decimal text, held inside the signed 64-bit
// range; 0 for a text that does not read or a result that is not finite.
std::int64_t phemex_scaled(std::string_view text, double scale);

// The checks of texts that go into a request as they are, made before
// anything is signed: a symbol by is_safe_spot_symbol, a price or quantity
// by is_plain_decimal without a sign. The refusal names the field
// ("символ", "цена", "количество") through unsafe_value_text, never the
// value.
Result<> check_spot_symbol(std::string_view symbol, bool in_path = false);
Result<> check_spot_price(std::string_view price);
Result<> check_spot_quantity(std::string_view quantity);
// A quantity that is no number above 0 ("0", "0.000", or a text that reads
// as none) is refused before anything is signed: "количество 0 после
// округления биржи" / "the quantity is 0 after the exchange's rounding". A
// venue would refuse such an order, or take a size nobody asked for.
Result<> check_spot_size_above_zero(std::string_view quantity);
Result<> check_spot_size_above_zero(double quantity);

// The text with every credential of the session's backend (api key, secret,
// pass) replaced by "***": a venue may answer a refusal with the request it
// got, and the operation's texts go to the screen and the log.
std::string without_credentials(const SpotSession& spot, std::string text);
// An operation's outcome as it leaves the spot layer: a failure's text
// without_credentials, a success as it is.
template <class T>
Result<T> masked(const SpotSession& spot, Result<T> outcome) {
  if (!outcome) return Error{without_credentials(spot, outcome.error())};
  return outcome;
}
