#include "venues/streams/kucoin.h"

#include "book/stream_fields.h"
#include "net/http_client.h"
#include "net/ws_url.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "shell/time.h"
#include "venues/streams/stream_apply.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace {

// KuCoin hands out the WebSocket address and a connection token on request;
// the REST hosts are ours to set, the stream's host comes from the reply.
constexpr std::string_view kFuturesBulletUrl = "https://api-futures.kucoin.com/api/v1/bullet-public";
constexpr std::string_view kSpotBulletUrl = "https://api.kucoin.com/api/v1/bullet-public";

constexpr std::string_view kPing = R"({"id":"ping","type":"ping"})";
constexpr std::uint32_t kDefaultPingSecs = 18;
// Below this KuCoin's own interval would have us ping more than needed.
constexpr std::uint32_t kMinPingSecs = 5;

struct Topics {
  std::string depth;
  std::string trade;
};

Topics topics_of(std::string_view venue, std::string_view symbol) {
  if (venue == "kucoin_usdt") {
    return {fmt::format("/contractMarket/level2Depth50:{}", symbol), fmt::format("/contractMarket/execution:{}", symbol)};
  }
  return {fmt::format("/spotMarket/level2Depth50:{}", symbol), fmt::format("/market/match:{}", symbol)};
}

std::string subscribe_text(std::string_view id, const std::string& topic) {
  json::object o;
  o["id"] = id;
  o["response"] = true;
  o["topic"] = topic;
  o["type"] = "subscribe";
  return write_json(o);
}

// "pingInterval" in ms to whole seconds, at least kMinPingSecs; anything but
// a whole number that is not negative gives the default.
std::uint32_t ping_secs_of(const json::value* server) {
  std::optional<std::uint64_t> ms = json_unsigned(server ? json_member(*server, "pingInterval") : nullptr);
  if (!ms) return kDefaultPingSecs;
  const std::uint64_t secs = std::min<std::uint64_t>(*ms / 1000, std::numeric_limits<std::uint32_t>::max());
  return std::max(static_cast<std::uint32_t>(secs), kMinPingSecs);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void apply_trade(const json::value& data, OrderBook& book, std::int64_t now) {
  const json::value* ts = json_member(data, "ts");
  const json::value* time = ts && !ts->is_null() ? ts : json_member(data, "time");
  // Both markets stamp trades in nanoseconds.
  const std::int64_t at = ns_to_ms(time);
  set_feed_lag(book, now, at);
  const double price = json_f64(json_member(data, "price"));
  const double qty = json_f64(json_member(data, "size"));
  const bool is_buy = json_text_view(json_member(data, "side")) == "buy";
  push_venue_trade(book, at, price, qty, is_buy);
}

}  // namespace

net::awaitable<Result<StreamPlan>> prepare_kucoin_stream(std::string venue, std::string symbol) {
  // A fresh token and connect id for every connection: the bullet goes out
  // again on each attempt.
  PreparedRequest bullet{http_client_for(venue), HttpRequest{}};
  bullet.request.method = "POST";
  bullet.request.url = std::string(venue == "kucoin_usdt" ? kFuturesBulletUrl : kSpotBulletUrl);
  Result<json::value> reply = co_await get_json(std::move(bullet));
  if (!reply) co_return Error{reply.error()};

  const json::value* data = json_member(reply.value(), "data");
  const json::value* server = nullptr;
  if (const json::value* servers = data ? json_member(*data, "instanceServers") : nullptr;
      servers && servers->is_array() && !servers->as_array().empty())
    server = &servers->as_array()[0];
  const std::string endpoint = json_text(server ? json_member(*server, "endpoint") : nullptr);
  const std::string token = json_text(data ? json_member(*data, "token") : nullptr);

  // The address comes from the reply: never let it take the stream off TLS,
  // nor add lines of its own to the upgrade request.
  if (!starts_with(endpoint, "wss://")) {
    std::string msg = json_text(json_member(reply.value(), "msg"));
    co_return Error{"KuCoin bullet: no wss:// endpoint" + (msg.empty() ? std::string() : ": " + msg)};
  }
  if (Result<WsUrl> url = parse_ws_url(endpoint); !url) co_return Error{"KuCoin bullet: " + url.error()};

  StreamPlan plan;
  plan.url = fmt::format("{}?token={}&connectId={}", endpoint, percent_encode(token), now_ms());
  const Topics topics = topics_of(venue, symbol);
  plan.messages.push_back(subscribe_text("1", topics.depth));
  plan.messages.push_back(subscribe_text("2", topics.trade));
  plan.ping_text = std::string(kPing);
  plan.ping_secs = ping_secs_of(server);
  co_return plan;
}

std::optional<std::string> apply_kucoin_message(std::string_view venue, const json::value& message, OrderBook& book,
                                               std::int64_t now) {
  (void)venue;
  const json::value* data = json_member(message, "data");
  if (!data || !data->is_object()) return std::nullopt;  // welcome, acks, pongs
  const std::string_view topic = json_text_view(json_member(message, "topic"));
  if (topic.find("level2Depth50") != std::string_view::npos) {
    // Each push is the whole top 50 of both sides; it carries no lag.
    apply_book_sides(book, json_member(*data, "bids"), json_member(*data, "asks"), true);
  } else if (topic.find("execution") != std::string_view::npos || topic.find("/market/match") != std::string_view::npos) {
    apply_trade(*data, book, now);
  }
  return std::nullopt;
}
