#include "accounts/order_tasks.h"

#include "accounts/cancelled_orders.h"
#include "net/http_client.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "spot/order_frame.h"
#include "spot/spot_orders.h"
#include "trade/orders/cancel.h"
#include "trade/orders/close.h"
#include "trade/orders/direct_orders.h"
#include "trade/orders/leverage.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/sign/sign.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <optional>
#include <utility>

namespace {

namespace json = boost::json;

// What a placement knows of the order it sent.
struct Placed {
  std::optional<std::string> order_id;
  std::string status;
};

void finish(AppLog* log, const RefreshFlag& refresh, std::string_view line) {
  // The refresh is asked for first: a screen that reads the line may
  // already look for the refreshed lists.
  if (refresh) refresh->store(true);
  if (log)
    log_line(*log, line);
  else
    log_line(line);
}

std::int64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The Binance family's answer to a new order, accepted by
// read_binance_reply: an id only for an order that rests, and only when the
// venue wrote it as an integer (a text id, or one past the signed range, is
// not trusted to be the order's).
Placed read_binance_order(const json::value& reply) {
  Placed out;
  out.status = json_text(json_member(reply, "status"));
  const bool rests = out.status == "NEW" || out.status == "PARTIALLY_FILLED";
  const json::value* id = json_member(reply, "orderId");
  if (rests && id && id->is_int64()) out.order_id = std::to_string(id->get_int64());
  return out;
}

// Binance confirms a cancel with the order itself, in its CANCELED state.
CancelOutcome read_binance_cancel(const json::value& reply, std::string_view order_id) {
  const bool same = json_text(json_member(reply, "orderId")) == order_id;
  return same && json_text(json_member(reply, "status")) == "CANCELED" ? CancelOutcome::Confirmed
                                                                       : CancelOutcome::Sent;
}

// The texts an order task pastes into a signed request.
Result<> check_cancel_values(std::string_view symbol, std::string_view order_id) {
  if (!is_safe_request_value(symbol)) return invalid_order_value(symbol);
  if (!is_safe_request_value(order_id)) return invalid_order_value(order_id);
  return {};
}

// Spot symbols may hold a "/" (Kraken's "BTC/USD", Hyperliquid's
// "PURR/USDC") that never travels as it is: the spot checks, which the
// spot layer makes again where each text goes (a path more strictly).
Result<> check_spot_limit(const LimitOrderJob& job) {
  if (Result<> r = check_spot_symbol(job.symbol); !r) return r;
  if (Result<> r = check_spot_price(job.price); !r) return r;
  double p = 0;
  // A limit price of 0 would rest nowhere.
  if (!parse_decimal(job.price, p) || !(p > 0)) return invalid_order_value(job.price);
  return check_spot_quantity(job.quantity);
}

Result<> check_spot_cancel(const CancelJob& job) {
  if (Result<> r = check_spot_symbol(job.symbol); !r) return r;
  if (!is_safe_order_id(job.order_id)) return Error{unsafe_value_text(tr("номер ордера"))};
  return {};
}

Result<> check_spot_close(const CloseJob& job) {
  if (Result<> r = check_spot_symbol(job.symbol); !r) return r;
  if (Result<> r = check_spot_quantity(job.quantity); !r) return r;
  return check_spot_size_above_zero(job.quantity);
}

// A limit order's first leg: its request record and its checks, and where
// it can, its signed request on the way.
struct FirstLeg {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint64_t request = 0;  // the record's number
  std::optional<Result<Placed>> refused;  // the outcome, when nothing may be sent
  HttpStarted binance;  // the Binance-family order, started
  BybitOrderStart bybit;
};

// The job outlives the task: the order's texts view it.
BybitOrder bybit_limit_order(const LimitOrderJob& job) {
  return ::bybit_limit_order(job.symbol, job.is_buy, job.price, job.quantity, job.reduce_only);
}

net::awaitable<Result<Placed>> place_by_kind(const LimitOrderJob& job, FirstLeg& leg) {
  switch (job.client.kind()) {
    case ConnectionKind::BinanceFutures: {
      BinanceClientPtr client = job.client.binance();
      Result<json::value> reply = Error{std::string()};
      if (leg.binance) {
        reply = co_await finish_binance_order_request(client, std::move(leg.binance), BinanceNeeds::order);
      } else {
        std::string method = "POST", path(kBinanceOrderPath), query;
        write_binance_limit_query(query, job.symbol, job.is_buy, job.price, job.quantity);
        reply = co_await send_binance_order_request(client, std::move(method), std::move(path), std::move(query),
                                                    BinanceNeeds::order);
      }
      if (!reply) co_return Error{reply.error()};
      co_return read_binance_order(reply.value());
    }
    case ConnectionKind::Bybit: {
      const BybitOrder order = bybit_limit_order(job);
      BybitClientPtr client = job.client.bybit();
      Result<json::value> result = co_await place_bybit_order(client, order, std::move(leg.bybit));
      if (!result) co_return Error{result.error()};
      Placed out{std::nullopt, "NEW"};
      const json::value* id = json_member(result.value(), "orderId");
      if (id && id->is_string()) out.order_id = std::string(id->get_string());
      co_return out;
    }
    case ConnectionKind::Venue: {
      SessionPtr session = job.client.venue();
      std::string symbol = job.symbol, price = job.price, quantity = job.quantity;
      Result<OrderId> id = co_await place_venue_order(session, symbol, price, quantity, job.leverage, job.is_buy);
      if (!id) co_return Error{id.error()};
      co_return Placed{id.value(), "NEW"};
    }
    case ConnectionKind::Spot: {
      SpotSessionPtr spot = job.client.spot();
      std::string symbol = job.symbol, price = job.price, quantity = job.quantity;
      Result<SpotOrderResult> placed =
          co_await place_spot_limit_order(spot, std::move(symbol), job.is_buy, std::move(price), std::move(quantity));
      if (!placed) co_return Error{placed.error()};
      co_return Placed{placed.value().order_id, placed.value().status};
    }
    case ConnectionKind::LBank: {
      LBankSessionPtr session = job.client.lbank();
      std::string method = "POST", path(kLBankOrderInsertPath);
      json::value body = lbank_limit_order_body(job.symbol, job.is_buy, job.price, job.quantity);
      Result<json::value> data = co_await lbank_web_call(session, std::move(method), std::move(path), std::move(body));
      if (!data) co_return Error{data.error()};
      Placed out{std::nullopt, "NEW"};
      std::string id = json_first_text(data.value(), {"OrderSysID", "orderSysID"});
      if (!id.empty()) out.order_id = std::move(id);
      co_return out;
    }
  }
  co_return Error{"unknown connection kind"};
}

// The placeholder becomes the real order, or goes. Under the list's lock,
// with the cancelled list asked inside it (the lock order of both tasks).
void settle_placeholder(std::vector<OpenOrder>& list, const LimitOrderJob& job, const Result<Placed>& placed) {
  const std::uint32_t conn = job.connection;
  if (!placed) {
    std::erase_if(list, [&](const OpenOrder& e) { return e.connection == conn && e.id == job.placeholder_id; });
    return;
  }
  const std::optional<std::string>& id = placed.value().order_id;
  bool gone = false;
  if (id) {
    gone = std::any_of(list.begin(), list.end(),
                       [&](const OpenOrder& e) { return e.connection == conn && e.id == *id; }) ||
           is_order_cancelled(conn, *id);
  }
  for (OpenOrder& e : list) {
    if (e.connection != conn || e.id != job.placeholder_id) continue;
    e.id = id && !gone ? *id : std::string();
    break;
  }
  std::erase_if(list, [&](const OpenOrder& e) { return e.connection == conn && e.id.empty(); });
}

net::awaitable<Result<CancelOutcome>> cancel_by_kind(const CancelJob& job) {
  switch (job.client.kind()) {
    case ConnectionKind::BinanceFutures: {
      std::string method = "DELETE", path(kBinanceOrderPath);
      std::string query = binance_cancel_query(job.symbol, job.order_id);
      BinanceClientPtr client = job.client.binance();
      Result<json::value> reply = co_await send_binance_order_request(client, std::move(method), std::move(path),
                                                                      std::move(query), BinanceNeeds::order);
      if (!reply) co_return Error{reply.error()};
      co_return read_binance_cancel(reply.value(), job.order_id);
    }
    case ConnectionKind::Bybit: {
      std::string path(kBybitCancelPath);
      std::string payload = bybit_cancel_body(job.symbol, job.order_id);
      BybitClientPtr client = job.client.bybit();
      Result<json::value> reply = co_await send_bybit_request(client, std::move(path), std::move(payload), true);
      if (!reply) co_return Error{reply.error()};
      // Bybit's accepted cancel names the order it cancelled.
      const bool same = json_text(json_member(reply.value(), "orderId")) == job.order_id;
      co_return same ? CancelOutcome::Confirmed : CancelOutcome::Sent;
    }
    case ConnectionKind::Venue: {
      SessionPtr session = job.client.venue();
      std::string symbol = job.symbol, order_id = job.order_id;
      Result<CancelOutcome> outcome = co_await cancel_venue_order(session, symbol, order_id);
      co_return outcome;
    }
    case ConnectionKind::Spot: {
      SpotSessionPtr spot = job.client.spot();
      std::string symbol = job.symbol, order_id = job.order_id;
      Result<> cancelled = co_await cancel_spot_order(spot, std::move(symbol), std::move(order_id));
      if (!cancelled) co_return Error{cancelled.error()};
      co_return CancelOutcome::Sent;
    }
    case ConnectionKind::LBank: {
      LBankSessionPtr session = job.client.lbank();
      std::string method = "POST", path(kLBankOrderActionPath);
      json::value body = lbank_cancel_body(job.order_id);
      Result<json::value> data = co_await lbank_web_call(session, std::move(method), std::move(path), std::move(body));
      if (!data) co_return Error{data.error()};
      co_return CancelOutcome::Sent;
    }
  }
  co_return Error{"unknown connection kind"};
}

// The spot layer reads its own cancel replies and tells only whether the
// venue accepted them: its accepted cancel counts as the confirmation.
bool spot_confirms(ConnectionKind kind) {
  switch (kind) {
    case ConnectionKind::Spot: return true;
    case ConnectionKind::BinanceFutures:
    case ConnectionKind::Bybit:
    case ConnectionKind::LBank:
    case ConnectionKind::Venue: return false;
  }
  return false;
}

// A short on a Binance-family spot connection is a margin loan sold: it is
// bought back at market, and the margin route repays the loan with it.
// Every other holding is sold.
net::awaitable<Result<>> close_spot_holding(const CloseJob& job) {
  SpotSessionPtr spot = job.client.spot();
  if (!spot) co_return Error{"spot: no session"};
  const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend);
  if (!job.is_long && binance) {
    BinanceClientPtr client = *binance;
    std::string method = "POST", path = "/api/v3/order";
    std::string query = fmt::format("symbol={}&side=BUY&type=MARKET&quantity={}", job.symbol, job.quantity);
    Result<json::value> reply =
        co_await send_binance_spot_request(client, std::move(method), std::move(path), std::move(query));
    // The venue's 2xx refusal is quoted as it came: an echo of the request
    // would carry the key.
    Result<> bought = reply ? check_binance_spot_reply(reply.value()) : Result<>(Error{reply.error()});
    if (!bought) co_return Error{without_credentials(*spot, bought.error())};
    co_return bought;
  }
  std::string symbol = job.symbol, quantity = job.quantity;
  Result<> sold = co_await place_spot_market_sell(spot, std::move(symbol), std::move(quantity));
  co_return sold;
}

