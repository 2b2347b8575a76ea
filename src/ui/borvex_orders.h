// The Borvex order tasks the screen starts: the legs of a ladder click, a
// cancel and a close at market, all through the pasted web session. Each
// task logs one line per request and never reports back otherwise; an
// authentication failure clears the session-usable flag, so the next click
// says there is no session.
//
// Threads: the tasks run on the runtime; the flags are atomics shared with
// the screen, the log is thread-safe.
#pragma once

#include "borvex/session.h"
#include "shell/log.h"
#include "trade/reads/open_order.h"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace net = boost::asio;

// One order of a Borvex click: "BUY_OPEN", "SELL_OPEN", "BUY_CLOSE" or
// "SELL_CLOSE" and the quantity in coins.
struct BorvexOrderLeg {
  std::string side;
  std::string quantity;
  bool operator==(const BorvexOrderLeg&) const = default;
};

// The screen's handles every Borvex order task takes.
struct BorvexOrderContext {
  BorvexSessionPtr session;
  std::shared_ptr<std::atomic<bool>> session_valid;  // cleared on an authentication failure
  AppLog* log = nullptr;                             // null: the process-wide log
  std::shared_ptr<std::atomic<bool>> refresh;        // raised when the task ends; may be null
};

// The legs in order, each awaited before the next and each sent whatever
// the one before gave. One line per leg: "{symbol} {label} {tif} {qty} x
// {price}: {ms} ms {reply, 80 characters}" or "{symbol} {label} {qty}:
// ERROR {text}"; the labels are LONG, SHORT, "закрыть SHORT" and "закрыть
// LONG". The refresh flag goes up at the end.
net::awaitable<void> place_borvex_legs(BorvexOrderContext context, std::string symbol, std::vector<BorvexOrderLeg> legs,
                                       std::string price, std::string leverage, std::string time_in_force);

// "{symbol} cancel {id}" or "{symbol} cancel ERROR: {text}".
net::awaitable<void> cancel_borvex_order_task(BorvexOrderContext context, OpenOrder order);

// "{symbol} закрыть LONG" or "{symbol} закрыть LONG: ERROR {text}" (SHORT
// for a short; "close" in English).
net::awaitable<void> close_borvex_position_task(BorvexOrderContext context, std::string symbol, bool is_long);
