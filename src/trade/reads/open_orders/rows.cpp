/*
 * Turns one decoded reply into order records. read_open_orders looks up the branch of the
 * session's venue and hands the payload to that branch's reader. The reader gets its rows from
 * order_rows, reads their members with the lenient helpers here, works out the size in coins and
 * appends through add_order. Rows are views into the payload, not copies, so the payload must
 * outlive the loop over them.
 */
#include "trade/reads/open_orders/rows.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/session.h"

#include <fmt/format.h>
#include <boost/json.hpp>

#include <cmath>
#include <limits>
#include <utility>

namespace open_orders {

double number(const json::value* v) {
  const double d = json_f64(v);
  return std::isfinite(d) ? d : 0.0;
}

double number(const json::value& row, std::string_view key) { return number(json_member(row, key)); }

std::string text(const json::value& row, std::string_view key) { return json_text(json_member(row, key)); }

std::int64_t saturating_int64(double d) {
  // 2^63 is exact as a double while the largest int64 is not, so the upper test uses >= and the
  // lower one <: -2^63 itself still fits. Casting a value outside the range would be undefined
  // behaviour.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(d)) return 0;
  if (d >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (d < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // cuts toward zero; in range here
}

Side side_by_words(const json::value& row, std::string_view key, std::string_view buy, std::string_view sell) {
  const json::value* v = json_member(row, key);
  const json::string* s = v ? v->if_string() : nullptr;
  if (!s) return Side::unknown;
  const std::string_view word(*s);
  if (word == buy) return Side::buy;
  if (word == sell) return Side::sell;
  return Side::unknown;
}

std::optional<double> contract_coins(const FuturesSession& session, std::string_view symbol) {
  std::optional<ContractSpec> contract = find_contract(session, symbol);
  // A size of 0 or less would show every order as nothing: no better than
  // an unknown one.
  if (!contract || !std::isfinite(contract->contract_size) || contract->contract_size <= 0) return std::nullopt;
  return contract->contract_size;
}

std::string quantity_text(double open, std::optional<double> coins_per_unit) {
  if (!coins_per_unit) return {};
  // A fill reported past the order's size leaves nothing open, not a
  // negative order on the ladder.
  double coins = (open > 0 ? open : 0.0) * *coins_per_unit;
  if (!std::isfinite(coins)) coins = 0;
  return fmt_num(coins);
}

void add_order(std::vector<OpenOrder>& out, std::string id, std::string symbol, Side side, std::string quantity,
               double price, std::uint32_t connection) {
  // Any side but buy is written as "SELL", so callers must drop rows of unknown side first.
  out.push_back(OpenOrder{std::move(id), std::move(symbol), side == Side::buy ? "BUY" : "SELL", std::move(quantity),
                          price, connection});
}

Error invalid_response(Venue venue) {
  const std::string_view name = venue_short_name(venue);
  return Error{is_english() ? fmt::format("{}: invalid open orders response", name)
                            : fmt::format("{}: некорректный список ордеров", name)};
}

std::optional<std::span<const json::value>> find_rows(const json::value& payload, RowsAt at,
                                                      std::string_view member) {
  using Rows = std::span<const json::value>;
  // An empty span means no orders and nullopt means a payload of the wrong shape; order_rows turns
  // only the second into an error.
  if (payload.is_null()) return at == RowsAt::list ? std::nullopt : std::optional<Rows>(Rows{});
  if (const json::array* a = payload.if_array()) {
    if (at == RowsAt::member) return std::nullopt;
    return Rows{a->data(), a->size()};
  }
  const json::object* o = payload.if_object();
  if (!o || at == RowsAt::payload || at == RowsAt::list) return std::nullopt;
  const json::value* rows = o->if_contains(member);
  // With member "rows", both {} and {"rows": null} give no rows, while {"rows": 5} is refused
  // below.
  if (!rows || rows->is_null()) return Rows{};
  const json::array* a = rows->if_array();
  if (!a) return std::nullopt;
  return Rows{a->data(), a->size()};
}

Result<std::span<const json::value>> order_rows(const json::value& payload, RowsAt at, std::string_view member,
                                                Venue venue) {
  std::optional<std::span<const json::value>> rows = find_rows(payload, at, member);
  if (!rows) return invalid_response(venue);
  return *rows;
}

}  // namespace open_orders

// The readers fail only while finding the rows, before the first append, so an error leaves `out`
// as it was. On success, records already in `out` stay ahead of the new ones.
Result<> read_open_orders(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                          std::vector<OpenOrder>& out) {
  using namespace open_orders;
  const Branch& branch = order_branch(session.venue);
  switch (branch.reader) {
    // Only this reader dereferences the branch's table, so a branch that names it must have one.
    case Reader::table: return read_table_rows(session, *branch.table, payload, page, out);
    case Reader::gate: return read_gate_rows(session, payload, page, out);
    case Reader::bitfinex: return read_bitfinex_rows(session, payload, page, out);
    case Reader::coinw: return read_coinw_rows(session, payload, page, out);
    case Reader::grvt: return read_grvt_rows(session, payload, page, out);
  }
  return {};
}
