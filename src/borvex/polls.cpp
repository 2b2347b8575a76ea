/*
 * Reads the account's orders, positions, balance and trades over HTTP and publishes them in shared
 * lists. Each poll task fetches a body, parses it without holding a lock and then replaces the
 * shared data in a single edit, so viewers do not see half a reply; most failures leave the former
 * list in place. Failures are redacted and sorted into three kinds: an expired session, an
 * unreadable reply and the rest, which differ in how often they are logged. Order and position
 * polls take a number before they send, which keeps a late reply from overwriting a newer one.
 */
#include "borvex/polls.h"

#include "borvex/api.h"
#include "shell/connection_entries.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The English form of kBorvexExpiryText, kept here so that a line made before a change of language
// is still recognised. Both must end in "{})", since inside_expiry cuts those three characters.
constexpr std::string_view kExpiryEn =
    "SESSION EXPIRED: Settings → Connections → Borvex → paste a fresh cookie (response: {})";
// The "{}" must stay at the end: is_unreadable_text drops the last two characters and compares
// what is left as a prefix.
constexpr std::string_view kInvalid = "непонятный ответ: {}";

// These limits count characters of the quoted reply or error, not of the whole line around it.
constexpr std::size_t kExpiryChars = 160;
constexpr std::size_t kShapeChars = 80;
constexpr std::size_t kSnapshotChars = 80;
constexpr std::size_t kPositionsChars = 120;
constexpr std::size_t kTradesChars = 120;

