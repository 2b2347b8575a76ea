// The Borvex account polls: four short tasks that read the account through
// the web API once and leave what they read where the screen shows it (the
// open orders, the positions, the results map and the trade list), and the
// readers of the replies they get.
//
// Threads: each task runs on the runtime; every shared list is changed only
// under its own lock, in one step, so the screen never sees half a
// replacement. A failed or unreadable reply leaves every list as it was.
#pragma once

#include "borvex/session.h"
#include "borvex/symbols.h"
#include "keys/connection.h"
#include "results/results_map.h"
#include "shell/log.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// One row of the my_trades reply. The numbers arrive as JSON texts; a
// missing, non-text or unreadable one reads 0.
struct BorvexTrade {
  std::string symbol_id{};  // "symbolId"
  std::string side{};       // "BUY_OPEN", "SELL_OPEN", "BUY_CLOSE", "SELL_CLOSE" as sent
  std::int64_t time_ms = 0;  // "time": a JSON integer that fits, else 0
  double quantity = 0;       // contracts
  double price = 0;
  double pnl = 0;  // the venue's realised profit of the fill
  double fee = 0;
  bool operator==(const BorvexTrade&) const = default;
};

using BorvexTradeList = Shared<std::optional<std::vector<BorvexTrade>>>;
// Connection id -> the text of its last failure.
using ConnectionStatusLines = Shared<std::map<std::uint32_t, std::string>>;

// The trade history reaches back this far (14 days).
inline constexpr std::int64_t kBorvexHistoryMs = 1'209'600'000;

// How often the screen starts each poll; more than the period must have
// passed since the last start (exactly the period is too early).
struct BorvexPollPeriods {
  std::chrono::milliseconds orders{1500};  // open orders and positions
  std::chrono::milliseconds trades{15000};
  std::chrono::milliseconds snapshot{20000};
};
bool borvex_poll_due(std::optional<std::chrono::steady_clock::time_point> last,
                     std::chrono::steady_clock::time_point now, std::chrono::milliseconds period);

// The connection the Borvex account is shown under: the first enabled one
// of venue id "borvex". One session is one account, so the open orders,
// the positions and the results snapshot all go under this one connection
// (a snapshot per Borvex connection would count the account twice).
std::optional<std::uint32_t> borvex_snapshot_connection(const std::vector<Connection>& connections);

// ---- Readers -------------------------------------------------------------------

// An open-order row: id "orderId", symbol "symbolId", price "price",
// quantity origQty × the contract multiplier of that symbol (1 when the
// list lacks it) in fmt_num's form. The side is "BUY" for "BUY_OPEN",
// "BUY_CLOSE" and "BUY", "SELL" for the three SELL words; any other side,
// or a row that is no object, leaves the row out.
std::optional<OpenOrder> read_borvex_open_order_row(const json::value& row, const std::vector<BorvexSymbol>& symbols,
                                                    std::uint32_t connection);
// A position row with "qty" above 0 (coins, as sent): long when "isLong"
// is "1"; available = "available" × qty / "total" when "total" is above 0,
// else 0.
std::optional<Position> read_borvex_position_row(const json::value& row, std::uint32_t connection);

// Each reads the reply body as a top-level JSON array; any other body gives
// none. The balance also needs a first element that is an object.
std::optional<std::vector<BorvexTrade>> parse_borvex_trades(std::string_view body);
std::optional<BorvexBalance> parse_borvex_balance(std::string_view body);
std::optional<BorvexIncome> sum_borvex_trade_income(std::string_view body);

// The rows of an open-order or position reply, or why it cannot be read:
// the HTML-page text when the first non-blank byte is "<" (a login page
// served in place of data), else "непонятный ответ: {first 80 characters}"
// for any body that is not a JSON array. Through the English flag.
Result<std::vector<OpenOrder>> read_borvex_open_orders(std::string_view body, const std::vector<BorvexSymbol>& symbols,
                                                       std::uint32_t connection);
Result<std::vector<Position>> read_borvex_positions(std::string_view body, std::uint32_t connection);

// ---- Tasks ---------------------------------------------------------------------

// The starts of one kind of list poll, numbered. The polls start every
// 1.5 s whatever is still in flight, so replies may come back out of
// order: a reply is applied only when no poll of its kind that started
// later has been applied, and a slow old one never brings back an order
// that a newer reply no longer lists. `applied` is changed under the
// list's lock, with the list.
struct BorvexPollSequence {
  std::atomic<std::uint64_t> started{0};
  std::uint64_t applied = 0;
};

// Where the polls report. The screen keeps one and hands each task a copy:
// the memory is shared, so an unreadable reply that repeats every 1.5 s is
// logged once until a read of that poll succeeds again, and the polls of a
// kind share their sequence.
struct BorvexPollReport {
  AppLog* log = nullptr;            // null: the process-wide log
  ConnectionStatusLines status{};   // null: no status lines
  Shared<std::map<std::string, std::string, std::less<>>> logged =
      make_shared_slot<std::map<std::string, std::string, std::less<>>>();
  std::shared_ptr<BorvexPollSequence> orders_sequence = std::make_shared<BorvexPollSequence>();
  std::shared_ptr<BorvexPollSequence> positions_sequence = std::make_shared<BorvexPollSequence>();
};

// fetch_borvex_open_orders, then the connection's entries of `orders`
// replaced. An authentication failure clears `session_valid`; the one task
// whose exchange found it set logs the session-expired line (the reply cut
// to 160 characters), so two failures in a row give one line. Any other
// failure logs "orders ERROR: {text}".
net::awaitable<void> poll_borvex_open_orders(BorvexSessionPtr session, BorvexSymbolList symbols,
                                             Shared<std::vector<OpenOrder>> orders,
                                             std::shared_ptr<std::atomic<bool>> session_valid,
                                             BorvexPollReport report, std::uint32_t connection);

// GET /capi/v1/futures/order/position, then the connection's entries of
// `positions` replaced; a failure logs "positions ERROR: {text}", the text
// cut to 120 characters, except a lost session, which the orders poll says
// once. Both list polls drop a reply older than the one shown.
net::awaitable<void> poll_borvex_positions(BorvexSessionPtr session, Shared<std::vector<Position>> positions,
                                           BorvexPollReport report, std::uint32_t connection);

// The balance, then the trade income since `start_ms`, stored under the
// connection id in the results map (replacing the entry). A failed read
// sets the error "баланс: {text}" / "сделки: {text}" (80 characters), an
// unreadable one "баланс: непонятный ответ" / "сделки: непонятный ответ";
// the later error wins.
net::awaitable<void> poll_borvex_snapshot(BorvexSessionPtr session, std::int64_t start_ms, FinrezResults results,
                                          std::uint32_t connection);

// The trade history since `start_ms` replaces the whole trade list; a
// failure logs "сделки ERROR: {text}" (120 characters), an unreadable reply
// changes nothing.
net::awaitable<void> poll_borvex_trades(BorvexSessionPtr session, BorvexTradeList trades, BorvexPollReport report,
                                        std::int64_t start_ms);

// The session-expired line for a failure text: the text itself when it
// already is that line, else the line around it; the reply inside cut to
// 160 characters. Through the English flag.
std::string borvex_expiry_line(std::string_view text);
// An authentication failure, also when the text already is the
// session-expired line.
bool is_borvex_session_expired(std::string_view text);
