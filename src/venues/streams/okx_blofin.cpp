#include "venues/streams/okx_blofin.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

namespace {

// Hosts are settings; the ports and paths are the venues' own.
constexpr std::string_view kOkxPublicWs = "wss://ws.okx.com:443/ws/v5/public";
constexpr std::string_view kBlofinPublicWs = "wss://openapi.blofin.com/ws/public";

// Both venues subscribe the same way: the book and the trades of one
// instrument in one message. The symbol goes out as a JSON text, so no
// character of it can break the frame.
std::string subscribe_text(std::string_view symbol) {
  json::array args;
  args.push_back(json::object{{"channel", "books"}, {"instId", symbol}});
  args.push_back(json::object{{"channel", "trades"}, {"instId", symbol}});
  return write_json(json::object{{"args", std::move(args)}, {"op", "subscribe"}});
}

// OKX sends the trade price and size as "px"/"sz", BloFin as "price"/"size".
void apply_trades(const json::value* data, bool blofin, OrderBook& book, std::int64_t now) {
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows) return;
  for (const json::value& row : *rows) {
    const std::int64_t at = venue_time_ms(json_member(row, "ts"));
    const double price = json_f64(json_member(row, blofin ? "price" : "px"));
    const json::value* size = json_member(row, blofin ? "size" : "sz");
    const double qty = json_f64(size);
    set_feed_lag(book, now, at);
    // A size text that is no number ("nan") is no trade, not one of size 0.
    if (size && size->is_string() && !json_decimal_text(size)) continue;
    (void)push_venue_trade(book, at, price, qty, json_text_view(json_member(row, "side")) == "buy");
  }
}

// OKX puts the levels in the first element of "data", BloFin in "data"
// itself. A push without that object (an empty "data") applies nothing.
void apply_books(const json::value& message, const json::value* data, bool blofin, OrderBook& book) {
  const json::value* levels = nullptr;
  if (blofin) {
    levels = data;
  } else if (const json::array* rows = data ? data->if_array() : nullptr; rows && !rows->empty()) {
    levels = &rows->front();
  }
  if (!levels || !levels->is_object()) return;
  const bool snapshot = json_text_view(json_member(message, "action")) == "snapshot";
  apply_book_sides(book, json_member(*levels, "bids"), json_member(*levels, "asks"), snapshot);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_okx_blofin_stream(std::string venue, std::string symbol) {
  StreamPlan plan;
  plan.url = std::string(venue == "blofin_usdt" ? kBlofinPublicWs : kOkxPublicWs);
  plan.messages.push_back(subscribe_text(symbol));
  plan.ping_text = "ping";
  plan.ping_secs = 25;
  co_return plan;
}

std::optional<std::string> apply_okx_blofin_message(std::string_view venue, const json::value& message, OrderBook& book,
                                                    std::int64_t now) {
  const json::value* arg = json_member(message, "arg");
  const json::value* channel = arg ? json_member(*arg, "channel") : nullptr;
  if (!channel || !channel->is_string()) return std::nullopt;
  const bool blofin = venue == "blofin_usdt";
  const json::value* data = json_member(message, "data");
  // Anything else on the channel key (subscription answers carry the
  // channel too, without data) is left alone.
  const std::string_view name = json_text_view(channel);
  if (name == "trades") {
    apply_trades(data, blofin, book, now);
  } else if (name == "books") {
    apply_books(message, data, blofin, book);
  }
  return std::nullopt;
}
