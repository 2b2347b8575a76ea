/*
 * Turns the JSON rows of the venues into fills and sums, and builds results from fills where a
 * venue reports none. The row readers replace missing or unreadable figures with neutral values,
 * so one bad row does not spoil a total; the sums over rows rest on the same rule. PagerMemory
 * carries the cursors and ids seen from page to page, so one object must serve a whole paged read.
 * income_from_fills joins the parts: it reads fills and positions, has the closed cycles rebuilt
 * and sums those closed since the asked time.
 */
#include "results/fill_rows.h"

#include "results/fills.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/reads/positions/positions.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <utility>

// ---- One row ---------------------------------------------------------------

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// A reading that is nan or infinite comes back as 0, so callers can add it without a check of
// their own.
double row_number(const json::value& row, std::string_view key) {
  return finite_or_zero(json_f64(json_member(row, key)));
}

std::string row_text(const json::value& row, std::string_view key) { return json_text(json_member(row, key)); }

// A missing key gives 0, the epoch.
std::int64_t row_time(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  return v ? parse_time_ms(*v) : 0;
}

// Exact match, case included: BUY is not buy. A missing key or a value that is no string gives
// false, which a caller asking for the buy side then takes as a sell.
bool row_word(const json::value& row, std::string_view key, std::string_view word) {
  const json::value* v = json_member(row, key);
  return v && v->is_string() && std::string_view(v->get_string()) == word;
}

bool row_word_any_case(const json::value& row, std::string_view key, std::string_view word) {
  const json::value* v = json_member(row, key);
  if (!v || !v->is_string()) return false;
  const std::string_view text = v->get_string();
  if (text.size() != word.size()) return false;
  // Folds ASCII letters only and so does not depend on the locale.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower(word[i])) return false;
  }
  return true;
}

// The reference points into the row, or to a shared null when the key is missing, so it must not
// outlive the row.
const json::value& row_member(const json::value& row, std::string_view key) {
  static const json::value kNull;
  const json::value* v = json_member(row, key);
  return v ? *v : kNull;
}

double row_abs_number(const json::value& row, std::string_view key) { return std::fabs(row_number(row, key)); }

std::string body_text(json::object body) { return write_json(json::value(std::move(body))); }

// The quantity loses its sign, as is_buy carries the direction: an amount of -2 is stored as 2.
// The fee keeps its sign, so a rebate of -0.1 stays negative.
Fill make_fill(std::string symbol, std::int64_t time_ms, double qty, double price, double fee, bool is_buy) {
  // "+ 0.0" turns -0.0 into 0.0: a fee of "-0" is no rebate.
  return Fill{std::move(symbol), time_ms, finite_or_zero(std::fabs(qty)), finite_or_zero(price) + 0.0,
              finite_or_zero(fee) + 0.0, is_buy};
}

// A view, not a copy: the value must outlive the span. Null or anything but an array gives an
// empty span, so callers can loop without a check.
std::span<const json::value> array_rows(const json::value* v) {
  if (!v || !v->is_array()) return {};
  const json::array& a = v->get_array();
  return {a.data(), a.size()};
}

std::span<const json::value> array_rows(const json::value& payload, std::string_view key) {
  return array_rows(json_member(payload, key));
}

// ---- Row filters and keys --------------------------------------------------

bool is_perp_instrument(const json::value& row) {
  const std::string name = row_text(row, "instrument_name");
  // BTCUSD-PERP passes, BTC_USD does not.
  return name.size() >= 5 && name.ends_with("-PERP");
}

bool is_bitfinex_deriv_row(const json::value& row) {
  const json::array* a = row.if_array();
  // The pair name is the second element, hence the size check. tBTCF0:USTF0 holds the mark F0: and
  // passes; tBTCUSD does not.
  return a && a->size() >= 2 && json_text((*a)[1]).find("F0:") != std::string::npos;
}

