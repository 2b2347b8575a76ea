/*
 * Answers yes or no about one JSON value at a time: whether a venue's order row is a limit order
 * to list, whether a reply's list is empty, whether a row is recent enough, whether a coin is
 * plain. The single-literal tests go through is_text_member, which looks the member up and hands
 * the pointer, null when absent, to is_text. The other tests read the member as text or as a
 * number, or index an array row through element. No state is shared between calls.
 */
#include "trade/reads/order_rows.h"

#include "shell/json.h"
#include "shell/time.h"

#include <boost/json.hpp>

#include <cmath>
#include <string>

namespace {

const json::value* member(const json::value& row, std::string_view key) { return json_member(row, key); }

// Takes a pointer so that callers need no check of their own: a null pointer and a value of
// another type both leave s null, which is false.
bool is_text(const json::value* v, std::string_view literal) {
  const json::string* s = v ? v->if_string() : nullptr;
  return s && std::string_view(*s) == literal;
}

// Strict about the type: the number 1 or the text "true" gives a null b and so false.
bool is_json_true(const json::value* v) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b && *b;
}

// Element `i` of an array row; null past the end.
const json::value* element(const json::array& row, std::size_t i) { return i < row.size() ? &row[i] : nullptr; }

}  // namespace

bool is_text_member(const json::value& row, std::string_view key, std::string_view literal) {
  return is_text(member(row, key), literal);
}

bool is_bybit_limit_row(const json::value& row) { return is_text_member(row, "orderType", "Limit"); }
bool is_bitget_limit_row(const json::value& row) { return is_text_member(row, "orderType", "limit"); }
bool is_xt_limit_row(const json::value& row) { return is_text_member(row, "orderType", "LIMIT"); }
bool is_kraken_futures_limit_row(const json::value& row) { return is_text_member(row, "orderType", "lmt"); }
bool is_okx_limit_row(const json::value& row) { return is_text_member(row, "ordType", "limit"); }
bool is_phemex_limit_row(const json::value& row) { return is_text_member(row, "ordType", "Limit"); }
bool is_kucoin_limit_row(const json::value& row) { return is_text_member(row, "type", "limit"); }
bool is_binance_limit_row(const json::value& row) { return is_text_member(row, "type", "LIMIT"); }
bool is_upbit_limit_row(const json::value& row) { return is_text_member(row, "ord_type", "limit"); }
bool is_orangex_limit_row(const json::value& row) { return is_text_member(row, "order_type", "limit"); }
bool is_htx_futures_limit_row(const json::value& row) { return is_text_member(row, "order_price_type", "limit"); }

bool is_kraken_spot_limit_row(const json::value& row) {
  const json::value* descr = member(row, "descr");
  // A descr of another type, such as plain text, is refused before its ordertype is looked up.
  return descr && descr->is_object() && is_text_member(*descr, "ordertype", "limit");
}

bool is_htx_spot_limit_row(const json::value& row) {
  // "-limit" is 6 bytes: the suffix test is the length test too.
  return json_text(member(row, "type")).ends_with("-limit");
}

bool is_whitebit_limit_row(const json::value& row) {
  const json::value* type = member(row, "type");
  const json::string* s = type ? type->if_string() : nullptr;
  if (!s) return false;
  const std::string_view text(*s);
  // Both searches are needed: "margin_limit" has the first word without the second and passes,
  // "stop_limit" has both and is refused.
  return text.find("limit") != std::string_view::npos && text.find("stop") == std::string_view::npos;
}

bool is_mexc_limit_row(const json::value& row) {
  // Compared as a cut double, so nothing is cast: NaN and huge values are
  // neither 1 nor 2.
  const double cut = std::trunc(json_f64(member(row, "orderType")));
  // Exact comparison works because trunc leaves whole values: 1.9 becomes 1 and passes, 0.9
  // becomes 0 and is refused.
  return cut == 1.0 || cut == 2.0;
}

// Names the one refused value instead of the accepted ones, so 1, 3 and even NaN pass.
bool is_bitunix_spot_limit_row(const json::value& row) { return json_f64(member(row, "orderType")) != 2.0; }

bool is_grvt_limit_row(const json::value& row) { return !is_json_true(member(row, "is_market")); }

bool is_cdc_perp_limit_row(const json::value& row) {
  if (!is_text_member(row, "order_type", "LIMIT")) return false;
  // "-PERP" is 5 bytes: the suffix test is the length test too.
  return json_text(member(row, "instrument_name")).ends_with("-PERP");
}

bool is_cdc_spot_limit_row(const json::value& row) {
  if (!is_text_member(row, "order_type", "LIMIT")) return false;
  // The order type is the same word as in the perpetual test, so the name alone tells the two
  // apart: "BTC_USDT" passes here, "BTCUSD-PERP" does not.
  return json_text(member(row, "instrument_name")).find('_') != std::string::npos;
}

bool is_bitfinex_derivatives_limit_row(const json::value& row) {
  const json::array* a = row.if_array();
  if (!a) return false;
  if (json_text(element(*a, 3)).find("F0:") == std::string::npos) return false;
  return is_text(element(*a, 8), "LIMIT");
}

bool is_bitget_unified_limit_row(const json::value& row, std::string_view category) {
  return is_text_member(row, "category", category) && is_text_member(row, "orderType", "limit");
}

bool is_bitget_order_list_empty(const json::value& reply) {
  const json::value* list = member(reply, "entrustedList");
  if (!list) return false;
  if (list->is_null()) return true;
  const json::array* a = list->if_array();
  return a && a->empty();
}

bool is_updated_since(const json::value& row, std::int64_t since_ms) {
  const json::value* updated = member(row, "updatedDate");
  // parse_time_ms is given a value, not a pointer, so an absent member goes in as a JSON null and
  // its result meets the same bound.
  return parse_time_ms(updated ? *updated : json::value()) >= since_ms;
}

bool is_plain_coin(const json::value& row) {
  const std::string coin = json_text(member(row, "coin"));
  return coin.find('@') == std::string::npos && coin.find('/') == std::string::npos;
}