net::awaitable<Result<>> close_by_kind(const CloseJob& job) {
  switch (job.client.kind()) {
    case ConnectionKind::BinanceFutures: {
      std::string method = "POST", path(kBinanceOrderPath);
      std::string query = binance_close_query(job.symbol, job.is_long, job.quantity);
      BinanceClientPtr client = job.client.binance();
      Result<json::value> reply = co_await send_binance_order_request(client, std::move(method), std::move(path),
                                                                      std::move(query), BinanceNeeds::order);
      if (!reply) co_return Error{reply.error()};
      co_return Result<>{};
    }
    case ConnectionKind::Bybit: {
      const BybitOrder order = bybit_close_order(job.symbol, job.is_long, job.quantity);
      BybitClientPtr client = job.client.bybit();
      Result<json::value> result = co_await place_bybit_order(client, order);
      if (!result) co_return Error{result.error()};
      co_return Result<>{};
    }
    case ConnectionKind::Venue: {
      SessionPtr session = job.client.venue();
      std::string symbol = job.symbol, quantity = job.quantity;
      Result<> closed = co_await close_venue_position(session, symbol, quantity, job.is_long);
      co_return closed;
    }
    case ConnectionKind::Spot: {
      Result<> closed = co_await close_spot_holding(job);
      co_return closed;
    }
    case ConnectionKind::LBank: {
      LBankSessionPtr session = job.client.lbank();
      std::string method = "POST", path(kLBankOrderInsertPath);
      json::value body = lbank_close_body(job.symbol, job.is_long, job.quantity);
      Result<json::value> data = co_await lbank_web_call(session, std::move(method), std::move(path), std::move(body));
      if (!data) co_return Error{data.error()};
      co_return Result<>{};
    }
  }
  co_return Error{"unknown connection kind"};
}

