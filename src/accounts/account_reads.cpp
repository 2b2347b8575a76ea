// The account reads: one switch on the client's kind per read. The direct
// clients (Binance family, Bybit, LBank) are read here with their requests
// and row readers; a generic futures venue hands over to its session's
// readers, a spot connection to the spot reads.
#include "accounts/account_reads.h"

#include "accounts/account_rows.h"
#include "accounts/spot_reads.h"
#include "results/fills.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "spot/order_frame.h"
#include "spot/spot_balances.h"
#include "spot/spot_open_orders.h"
#include "trade/reads/balance.h"
#include "trade/connect.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/reads/positions/positions.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Orders = std::vector<OpenOrder>;
using Positions = std::vector<Position>;

// Binance and Bybit fills are asked for in windows of seven days less one
// millisecond, both ends included: the venues refuse a longer span.
constexpr std::int64_t kFillWindowMs = 604799999;
constexpr int kBybitPagesPerWindow = 20;

constexpr std::string_view kLBankName = "LBank Futures";
constexpr std::string_view kBybitName = "Bybit";

// The invalid-list texts of the futures readers, for a direct client's name.
Error invalid_orders(std::string_view name) {
  return Error{is_english() ? fmt::format("{}: invalid open orders response", name)
                            : fmt::format("{}: некорректный список ордеров", name)};
}
Error invalid_positions(std::string_view name) {
  return Error{is_english() ? fmt::format("{}: invalid positions response", name)
                            : fmt::format("{}: некорректный список позиций", name)};
}
Error invalid_balance(std::string_view name) {
  return Error{is_english() ? fmt::format("{}: invalid balance response", name)
                            : fmt::format("{}: некорректный баланс", name)};
}
Error invalid_cursor() {
  return Error{is_english() ? "Bybit: invalid page cursor" : "Bybit: некорректный курсор страницы"};
}

// A Binance-family 2xx body. Nothing, or an empty body, holds no rows; a
// body that is no JSON (a proxy's page) is no reply of the venue.
std::optional<json::value> parse_body(std::string_view body) {
  if (trim(body).empty()) return json::value(nullptr);
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return std::nullopt;
  return v;
}

// The rows of a reply that must be an array; null is no rows, any other
// kind none at all.
std::optional<std::span<const json::value>> array_rows(const json::value* v) {
  if (!v || v->is_null()) return std::span<const json::value>{};
  const json::array* a = v->if_array();
  if (!a) return std::nullopt;
  return std::span<const json::value>(a->data(), a->size());
}

// Bybit's "list" in its result object.
std::optional<std::span<const json::value>> bybit_list(const json::value& result) {
  if (result.is_null()) return std::span<const json::value>{};
  if (!result.is_object()) return std::nullopt;
  return array_rows(json_member(result, "list"));
}

double max0(double d) { return std::isfinite(d) && d > 0 ? d : 0.0; }

MarginSummary spread(double total, double available) {
  total = std::isfinite(total) ? total : 0.0;
  available = std::isfinite(available) ? available : 0.0;
  return {total, available, max0(total - available)};
}

// The figures of a direct client's balance reply, by the one rule of every
// venue's balance reader (balance_figure): a present figure that is no
// finite number marks the read as failed.
struct BalanceFigures {
  bool bad = false;
  double operator()(const json::value* row, std::string_view key) {
    return of(row ? json_member(*row, key) : nullptr);
  }
  double of(const json::value* v) {
    const std::optional<double> d = balance_figure(v);
    if (!d) bad = true;
    return d.value_or(0.0);
  }
};

// The first element of a member that is a non-empty array.
const json::value* first_of(const json::value* holder, std::string_view key) {
  const json::value* v = holder ? json_member(*holder, key) : nullptr;
  const json::array* a = v ? v->if_array() : nullptr;
  return a && !a->empty() ? &a->front() : nullptr;
}

double text_of(const json::value* row, std::string_view key) {
  return row ? text_figure(json_member(*row, key)) : 0.0;
}

// The fill windows from `since` to `now`, both ends of each included.
std::vector<std::pair<std::int64_t, std::int64_t>> fill_windows(std::int64_t since, std::int64_t now) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (std::int64_t start = since; start < now;) {
    const std::int64_t end = now - start > kFillWindowMs ? start + kFillWindowMs : now;
    out.emplace_back(start, end);
    if (end == now) break;
    start = end + 1;
  }
  return out;
}