// Whether the row's uTime is at or after since. The time is read as a double, and a cast of one
// outside the 64-bit range is undefined, so such values are pinned to the nearest limit first.
bool row_since(const json::value& row, std::int64_t since) {
  const double t = json_f64(json_member(row, "uTime"));
  std::int64_t ms = 0;
  if (std::isnan(t)) {
    // An unreadable time counts as 0, so the row passes only when since is 0 or less.
    ms = 0;
  } else if (t >= 9223372036854775807.0) {
    // The bound above rounds to 2^63 as a double, the first value that no longer fits, which is
    // why the test includes equality.
    ms = std::numeric_limits<std::int64_t>::max();
  } else if (t <= -9223372036854775808.0) {
    ms = std::numeric_limits<std::int64_t>::min();
  } else {
    ms = static_cast<std::int64_t>(t);
  }
  return ms >= since;
}

// Gives the symbols in the order of the rows, repeats included; rows without a symbol are left
// out, and a reply that is no array gives an empty list.
std::vector<std::string> read_symbol_fill_row(const json::value& reply) {
  std::vector<std::string> out;
  const json::array* rows = reply.if_array();
  if (!rows) return out;
  for (const json::value& row : *rows) {
    if (!row.is_object()) continue;
    std::string symbol = row_text(row, "symbol");
    if (!symbol.empty()) out.push_back(std::move(symbol));
  }
  return out;
}

bool fill_time_key(const json::value& a, const json::value& b, std::string_view key) {
  const double ka = json_f64(json_member(a, key));
  const double kb = json_f64(json_member(b, key));
  // The operands are swapped for newest first: with a at 200 and b at 100, 100 is less than 200,
  // so a goes before b. strong_order also ranks nan, where a plain comparison would break the
  // consistent order that a sort needs.
  return std::strong_order(kb, ka) == std::strong_ordering::less;
}

bool fill_time_key_time(const json::value& a, const json::value& b) { return fill_time_key(a, b, "time"); }
bool fill_time_key_exec_time(const json::value& a, const json::value& b) { return fill_time_key(a, b, "execTime"); }
bool fill_time_key_created_time(const json::value& a, const json::value& b) {
  return fill_time_key(a, b, "createdTime");
}

// ---- Pagers ------------------------------------------------------------------

bool PagerMemory::moves_on(const std::string& cursor) { return !cursor.empty() && cursors.insert(cursor).second; }

// Returns copies of the rows whose id has not been seen by this object, in their order, and
// remembers the new ids for later calls. A row without an id cannot be told apart from others, so
// it is kept each time.
json::value PagerMemory::fresh_rows(std::span<const json::value> rows, std::string_view id_key,
                                    std::string_view scope_key) {
  json::array out;
  out.reserve(rows.size());
  for (const json::value& row : rows) {
    std::string id = row_text(row, id_key);
    if (!id.empty()) {
      // For ids unique only within a scope. The line break keeps the two parts apart: without it
      // AB with C and A with BC would make the same key.
      if (!scope_key.empty()) id = row_text(row, scope_key) + '\n' + id;
      if (!ids.insert(std::move(id)).second) continue;
    }
    out.push_back(row);
  }
  return json::value(std::move(out));
}

// ---- Sums over rows ----------------------------------------------------------

namespace {

// A JSON number, or a text parsed whole (trimmed first when `trimmed`); 0
// for anything else.
double number_or_text(const json::value* v, bool trimmed) {
  if (!v) return 0;
  if (v->is_string() && trimmed) {
    double d = 0;
    return parse_decimal(trim(std::string_view(v->get_string())), d) ? d : 0;
  }
  // This can still be nan; sum_over turns it into 0.
  return json_f64(v);
}

// Text only: a JSON number is no amount in these venues' replies.
double text_only(const json::value* v) {
  if (!v || !v->is_string()) return 0;
  double d = 0;
  return parse_decimal(std::string_view(v->get_string()), d) ? d : 0;
}

template <class F>
double sum_over(std::span<const json::value> rows, F&& field) {
  // Negative zero is the neutral start of a sum: it leaves even a term of -0.0 unchanged. With no
  // rows the result is -0.0, which read_bitget_fills negates to 0.0 and make_fill normalizes.
  double sum = -0.0;
  for (const json::value& row : rows) {
    // One row that is no finite number adds 0: it never poisons the others.
    if (row.is_object()) sum += finite_or_zero(field(row));
  }
  // Only the terms are checked, so huge ones can still overflow, as 1e308 + 1e308 does; make_fill
  // reads such a fee as 0.
  return sum;
}

}  // namespace

