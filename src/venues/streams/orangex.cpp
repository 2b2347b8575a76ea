#include "venues/streams/orangex.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <utility>

namespace {

constexpr std::string_view kStreamUrl = "wss://api.orangex.com/ws/api/v1";

constexpr std::string_view kPing = R"({"id":9,"jsonrpc":"2.0","method":"/public/ping","params":{}})";
constexpr std::uint32_t kPingSecs = 25;

// A raw book row is [action, price, quantity]; "delete" removes the price
// whatever quantity the row still carries.
std::optional<BookLevel> read_book_row(const json::value& v) {
  const json::array* row = v.if_array();
  if (!row || row->size() < 2) return std::nullopt;
  const bool removed = json_text_view(&(*row)[0]) == "delete";
  if (!removed && row->size() < 3) return std::nullopt;
  const double price = json_f64((*row)[1]);
  if (!(price > 0)) return std::nullopt;
  return BookLevel{price_key(price), removed ? 0.0 : json_f64((*row)[2])};
}

constexpr TradeRowFields kTradeFields{"timestamp", "price", "amount", "direction", "buy"};

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_orangex_stream(std::string venue, std::string symbol) {
  (void)venue;
  json::object params;
  params["channels"] = json::array{json::string("book." + symbol + ".raw"), json::string("trades." + symbol + ".raw")};
  json::object subscribe;
  subscribe["id"] = 1;
  subscribe["jsonrpc"] = "2.0";
  subscribe["method"] = "/public/subscribe";
  subscribe["params"] = std::move(params);
  StreamPlan plan;
  plan.url = std::string(kStreamUrl);
  plan.messages.push_back(write_json(subscribe));
  plan.ping_text = std::string(kPing);
  plan.ping_secs = kPingSecs;
  co_return plan;
}

std::optional<std::string> apply_orangex_message(std::string_view venue, const json::value& message,
                                                 OrderBook& book, std::int64_t now) {
  (void)venue;
  const json::value* params = json_member(message, "params");
  if (!params) return std::nullopt;
  const json::value* channel_value = json_member(*params, "channel");
  if (!channel_value || !channel_value->is_string()) return std::nullopt;
  const std::string_view channel = json_text_view(channel_value);
  const json::value* data = json_member(*params, "data");

  if (channel.starts_with("book.")) {
    if (!data) return std::nullopt;
    const bool is_snapshot = json_text_view(json_member(*data, "type")) == "snapshot";
    apply_book_rows(book, json_member(*data, "bids"), json_member(*data, "asks"), is_snapshot, read_book_row);
  } else if (channel.starts_with("trades.")) {
    apply_trade_rows(book, data, kTradeFields, now);
  }
  return std::nullopt;
}