// The first leg on the calling thread; with `ex`, the request of a
// Binance-family futures order, or of a Bybit order whose mode is known,
// starts there too, its sockets bound to `ex`.
FirstLeg first_leg(const LimitOrderJob& job, const net::any_io_executor* ex) {
  FirstLeg leg;
  if (job.recorder) {
    leg.request = job.recorder->take_request_id();
    json::object data;
    data["request"] = leg.request;
    data["connection"] = job.connection;
    data["symbol"] = job.symbol;
    data["side"] = job.side_text;
    data["price"] = job.price;
    data["quantity"] = job.quantity;
    data["reduce_only"] = job.reduce_only;
    record_event(*job.recorder, "limit_request", std::move(data));
  }

  if (job.reduce_only && job.client.kind() != ConnectionKind::Bybit) {
    leg.refused.emplace(Error{std::string(kReduceOnlyUnavailable)});
    return leg;
  }
  Result<> values = job.client.kind() == ConnectionKind::Spot ? check_spot_limit(job)
                                                              : check_order_values(job.symbol, job.price, job.quantity);
  if (!values) {
    leg.refused.emplace(Error{values.error()});
    return leg;
  }
  if (!ex) return leg;
  if (job.client.kind() == ConnectionKind::BinanceFutures) {
    thread_local std::string query;  // the URL takes its copy and is signed there
    query.clear();
    write_binance_limit_query(query, job.symbol, job.is_buy, job.price, job.quantity);
    leg.binance = start_binance_order_request(job.client.binance(), "POST", kBinanceOrderPath, query, *ex);
  } else if (job.client.kind() == ConnectionKind::Bybit) {
    leg.bybit = start_bybit_order(job.client.bybit(), bybit_limit_order(job), *ex);
  }
  return leg;
}