std::optional<json::value> parse_json(std::string_view body) {
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// The pointer leads into the parsed value, so callers keep that value in a local for as long as
// they read the rows.
const json::array* top_array(const std::optional<json::value>& v) { return v ? v->if_array() : nullptr; }

double finite_or_zero(double d) { return std::isfinite(d) ? d : 0; }

// A number the venue sends as a JSON text; anything else reads 0.
double text_number(const json::value* v) {
  // A bare JSON number is not accepted: "1.5" reads 1.5, while 1.5 without quotes reads 0.
  if (!v || !v->is_string()) return 0;
  double out = 0;
  const json::string& s = v->get_string();
  if (!parse_decimal(std::string_view(s.data(), s.size()), out)) return 0;
  return finite_or_zero(out);
}

double any_number(const json::value* v) { return finite_or_zero(json_f64(v)); }

// Only whole JSON numbers count. Texts, fractions and values beyond the signed 64-bit range read
// 0, which sorts as the oldest time.
std::int64_t integer_time(const json::value* v) {
  if (!v) return 0;
  if (const std::int64_t* i = v->if_int64()) return *i;
  if (const std::uint64_t* u = v->if_uint64())
    return *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(*u)
                                                                                        : 0;
  return 0;
}

// Why a body that should be rows is none: a web page or another shape.
std::string unreadable_text(std::string_view body) {
  if (is_borvex_html_page(body)) return std::string(tr(kBorvexHtmlPageText));
  return fmt::format(fmt::runtime(tr(kInvalid)), truncate_chars(body, kShapeChars));
}

// Recognises what unreadable_text and borvex_reply_body produce, in the source language and in the
// current one, because a text may be older than the last change of language.
bool is_unreadable_text(std::string_view text) {
  if (text == kBorvexHtmlPageText || text == tr(kBorvexHtmlPageText)) return true;
  const std::string_view ru = kInvalid.substr(0, kInvalid.size() - 2);
  const std::string_view en = tr(kInvalid).substr(0, tr(kInvalid).size() - 2);
  return text.starts_with(ru) || text.starts_with(en);
}

// The reply inside a session-expired line of either language.
std::optional<std::string_view> inside_expiry(std::string_view text) {
  // From "SESSION EXPIRED: ... (response: HTTP 401: x)" this yields "HTTP 401: x". The size test
  // guarantees a closing bracket behind the head, so the subtraction cannot wrap below zero.
  for (std::string_view form : {kBorvexExpiryText, kExpiryEn}) {
    const std::string_view head = form.substr(0, form.size() - 3);  // up to "{})"
    if (text.starts_with(head) && text.ends_with(")") && text.size() > head.size())
      return text.substr(head.size(), text.size() - head.size() - 1);
  }
  return std::nullopt;
}

AppLog& log_of(const BorvexPollReport& report) { return report.log ? *report.log : app_log(); }

// The status lines are optional, and each connection has its own entry, replaced by the latest
// text.
void set_status(const BorvexPollReport& report, std::uint32_t connection, const std::string& text) {
  if (report.status) report.status->edit([&](auto& lines) { lines[connection] = text; });
}

// One failure line of a list poll. An unreadable reply repeats every poll
// while the session is gone: its text is written once, until a read of
// this poll succeeds.
void report_failure(const BorvexPollReport& report, std::string_view poll, std::uint32_t connection,
                    const std::string& line, const std::string& text) {
  // The status is renewed on every failure, even when the log line below is held back.
  set_status(report, connection, text);
  if (is_unreadable_text(text)) {
    // Looking up and storing happen in one edit, so of two polls that fail alike only one writes
    // the line. Another unreadable text counts as new and is logged. report.logged must be set,
    // unlike log and status.
    const bool fresh = report.logged->edit([&](auto& m) {
      auto it = m.find(poll);
      if (it != m.end() && it->second == text) return false;
      m.insert_or_assign(std::string(poll), text);
      return true;
    });
    if (!fresh) return;
  }
  log_line(log_of(report), line);
}

// The number of a poll that starts now; 0 without a sequence.
std::uint64_t start_poll(const std::shared_ptr<BorvexPollSequence>& sequence) {
  // Numbers start at 1, so a numbered poll is never below the initial state if applied starts at 0
  // or 1.
  return sequence ? sequence->started.fetch_add(1) + 1 : 0;
}

// Under the list's lock: false for a reply older than the one applied.
bool take_turn(const std::shared_ptr<BorvexPollSequence>& sequence, std::uint64_t ticket) {
  // If polls 4 and 5 are under way and 5 arrives first, applied becomes 5 and the reply of 4 is
  // refused. applied is compared and set in one go, which is why the caller must hold the list's
  // lock.
  if (!sequence) return true;
  if (ticket < sequence->applied) return false;
  sequence->applied = ticket;
  return true;
}

// Called after a successful read, so that the same unreadable reply is logged again when it comes
// back later.
void forget_failure(const BorvexPollReport& report, std::string_view poll) {
  report.logged->edit([&](auto& m) {
    if (auto it = m.find(poll); it != m.end()) m.erase(it);
  });
}

// The body of a read, or its failure text; a 2xx body that holds an
// authentication failure counts as one.
Result<std::string> read_body(const Result<std::string>& got) {
  // The venue can report a lost session inside a successful reply, so the body is checked before
  // anything tries to read rows from it.
  if (!got.ok()) return Error{got.error()};
  if (is_borvex_auth_failure(got.value())) return Error{borvex_expiry_line(got.value())};
  return got.value();
}

// Turns a JSON array into rows through the given reader. A row for which the reader returns
// nothing is left out, while a body that is no array fails as a whole; an empty array is a valid,
// empty list.
template <class Row, class Read>
Result<std::vector<Row>> read_rows(std::string_view body, Read&& read) {
  const std::optional<json::value> v = parse_json(body);
  const json::array* rows = top_array(v);
  if (!rows || is_borvex_html_page(body)) return Error{unreadable_text(body)};
  std::vector<Row> out;
  out.reserve(rows->size());
  for (const json::value& row : *rows)
    if (std::optional<Row> r = read(row)) out.push_back(std::move(*r));
  return out;
}

}  // namespace

bool borvex_poll_due(std::optional<std::chrono::steady_clock::time_point> last,
                     std::chrono::steady_clock::time_point now, std::chrono::milliseconds period) {
  // A poll that has not run yet is due at once. The comparison is strict: with a period of 5000 ms
  // it is not due at 5000 ms but at 5001.
  return !last || now - *last > period;
}

// The first enabled entry in list order is taken, even if several Borvex connections are enabled.
std::optional<std::uint32_t> borvex_snapshot_connection(const std::vector<Connection>& connections) {
  for (const Connection& c : connections)
    if (c.enabled && c.exchange == "borvex") return c.id;
  return std::nullopt;
}

std::string borvex_expiry_line(std::string_view text) {
  // An existing expiry line is unwrapped first, so the text is not nested and appears in the
  // current language. The limit of 160 then applies to the reply alone.
  const std::string_view reply = inside_expiry(text).value_or(text);
  return fmt::format(fmt::runtime(tr(kBorvexExpiryText)), truncate_chars(reply, kExpiryChars));
}

// A line made by borvex_expiry_line starts as the auth failure check knows.
bool is_borvex_session_expired(std::string_view text) { return is_borvex_auth_failure(text); }

// ---- Readers -------------------------------------------------------------------

