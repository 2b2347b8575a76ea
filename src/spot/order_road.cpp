/*
 * Turns a venue id into the branch that serves it, checks and formats the values that go into an
 * order or cancel request, and looks for refusals inside replies that were already accepted. The
 * helpers keep no state of their own; only the symbol watch hands something on to the session. The
 * checks return an empty Result when they find nothing to object to and an Error with display text
 * otherwise, so a caller can stop at the first failure. Symbol and id checks belong before
 * sending, the reply readers after it.
 */
#include "spot/order_road.h"

#include "spot/order_frame.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>

namespace {

// from_chars skips no spaces and takes no "+", and the end check rejects a partial read: "42"
// gives 42, while "42a", "" and a number too large for Int give 0. "-1" gives -1 for a signed Int
// but 0 for an unsigned one.
template <class Int>
Int whole_or_zero(std::string_view text) {
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

// A code that reads as a number other than 0 (Bitunix writes it as a number
// or as a text).
bool nonzero_code(const json::value* code) { return code && !code->is_null() && json_f64(code) != 0; }

}  // namespace

Venue spot_venue_road(std::string_view venue_id) {
  const std::optional<Venue> venue = venue_from_id(venue_id);
  // Text that names no venue still gets a branch, so callers have no error case to handle.
  if (!venue) return Venue::bingx_spot;
  switch (*venue) {
    case Venue::okx_spot:
    case Venue::cdc_spot:
    case Venue::htx_spot:
    case Venue::gate_spot:
    case Venue::weex_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::lbank_spot:
    case Venue::coinw_spot:
    case Venue::kraken_spot:
    case Venue::phemex_spot:
    case Venue::kucoin_spot:
    case Venue::bitget_spot:
    case Venue::bitunix_spot:
    case Venue::whitebit_spot:
    case Venue::bitfinex_spot:
    case Venue::xt_spot:
    case Venue::hl_spot: return *venue;
    case Venue::bingx_spot:
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a venue added without a branch.
    VT_CASE_VENUES_WITHOUT_SPOT_VENUE_ROAD: return Venue::bingx_spot;
  }
  return Venue::bingx_spot;
}

bool symbol_travels(const SpotBackend& backend) {
  const SpotVenueBackend* road = std::get_if<SpotVenueBackend>(&backend);
  // A backend other than SpotVenueBackend has no venue id to look up here and counts as sending
  // the symbol.
  if (!road) return true;
  const Venue venue = spot_venue_road(road->venue_id);
  return venue != Venue::kraken_spot && venue != Venue::hl_spot;
}

Result<> watch_order_symbol(SpotSession& spot, std::string_view symbol, bool travels) {
  if (travels) {
    // The check comes before the watch, so a refused symbol never joins the list. A symbol that
    // does not travel is watched unchecked.
    if (Result<> safe = check_spot_symbol(symbol); !safe) return safe;
  }
  watch_spot_symbol(spot, symbol);
  return {};
}

Result<> check_spot_order_id(std::string_view id) {
  if (is_safe_order_id(id)) return {};
  return Error{unsafe_value_text(tr("номер ордера"))};
}

std::string ordered_json(json::object members) { return write_json_in_order(json::value(std::move(members))); }

std::int64_t integer_id_or_zero(std::string_view id) { return whole_or_zero<std::int64_t>(id); }
std::uint64_t unsigned_id_or_zero(std::string_view id) { return whole_or_zero<std::uint64_t>(id); }

Result<> bitfinex_refusal(const json::value& reply) {
  const json::array* items = reply.if_array();
  // This size test keeps the read of element 6 in bounds.
  if (!items || items->size() <= 6) return {};
  const json::string* status = (*items)[6].if_string();
  if (!status || *status != "ERROR") return {};
  // With exactly 7 elements there is no text to quote, but the result is still an error, with an
  // empty message.
  return Error{items->size() > 7 ? json_text((*items)[7]) : std::string()};
}

Result<> bitunix_place_refusal(const json::value& payload) {
  const json::value* code = json_member(payload, "placeCode");
  if (!nonzero_code(code)) return {};
  return Error{fmt::format("{}: {}", json_text(code), json_text(json_member(payload, "placeMsg")))};
}

// The first row that matches decides. For order "42", a row with id "41" is skipped and a
// following one with id "42", code "7" and message "x" gives "7: x". A missing or empty list is no
// refusal.
Result<> bitunix_cancel_refusal(const json::value& payload, std::string_view order_id) {
  const json::value* failures = json_member(payload, "failureList");
  const json::array* rows = failures ? failures->if_array() : nullptr;
  if (!rows) return {};
  for (const json::value& row : *rows) {
    if (!row.is_object()) continue;
    // The venue names the order "orderId" in its examples and "id" in its
    // field list.
    const json::value* id = json_member(row, "orderId");
    if (!id) id = json_member(row, "id");
    if (id && !id->is_null() && json_text(id) != order_id) continue;
    const json::value* code = json_member(row, "errorCode");
    std::string message = json_text(json_member(row, "errorMsg"));
    // Being in the failure list is the refusal, so no code is needed, and the fallback text keeps
    // the error from being blank.
    if (!code || code->is_null() || json_text(code).empty()) {
      if (message.empty()) message = std::string(tr("Bitunix: отмена отклонена"));
      return Error{std::move(message)};
    }
    return Error{fmt::format("{}: {}", json_text(code), message)};
  }
  return {};
}

namespace {

// A null pointer or a value that is not a JSON string never matches, and letter case counts.
bool text_is(const json::value* v, std::string_view want) {
  const json::string* s = v ? v->if_string() : nullptr;
  return s && std::string_view(*s) == want;
}

bool says_cancelled(Venue venue, const json::value& p, std::string_view id) {
  switch (venue) {
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::mexc_spot:
    case Venue::aster_spot:
    case Venue::ourbit_spot: return text_is(json_member(p, "status"), "CANCELED");
    case Venue::bybit_spot: return json_text(json_member(p, "orderId")) == id;
    case Venue::okx_spot: {
      // Only the first row is compared, which suits a cancel of a single order.
      const json::array* rows = p.if_array();
      return rows && !rows->empty() && json_text(json_member(rows->front(), "ordId")) == id;
    }
    case Venue::gate_spot:
      return text_is(json_member(p, "status"), "cancelled") || text_is(json_member(p, "finish_as"), "cancelled");
    case Venue::kucoin_spot: {
      const json::value* ids = json_member(p, "cancelledOrderIds");
      const json::array* list = ids ? ids->if_array() : nullptr;
      if (!list) return false;
      for (const json::value& v : *list)
        if (json_text(v) == id) return true;
      return false;
    }
    case Venue::hl_spot: {
      const json::value* statuses = json_member(p, "statuses");
      const json::array* list = statuses ? statuses->if_array() : nullptr;
      return list && !list->empty() && text_is(&list->front(), "success");
    }
    // A venue added without a case lands here and passes unconfirmed.
    default: return true;
  }
}

}  // namespace

Result<> confirm_spot_cancel(Venue venue, std::string_view name, const json::value& payload,
                             std::string_view order_id) {
  if (says_cancelled(venue, payload, order_id)) return {};
  // The translated format is chosen at run time, so each translation must fit these two arguments,
  // name first: fmt throws on a placeholder without an argument.
  return Error{fmt::format(fmt::runtime(tr("{}: отмена не подтверждена: {}")), name,
                           truncate_chars(write_json(payload), 120))};
}
