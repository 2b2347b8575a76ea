#include "accounts/results_tasks.h"

#include "accounts/account_reads.h"
#include "results/fill_rows.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "spot/order_frame.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace {


double finite(double d) { return std::isfinite(d) ? d : 0.0; }

IncomeSummary finite(IncomeSummary s) {
  s.realized_pnl = finite(s.realized_pnl);
  s.fees = finite(s.fees);
  return s;
}

std::span<const json::value> array_span(const json::value& v) {
  const json::array* a = v.if_array();
  return a ? std::span<const json::value>(a->data(), a->size()) : std::span<const json::value>{};
}

// ---- The two reads at once -----------------------------------------------------

// The halves of one fetch_balance_and_income. Each half stores its result,
// then sends one message; the channel's lock orders the store before the
// receive, on any thread of the pool.
struct Join {
  explicit Join(const net::any_io_executor& ex) : done(ex, 2) {}
  net::experimental::concurrent_channel<void(boost::system::error_code)> done;
  Result<MarginSummary> balance = Error{std::string()};
  Result<IncomeSummary> income = Error{std::string()};
};

// A half that threw (out of memory) still reports, so the join never waits
// for ever.
std::string unexpected_failure() { return is_english() ? "read failed unexpectedly" : "чтение прервалось"; }

net::awaitable<void> balance_half(AccountClient client, std::shared_ptr<Join> join) {
  try {
    net::awaitable<Result<MarginSummary>> reading = fetch_account_usdt_balance(client);
    join->balance = co_await std::move(reading);
  } catch (...) {
    join->balance = Error{unexpected_failure()};
  }
  join->done.try_send(boost::system::error_code{});
}

net::awaitable<void> income_half(AccountClient client, std::int64_t since, std::shared_ptr<Join> join) {
  try {
    net::awaitable<Result<IncomeSummary>> reading = fetch_account_income(client, since);
    join->income = co_await std::move(reading);
  } catch (...) {
    join->income = Error{unexpected_failure()};
  }
  join->done.try_send(boost::system::error_code{});
}

std::string prefixed(std::string_view en, std::string_view ru, std::string_view error) {
  return fmt::format("{}{}", is_english() ? en : ru, truncate_chars(error, kResultsErrorChars));
}

}  // namespace

net::awaitable<Result<IncomeSummary>> fetch_binance_income(BinanceClientPtr client, std::int64_t since) {
  // From 0, not -0.0: a read without rows shows "PnL 0.0000".
  IncomeSummary out{0.0, 0.0, 0};
  static constexpr std::string_view kTypes[] = {"REALIZED_PNL", "COMMISSION", "FUNDING_FEE"};
  for (std::string_view type : kTypes) {
    std::string query = fmt::format("incomeType={}&startTime={}&limit=1000", type, since);
    net::awaitable<Result<std::string>> sending =
        send_binance_request(client, "GET", "/fapi/v1/income", std::move(query));
    Result<std::string> body = co_await std::move(sending);
    if (!body) co_return Error{body.error()};
    // Only the list is rows: an error body, an empty body or a proxy's page
    // is the failure of the read, never a result of 0.
    boost::system::error_code ec;
    json::value reply = json::parse(*body, ec);
    if (ec) reply = nullptr;
    if (!reply.is_array()) co_return unexpected_reply_error(client->display_name, reply, {client->api_secret, client->api_key});
    const std::span<const json::value> rows = array_span(reply);
    const double sum = sum_rows_income(rows);
    if (type == "REALIZED_PNL") {
      out.realized_pnl += sum;
      out.closed_count = rows.size();
    } else if (type == "COMMISSION") {
      out.fees -= sum;  // Binance sends a commission as a negative income
    } else {
      out.realized_pnl += sum;
    }
  }
  co_return finite(out);
}

net::awaitable<Result<IncomeSummary>> fetch_bybit_income(BybitClientPtr client, std::int64_t since) {
  const std::int64_t floor = client->local_ms() - kBybitClosedPnlSpanMs;
  const std::int64_t start = std::max(since, floor);
  std::string query = fmt::format("category=linear&startTime={}&limit=100", start);
  net::awaitable<Result<json::value>> sending =
      send_bybit_request(client, "/v5/position/closed-pnl", std::move(query), false);
  Result<json::value> result = co_await std::move(sending);
  if (!result) co_return Error{result.error()};
  const json::value* list = result->is_object() ? json_member(*result, "list") : nullptr;
  const std::span<const json::value> rows = list ? array_span(*list) : std::span<const json::value>{};
  const double fees = sum_rows_open_close_fee(rows);
  co_return finite(IncomeSummary{sum_rows_closed_pnl(rows) + fees, fees, rows.size()});
}

net::awaitable<Result<IncomeSummary>> fetch_lbank_income(LBankSessionPtr session, std::int64_t since) {
  const std::int64_t now = session->local_ms();
  net::awaitable<Result<std::vector<json::value>>> reading = fetch_lbank_trades(session, since, now);
  Result<std::vector<json::value>> trades = co_await std::move(reading);
  if (!trades) co_return Error{trades.error()};
  const std::vector<json::value>& kept = *trades;
  co_return finite(IncomeSummary{sum_rows_close_profit(kept), sum_rows_lbank_fee(kept), kept.size()});
}