std::optional<OpenOrder> read_borvex_open_order_row(const json::value& row, const std::vector<BorvexSymbol>& symbols,
                                                    std::uint32_t connection) {
  if (!row.is_object()) return std::nullopt;
  // The venue names the position effect in the side; the screen's lists
  // know buys and sells only.
  const std::string sent = json_text(json_member(row, "side"));
  std::string side;
  // BUY_CLOSE becomes BUY, which drops the information that the order closes a short. A side
  // outside these six leaves the whole row out.
  if (sent == "BUY_OPEN" || sent == "BUY_CLOSE" || sent == "BUY") side = "BUY";
  else if (sent == "SELL_OPEN" || sent == "SELL_CLOSE" || sent == "SELL") side = "SELL";
  else return std::nullopt;

  OpenOrder out;
  out.id = json_text(json_member(row, "orderId"));
  out.symbol = json_text(json_member(row, "symbolId"));
  out.side = std::move(side);
  out.price = any_number(json_member(row, "price"));
  // origQty counts contracts; the lists count coins.
  double multiplier = 1;
  // The first contract with this id decides, as for closed trades; without a match the factor
  // stays 1. An origQty of 25 at a multiplier of 0.001 is shown as 0.025 coins.
  for (const BorvexSymbol& s : symbols) {
    if (s.symbol_id == out.symbol) {
      multiplier = s.contract_multiplier;
      break;
    }
  }
  // The product is checked again because two finite factors can still overflow.
  out.quantity = fmt_num(finite_or_zero(any_number(json_member(row, "origQty")) * multiplier));
  out.connection = connection;
  return out;
}

std::optional<Position> read_borvex_position_row(const json::value& row, std::uint32_t connection) {
  if (!row.is_object()) return std::nullopt;
  const double qty = any_number(json_member(row, "qty"));
  // Rows without a positive quantity are no open position and are left out.
  if (!(qty > 0)) return std::nullopt;
  Position out;
  out.symbol = json_text(json_member(row, "symbolId"));
  out.leverage = json_text(json_member(row, "leverage"));
  out.quantity_coins = qty;
  const double total = any_number(json_member(row, "total"));
  // available and total share a unit that differs from qty, so only their ratio is used: 50 of 200
  // with a qty of 0.2 gives 0.05 coins. A total of 0 gives 0 and avoids the division.
  out.available_coins = total > 0 ? finite_or_zero(any_number(json_member(row, "available")) * qty / total) : 0;
  out.entry_price = any_number(json_member(row, "avgPrice"));
  out.liquidation_price = any_number(json_member(row, "liquidationPrice"));
  out.connection = connection;
  const json::value* is_long = json_member(row, "isLong");
  // Long requires the text "1"; a missing field or any other value reads as short.
  out.is_long = is_long && is_long->is_string() && is_long->get_string() == "1";
  return out;
}

