// The rules by which a placement reply yields an order id.
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "trade/orders/placement/placement.h"
#include "trade/session/reply.h"
#include "trade/session/requests.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <initializer_list>
#include <string>

OrderId opt_str_to_string(const json::value* member) {
  if (!member) return std::nullopt;
  if (const json::string* s = member->if_string()) return std::string(*s);
  return std::nullopt;
}

OrderId order_id_text(const json::value* member) {
  if (member && member->is_double()) {
    // Ids past 64 bits or with a fraction arrive rounded: a text of that
    // value would name another order.
    const std::string seen = json_text(*member);
    log_line(is_english() ? fmt::format("order id {} is not an exact integer: not kept", seen)
                          : fmt::format("номер ордера {} не целое число: не сохранён", seen));
    return std::nullopt;
  }
  return json_text(member);
}

OrderId nonempty_text(OrderId text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

OrderId id_if_open_status(OrderId text, const json::value& payload) {
  const json::value* status = json_member(payload, "status");
  const json::string* s = status ? status->if_string() : nullptr;
  if (!s || (*s != "NEW" && *s != "PARTIALLY_FILLED")) return std::nullopt;
  return nonempty_text(std::move(text));
}

OrderId nonempty_non_zero_hex(OrderId text) {
  if (!text || text->empty() || *text == "0x00") return std::nullopt;
  return text;
}

OrderId or_json_text(OrderId text, const json::value& value) {
  if (text) return text;
  return order_id_text(&value);
}

Result<OrderId> read_kraken_send_status(const json::value& payload) {
  const json::value* send = json_member(payload, "sendStatus");
  const json::value* status = send ? json_member(*send, "status") : nullptr;
  const std::string text = status && status->is_string() ? std::string(status->get_string()) : std::string();
  if (text == "placed" || text == "partiallyFilled") return nonempty_text(order_id_text(json_member(*send, "order_id")));
  if (text == "filled") return OrderId{};
  return Error{is_english() ? fmt::format("order rejected: {}", text) : fmt::format("ордер отклонён: {}", text)};
}

namespace {

// The member at the end of `keys`, each looked up in the one before; null
// when a level is missing or no object.
const json::value* member_at(const json::value& v, std::initializer_list<std::string_view> keys) {
  const json::value* at = &v;
  for (std::string_view k : keys) {
    at = json_member(*at, k);
    if (!at) return nullptr;
  }
  return at;
}

const json::value* first_element(const json::value* v) {
  const json::array* a = v ? v->if_array() : nullptr;
  return a && !a->empty() ? &a->front() : nullptr;
}

OrderId text_at(const json::value& payload, std::initializer_list<std::string_view> keys) {
  return nonempty_text(order_id_text(member_at(payload, keys)));
}

OrderId string_at(const json::value* v, std::string_view key) {
  return v ? opt_str_to_string(json_member(*v, key)) : OrderId{};
}

Error unreadable_reply(Venue venue) {
  const std::string_view name = venue_short_name(venue);
  return Error{is_english() ? fmt::format("{}: the venue's reply could not be read — check open orders", name)
                            : fmt::format("{}: ответ биржи не прочитан — проверь открытые ордера", name)};
}

Result<OrderId> bitfinex_id(const json::value& payload) {
  if (!payload.is_array()) return unreadable_reply(Venue::bitfinex_perp);
  if (Result<json::value> failed = read_failure_reason(payload); !failed) return Error{failed.error()};
  // The notification's order list, its first order, that order's first field.
  const json::array& note = payload.get_array();
  if (note.size() <= 4) return OrderId{};
  return nonempty_text(order_id_text(first_element(first_element(&note[4]))));
}

}  // namespace

OrderId read_coinw_close_id(const json::value& payload) {
  return or_json_text(text_at(payload, {"value"}), payload);
}

Result<OrderId> read_order_id(Venue venue, const json::value& payload) {
  switch (venue) {
    // A string id: an empty string is an empty id, a number none.
    case Venue::bitget_usdt: return string_at(&payload, "orderId");
    case Venue::okx_swap: return string_at(first_element(&payload), "ordId");
    case Venue::blofin_usdt: return string_at(first_element(&payload), "orderId");
    case Venue::htx_linear: return string_at(&payload, "order_id_str");
    case Venue::kucoin_usdt: return string_at(&payload, "orderId");
    // A text id: a number's decimal text, nothing for an empty text.
    case Venue::gate_usdt:
      if (!payload.is_object()) return unreadable_reply(venue);
      return text_at(payload, {"id"});
    case Venue::bingx_swap: return text_at(payload, {"order", "orderId"});
    case Venue::bitunix_usdt:
    case Venue::whitebit_usdt:
    case Venue::mexc_usdt:
    case Venue::weex_usdt:
    case Venue::edgex_perp: return text_at(payload, {"orderId"});
    case Venue::phemex_usdt: return text_at(payload, {"orderID"});
    case Venue::apex_usdt: return text_at(payload, {"id"});
    case Venue::orangex_usdt: return text_at(payload, {"order", "order_id"});
    case Venue::cdc_perp: return text_at(payload, {"order_id"});
    case Venue::bitfinex_perp: return bitfinex_id(payload);
    case Venue::hyperliquid: {
      // An order filled at once has no "resting" entry, and no id.
      const json::value* status = first_element(json_member(payload, "statuses"));
      return status ? text_at(*status, {"resting", "oid"}) : OrderId{};
    }
    case Venue::binance_coinm:
      if (!payload.is_object()) return unreadable_reply(venue);
      if (Result<> order = check_binance_reply(payload, BinanceNeeds::order); !order) return Error{order.error()};
      return id_if_open_status(order_id_text(json_member(payload, "orderId")), payload);
    case Venue::grvt_perp: return nonempty_non_zero_hex(order_id_text(json_member(payload, "order_id")));
    case Venue::kraken_perp: return read_kraken_send_status(payload);
    // XT's result is the id itself.
    case Venue::xt_usdt: return nonempty_text(order_id_text(&payload));
    case Venue::coinw_usdt:
      return nonempty_text(payload.is_object() ? order_id_text(json_member(payload, "value")) : order_id_text(&payload));
    // Lighter answers a transaction with its hash; and the ids without an
    // order road never get here.
    case Venue::lighter_perp:
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return OrderId{};
  }
  return OrderId{};
}
