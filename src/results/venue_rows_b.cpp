/*
 * Builds the query and body texts for a group of venues and turns their JSON replies into fills or
 * income sums; it sends nothing itself. Readers append to the caller's list and adders add to the
 * caller's sums, so several replies can feed one result. Where a venue pages by token or page
 * number, a page function first collects raw rows and returns what the caller needs to go on, and
 * the fills or sums are made from the collected rows. Numbers pass through helpers that saturate
 * or drop what is not finite, so one odd row does not spoil a total.
 */
#include "results/venue_rows_b.h"

#include "results/fill_rows.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/reads/order_rows.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <fmt/format.h>
#include <boost/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace venue_rows {

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// A COIN-M window spans seven days less one millisecond.
constexpr std::int64_t kCoinmWindowMs = 604'799'999;
// Allowance for rounding: a profit and its fee are decimals read as doubles, and adding them may
// leave a tiny rest where the true sum is zero.
constexpr double kEdgexZero = 1e-12;

// Lives as long as the program, so member() can return a reference to it when the key is missing.
const json::value kNull;

// The member's value, or null: the readers below take rows of any kind.
const json::value& member(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  return v ? *v : kNull;
}

// The size without the sign: a fee written as -0.5 and one written as 0.5 both come out as a cost
// of 0.5.
double abs_number(const json::value& row, std::string_view key) { return std::fabs(row_number(row, key)); }

std::span<const json::value> as_rows(const json::value& v) { return array_rows(&v); }

std::int64_t saturating_int64(double d) {
  // This is two to the 63rd, which a double holds exactly; the largest int64 is one less and would
  // be rounded up to it. So the upper test is >=, while the lower one is <, since minus two to the
  // 63rd still fits. Converting a double outside the range is undefined in C++, hence the tests
  // before the cast: 1e19 gives the maximum, -2.9 gives -2.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(d)) return 0;
  if (d >= kTwo63) return kI64Max;
  if (d < -kTwo63) return kI64Min;
  return static_cast<std::int64_t>(d);  // cut toward zero; in range here
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Overflow needs two numbers of the same sign, so the sign of `b` alone tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kI64Max : kI64Min;
  return out;
}

// "-?digits" read exactly, saturating; false for any other text.
bool read_digits(std::string_view text, std::int64_t& out) {
  // A leading plus is accepted as well. The sign is cut off here because from_chars reads none
  // into an unsigned number.
  const bool has_sign = !text.empty() && (text.front() == '-' || text.front() == '+');
  const std::string_view digits = has_sign ? text.substr(1) : text;
  // Refuses an empty text and a lone sign, so the text has a first character when it is looked at
  // again below.
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  const bool minus = text.front() == '-';
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  (void)end;
  // More than 64 bits, such as 99999999999999999999: still a number, so it saturates by its sign
  // and counts as read.
  if (ec == std::errc::result_out_of_range) {
    out = minus ? kI64Min : kI64Max;
    return true;
  }
  constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(kI64Max);
  if (!minus) {
    out = magnitude > kMaxMagnitude ? kI64Max : static_cast<std::int64_t>(magnitude);
  } else {
    // The negative range reaches one further than the positive. A magnitude of 9223372036854775808
    // takes the first branch and gives the minimum, which is its exact value, and the negation
    // never meets a number that does not fit.
    out = magnitude > kMaxMagnitude ? kI64Min : -static_cast<std::int64_t>(magnitude);
  }
  return true;
}

// Bitunix writes its side in either case.
bool is_buy_any_case(const json::value& row, std::string_view key) {
  const json::string* s = member(row, key).if_string();
  // The length is checked before the three characters are indexed; a missing or non-text side
  // counts as no buy.
  if (!s || s->size() != 3) return false;
  const std::string_view w(*s);
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'B' is 0x42 and becomes 0x62,
  // 'b'. "BUY", "buy" and "Buy" all match.
  return (w[0] | 0x20) == 'b' && (w[1] | 0x20) == 'u' && (w[2] | 0x20) == 'y';
}

std::string body_text(json::object body) { return write_json(json::value(std::move(body))); }

}  // namespace

// ---- Sums -------------------------------------------------------------------

void add_finite(double& sum, double v) {
  // A term that is infinite or not a number, or that would overflow the total, is left out and the
  // sum stays as it was.
  const double next = sum + v;
  if (std::isfinite(next)) sum = next;
}