double sum_rows_fee(const json::value* rows) {
  return sum_over(array_rows(rows), [](const json::value& r) { return number_or_text(json_member(r, "fee"), false); });
}

double sum_rows_total_fee(const json::value* rows) {
  return sum_over(array_rows(rows),
                  [](const json::value& r) { return number_or_text(json_member(r, "totalFee"), false); });
}

double sum_rows_close_profit(std::span<const json::value> rows) {
  return sum_over(rows, [](const json::value& r) {
    return number_or_text(json_first(r, {"CloseProfit", "Profit", "RealizedPnl"}), true);
  });
}

double sum_rows_lbank_fee(std::span<const json::value> rows) {
  // The magnitude is taken row by row, so fees of 0.1 and -0.1 add up to 0.2 and do not cancel
  // out.
  return sum_over(rows, [](const json::value& r) { return std::fabs(number_or_text(json_member(r, "Fee"), true)); });
}

double sum_rows_abs_fee(std::span<const json::value> rows) {
  return sum_over(rows, [](const json::value& r) { return std::fabs(number_or_text(json_member(r, "fee"), false)); });
}

double sum_rows_income(std::span<const json::value> rows) {
  return sum_over(rows, [](const json::value& r) { return text_only(json_member(r, "income")); });
}

double sum_rows_closed_pnl(std::span<const json::value> rows) {
  return sum_over(rows, [](const json::value& r) { return text_only(json_member(r, "closedPnl")); });
}

double sum_rows_open_close_fee(std::span<const json::value> rows) {
  return sum_over(rows, [](const json::value& r) {
    // Each part falls back to 0 by itself, so a row with one unreadable fee still counts the
    // other.
    return text_only(json_member(r, "openFee")) + text_only(json_member(r, "closeFee"));
  });
}

// ---- Results from fills --------------------------------------------------------

IncomeSummary finite_summary(IncomeSummary s) {
  // Finite terms can still add up to infinity; such a total is reported as 0.
  s.realized_pnl = finite_or_zero(s.realized_pnl);
  s.fees = finite_or_zero(s.fees);
  return s;
}

IncomeSummary sum_closed_trades(const std::vector<ClosedTrade>& trades, std::int64_t since) {
  IncomeSummary sum;
  for (const ClosedTrade& t : trades) {
    // The close alone decides: a cycle opened before since and closed after it counts in full.
    if (t.close_ms < since) continue;
    const double fee = finite_or_zero(t.fee);
    // net_pnl has the fees taken off, so they are added back: a net of 8 with fees of 2 gives a
    // profit of 10 and fees of 2.
    sum.realized_pnl += finite_or_zero(t.net_pnl) + fee;
    sum.fees += fee;
    ++sum.closed_count;
  }
  return finite_summary(sum);
}

net::awaitable<Result<IncomeSummary>> income_from_fills(SessionPtr session, std::int64_t since) {
  // A reset point further back than 14 days is read from there: a window of
  // 14 days alone would lose every trade that closed before it.
  const std::int64_t now = session->local_ms();
  // With since 3 days back the read still starts 14 days back, with since 30 days back it starts
  // there. The extra fills matter because the rebuild reports only cycles whose opening it has
  // seen.
  const std::int64_t from = std::min(since, now - kFillsResultsWindowMs);
  net::awaitable<Result<std::vector<Fill>>> reading = fetch_venue_fills(session, from);
  Result<std::vector<Fill>> fills = co_await std::move(reading);
  if (!fills) co_return Error{fills.error()};
  net::awaitable<Result<std::vector<Position>>> positioning = fetch_venue_positions(session, 0);
  Result<std::vector<Position>> positions = co_await std::move(positioning);
  if (!positions) co_return Error{positions.error()};
  // The positions anchor the rebuild: the current position less the net of the fills is what was
  // held before the first fill. Holding 3 after net buys of 1 means a start at 2, so that cycle's
  // opening is unknown and it yields no trade.
  const std::vector<ClosedTrade> trades = rebuild_closed_trades(0, *fills, signed_positions(*positions), false);
  // The filter uses since, not from: the wider window serves the rebuild and must not add older
  // closings to the result.
  co_return sum_closed_trades(trades, since);
}
