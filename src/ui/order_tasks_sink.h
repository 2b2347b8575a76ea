// The screen's road from an order to its connection's limit order task: the
// placeholder the ladder shows at once, then the task on the runtime.
//
// GUI thread only; the task it starts reports through the screen's shared
// handles (the open-orders list, the refresh flag, the log, the recorder).
#pragma once

#include "accounts/account_client.h"
#include "ui/ladder_column.h"
#include "ui/screen_state.h"

#include <cstdint>
#include <string>

// "pending-{wall_ms}-{n}": the time first, as every reader of the list
// expects, then a process-wide counter, so two orders placed in one
// millisecond (a script's queue, a reversal beside a click) never share a
// placeholder and one's error cannot take the other's away.
std::string placeholder_order_id(std::int64_t wall_ms);

// Pushes the placeholder OpenOrder (the order's symbol, "BUY" or "SELL", the
// quantity text, the price read from its text or 0, the connection) under
// the list's lock, then spawns place_account_limit_order on the screen's
// runtime with the side text, the label ("BUY"/"SELL", or tr of "закрыть
// SHORT" on a reduce-only buy and "закрыть LONG" on a reduce-only sell), the
// placeholder id and the screen's handles. Not waited for.
void spawn_limit_order(ScreenState& s, const AccountClient& client, const OrderRequest& order);

// The default sink: the order goes through the client it carries, else
// through the running client of its connection; without either nothing is
// sent.
class OrderTaskSink final : public OrderSink {
 public:
  explicit OrderTaskSink(ScreenState& s) : s_(s) {}
  void place(const OrderRequest& order) override;

 private:
  ScreenState& s_;
};