double finite_product(double a, double b) {
  const double p = a * b;
  // Zero in place of an overflow or a NaN, so the caller can add the product or store it without a
  // test of its own.
  return std::isfinite(p) ? p : 0.0;
}

// ---- WhiteBIT, Crypto.com, Bitunix, OrangeX -----------------------------------

std::string whitebit_fills_body() {
  json::object body;
  body["limit"] = 100;
  return body_text(std::move(body));
}

std::string cdc_fills_body(std::int64_t since, std::int64_t now) {
  json::object body;
  body["end_time"] = now;
  body["limit"] = 100;
  body["start_time"] = since;
  return body_text(std::move(body));
}

std::string bitunix_fills_query(std::int64_t since) { return fmt::format("startTime={}&limit=100", since); }

std::string bitunix_positions_query(std::int64_t since) { return fmt::format("startTime={}&limit=100", since); }

std::string orangex_fills_body(std::int64_t since) {
  json::object body;
  body["count"] = 100;
  body["currency"] = "PERPETUAL";
  body["kind"] = "perpetual";
  body["start_timestamp"] = since;
  return body_text(std::move(body));
}

void read_whitebit_fills(const json::value& payload, std::vector<Fill>& out) {
  const json::object* markets = payload.if_object();
  if (!markets) return;
  for (const auto& market : *markets) {
    const std::string_view name = market.key();
    const json::array* rows = market.value().if_array();
    // The payload is an object keyed by market name, and the name's ending picks the perpetuals:
    // "BTC_PERP" is read, "BTC_USDT" is passed over. The fills take their symbol from this key,
    // not from the row.
    if (!name.ends_with("_PERP") || !rows) continue;
    for (const json::value& row : *rows) {
      if (!row.is_object()) continue;
      out.push_back(make_fill(std::string(name), row_time(row, "time"), row_number(row, "amount"),
                              row_number(row, "price"), abs_number(row, "fee"), row_word(row, "side", "buy")));
    }
  }
}

void read_cdc_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(payload, "data")) {
    if (!is_perp_instrument(row)) continue;
    out.push_back(make_fill(row_text(row, "instrument_name"), row_time(row, "create_time"),
                            row_number(row, "traded_quantity"), row_number(row, "traded_price"),
                            abs_number(row, "fees"), row_word(row, "side", "BUY")));
  }
}

void read_bitunix_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : array_rows(payload, "tradeList")) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(row_text(row, "symbol"), row_time(row, "ctime"), row_number(row, "qty"),
                            row_number(row, "price"), abs_number(row, "fee"), is_buy_any_case(row, "side")));
  }
}

void read_orangex_fills(const json::value& payload, std::vector<Fill>& out) {
  std::span<const json::value> rows = as_rows(payload);
  // The rows may be the payload itself or stand under "trades"; both forms end in the same loop.
  if (!payload.is_array()) rows = array_rows(payload, "trades");
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(row_text(row, "instrument_name"), row_time(row, "timestamp"), row_number(row, "amount"),
                            row_number(row, "price"), abs_number(row, "fee"), row_word(row, "direction", "buy")));
  }
}

void add_bitunix_positions(const json::value& payload, IncomeSummary& sums) {
  // Every row is a closed position, an empty one too.
  for (const json::value& row : array_rows(payload, "positionList")) {
    add_finite(sums.realized_pnl, row_number(row, "realizedPNL"));
    // Funding joins the profit with its sign and the fee is kept apart as a size: a profit of 10,
    // funding of -0.5 and a fee of -0.2 add 9.5 to the profit and 0.2 to the fees.
    add_finite(sums.realized_pnl, row_number(row, "funding"));
    add_finite(sums.fees, abs_number(row, "fee"));
    sums.closed_count += 1;
  }
}

// ---- Hyperliquid, Lighter, GRVT ---------------------------------------------

std::string hyperliquid_user(std::string_view api_key) {
  std::string user(api_key);
  // Only the letters A to Z change, independent of the locale: "0xAB" becomes "0xab".
  for (char& c : user) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return user;
}

json::value hyperliquid_info_body(std::string_view type, std::int64_t since, std::string_view user) {
  json::object body;
  body["startTime"] = since;
  body["type"] = type;
  body["user"] = user;
  return json::value(std::move(body));
}