// Bybit sends its cursor percent-encoded; only such texts go back into a
// signed query, so a cursor cannot add a parameter of its own.
bool is_cursor_text(std::string_view cursor) {
  for (char c : cursor) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%' ||
                    c == '.' || c == '_' || c == ':' || c == ',' || c == '~' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// ---- The Binance family ----------------------------------------------------

net::awaitable<Result<json::value>> binance_json(BinanceClientPtr client, std::string path, std::string query,
                                                 bool* not_json) {
  net::awaitable<Result<std::string>> sending = send_binance_request(client, "GET", std::move(path), std::move(query));
  Result<std::string> body = co_await std::move(sending);
  if (!body) co_return Error{body.error()};
  std::optional<json::value> v = parse_body(*body);
  *not_json = !v;
  co_return v ? std::move(*v) : json::value(nullptr);
}

// After a refused check: the transport's error when the venue's public
// time path gives no answer at all (no HTTP status), so a venue that cannot
// be reached is not reported as refused keys.
net::awaitable<std::optional<std::string>> unreachable_venue(std::shared_ptr<HttpClient> transport, std::string url) {
  HttpRequest probe;
  probe.url = std::move(url);
  Result<HttpResponse> answer = co_await transport->send(std::move(probe));
  if (answer) co_return std::nullopt;
  co_return answer.error();
}

net::awaitable<std::string> check_binance(BinanceClientPtr client) {
  net::awaitable<Result<>> timing = fetch_binance_server_time(client);
  (void)co_await std::move(timing);
  net::awaitable<Result<std::string>> sending = send_binance_request(client, "GET", "/fapi/v1/positionSide/dual", "");
  Result<std::string> reply = co_await std::move(sending);
  const std::string& name = client->display_name;
  if (!reply) {
    net::awaitable<std::optional<std::string>> probing =
        unreachable_venue(client->transport, client->base_url + client->time_path);
    std::optional<std::string> down = co_await std::move(probing);
    if (down) co_return fmt::format(fmt::runtime(tr("{}: биржа недоступна: {e}")), name, fmt::arg("e", *down));
    co_return fmt::format(fmt::runtime(tr("{}: ключи не подошли: {e}")), name, fmt::arg("e", reply.error()));
  }
  std::optional<json::value> v = parse_body(*reply);
  const json::value* dual = v ? json_member(*v, "dualSidePosition") : nullptr;
  if (dual && dual->is_bool() && dual->get_bool())
    co_return fmt::format(fmt::runtime(tr("{}: включён хедж-режим — переключи на односторонний (настройки фьючерсов "
                                          "→ режим позиции), иначе ордера будут отклонены")),
                          name);
  co_return fmt::format(fmt::runtime(tr("{}: ключи приняты, режим позиций односторонний")), name);
}

net::awaitable<Result<Orders>> binance_orders(BinanceClientPtr client, std::uint32_t connection) {
  bool not_json = false;
  net::awaitable<Result<json::value>> reading = binance_json(client, "/fapi/v1/openOrders", "", &not_json);
  Result<json::value> reply = co_await std::move(reading);
  if (!reply) co_return Error{reply.error()};
  // The venue sends [] for none: an empty body, like any that is no list,
  // would wipe the list.
  if (not_json || !reply->is_array()) co_return invalid_orders(client->display_name);
  co_return read_binance_open_orders(*reply, connection, client->display_name);
}

net::awaitable<Result<Positions>> binance_positions(BinanceClientPtr client, std::uint32_t connection) {
  bool not_json = false;
  net::awaitable<Result<json::value>> reading = binance_json(client, "/fapi/v2/positionRisk", "", &not_json);
  Result<json::value> reply = co_await std::move(reading);
  if (!reply) co_return Error{reply.error()};
  // The venue sends [] for none, as for the orders.
  if (not_json || !reply->is_array()) co_return invalid_positions(client->display_name);
  Positions out;
  for (const json::value& row : reply->get_array())
    if (std::optional<Position> p = read_binance_position(row, connection)) out.push_back(std::move(*p));
  co_return out;
}

net::awaitable<Result<MarginSummary>> binance_balance(BinanceClientPtr client) {
  bool not_json = false;
  net::awaitable<Result<json::value>> reading = binance_json(client, "/fapi/v2/balance", "", &not_json);
  Result<json::value> reply = co_await std::move(reading);
  if (!reply) co_return Error{reply.error()};
  const json::value* row = find_usdt_row(&*reply, "asset");
  if (!row) co_return Error{std::string(tr("нет USDT в балансе"))};
  BalanceFigures fig;
  const MarginSummary s = spread(fig(row, "balance") + fig(row, "crossUnPnl"), fig(row, "availableBalance"));
  if (fig.bad) co_return invalid_balance(client->display_name);
  co_return s;
}

net::awaitable<Result<AccountFills>> binance_fills(BinanceClientPtr client, std::int64_t since) {
  const std::int64_t now = client->local_ms();
  // The symbols traded since the start: those with realised profit or fees.
  static constexpr std::string_view kIncomeTypes[] = {"REALIZED_PNL", "COMMISSION"};
  std::set<std::string> symbols;
  for (std::string_view type : kIncomeTypes) {
    bool not_json = false;
    std::string query = fmt::format("incomeType={}&startTime={}&limit=1000", type, since);
    net::awaitable<Result<json::value>> reading = binance_json(client, "/fapi/v1/income", std::move(query), &not_json);
    Result<json::value> reply = co_await std::move(reading);
    if (!reply) co_return Error{reply.error()};
    // Only the list is rows: an error body or an empty one fails the read.
    if (!reply->is_array()) co_return unexpected_reply_error(client->display_name, *reply, {client->api_secret, client->api_key});
    for (const json::value& row : reply->get_array()) {
      const json::value* symbol = json_member(row, "symbol");
      const json::string* text = symbol ? symbol->if_string() : nullptr;
      if (text && !text->empty()) symbols.emplace(*text);
    }
  }
  AccountFills out;
  const std::vector<std::pair<std::int64_t, std::int64_t>> windows = fill_windows(since, now);
  for (const std::string& symbol : symbols) {
    // Trade ids are the symbol's own: a fill counts once per symbol and read.
    std::set<std::string> seen;
    for (const auto& [start, end] : windows) {
      bool not_json = false;
      // The income list's symbols are venue text: encoded, the signature
      // covering what is sent.
      std::string query =
          fmt::format("symbol={}&startTime={}&endTime={}&limit=1000", percent_encode(symbol), start, end);
      net::awaitable<Result<json::value>> reading =
          binance_json(client, "/fapi/v1/userTrades", std::move(query), &not_json);
      Result<json::value> reply = co_await std::move(reading);
      if (!reply) co_return Error{reply.error()};
      if (!reply->is_array()) co_return unexpected_reply_error(client->display_name, *reply, {client->api_secret, client->api_key});
      for (const json::value& row : reply->get_array()) {
        const std::string trade_id = json_text(json_member(row, "id"));
        if (!trade_id.empty() && !seen.insert(trade_id).second) continue;
        Fill f;
        f.symbol = symbol;
        const json::value* time = json_member(row, "time");
        f.time_ms = time ? parse_time_ms(*time) : 0;
        f.qty = text_of(&row, "qty");
        f.price = text_of(&row, "price");
        f.fee = std::fabs(text_of(&row, "commission"));
        const json::value* side = json_member(row, "side");
        f.is_buy = side && side->is_string() && side->get_string() == "BUY";
        out.fills.push_back(std::move(f));
      }
    }
  }
  co_return out;
}

// ---- Bybit -----------------------------------------------------------------

net::awaitable<std::string> check_bybit(BybitClientPtr client) {
  net::awaitable<Result<>> timing = fetch_bybit_server_time(client);
  (void)co_await std::move(timing);
  net::awaitable<Result<json::value>> reading = fetch_bybit_linear_positions(client);
  Result<json::value> result = co_await std::move(reading);
  if (!result) {
    net::awaitable<std::optional<std::string>> probing =
        unreachable_venue(client->transport, client->base_url + "/v5/market/time");
    std::optional<std::string> down = co_await std::move(probing);
    if (down) co_return fmt::format(fmt::runtime(tr("Bybit: биржа недоступна: {e}")), fmt::arg("e", *down));
    co_return fmt::format(fmt::runtime(tr("Bybit: ключи не подошли: {e}")), fmt::arg("e", result.error()));
  }
  for (const json::value& row : bybit_list(*result).value_or(std::span<const json::value>{})) {
    const json::value* idx = json_member(row, "positionIdx");
    if (idx && (idx->is_int64() || idx->is_uint64()) && !(idx->is_int64() && idx->get_int64() == 0))
      co_return std::string(
          tr("Bybit: ключи приняты, хедж-режим поддерживается; режим определяется отдельно для каждого контракта"));
  }
  co_return std::string(tr("Bybit: ключи приняты"));
}

net::awaitable<Result<Orders>> bybit_orders(BybitClientPtr client, std::uint32_t connection) {
  // One page: the first 50 resting orders the venue lists.
  net::awaitable<Result<json::value>> sending =
      send_bybit_request(client, "/v5/order/realtime", "category=linear&settleCoin=USDT&limit=50", false);
  Result<json::value> result = co_await std::move(sending);
  if (!result) co_return Error{result.error()};
  std::optional<std::span<const json::value>> rows = bybit_list(*result);
  if (!rows) co_return invalid_orders(kBybitName);
  co_return read_bybit_open_orders(*rows, connection);
}

net::awaitable<Result<Positions>> bybit_positions(BybitClientPtr client, std::uint32_t connection) {
  net::awaitable<Result<json::value>> reading = fetch_bybit_linear_positions(client);
  Result<json::value> result = co_await std::move(reading);
  if (!result) co_return Error{result.error()};
  std::optional<std::span<const json::value>> rows = bybit_list(*result);
  if (!rows) co_return invalid_positions(kBybitName);
  Positions out;
  for (const json::value& row : *rows)
    if (std::optional<Position> p = read_bybit_position(row, connection)) out.push_back(std::move(*p));
  co_return out;
}

net::awaitable<Result<MarginSummary>> bybit_balance(BybitClientPtr client) {
  net::awaitable<Result<json::value>> unified =
      send_bybit_request(client, "/v5/account/wallet-balance", "accountType=UNIFIED", false);
  Result<json::value> result = co_await std::move(unified);
  if (result) {
    if (!bybit_list(*result)) co_return invalid_balance(kBybitName);
    const json::value* row = first_of(&*result, "list");
    BalanceFigures fig;
    const MarginSummary s = spread(fig(row, "totalEquity"), fig(row, "totalAvailableBalance"));
    if (fig.bad) co_return invalid_balance(kBybitName);
    co_return s;
  }
  // A classic account has no unified wallet: its contract wallet, once.
  net::awaitable<Result<json::value>> contract =
      send_bybit_request(client, "/v5/account/wallet-balance", "accountType=CONTRACT&coin=USDT", false);
  result = co_await std::move(contract);
  if (!result) co_return Error{result.error()};
  if (!bybit_list(*result)) co_return invalid_balance(kBybitName);
  const json::value* coin = first_of(first_of(&*result, "list"), "coin");
  BalanceFigures fig;
  const MarginSummary s = spread(fig(coin, "equity"), fig(coin, "availableToWithdraw"));
  if (fig.bad) co_return invalid_balance(kBybitName);
  co_return s;
}

net::awaitable<Result<AccountFills>> bybit_fills(BybitClientPtr client, std::int64_t since) {
  const std::int64_t now = client->local_ms();
  AccountFills out;
  // A fill counts once per read whatever the pages repeat.
  std::set<std::string> seen;
  const std::vector<std::pair<std::int64_t, std::int64_t>> windows = fill_windows(since, now);
  for (const auto& [start, end] : windows) {
    std::string cursor;
    std::set<std::string> cursors;
    for (int page = 0; page < kBybitPagesPerWindow; ++page) {
      std::string query = fmt::format("category=linear&startTime={}&endTime={}&limit=100", start, end);
      if (!cursor.empty()) query += "&cursor=" + cursor;
      net::awaitable<Result<json::value>> sending = send_bybit_request(client, "/v5/execution/list", query, false);
      Result<json::value> result = co_await std::move(sending);
      if (!result) co_return Error{result.error()};
      for (const json::value& row : bybit_list(*result).value_or(std::span<const json::value>{})) {
        if (!is_trade_execution(row)) continue;
        const std::string exec_id = json_text(json_member(row, "execId"));
        if (!exec_id.empty() && !seen.insert(exec_id).second) continue;
        Fill f;
        const json::value* symbol = json_member(row, "symbol");
        f.symbol = symbol && symbol->is_string() ? std::string(symbol->get_string()) : std::string();
        const json::value* time = json_member(row, "execTime");
        f.time_ms = time ? parse_time_ms(*time) : 0;
        f.qty = text_of(&row, "execQty");
        f.price = text_of(&row, "execPrice");
        f.fee = text_of(&row, "execFee");
        const json::value* side = json_member(row, "side");
        f.is_buy = side && side->is_string() && side->get_string() == "Buy";
        out.fills.push_back(std::move(f));
      }
      // The window ends without a cursor, after its 20th page, or at a
      // cursor it was given before: a pager that does not move on would
      // read the same page twenty times.
      cursor = json_text(json_member(*result, "nextPageCursor"));
      if (cursor.empty() || page + 1 == kBybitPagesPerWindow || !cursors.insert(cursor).second) break;
      if (!is_cursor_text(cursor)) co_return invalid_cursor();
    }
  }
  co_return out;
}

// ---- LBank -----------------------------------------------------------------

net::awaitable<std::string> check_lbank(LBankSessionPtr session) {
  net::awaitable<Result<std::vector<json::value>>> reading = fetch_lbank_positions(session);
  Result<std::vector<json::value>> rows = co_await std::move(reading);
  if (!rows)
    co_return fmt::format(fmt::runtime(tr("LBank Futures: сессия не подошла: {e}")), fmt::arg("e", rows.error()));
  co_return std::string(tr("LBank Futures: сессия принята"));
}

net::awaitable<Result<Orders>> lbank_orders(LBankSessionPtr session, std::uint32_t connection) {
  json::object body;
  body["ExchangeID"] = "Exchange";
  body["ProductGroup"] = "SwapU";
  body["pageIndex"] = 1;
  body["pageSize"] = 1000;
  net::awaitable<Result<json::value>> calling =
      lbank_web_call(session, "GET", "/cfd/query/v1.0/Order", json::value(std::move(body)));
  Result<json::value> data = co_await std::move(calling);
  if (!data) co_return Error{data.error()};
  Orders out;
  for (const json::value& row : json_rows(*data))
    if (std::optional<OpenOrder> o = read_lbank_open_order(row, connection)) out.push_back(std::move(*o));
  co_return out;
}

net::awaitable<Result<Positions>> lbank_positions(LBankSessionPtr session, std::uint32_t connection) {
  net::awaitable<Result<std::vector<json::value>>> reading = fetch_lbank_positions(session);
  Result<std::vector<json::value>> rows = co_await std::move(reading);
  if (!rows) co_return Error{rows.error()};
  Positions out;
  for (const json::value& row : *rows)
    if (std::optional<Position> p = read_lbank_position(row, connection)) out.push_back(std::move(*p));
  co_return out;
}

net::awaitable<Result<MarginSummary>> lbank_balance(LBankSessionPtr session) {
  json::object body;
  body["Currency"] = "USDT";
  body["SettlementGroup"] = "SwapU";
  net::awaitable<Result<json::value>> calling =
      lbank_web_call(session, "GET", "/cfd/query/v1.0/Account", json::value(std::move(body)));
  Result<json::value> data = co_await std::move(calling);
  if (!data) co_return Error{data.error()};
  if (!data->is_null() && !data->is_object() && !data->is_array()) co_return invalid_balance(kLBankName);
  // A single account comes as the object itself.
  const json::value* row = find_lbank_usdt_row(json_rows(*data));
  if (!row) row = &*data;
  BalanceFigures fig;
  const MarginSummary s = spread(fig.of(json_first(*row, {"Balance", "TotalBalance", "Equity", "DynamicRights"})),
                                 fig.of(json_first(*row, {"Available", "AvailableBalance", "CanUse"})));
  if (fig.bad) co_return invalid_balance(kLBankName);
  co_return s;
}

net::awaitable<Result<AccountFills>> lbank_fills(LBankSessionPtr session, std::int64_t since) {
  const std::int64_t now = session->local_ms();
  net::awaitable<Result<std::vector<json::value>>> reading = fetch_lbank_trades(session, since, now);
  Result<std::vector<json::value>> trades = co_await std::move(reading);
  if (!trades) co_return Error{trades.error()};
  const std::vector<json::value>& kept = *trades;
  AccountFills out;
  for (const json::value& row : kept)
    if (std::optional<Fill> f = read_lbank_order(row)) out.fills.push_back(std::move(*f));
  co_return out;
}

// ---- Generic futures venues --------------------------------------------------

net::awaitable<Result<AccountFills>> venue_fills(SessionPtr session, std::int64_t since) {
  net::awaitable<Result<std::vector<Fill>>> reading = fetch_venue_fills(session, since);
  Result<std::vector<Fill>> fills = co_await std::move(reading);
  if (!fills) co_return Error{fills.error()};
  co_return AccountFills{std::move(*fills), false};
}

}  // namespace

