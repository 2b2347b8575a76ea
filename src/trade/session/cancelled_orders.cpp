#include "trade/session/cancelled_orders.h"

#include <deque>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct CancelledOrders {
  std::mutex mutex;
  // Oldest first; duplicates do no harm, so a mark never scans.
  std::deque<std::pair<std::uint32_t, std::string>> entries;
};

// Built on first use and never destroyed: a task still running while the
// process exits may ask after static destruction began.
CancelledOrders& cancelled_orders() {
  static CancelledOrders* list = new CancelledOrders;
  return *list;
}

}  // namespace

void mark_order_cancelled(std::uint32_t connection, std::string_view order_id) {
  if (order_id.empty()) return;
  std::string id(order_id);  // allocated before the lock
  CancelledOrders& list = cancelled_orders();
  std::lock_guard lock(list.mutex);
  list.entries.emplace_back(connection, std::move(id));
  while (list.entries.size() > kCancelledOrdersMax) list.entries.pop_front();
}

bool is_order_cancelled(std::uint32_t connection, std::string_view order_id) {
  if (order_id.empty()) return false;
  CancelledOrders& list = cancelled_orders();
  std::lock_guard lock(list.mutex);
  for (const auto& [conn, id] : list.entries)
    if (conn == connection && id == order_id) return true;
  return false;
}
