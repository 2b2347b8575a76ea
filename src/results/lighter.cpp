// Lighter: its trades paged by cursor, newest first. Its results are
// counted from these fills (see income_from_fills).
#include "results/fill_rows.h"
#include "results/venue_reads.h"
#include "shell/json.h"
#include "shell/text.h"
#include "trade/session/loaders.h"
#include "trade/session/request.h"
#include "trade/session/session_keys.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
// Together with the page size this bounds one read to 20 * 100 = 2,000 trades.
constexpr int kLighterMaxRequests = 20;
// Has to equal the limit in lighter_trades_query: a page with fewer rows is taken as the last one,
// so a larger value here would end each read after its first page.
constexpr std::size_t kLighterPageRows = 100;

std::int64_t saturating_int64(double d) {
  // 2^63 is exact as a double, while kI64Max is not and would round up to it. Hence ">=" at the
  // top. At the bottom -2^63 itself still fits, hence "<". Casting a double outside the range
  // would be undefined behavior.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(d)) return 0;
  if (d >= kTwo63) return kI64Max;
  if (d < -kTwo63) return kI64Min;
  return static_cast<std::int64_t>(d);  // cut toward zero; in range here
}

// "-?digits" read exactly, saturating; false for any other text.
bool read_digits(std::string_view text, std::int64_t& out) {
  // A leading "+" is taken as well as "-". A sign alone leaves no digits and fails.
  const bool has_sign = !text.empty() && (text.front() == '-' || text.front() == '+');
  const std::string_view digits = has_sign ? text.substr(1) : text;
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // text is not empty here, since digits was not.
  const bool minus = text.front() == '-';
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  (void)end;
  // The text is known to be digits only, so being too large for 64 bits is the one failure left.
  if (ec == std::errc::result_out_of_range) {
    out = minus ? kI64Min : kI64Max;
    return true;
  }
  constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(kI64Max);
  if (!minus) {
    out = magnitude > kMaxMagnitude ? kI64Max : static_cast<std::int64_t>(magnitude);
  } else {
    // A magnitude of 2^63 is above kMaxMagnitude and gives kI64Min, which is exactly its negative;
    // smaller ones are negated within range.
    out = magnitude > kMaxMagnitude ? kI64Min : -static_cast<std::int64_t>(magnitude);
  }
  return true;
}

}  // namespace

namespace venue_rows {

std::string lighter_trades_query(std::int64_t account_index, std::string_view cursor) {
  std::string query = fmt::format("account_index={}&sort_by=timestamp&sort_dir=desc&limit=100", account_index);
  // Encoded, so a cursor cannot add a parameter of its own.
  if (!cursor.empty()) query += "&cursor=" + percent_encode(cursor);
  return query;
}

std::int64_t integer_of(const json::value& row, std::string_view key) {
  const json::value& v = row_member(row, key);
  if (const std::int64_t* i = v.if_int64()) return *i;
  if (const std::uint64_t* u = v.if_uint64())
    return *u > static_cast<std::uint64_t>(kI64Max) ? kI64Max : static_cast<std::int64_t>(*u);
  if (const json::string* s = v.if_string()) {
    std::int64_t exact = 0;
    // A text that is not plain digits, such as "12.5", goes on to the reading as a double.
    if (read_digits(*s, exact)) return exact;
  }
  // The last resort, because a double holds each integer only up to 2^53: 9007199254740993 would
  // come out as 9007199254740992. The branches above keep large ids exact.
  return saturating_int64(json_f64(v));
}

LighterPage read_lighter_trades(const FuturesSession& session, const json::value& payload, std::int64_t since,
                                std::int64_t account_index, std::vector<Fill>& out) {
  LighterPage page;
  const std::span<const json::value> rows = array_rows(payload, "trades");
  // Counts the older rows too, since the caller compares it with the page size and not with the
  // number of fills added.
  page.rows = rows.size();
  for (const json::value& row : rows) {
    const std::int64_t t = row_time(row, "timestamp");
    if (t < since) {
      // Newest first: everything after this row is older too.
      page.older_seen = true;
      // Goes on instead of leaving the loop, so each row is judged by its own time and one that is
      // out of order but new enough is still kept.
      continue;
    }
    const std::int64_t market = integer_of(row, "market_id");
    // A negative id cannot go into the unsigned lookup, so it becomes the symbol as text: -1 gives
    // "-1".
    std::string symbol =
        market >= 0 ? lighter_market_symbol(session, static_cast<std::uint64_t>(market)) : std::to_string(market);
    // The trade is a buy when the bid side is this account, otherwise a sell. The fee is passed as
    // zero.
    out.push_back(make_fill(std::move(symbol), t, row_number(row, "size"), row_number(row, "price"), 0.0,
                            integer_of(row, "bid_account_id") == account_index));
  }
  page.next_cursor = row_text(payload, "next_cursor");
  return page;
}

}  // namespace venue_rows

net::awaitable<Result<Fills>> venue_reads::lighter_fills(SessionPtr session, std::int64_t since, std::int64_t) {
  if (!session) co_return no_session();
  // All three key fields are checked before anything is sent.
  Result<LighterKeys> keys = lighter_keys(*session);
  if (!keys) co_return Error{keys.error()};
  // Loads the market table once; without it the trades keep their market
  // ids as symbols, which is no reason to fail the read.
  std::string btc = "BTC";
  net::awaitable<Result<LighterMarket>> loading = fetch_lighter_markets(session, std::move(btc));
  // Awaited before the first page, because read_lighter_trades looks the symbols up through the
  // session.
  Result<LighterMarket> market = co_await std::move(loading);
  (void)market;

  Fills out;
  std::string cursor;
  PagerMemory memory;
  // When the last allowed page is still full, the loop simply ends and the newest fills gathered
  // so far are returned as a success.
  for (int sent = 0; sent < kLighterMaxRequests; ++sent) {
    net::awaitable<Result<json::value>> sending = send_venue_request(
        session, "GET", "/api/v1/trades", venue_rows::lighter_trades_query(keys->account_index, cursor), "");
    Result<json::value> payload = co_await std::move(sending);
    // An error on any page fails the whole read; fills of earlier pages are dropped with out.
    if (!payload) co_return Error{payload.error()};
    venue_rows::LighterPage page = venue_rows::read_lighter_trades(*session, *payload, since, keys->account_index, out);
    cursor = std::move(page.next_cursor);
    // Ends at the first trade before since, at a short page, or when the cursor does not move on.
    // With 250 trades, all newer than since, the pages hold 100, 100 and 50 rows and the third one
    // ends the read. The memory is asked last, so it sees a cursor only when another page is
    // wanted.
    if (page.older_seen || page.rows < kLighterPageRows || !memory.moves_on(cursor)) break;
  }
  co_return out;
}