std::string hyperliquid_refusal(const json::value& reply) {
  const json::value* response = json_member(reply, "response");
  // The venue's own words are quoted when the status is "err" and the response is a text. Any
  // other shape, a missing response included, falls to the general message below.
  if (row_word(reply, "status", "err") && response && response->is_string())
    return fmt::format("HyperLiquid: {}", std::string_view(response->get_string()));
  // The reply is cut to 120 characters and passed as an argument, so braces in its JSON are not
  // taken for placeholders. The translated pattern is chosen at run time, hence fmt::runtime.
  return fmt::format("HyperLiquid: {}",
                     fmt::format(fmt::runtime(tr("непонятный ответ: {}")), truncate_chars(write_json(reply), 120)));
}

void read_hyperliquid_fills(const json::value& reply, std::vector<Fill>& out) {
  for (const json::value& row : as_rows(reply)) {
    if (!row.is_object() || !is_plain_coin(row)) continue;
    out.push_back(make_fill(row_text(row, "coin"), row_time(row, "time"), row_number(row, "sz"), row_number(row, "px"),
                            row_number(row, "fee"), row_word(row, "side", "B")));
  }
}

void add_hyperliquid_fills(const json::value& reply, IncomeSummary& sums) {
  for (const json::value& row : as_rows(reply)) {
    if (!row.is_object() || !is_plain_coin(row)) continue;
    const double pnl = row_number(row, "closedPnl");
    add_finite(sums.realized_pnl, pnl);
    add_finite(sums.fees, abs_number(row, "fee"));
    // A fill with exactly zero profit is not counted as a closing, though its fee has already gone
    // into the sum.
    if (pnl != 0) sums.closed_count += 1;
  }
}

void add_hyperliquid_funding(const json::value& reply, IncomeSummary& sums) {
  // The payment lies one level down, in "delta". It changes the profit alone, neither the fees nor
  // the count of closings.
  for (const json::value& row : as_rows(reply)) add_finite(sums.realized_pnl, row_number(member(row, "delta"), "usdc"));
}

std::string lighter_trades_query(std::int64_t account_index, std::string_view cursor) {
  // The descending order is part of the contract with read_lighter_trades: one row older than the
  // start tells it that the following pages are older too.
  std::string query = fmt::format("account_index={}&sort_by=timestamp&sort_dir=desc&limit=100", account_index);
  // Encoded, so a cursor cannot add a parameter of its own.
  if (!cursor.empty()) query += "&cursor=" + percent_encode(cursor);
  return query;
}

// Whole numbers and digit texts are read without passing through a double, which would round above
// two to the 53rd: 9007199254740993 would become 9007199254740992, and an account id would no
// longer compare equal.
std::int64_t integer_of(const json::value& row, std::string_view key) {
  const json::value& v = member(row, key);
  if (const std::int64_t* i = v.if_int64()) return *i;
  if (const std::uint64_t* u = v.if_uint64())
    return *u > static_cast<std::uint64_t>(kI64Max) ? kI64Max : static_cast<std::int64_t>(*u);
  if (const json::string* s = v.if_string()) {
    std::int64_t exact = 0;
    if (read_digits(*s, exact)) return exact;
  }
  // What is left, such as a number with a fraction, goes through a double and is cut toward zero:
  // 12.7 gives 12.
  return saturating_int64(json_f64(v));
}

LighterPage read_lighter_trades(const FuturesSession& session, const json::value& payload, std::int64_t since,
                                std::int64_t account_index, std::vector<Fill>& out) {
  LighterPage page;
  const std::span<const json::value> rows = array_rows(payload, "trades");
  // Counts all rows received, the ones older than the start included, so the caller can tell a
  // full page from a short one.
  page.rows = rows.size();
  for (const json::value& row : rows) {
    const std::int64_t t = row_time(row, "timestamp");
    if (t < since) {
      // Newest first: everything after this row is older too.
      page.older_seen = true;
      continue;
    }
    // The symbol lookup takes an unsigned id, so a negative one is not cast but kept as its own
    // text: -1 becomes the symbol "-1".
    const std::int64_t market = integer_of(row, "market_id");
    std::string symbol =
        market >= 0 ? lighter_market_symbol(session, static_cast<std::uint64_t>(market)) : std::to_string(market);
    // The fee is entered as 0, not read from the row. The fill is a buy when the bid side is our
    // account, otherwise a sell.
    out.push_back(make_fill(std::move(symbol), t, row_number(row, "size"), row_number(row, "price"), 0.0,
                            integer_of(row, "bid_account_id") == account_index));
  }
  page.next_cursor = row_text(payload, "next_cursor");
  return page;
}