// The task after its first leg, made in the task when `done` is empty.
net::awaitable<void> finish_limit_order(LimitOrderJob job, std::optional<FirstLeg> done) {
  FirstLeg leg = done ? std::move(*done) : first_leg(job, nullptr);
  const std::uint64_t request = leg.request;
  Result<Placed> placed = Error{std::string()};
  if (leg.refused)
    placed = std::move(*leg.refused);
  else
    placed = co_await place_by_kind(job, leg);
  const std::int64_t latency = whole_ms_since(leg.start);

  if (job.recorder) {
    json::object data;
    data["request"] = request;
    data["connection"] = job.connection;
    data["symbol"] = job.symbol;
    data["accepted"] = placed.ok();
    data["latency_ms"] = latency;
    if (placed && placed.value().order_id)
      data["order_id"] = *placed.value().order_id;
    else
      data["order_id"] = nullptr;
    record_event(*job.recorder, "limit_response", std::move(data));
  }

  if (job.open_orders)
    job.open_orders->edit([&](std::vector<OpenOrder>& list) { settle_placeholder(list, job, placed); });

  const std::string line =
      placed ? fmt::format("{} {} {} x {}: {} ms ({})", job.symbol, job.label, job.price, job.quantity, latency,
                           placed.value().status)
             : fmt::format("{} {} {}: ERROR {} ({} ms)", job.symbol, job.label, job.price, placed.error(), latency);
  finish(job.log, job.refresh_flag, line);
}

}  // namespace

net::awaitable<void> place_account_limit_order(LimitOrderJob job) {
  return finish_limit_order(std::move(job), std::nullopt);
}

namespace {

net::awaitable<void> rethrown(std::exception_ptr e) {
  std::rethrow_exception(e);
  co_return;
}

}  // namespace

net::awaitable<void> start_account_limit_order(LimitOrderJob job, const net::any_io_executor& ex) {
  // What the first leg throws ends the task, as it would inside it: the
  // spawner's completion hears of it, not the screen.
  std::optional<FirstLeg> leg;
  try {
    leg.emplace(first_leg(job, &ex));
  } catch (...) {
    return rethrown(std::current_exception());
  }
  return finish_limit_order(std::move(job), std::move(leg));
}

