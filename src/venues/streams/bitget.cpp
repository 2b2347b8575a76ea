#include "venues/streams/bitget.h"

#include "venues/streams/stream_apply.h"

// Not connected yet: the plan says so and the reader takes nothing.
net::awaitable<Result<StreamPlan>> prepare_bitget_stream(std::string venue, std::string symbol) {
  (void)symbol;
  co_return Error{venue + ": no market-data connector"};
}

std::optional<std::string> apply_bitget_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  (void)message;
  (void)book;
  (void)now;
  return std::nullopt;
}

void apply_book_ticker(OrderBook& book, const json::value* data) {
  (void)book;
  (void)data;
}

net::awaitable<void> run_bitget_spot_feed(std::shared_ptr<FeedControl> control, std::string symbol, BookHandle book) {
  (void)control;
  (void)symbol;
  (void)book;
  co_return;
}
