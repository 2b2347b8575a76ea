#include "ui/order_tasks_sink.h"

#include "accounts/order_tasks.h"
#include "shell/json.h"
#include "shell/lang.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <utility>

std::string placeholder_order_id(std::int64_t wall_ms) {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("pending-{}-{}", wall_ms, counter.fetch_add(1, std::memory_order_relaxed));
}

void spawn_limit_order(ScreenState& s, const AccountClient& client, const OrderRequest& order) {
  double price = 0;
  if (!parse_decimal(order.price, price)) price = 0;
  const char* side = order.is_buy ? "BUY" : "SELL";
  std::string label = side;
  if (order.reduce_only) label = std::string(tr(order.is_buy ? "закрыть SHORT" : "закрыть LONG"));
  const std::int64_t now = s.clock.wall_ms ? s.clock.wall_ms() : 0;
  std::string id = placeholder_order_id(now);

  OpenOrder placeholder;
  placeholder.id = id;
  placeholder.symbol = order.symbol;
  placeholder.side = side;
  placeholder.quantity = order.quantity;
  placeholder.price = price;
  placeholder.connection = order.connection;
  s.open_orders->edit([&](std::vector<OpenOrder>& list) { list.push_back(std::move(placeholder)); });

  LimitOrderJob job{.client = client};
  job.side_text = side;
  job.label = std::move(label);
  job.symbol = order.symbol;
  job.price = order.price;
  job.quantity = order.quantity;
  job.placeholder_id = std::move(id);
  job.open_orders = s.open_orders;
  job.refresh_flag = s.refresh_requested;
  job.log = s.log;
  job.recorder = current_recorder(*s.recording.current);
  job.connection = order.connection;
  job.leverage = order.leverage;
  job.reduce_only = order.reduce_only;
  job.is_buy = order.is_buy;
  AppLog* log = s.log;
  // The order's first leg runs here: on a warm connection its request is
  // on the wire before the task reaches a runtime thread.
  net::co_spawn(s.ex, start_account_limit_order(std::move(job), s.ex), [log](std::exception_ptr e) {
    if (!e) return;
    // The task reports through its handles; only a fault of our own lands here.
    std::string what = "unknown error";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
    const std::string line = fmt::format("order task: {}", what);
    if (log)
      log_line(*log, line);
    else
      log_line(line);
  });
}

void OrderTaskSink::place(const OrderRequest& order) {
  if (order.client) {
    spawn_limit_order(s_, *order.client, order);
    return;
  }
  // A caller that did not name the client: the connection's running one.
  const auto client = s_.clients.find(order.connection);
  if (client != s_.clients.end()) spawn_limit_order(s_, client->second, order);
}