std::string grvt_fills_body(std::uint64_t account_id, std::int64_t since) {
  json::object body;
  body["kind"] = json::array{"PERPETUAL"};
  body["limit"] = 1000;
  // Six zeros are appended as text in place of multiplying by a million: 1700000000000 becomes
  // "1700000000000000000", and no 64-bit overflow can occur on the way.
  body["start_time"] = std::to_string(since) + "000000";  // nanoseconds, as GRVT writes its times
  body["sub_account_id"] = std::to_string(account_id);
  return body_text(std::move(body));
}

void read_grvt_fills(const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : as_rows(payload)) {
    if (!row.is_object()) continue;
    // The side counts as a buy only when the member is a true boolean; a missing one or a text
    // such as "true" gives a sell.
    const json::value& buyer = member(row, "is_buyer");
    out.push_back(make_fill(row_text(row, "instrument"), row_time(row, "event_time"), row_number(row, "size"),
                            row_number(row, "price"), row_number(row, "fee"), buyer.is_bool() && buyer.get_bool()));
  }
}

void add_grvt_fills(const json::value& payload, IncomeSummary& sums) {
  for (const json::value& row : as_rows(payload)) {
    const double pnl = row_number(row, "realized_pnl");
    add_finite(sums.realized_pnl, pnl);
    // The fee keeps its sign here, so a negative one lowers the total.
    add_finite(sums.fees, row_number(row, "fee"));
    if (pnl != 0) sums.closed_count += 1;
  }
}

// ---- edgeX, ApexOmni, Binance COIN-M -----------------------------------------

std::string edgex_fills_query(std::uint64_t account_id, std::int64_t since, std::string_view token) {
  // An empty token asks for the first page; for later ones the caller passes what read_edgex_page
  // returned.
  std::string query = fmt::format("accountId={}&size=100&filterStartCreatedTimeInclusive={}", account_id, since);
  // Encoded, so a token cannot add a parameter of its own; the signature
  // covers the query as sent.
  if (!token.empty()) query += "&offsetData=" + percent_encode(token);
  return query;
}

std::string read_edgex_page(const json::value& payload, std::vector<json::value>& rows) {
  // The rows are copied out, so they can be used after the page's payload is gone.
  for (const json::value& row : array_rows(payload, "dataList")) rows.push_back(row);
  return row_text(payload, "nextPageOffsetData");
}

void read_edgex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out) {
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    // The row names its contract by id; the session is needed to turn that id into a name.
    out.push_back(make_fill(edgex_contract_name(session, row_text(row, "contractId")), row_time(row, "createdTime"),
                            row_number(row, "fillSize"), row_number(row, "fillPrice"), abs_number(row, "fillFee"),
                            row_word(row, "orderSide", "BUY")));
  }
}

void add_edgex_fills(const std::vector<json::value>& rows, IncomeSummary& sums) {
  for (const json::value& row : rows) {
    const double fee = abs_number(row, "fillFee");
    double s = row_number(row, "realizePnl");
    // The fee is added back so that it stands in the fees alone. A closing with 9.95 and a fee of
    // 0.05 adds 10 to the profit; an opening with -0.05 and the same fee gives 0 and is not
    // counted.
    add_finite(s, fee);
    add_finite(sums.realized_pnl, s);
    add_finite(sums.fees, fee);
    // An opening whose profit is minus its fee is no closing.
    if (std::fabs(s) > kEdgexZero) sums.closed_count += 1;
  }
}

std::string apex_page_query(std::int64_t since, std::uint32_t page) {
  return fmt::format("beginTimeInclusive={}&limit=100&page={}", since, page);
}

std::size_t read_apex_page(const json::value& payload, std::string_view member_name, std::vector<json::value>& rows) {
  const std::span<const json::value> page = array_rows(payload, member_name);
  rows.insert(rows.end(), page.begin(), page.end());
  // The size of this page, not of the collected list, so the caller can compare it with the limit
  // of 100 in the query.
  return page.size();
}

void read_apex_fills(const FuturesSession& session, const std::vector<json::value>& rows, std::vector<Fill>& out) {
  for (const json::value& row : rows) {
    if (!row.is_object()) continue;
    out.push_back(make_fill(apex_symbol_name(session, row_text(row, "symbol")), row_time(row, "createdAt"),
                            row_number(row, "size"), row_number(row, "price"), abs_number(row, "fee"),
                            row_word(row, "side", "BUY")));
  }
}

double apex_fee_total(const std::vector<json::value>& rows) {
  return sum_rows_abs_fee(std::span<const json::value>(rows.data(), rows.size()));
}

