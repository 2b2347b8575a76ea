#include "venues/streams/whitebit.h"

#include "book/stream_fields.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <utility>

namespace {

// Spot and futures markets share one stream.
constexpr std::string_view kStreamUrl = "wss://api.whitebit.com/ws";

// Without a message now and then the venue closes the socket after a minute.
constexpr std::string_view kPing = R"({"id":0,"method":"ping","params":[]})";
constexpr std::uint32_t kPingSecs = 30;

// Trade times are seconds with a fraction ("1580905394.70332"); what lies
// below a millisecond is dropped.
std::int64_t seconds_to_ms(double seconds) { return saturate_ms(seconds * 1000); }

const json::array* params_of(const json::value& message) {
  const json::value* params = json_member(message, "params");
  return params ? params->if_array() : nullptr;
}

void apply_depth(const json::array& params, OrderBook& book) {
  if (params.size() < 2) return;
  // [full, {"asks":…,"bids":…}, market]: a full reload when the first is true.
  const json::value& levels = params[1];
  const bool is_snapshot = params[0].is_bool() && params[0].get_bool();
  apply_book_sides(book, json_member(levels, "bids"), json_member(levels, "asks"), is_snapshot);
}

void apply_trades(const json::array& params, OrderBook& book, std::int64_t now) {
  const json::array* trades = params.size() >= 2 ? params[1].if_array() : nullptr;
  if (!trades) return;
  for (const json::value& t : *trades) {
    const std::int64_t ms = seconds_to_ms(json_f64(json_member(t, "time")));
    set_feed_lag(book, now, ms);
    const bool is_buy = json_text_view(json_member(t, "type")) == "buy";
    (void)push_venue_trade(book, ms, json_f64(json_member(t, "price")), json_f64(json_member(t, "amount")), is_buy);
  }
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_whitebit_stream(std::string venue, std::string symbol) {
  (void)venue;  // both ids speak the same protocol
  json::object depth;
  depth["id"] = 1;
  depth["method"] = "depth_subscribe";
  // Market, 100 levels, no price grouping ("0"), and updates after the full book.
  depth["params"] = json::array{json::string(symbol), 100, "0", true};
  json::object trades;
  trades["id"] = 2;
  trades["method"] = "trades_subscribe";
  trades["params"] = json::array{json::string(symbol)};
  StreamPlan plan;
  plan.url = std::string(kStreamUrl);
  plan.messages = {write_json(depth), write_json(trades)};
  plan.ping_text = std::string(kPing);
  plan.ping_secs = kPingSecs;
  co_return plan;
}

std::optional<std::string> apply_whitebit_message(std::string_view venue, const json::value& message,
                                                  OrderBook& book, std::int64_t now) {
  (void)venue;
  const std::string_view method = json_text_view(json_member(message, "method"));
  if (method != "depth_update" && method != "trades_update") return std::nullopt;
  const json::array* params = params_of(message);
  if (!params) return std::nullopt;
  if (method == "depth_update") {
    apply_depth(*params, book);
  } else {
    apply_trades(*params, book, now);
  }
  return std::nullopt;
}
