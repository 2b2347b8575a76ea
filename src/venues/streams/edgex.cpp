#include "venues/streams/edgex.h"

#include "net/http_client.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/time.h"
#include "venues/public_request.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>

#include <fmt/format.h>

#include <utility>

namespace {

constexpr std::string_view kMetaUrl = "https://pro.edgex.exchange/api/v2/public/meta/getMetaData";
constexpr std::string_view kStreamUrl = "wss://quote.edgex.exchange/api/v1/public/ws";

// The contract id of the first contract named `symbol` (a number as its
// decimal text); none when the list has no such contract.
std::optional<std::string> contract_id_of(const json::value& reply, std::string_view symbol) {
  const json::value* data = json_member(reply, "data");
  const json::value* contracts = data ? json_member(*data, "contractList") : nullptr;
  const json::array* list = contracts ? contracts->if_array() : nullptr;
  if (!list) return std::nullopt;
  for (const json::value& contract : *list) {
    const json::value* name = json_member(contract, "contractName");
    if (name && name->is_string() && name->get_string() == symbol) {
      return json_text(json_member(contract, "contractId"));
    }
  }
  return std::nullopt;
}

std::string subscription(std::string_view channel) {
  return fmt::format(R"({{"channel":{},"type":"subscribe"}})", json_quoted(channel));
}

void apply_trade(const json::value& row, OrderBook& book, std::int64_t now) {
  const std::int64_t at = venue_time_ms(json_member(row, "time"));
  set_feed_lag(book, now, at);
  // Only an explicit false makes the taker the buyer.
  const json::value* buyer_maker = json_member(row, "isBuyerMaker");
  const bool is_buy = buyer_maker && buyer_maker->is_bool() && !buyer_maker->get_bool();
  push_venue_trade(book, at, json_f64(json_member(row, "price")), json_f64(json_member(row, "size")), is_buy);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_edgex_stream(std::string venue, std::string symbol) {
  if (venue != "edgex_perp") co_return Error{venue + ": no market-data connector"};
  // The channels name the contract by its id in the venue's metadata.
  PreparedRequest request = fetch_public_json(venue, std::string(kMetaUrl));
  Result<json::value> reply = co_await get_json(std::move(request));
  if (!reply.ok()) co_return Error{reply.error()};
  std::optional<std::string> id = contract_id_of(reply.value(), symbol);
  if (!id) co_return Error{"unknown contract"};
  StreamPlan plan;
  plan.url = fmt::format("{}?timestamp={}", kStreamUrl, now_ms());
  plan.messages.push_back(subscription("depth." + *id + ".200"));
  plan.messages.push_back(subscription("trades." + *id));
  co_return plan;
}

std::optional<std::string> apply_edgex_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  // The venue pings; the pong hands its "time" back as it came, text or number.
  if (json_text_at(message, "type") == "ping") {
    const json::value* time = json_member(message, "time");
    std::string reply = R"({"time":)";
    write_json_to(reply, time ? *time : json::value(nullptr));
    reply += R"(,"type":"pong"})";
    return reply;
  }
  const std::string_view channel = json_text_at(message, "channel");
  const bool is_depth = channel.starts_with("depth.");
  const bool is_trades = channel.size() > 6 && channel.starts_with("trades.");
  if (!is_depth && !is_trades) return std::nullopt;
  const json::value* content = json_member(message, "content");
  const json::value* data = content ? json_member(*content, "data") : nullptr;
  const json::array* rows = data ? data->if_array() : nullptr;
  if (!rows) return std::nullopt;
  for (const json::value& row : *rows) {
    if (is_depth) {
      // A "SNAPSHOT" element is the whole book; any other element changes it.
      const bool snapshot = json_text_at(row, "depthType") == "SNAPSHOT";
      apply_book_sides(book, json_member(row, "bids"), json_member(row, "asks"), snapshot);
    } else {
      apply_trade(row, book, now);
    }
  }
  return std::nullopt;
}