void add_apex_pnl(const std::vector<json::value>& rows, IncomeSummary& sums) {
  for (const json::value& row : rows) {
    add_finite(sums.realized_pnl, row_number(row, "totalPnl"));
    // Each row counts as one closed position, a zero profit included. The fees are not touched
    // here; apex_fee_total sums them from its own rows.
    sums.closed_count += 1;
  }
}

std::string coinm_income_query(std::int64_t since) { return fmt::format("startTime={}&limit=1000", since); }

std::vector<std::string> coinm_income_symbols(const json::value& payload) {
  std::vector<std::string> symbols = read_symbol_fill_row(payload);
  // Sorted first because std::unique removes equal neighbours only; the caller then gets each
  // symbol once.
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

std::vector<Window> coinm_windows(std::int64_t since, std::int64_t now) {
  std::vector<Window> out;
  std::int64_t start = since;
  // Windows include both ends, so the next one starts a millisecond after the last. From 0 to
  // 1000000000 they are 0 to 604799999 and 604800000 to 1000000000. A start at or after the
  // current time gives no window.
  while (start < now) {
    const std::int64_t end = std::min(saturating_add(start, kCoinmWindowMs), now);
    out.push_back(Window{start, end});
    // Leaving here keeps `end + 1` from being computed when the end has saturated at the largest
    // int64.
    if (end >= now) break;
    start = end + 1;
  }
  return out;
}

std::string coinm_trades_query(std::string_view symbol, Window window) {
  // Encoded: a symbol of the income reply cannot add a signed parameter.
  return fmt::format("symbol={}&startTime={}&endTime={}&limit=1000", percent_encode(symbol), window.start, window.end);
}

void read_coinm_trades(std::string_view symbol, const json::value& payload, std::vector<Fill>& out) {
  for (const json::value& row : as_rows(payload)) {
    if (!row.is_object()) continue;
    const double price = row_number(row, "price");
    // The quantity is converted from contracts with the fill's own price, and the commission is
    // multiplied by the same price: 0.0001 of the coin at 60000 becomes 6.
    const double qty = coinm_contract_value(symbol, row_number(row, "qty"), price);
    out.push_back(make_fill(std::string(symbol), row_time(row, "time"), qty, price,
                            std::fabs(finite_product(row_number(row, "commission"), price)),
                            row_word(row, "side", "BUY")));
  }
}

Result<> add_coinm_income(const json::value& income, const json::value& marks, IncomeSummary& sums) {
  const std::span<const json::value> prices = as_rows(marks);
  for (const json::value& row : as_rows(income)) {
    const json::string* type = member(row, "incomeType").if_string();
    if (!type) continue;
    const std::string_view kind(*type);
    const bool counted = kind == "REALIZED_PNL" || kind == "FUNDING_FEE" || kind == "COMMISSION";
    // Other kinds leave before a price is looked up, so a row that is not counted cannot fail the
    // read for want of a mark price.
    if (!counted) continue;
    // The price is taken from the asset's perpetual, whatever contract the row belongs to: "BTC"
    // looks up "BTCUSD_PERP".
    const std::string symbol = row_text(row, "asset") + "USD_PERP";
    const json::value* mark = nullptr;
    for (const json::value& p : prices) {
      if (row_text(p, "symbol") == symbol) {
        mark = &p;
        break;
      }
    }
    // A missing mark gives 0 and meets the check below, which is written as a negation so that a
    // NaN fails it too.
    const double price = mark ? row_number(*mark, "markPrice") : 0.0;
    // Valued at 0 the results would look complete and be wrong.
    if (!(price > 0)) {
      // Rows before this one are already in `sums`, so after an error the caller must discard
      // them.
      return Error{fmt::format(fmt::runtime(is_english() ? "Binance COIN-M: no mark price for {}"
                                                         : "Binance COIN-M: нет цены маркировки {}"),
                               symbol)};
    }
    // The income is in the coin and the sums are in dollars: 0.001 at a mark price of 60000 counts
    // as 60.
    const double value = finite_product(row_number(row, "income"), price);
    if (kind == "REALIZED_PNL") {
      add_finite(sums.realized_pnl, value);
      sums.closed_count += 1;
    } else if (kind == "FUNDING_FEE") {
      add_finite(sums.realized_pnl, value);
    } else {
      // A paid commission arrives as a negative income, so the sign is turned: a value of -1.2
      // adds 1.2 to the fees, and a rebate lowers them.
      add_finite(sums.fees, -value);
    }
  }
  return {};
}

}  // namespace venue_rows