net::awaitable<void> cancel_account_order(CancelJob job) {
  if (job.recorder) {
    json::object data;
    data["connection"] = job.connection;
    data["symbol"] = job.symbol;
    data["order_id"] = job.order_id;
    record_event(*job.recorder, "cancel_request", std::move(data));
  }

  Result<CancelOutcome> outcome = Error{std::string()};
  Result<> values = job.client.kind() == ConnectionKind::Spot ? check_spot_cancel(job)
                                                              : check_cancel_values(job.symbol, job.order_id);
  if (!values) {
    outcome = Error{values.error()};
  } else {
    outcome = co_await cancel_by_kind(job);
  }

  if (outcome) {
    // Only a reply that confirms the cancel (or says the order is gone)
    // marks it: a marked order is filtered out of every later refresh and
    // stream event, so a wrong mark hides an order that still rests. A
    // cancel only sent leaves the entry and the mark to the next refresh.
    const bool known_gone = outcome.value() != CancelOutcome::Sent;
    // The spot road's accepted cancel is marked but keeps its entry until
    // the refresh, which will not list it again.
    const bool mark = known_gone || spot_confirms(job.client.kind());
    if (mark && job.open_orders) {
      job.open_orders->edit([&](std::vector<OpenOrder>& list) {
        mark_order_cancelled(job.connection, job.order_id);
        if (known_gone)
          std::erase_if(list, [&](const OpenOrder& e) { return e.connection == job.connection && e.id == job.order_id; });
      });
    } else if (mark) {
      mark_order_cancelled(job.connection, job.order_id);
    }
  }

  const bool no_longer_open = outcome && outcome.value() == CancelOutcome::AlreadyGone;
  if (job.recorder) {
    json::object data;
    data["connection"] = job.connection;
    data["symbol"] = job.symbol;
    data["order_id"] = job.order_id;
    data["accepted"] = outcome.ok() && !no_longer_open;
    data["no_longer_open"] = no_longer_open;
    record_event(*job.recorder, "cancel_response", std::move(data));
  }

  std::string line;
  if (!outcome)
    line = fmt::format("{} cancel ERROR: {}", job.symbol, outcome.error());
  else if (no_longer_open)
    line = fmt::format(fmt::runtime(tr("{symbol}: ордер {order_id} уже отсутствует среди открытых")),
                       fmt::arg("symbol", job.symbol), fmt::arg("order_id", job.order_id));
  else
    line = fmt::format("{} cancel {}", job.symbol, job.order_id);
  finish(job.log, job.refresh_flag, line);
}

net::awaitable<void> close_account_position(CloseJob job) {
  Result<> closed = Error{std::string()};
  Result<> values = job.client.kind() == ConnectionKind::Spot ? check_spot_close(job)
                                                              : check_close_values(job.symbol, job.quantity);
  if (!values) {
    closed = Error{values.error()};
  } else {
    closed = co_await close_by_kind(job);
  }
  const std::string_view side = job.is_long ? "LONG" : "SHORT";
  const std::string_view verb = is_english() ? "close" : "закрыть";
  const std::string line = closed ? fmt::format("{} {} {} {}", job.symbol, verb, side, job.quantity)
                                  : fmt::format("{} {} {}: ERROR {}", job.symbol, verb, side, closed.error());
  finish(job.log, job.refresh_flag, line);
}

net::awaitable<Result<>> set_account_leverage(AccountClient client, std::string symbol, std::uint32_t leverage) {
  // A spot account has no leverage to set, whatever the symbol.
  if (client.kind() == ConnectionKind::Spot) co_return Result<>{};
  if (!is_safe_request_value(symbol)) co_return invalid_order_value(symbol);
  switch (client.kind()) {
    case ConnectionKind::BinanceFutures: {
      std::string method = "POST", path(kBinanceLeveragePath);
      std::string query = binance_leverage_query(symbol, leverage);
      BinanceClientPtr binance = client.binance();
      Result<json::value> reply = co_await send_binance_order_request(binance, std::move(method), std::move(path),
                                                                      std::move(query), BinanceNeeds::verdict);
      if (!reply) co_return Error{reply.error()};
      co_return Result<>{};
    }
    case ConnectionKind::Bybit: {
      std::string path(kBybitLeveragePath);
      std::string payload = bybit_leverage_body(symbol, leverage);
      BybitClientPtr bybit = client.bybit();
      Result<json::value> reply = co_await send_bybit_request(bybit, std::move(path), std::move(payload), true);
      // 110043: the leverage already is this value.
      if (!reply && !reply.error().starts_with("110043")) co_return Error{reply.error()};
      co_return Result<>{};
    }
    case ConnectionKind::Venue: {
      SessionPtr session = client.venue();
      Result<> set = co_await set_venue_leverage(session, symbol, leverage);
      co_return set;
    }
    case ConnectionKind::Spot: co_return Result<>{};
    case ConnectionKind::LBank: {
      LBankSessionPtr session = client.lbank();
      std::string method = "POST", path(kLBankLeveragePath);
      json::value body = lbank_leverage_body(symbol, leverage);
      Result<json::value> data = co_await lbank_web_call(session, std::move(method), std::move(path), std::move(body));
      if (!data) co_return Error{data.error()};
      co_return Result<>{};
    }
  }
  co_return Error{"unknown connection kind"};
}
