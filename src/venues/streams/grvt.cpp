#include "venues/streams/grvt.h"

#include "venues/streams/stream_apply.h"

// Not connected yet: the plan says so and the reader takes nothing.
net::awaitable<Result<StreamPlan>> prepare_grvt_stream(std::string venue, std::string symbol) {
  (void)symbol;
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_grvt_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  (void)message;
  (void)book;
  (void)now;
  return std::nullopt;
}