// Each array element yields a trade, so the count matches the reply: an element that is no object
// stays a default BorvexTrade. None is returned only for a body that is no JSON array.
std::optional<std::vector<BorvexTrade>> parse_borvex_trades(std::string_view body) {
  const std::optional<json::value> v = parse_json(body);
  const json::array* rows = top_array(v);
  if (!rows) return std::nullopt;
  std::vector<BorvexTrade> out;
  out.reserve(rows->size());
  for (const json::value& row : *rows) {
    BorvexTrade t;
    if (row.is_object()) {
      const json::value* symbol = json_member(row, "symbolId");
      const json::value* side = json_member(row, "side");
      if (symbol && symbol->is_string()) t.symbol_id = symbol->get_string();
      if (side && side->is_string()) t.side = side->get_string();
      t.time_ms = integer_time(json_member(row, "time"));
      t.quantity = text_number(json_member(row, "quantity"));
      t.price = text_number(json_member(row, "price"));
      t.pnl = text_number(json_member(row, "pnl"));
      t.fee = text_number(json_member(row, "fee"));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Reads the first row alone. An empty array counts as unreadable, not as a balance of zero.
std::optional<BorvexBalance> parse_borvex_balance(std::string_view body) {
  const std::optional<json::value> v = parse_json(body);
  const json::array* rows = top_array(v);
  if (!rows || rows->empty() || !rows->front().is_object()) return std::nullopt;
  const json::value& row = rows->front();
  BorvexBalance out;
  out.total = text_number(json_member(row, "total"));
  out.available = text_number(json_member(row, "availableMargin"));
  // What is bound by positions plus what is reserved for orders, checked again after adding.
  out.used = finite_or_zero(text_number(json_member(row, "positionMargin")) + text_number(json_member(row, "orderMargin")));
  return out;
}

// Sums over the rows of this one reply. Fees are kept apart from the profit and not subtracted
// here.
std::optional<BorvexIncome> sum_borvex_trade_income(std::string_view body) {
  const std::optional<json::value> v = parse_json(body);
  const json::array* rows = top_array(v);
  if (!rows) return std::nullopt;
  BorvexIncome out;
  for (const json::value& row : *rows) {
    out.pnl_sum += text_number(json_member(row, "pnl"));
    out.fee_sum += text_number(json_member(row, "fee"));
  }
  // Checked after the loop, since many finite values can still add up to infinity.
  out.pnl_sum = finite_or_zero(out.pnl_sum);
  out.fee_sum = finite_or_zero(out.fee_sum);
  out.trade_count = rows->size();
  return out;
}

Result<std::vector<OpenOrder>> read_borvex_open_orders(std::string_view body, const std::vector<BorvexSymbol>& symbols,
                                                       std::uint32_t connection) {
  // The lambda holds references to the arguments, which is enough because read_rows finishes
  // before this returns.
  return read_rows<OpenOrder>(
      body, [&](const json::value& row) { return read_borvex_open_order_row(row, symbols, connection); });
}

Result<std::vector<Position>> read_borvex_positions(std::string_view body, std::uint32_t connection) {
  return read_rows<Position>(body, [&](const json::value& row) { return read_borvex_position_row(row, connection); });
}

// ---- Tasks ---------------------------------------------------------------------

net::awaitable<void> poll_borvex_open_orders(BorvexSessionPtr session, BorvexSymbolList symbols,
                                             Shared<std::vector<OpenOrder>> orders,
                                             std::shared_ptr<std::atomic<bool>> session_valid,
                                             BorvexPollReport report, std::uint32_t connection) {
  if (!session) co_return;
  // Taken before the request goes out, so the numbers follow the order of asking and not of
  // answering.
  const std::uint64_t ticket = start_poll(report.orders_sequence);
  net::awaitable<Result<std::string>> asking = fetch_borvex_open_orders(session);
  const Result<std::string> got = co_await std::move(asking);
  const Result<std::string> body = read_body(got);
  if (!body.ok()) {
    const std::string text = redact_borvex_text(*session, body.error());
    // An expired session is handled apart from other failures: its flag limits the logging, and
    // the orders already listed stay as they are.
    if (is_borvex_session_expired(text)) {
      // One exchange decides who says it: the polls behind this one find
      // the flag already clear.
      const bool was_set = session_valid ? session_valid->exchange(false) : true;
      set_status(report, connection, borvex_expiry_line(text));
      // Without a flag was_set is true, so each expired reply is then logged.
      if (was_set) log_line(log_of(report), borvex_expiry_line(text));
      co_return;
    }
    report_failure(report, "orders", connection, "orders ERROR: " + text, text);
    co_return;
  }
  // Stands in while no symbol list is loaded, in which case quantities are shown with a factor of
  // 1. Being static, it can be bound by reference without a copy.
  static const std::vector<BorvexSymbol> kNoSymbols;
  Result<std::vector<OpenOrder>> read = read_borvex_open_orders(body.value(), symbols ? *symbols : kNoSymbols, connection);
  if (!read.ok()) {
    const std::string text = redact_borvex_text(*session, read.error());
    report_failure(report, "orders", connection, "orders ERROR: " + text, text);
    co_return;
  }
  // A readable reply ends the failure even if take_turn then refuses it as outdated.
  forget_failure(report, "orders");
  // Parsing is done by now, so the lock is held just for the turn check and the swap. Entries of
  // other connections stay untouched.
  orders->edit([&](std::vector<OpenOrder>& all) {
    if (take_turn(report.orders_sequence, ticket)) replace_connection_entries(all, connection, std::move(read).value());
  });
}

net::awaitable<void> poll_borvex_positions(BorvexSessionPtr session, Shared<std::vector<Position>> positions,
                                           BorvexPollReport report, std::uint32_t connection) {
  if (!session) co_return;
  const std::uint64_t ticket = start_poll(report.positions_sequence);
  BorvexRequest request;
  request.path = "/capi/v1/futures/order/position";
  request.query = "&from_order_id=0&limit=100&firstReq=true";
  net::awaitable<Result<BorvexReply>> sending = send_borvex_request(session, std::move(request));
  const Result<BorvexReply> reply = co_await std::move(sending);
  const Result<std::string> got = borvex_reply_body(*session, reply);
  // Errors of the request and of the reading end up in the same result, so the one branch below
  // deals with both.
  Result<std::vector<Position>> read = got.ok() ? read_borvex_positions(got.value(), connection)
                                                : Result<std::vector<Position>>(Error{got.error()});
  if (!read.ok()) {
    const std::string text = redact_borvex_text(*session, read.error());
    if (is_borvex_session_expired(text)) {
      // The orders poll of the same round says it once and stops the polls.
      set_status(report, connection, borvex_expiry_line(text));
      co_return;
    }
    // Only the log line is cut; the status and the comparison with the last logged text use the
    // full one.
    report_failure(report, "positions", connection, "positions ERROR: " + truncate_chars(text, kPositionsChars), text);
    co_return;
  }
  forget_failure(report, "positions");
  positions->edit([&](std::vector<Position>& all) {
    if (take_turn(report.positions_sequence, ticket))
      replace_connection_entries(all, connection, std::move(read).value());
  });
}

// Gathers balance and trade income one after the other and publishes them together. A failed
// balance does not stop the trades from being asked for, so one half can be filled while error
// describes the other.
net::awaitable<void> poll_borvex_snapshot(BorvexSessionPtr session, std::int64_t start_ms, FinrezResults results,
                                          std::uint32_t connection) {
  if (!session) co_return;
  BorvexSnapshot snapshot;
  // The text is redacted before it is cut to 80 characters, so a secret is replaced while it is
  // still whole. The form is looked up in the current language, hence the run-time format.
  auto failed = [&](std::string_view ru_text_form, const std::string& text) {
    snapshot.error = fmt::format(fmt::runtime(tr(ru_text_form)),
                                 fmt::arg("text", truncate_chars(redact_borvex_text(*session, text), kSnapshotChars)));
  };

  // A web page in place of data reads as a reply of the wrong shape, as the
  // results window has always said it.
  net::awaitable<Result<std::string>> asking_balance = fetch_borvex_available(session);
  const Result<std::string> balance = co_await std::move(asking_balance);
  // An HTML page arrives here as an error from borvex_reply_body, but gets the same wording as a
  // body that parse_borvex_balance cannot read.
  if (!balance.ok() && is_unreadable_text(balance.error())) {
    snapshot.error = std::string(tr("баланс: непонятный ответ"));
  } else if (!balance.ok()) {
    failed("баланс: {text}", balance.error());
  } else if (std::optional<BorvexBalance> b = parse_borvex_balance(balance.value())) {
    snapshot.balance = *b;
  } else {
    snapshot.error = std::string(tr("баланс: непонятный ответ"));
  }

  net::awaitable<Result<std::string>> asking_trades = fetch_borvex_my_trades(session, start_ms, 500);
  const Result<std::string> trades = co_await std::move(asking_trades);
  if (!trades.ok() && is_unreadable_text(trades.error())) {
    snapshot.error = std::string(tr("сделки: непонятный ответ"));
  } else if (!trades.ok()) {
    // Balance and trades share one error field, so a failure here replaces the balance's text.
    failed("сделки: {text}", trades.error());
  } else if (std::optional<BorvexIncome> income = sum_borvex_trade_income(trades.value())) {
    snapshot.income = *income;
  } else {
    snapshot.error = std::string(tr("сделки: непонятный ответ"));
  }

  // Set after failures too: it says that an attempt has finished, while error says how it went.
  snapshot.loaded = true;
  results->edit([&](std::map<std::uint32_t, FinrezValue>& m) { m[connection] = std::move(snapshot); });
}

// Refreshes the raw trade list. It sets no status line and does not use the repeat check, so each
// failed request writes a log line.
net::awaitable<void> poll_borvex_trades(BorvexSessionPtr session, BorvexTradeList trades, BorvexPollReport report,
                                        std::int64_t start_ms) {
  if (!session) co_return;
  net::awaitable<Result<std::string>> asking = fetch_borvex_my_trades(session, start_ms, 500);
  const Result<std::string> got = co_await std::move(asking);
  if (!got.ok()) {
    const std::string text = truncate_chars(redact_borvex_text(*session, got.error()), kTradesChars);
    log_line(log_of(report), fmt::format(fmt::runtime(tr("сделки ERROR: {text}")), fmt::arg("text", text)));
    co_return;
  }
  std::optional<std::vector<BorvexTrade>> rows = parse_borvex_trades(got.value());
  // A body that is no array leaves the former trades in place, without a log line.
  if (!rows) co_return;
  // The list is replaced as a whole, so trades missing from this reply disappear from it.
  trades->set(std::move(rows));
}
