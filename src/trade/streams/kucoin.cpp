// KuCoin private streams (spot and futures): a signed bullet request gives
// the stream's endpoint, its token and the ping period; the subscriptions
// name private topics.
#include "shell/json.h"
#include "shell/text.h"
#include "trade/streams/families.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

constexpr std::uint32_t kDefaultPingSecs = 18;
// KuCoin asks for pings every few seconds on some servers; fewer than one
// per 5 s buys nothing.
constexpr std::uint32_t kMinPingSecs = 5;

std::string subscription(std::string_view id, std::string_view topic) {
  return fmt::format(R"({{"id":"{}","type":"subscribe","topic":"{}","privateChannel":true,"response":true}})", id,
                     topic);
}

std::uint32_t ping_secs_of(const json::value* interval) {
  std::optional<std::uint64_t> ms;
  if (interval && interval->is_int64() && interval->get_int64() >= 0) ms = static_cast<std::uint64_t>(interval->get_int64());
  if (interval && interval->is_uint64()) ms = interval->get_uint64();
  if (!ms) return kDefaultPingSecs;
  const std::uint64_t secs = *ms / 1000;
  if (secs < kMinPingSecs) return kMinPingSecs;
  return secs > 3600 ? 3600 : static_cast<std::uint32_t>(secs);
}

}  // namespace

Result<UserStreamSetup> kucoin_setup_of(const FuturesSession& session, const json::value& bullet,
                                        std::int64_t now_ms) {
  const std::string_view token = stream_text_at(bullet, "token");
  if (token.empty()) return Error{"KuCoin bullet: no token"};
  const json::value* servers = json_member(bullet, "instanceServers");
  const json::value* first =
      servers && servers->is_array() && !servers->get_array().empty() ? &servers->get_array()[0] : nullptr;
  const std::string_view endpoint = first ? stream_text_at(*first, "endpoint") : std::string_view();
  if (!endpoint.starts_with("wss://")) return Error{"KuCoin bullet: no wss:// endpoint"};

  UserStreamSetup setup;
  setup.url = fmt::format("{}?token={}&connectId={}", endpoint, percent_encode(token), now_ms);
  setup.secrets.emplace_back(token);
  setup.secrets.push_back(percent_encode(token));
  const bool spot = session.venue == Venue::kucoin_spot;
  setup.frames.push_back(subscription("1", spot ? "/spotMarket/tradeOrdersV2" : "/contractMarket/tradeOrders"));
  setup.frames.push_back(subscription("2", spot ? "/account/balance" : "/contract/positionAll"));
  setup.ping_text = R"({"id":"ping","type":"ping"})";
  setup.ping_secs = ping_secs_of(first ? json_member(*first, "pingInterval") : nullptr);
  return setup;
}

net::awaitable<Result<UserStreamSetup>> kucoin_user_stream(SessionPtr session, std::int64_t now_ms) {
  std::string method = "POST";
  std::string path = "/api/v1/bullet-private";
  Result<json::value> reply = co_await send_venue_request(session, std::move(method), std::move(path), {}, {});
  if (!reply) co_return Error{"KuCoin bullet: " + reply.error()};
  co_return kucoin_setup_of(*session, *reply, now_ms);
}

UserStreamVerdict read_kucoin_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  v.status_line = refused_login_line(session, message);
  // KuCoin refuses a subscription or the token with a message of type
  // "error": its code and, in "data", the reason.
  if (stream_text_at(message, "type") == "error")
    v.status_line = stream_status_line(
        session, json_text(json_member(message, "code")) + ": " + json_text(json_member(message, "data")));
  v.account_event = stream_text_at(message, "type") == "message";
  return v;
}