net::awaitable<std::string> check_account_connection(AccountClient client) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: return check_binance(client.binance());
    case ConnectionKind::Bybit: return check_bybit(client.bybit());
    case ConnectionKind::Venue: return connect_venue(client.venue());
    case ConnectionKind::LBank: return check_lbank(client.lbank());
    case ConnectionKind::Spot: return check_spot_connection(client.spot());
  }
  return [](std::string text) -> net::awaitable<std::string> { co_return text; }("unknown connection kind");
}

net::awaitable<Result<std::vector<OpenOrder>>> fetch_account_open_orders(AccountClient client,
                                                                        std::uint32_t connection) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: return binance_orders(client.binance(), connection);
    case ConnectionKind::Bybit: return bybit_orders(client.bybit(), connection);
    case ConnectionKind::Venue: return fetch_venue_open_orders(client.venue(), connection);
    case ConnectionKind::LBank: return lbank_orders(client.lbank(), connection);
    case ConnectionKind::Spot: return fetch_spot_open_orders(client.spot(), connection);
  }
  return [](std::string text) -> net::awaitable<Result<Orders>> { co_return Error{text}; }("unknown connection kind");
}

net::awaitable<Result<std::vector<Position>>> fetch_account_positions(AccountClient client,
                                                                     std::uint32_t connection) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: return binance_positions(client.binance(), connection);
    case ConnectionKind::Bybit: return bybit_positions(client.bybit(), connection);
    case ConnectionKind::Venue: return fetch_venue_positions(client.venue(), connection);
    case ConnectionKind::LBank: return lbank_positions(client.lbank(), connection);
    case ConnectionKind::Spot: return fetch_spot_holdings(client.spot(), connection);
  }
  return [](std::string text) -> net::awaitable<Result<Positions>> { co_return Error{text}; }("unknown connection kind");
}