net::awaitable<Result<IncomeSummary>> fetch_account_income(AccountClient client, std::int64_t since) {
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: {
      net::awaitable<Result<IncomeSummary>> r = fetch_binance_income(client.binance(), since);
      co_return co_await std::move(r);
    }
    case ConnectionKind::Bybit: {
      net::awaitable<Result<IncomeSummary>> r = fetch_bybit_income(client.bybit(), since);
      co_return co_await std::move(r);
    }
    case ConnectionKind::Venue: {
      net::awaitable<Result<IncomeSummary>> r = fetch_venue_income(client.venue(), since);
      Result<IncomeSummary> income = co_await std::move(r);
      if (!income) co_return income;
      co_return finite(*income);
    }
    case ConnectionKind::Spot:
      // A spot account has no income of its own: zeros, nothing sent.
      co_return IncomeSummary{};
    case ConnectionKind::LBank: {
      net::awaitable<Result<IncomeSummary>> r = fetch_lbank_income(client.lbank(), since);
      co_return co_await std::move(r);
    }
  }
  co_return IncomeSummary{};
}

net::awaitable<BalanceAndIncome> fetch_balance_and_income(AccountClient client, std::int64_t since) {
  const net::any_io_executor ex = co_await net::this_coro::executor;
  auto join = std::make_shared<Join>(ex);
  // Two tasks of their own, so a slow balance reply never holds up the
  // results requests; neither is ever cancelled.
  net::co_spawn(ex, balance_half(client, join), net::detached);
  net::co_spawn(ex, income_half(client, since, join), net::detached);
  for (int i = 0; i < 2; ++i) {
    boost::system::error_code ec;
    co_await join->done.async_receive(net::redirect_error(net::use_awaitable, ec));
  }
  co_return BalanceAndIncome{std::move(join->balance), std::move(join->income)};
}

FinrezResult finrez_result(const BalanceAndIncome& read) {
  FinrezResult out;
  std::string status;
  if (read.balance) {
    out.margin = *read.balance;
  } else {
    status = prefixed("balance: ", "баланс: ", read.balance.error());
  }
  if (read.income) {
    out.summary = *read.income;
  } else {
    if (!status.empty()) status += "; ";
    status += prefixed("income: ", "доходы: ", read.income.error());
  }
  if (!status.empty()) out.status_text = std::move(status);
  out.loaded = true;
  return out;
}

net::awaitable<void> run_results_task(AccountClient client, FinrezResults map, std::int64_t since,
                                      std::uint32_t connection) {
  net::awaitable<BalanceAndIncome> reading = fetch_balance_and_income(client, since);
  const BalanceAndIncome read = co_await std::move(reading);
  FinrezResult entry = finrez_result(read);
  map->edit([&](std::map<std::uint32_t, FinrezValue>& m) { m[connection] = std::move(entry); });
}

std::optional<json::value> fills_snapshot_data(std::uint32_t connection, const std::vector<Fill>& fills,
                                               std::int64_t recording_start_ms, const std::set<std::string>& symbols) {
  json::array rows;
  for (const Fill& f : fills) {
    if (f.time_ms < recording_start_ms || !symbols.contains(f.symbol)) continue;
    json::object o;
    o["buy"] = f.is_buy;
    o["exchange_ms"] = f.time_ms;
    o["fee"] = f.fee;  // the writer prints a non-finite number as null
    o["price"] = f.price;
    o["quantity_coins"] = f.qty;
    o["symbol"] = f.symbol;
    rows.push_back(std::move(o));
  }
  if (rows.empty()) return std::nullopt;
  json::object data;
  data["connection"] = connection;
  data["fills"] = std::move(rows);
  return json::value(std::move(data));
}

net::awaitable<void> fills_snapshot_task(AccountClient client, std::uint32_t connection, std::int64_t since,
                                         RecorderHandle recorder, std::set<std::string> column_symbols,
                                         ClosedTradesByConn map) {
  auto store = [&](Result<std::vector<ClosedTrade>> entry) {
    map->edit([&](auto& m) { m.insert_or_assign(connection, std::move(entry)); });
  };
  net::awaitable<Result<AccountFills>> reading = fetch_account_fills(client, since);
  Result<AccountFills> fills = co_await std::move(reading);
  if (!fills) {
    store(Error{fills.error()});
    co_return;
  }
  if (recorder) {
    if (std::optional<json::value> data =
            fills_snapshot_data(connection, fills->fills, recorder->started_ms, column_symbols)) {
      record_event(*recorder, "fills_history_snapshot", std::move(*data));
    }
  }
  net::awaitable<Result<std::vector<Position>>> listing = fetch_account_positions(client, connection);
  Result<std::vector<Position>> positions = co_await std::move(listing);
  // Rebuilt from "all flat", the cycles of a held position would start at
  // the wrong place: the load fails as a failed fills read does.
  if (!positions) {
    store(Error{positions.error()});
    co_return;
  }
  store(rebuild_closed_trades(connection, fills->fills, signed_positions(*positions), fills->spot_mode));
}
