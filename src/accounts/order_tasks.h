// The order operations of a connection, whatever its kind: a limit order,
// a cancel, a close at market and a leverage change. Each switches on the
// client's kind once.
//
// The first three run as tasks the screen (or a script) spawns and never
// waits for: a task owns its job record and reports only through the shared
// handles in it, in this order: the open-orders list, the recorder, the
// refresh flag, and last exactly one line of the terminal log. A task takes
// the open-orders lock once and then, inside it, the cancelled-order list's
// (cancelled_orders.h); never across a request.
//
// Every text the tasks paste into a signed query, form or path is checked
// first: a symbol or an order id of ASCII letters, digits and ". _ : -", a
// price or a quantity of digits with at most one "." between digits. A text
// that fails is the task's outcome, "недопустимое значение «{}»" / "invalid
// value \"{}\"", and nothing is sent.
#pragma once

#include "accounts/account_client.h"
#include "feed/recorder.h"
#include "shell/log.h"
#include "shell/result.h"
#include "shell/shared_slot.h"
#include "trade/reads/open_order.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace net = boost::asio;

using OpenOrderList = Shared<std::vector<OpenOrder>>;
using RefreshFlag = std::shared_ptr<std::atomic<bool>>;

// The text of a refusal by the reduce-only gate; English only.
inline constexpr std::string_view kReduceOnlyUnavailable =
    "Reduce-only limit order is unavailable for this connection";

// One limit order, good till cancelled, as spawn_limit_order fills it. The
// log outlives every task (the process log, or a test's that waits for its
// tasks); the other handles are shared.
struct LimitOrderJob {
  AccountClient client;
  std::string side_text{};  // "BUY" or "SELL": the request record's side
  std::string label{};      // the word after the symbol in the log line
  std::string symbol{};
  std::string price{};     // decimal text, sent as written
  std::string quantity{};  // coins, decimal text, sent as written
  std::string placeholder_id{};
  OpenOrderList open_orders{};
  RefreshFlag refresh_flag{};
  AppLog* log = nullptr;        // null: the process log
  RecorderHandle recorder{};    // null: nothing is recorded
  std::uint32_t connection = 0;
  std::uint32_t leverage = 1;  // the Venue kind's placement only
  bool reduce_only = false;    // Bybit only; refused by every other kind
  bool is_buy = false;
};

// Sends the order, then settles the placeholder under the list's lock: a
// resting order takes its real id, unless the list already holds that id
// for the connection (a stream or a refresh got there first) or it was
// cancelled meanwhile; then every entry of the connection with an empty id
// goes. An error removes the placeholder only. Log lines:
// "{symbol} {label} {price} x {quantity}: {ms} ms ({status})" and
// "{symbol} {label} {price}: ERROR {error} ({ms} ms)". While recording:
// "limit_request" and "limit_response", one request number.
net::awaitable<void> place_account_limit_order(LimitOrderJob job);
// The same task with its first leg run at once on the calling thread (the
// screen's): the request record, the checks and, for a Binance-family
// futures order or a Bybit order whose position mode is known, the signed
// request started through HttpClient::start with its sockets on `ex`; on a
// warm connection it is on the wire before this returns, no hop to a
// runtime thread first. The task returned, spawned on `ex`, does the rest.
net::awaitable<void> start_account_limit_order(LimitOrderJob job, const net::any_io_executor& ex);

struct CancelJob {
  AccountClient client;
  std::string symbol{};
  std::string order_id{};
  OpenOrderList open_orders{};
  RefreshFlag refresh_flag{};
  AppLog* log = nullptr;
  RecorderHandle recorder{};
  std::uint32_t connection = 0;
};

// Cancels one order. An order known to be gone (the venue confirmed it, or
// it was no longer open) is marked cancelled and leaves the list at once. A
// direct client's or a spot connection's accepted cancel is marked too, so
// a refresh already under way cannot list it again, but its entry waits for
// that refresh: the venue may still refuse it. Log lines:
// "{symbol} cancel {id}", "{symbol} cancel ERROR: {error}", and for an order
// no longer open "{symbol}: ордер {id} уже отсутствует среди открытых".
// While recording: "cancel_request" and "cancel_response".
net::awaitable<void> cancel_account_order(CancelJob job);

struct CloseJob {
  AccountClient client;
  std::string symbol{};
  std::string quantity{};  // coins, decimal text
  bool is_long = false;    // the position's side; the close trades the other
  RefreshFlag refresh_flag{};
  AppLog* log = nullptr;
};

// Closes `quantity` of the position at market, reduce-only where the venue
// takes it. Log lines, by the language flag: "{symbol} close {LONG/SHORT}
// {quantity}" / "{symbol} закрыть ..." and "... : ERROR {error}".
net::awaitable<void> close_account_position(CloseJob job);

// Sets the leverage of `symbol` for both sides. A Bybit refusal whose text
// begins with "110043" (already set to this value) is a success.
net::awaitable<Result<>> set_account_leverage(AccountClient client, std::string symbol, std::uint32_t leverage);