net::awaitable<Result<MarginSummary>> fetch_account_usdt_balance(AccountClient client) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: return binance_balance(client.binance());
    case ConnectionKind::Bybit: return bybit_balance(client.bybit());
    case ConnectionKind::Venue: return fetch_venue_balance(client.venue());
    case ConnectionKind::LBank: return lbank_balance(client.lbank());
    case ConnectionKind::Spot: return fetch_spot_quote_balance(client.spot());
  }
  return [](std::string text) -> net::awaitable<Result<MarginSummary>> { co_return Error{text}; }(
      "unknown connection kind");
}

net::awaitable<Result<AccountFills>> fetch_account_fills(AccountClient client, std::int64_t since) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: return binance_fills(client.binance(), since);
    case ConnectionKind::Bybit: return bybit_fills(client.bybit(), since);
    case ConnectionKind::Venue: return venue_fills(client.venue(), since);
    case ConnectionKind::LBank: return lbank_fills(client.lbank(), since);
    case ConnectionKind::Spot: return fetch_spot_account_fills(client.spot(), since);
  }
  return [](std::string text) -> net::awaitable<Result<AccountFills>> { co_return Error{text}; }(
      "unknown connection kind");
}

net::awaitable<void> refresh_script_balance(AccountClient client, Shared<std::optional<double>> cell) {
  net::awaitable<Result<MarginSummary>> reading = fetch_account_usdt_balance(std::move(client));
  Result<MarginSummary> balance = co_await std::move(reading);
  // A failure keeps the last value: scripts read the balance they had.
  if (balance && cell) cell->set(balance->available);
}
