#include "spot/order_frame.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "spot/spot_session.h"
#include "trade/session/reply.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

// Binance, MEXC and AsterDex answer some refusals with a 2xx status and
// {"code":-2010,"msg":"Account has insufficient balance ..."}: without the
// family's verdict such a reply has no "status" and would read as an accepted
// "NEW".
Result<SpotOrderResult> read_binance_spot_order_reply(const json::value& reply) {
  if (Result<> verdict = check_binance_reply(reply, BinanceNeeds::verdict); !verdict) return Error{verdict.error()};
  SpotOrderResult out;
  out.status = json_text(json_member(reply, "status"));
  if (out.status.empty()) out.status = "NEW";
  // A filled or expired order has nothing left to cancel: no id for the
  // open-order list.
  if (out.status == "NEW" || out.status == "PARTIALLY_FILLED") {
    std::string id = json_text(json_member(reply, "orderId"));
    if (!id.empty()) out.order_id = std::move(id);
  }
  return out;
}

Result<> check_binance_spot_reply(const json::value& reply) { return check_binance_reply(reply, BinanceNeeds::verdict); }

namespace {

// The reply's text, masked whole before it is cut: a cut through a key
// would leave a prefix the mask no longer knows.
template <class Mask>
Error unexpected_reply(std::string_view name, const json::value& reply, const Mask& mask) {
  if (Result<> verdict = check_binance_reply(reply, BinanceNeeds::verdict); !verdict) return Error{mask(verdict.error())};
  const std::string quoted = truncate_chars(mask(write_json(reply)), 120);
  return Error{fmt::format("{}: {}", name, fmt::format(fmt::runtime(tr("непонятный ответ: {}")), quoted))};
}

}  // namespace

Error unexpected_reply_error(std::string_view name, const json::value& reply,
                             std::initializer_list<std::string_view> credentials) {
  return unexpected_reply(name, reply, [&](std::string text) { return hide_credentials(std::move(text), credentials); });
}

Error unexpected_reply_error(const SpotSession& spot, const json::value& reply) {
  return unexpected_reply(spot_session_name(spot), reply,
                          [&](std::string text) { return without_credentials(spot, std::move(text)); });
}

std::int64_t phemex_scaled(std::string_view text, double scale) {
  double value = 0;
  if (!parse_decimal(text, value)) return 0;
  const double scaled = std::round(value * scale);
  if (!std::isfinite(scaled)) return 0;
  // 2^63 is exact as a double; anything at or past it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

Result<> check_spot_symbol(std::string_view symbol, bool in_path) {
  if (is_safe_spot_symbol(symbol, in_path)) return {};
  return Error{unsafe_value_text(tr("символ"))};
}

namespace {

// A sign has no place in an order's price or size: Bitfinex reads a "-"
// amount as a sell, so a buy of "-0.5" would sell.
bool is_unsigned_decimal(std::string_view text) { return is_plain_decimal(text) && !text.starts_with('-'); }

}  // namespace

Result<> check_spot_price(std::string_view price) {
  if (is_unsigned_decimal(price)) return {};
  return Error{unsafe_value_text(tr("цена"))};
}

Result<> check_spot_quantity(std::string_view quantity) {
  if (is_unsigned_decimal(quantity)) return {};
  return Error{unsafe_value_text(tr("количество"))};
}

Result<> check_spot_size_above_zero(double quantity) {
  if (quantity > 0 && std::isfinite(quantity)) return {};
  return Error{std::string(tr("количество 0 после округления биржи"))};
}

Result<> check_spot_size_above_zero(std::string_view quantity) {
  double q = 0;
  if (!parse_decimal(quantity, q)) q = 0;
  return check_spot_size_above_zero(q);
}

std::string without_credentials(const SpotSession& spot, std::string text) {
  if (const BinanceClientPtr* c = std::get_if<BinanceClientPtr>(&spot.backend); c && *c) {
    return hide_credentials(std::move(text), {(*c)->api_secret, (*c)->api_key});
  }
  if (const BybitClientPtr* b = std::get_if<BybitClientPtr>(&spot.backend); b && *b) {
    return hide_credentials(std::move(text), {(*b)->api_secret, (*b)->api_key});
  }
  if (const SpotVenueBackend* v = std::get_if<SpotVenueBackend>(&spot.backend); v && v->session) {
    return hide_credentials(std::move(text), {v->session->api_secret, v->session->api_pass, v->session->api_key});
  }
  return text;
}
