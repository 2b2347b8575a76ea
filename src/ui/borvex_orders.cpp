#include "ui/borvex_orders.h"

#include "borvex/api.h"
#include "borvex/polls.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace {

// A leg's reply shows this much of the venue's text.
constexpr std::size_t kReplyChars = 80;

std::string_view leg_label(std::string_view side) {
  if (side == "BUY_OPEN") return "LONG";
  if (side == "SELL_OPEN") return "SHORT";
  if (side == "BUY_CLOSE") return tr("закрыть SHORT");
  if (side == "SELL_CLOSE") return tr("закрыть LONG");
  return side;
}

AppLog& log_of(const BorvexOrderContext& c) { return c.log ? *c.log : app_log(); }

// The failure text as the log shows it; an expired session also closes
// the way for the next click.
std::string failure_text(const BorvexOrderContext& c, const std::string& error) {
  if (c.session_valid && is_borvex_session_expired(error)) c.session_valid->store(false);
  return c.session ? redact_borvex_text(*c.session, error) : error;
}

void finish(const BorvexOrderContext& c) {
  if (c.refresh) c.refresh->store(true);
}

}  // namespace

net::awaitable<void> place_borvex_legs(BorvexOrderContext context, std::string symbol, std::vector<BorvexOrderLeg> legs,
                                       std::string price, std::string leverage, std::string time_in_force) {
  for (const BorvexOrderLeg& leg : legs) {
    BorvexOrder order;
    order.side = leg.side;
    order.price = price;
    order.quantity_base = leg.quantity;
    order.leverage = leverage;
    order.symbol_id = symbol;
    order.time_in_force = time_in_force;
    const auto started = std::chrono::steady_clock::now();
    Result<std::string> placed = Error{"no Borvex session"};
    if (context.session) {
      net::awaitable<Result<std::string>> sending = place_borvex_order(context.session, std::move(order));
      placed = co_await std::move(sending);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string_view label = leg_label(leg.side);
    if (placed.ok()) {
      const std::string reply = truncate_chars(redact_borvex_text(*context.session, placed.value()), kReplyChars);
      log_line(log_of(context), fmt::format("{} {} {} {} x {}: {} ms {}", symbol, label, time_in_force, leg.quantity,
                                            price, ms, reply));
    } else {
      log_line(log_of(context),
               fmt::format("{} {} {}: ERROR {}", symbol, label, leg.quantity, failure_text(context, placed.error())));
    }
  }
  finish(context);
}

net::awaitable<void> cancel_borvex_order_task(BorvexOrderContext context, OpenOrder order) {
  Result<std::string> cancelled = Error{"no Borvex session"};
  if (context.session) {
    net::awaitable<Result<std::string>> sending = cancel_borvex_order(context.session, order.id);
    cancelled = co_await std::move(sending);
  }
  log_line(log_of(context), cancelled.ok() ? fmt::format("{} cancel {}", order.symbol, order.id)
                                           : fmt::format("{} cancel ERROR: {}", order.symbol,
                                                         failure_text(context, cancelled.error())));
  finish(context);
}

net::awaitable<void> close_borvex_position_task(BorvexOrderContext context, std::string symbol, bool is_long) {
  Result<std::string> closed = Error{"no Borvex session"};
  if (context.session) {
    net::awaitable<Result<std::string>> sending = close_borvex_position(context.session, symbol, is_long);
    closed = co_await std::move(sending);
  }
  const std::string_view side = is_long ? "LONG" : "SHORT";
  const std::string_view verb = is_english() ? "close" : "закрыть";
  log_line(log_of(context), closed.ok() ? fmt::format("{} {} {}", symbol, verb, side)
                                        : fmt::format("{} {} {}: ERROR {}", symbol, verb, side,
                                                      failure_text(context, closed.error())));
  finish(context);
}
