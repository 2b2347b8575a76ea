// XT and WhiteBIT private streams: a signed REST round gives the stream's
// token (XT spot, WhiteBIT) or listen key (XT futures), which the
// subscription frames carry.
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/streams/families.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

namespace {

constexpr std::string_view kXtSpotPrivateWs = "wss://stream.xt.com/private";
constexpr std::string_view kXtFuturesPrivateWs = "wss://fstream.xt.com/ws/user";
constexpr std::string_view kWhitebitPrivateWs = "wss://api.whitebit.com/ws";

}  // namespace

// Works on the reply's payload alone, so the request stays in xt_user_stream. The two markets
// carry the token differently: spot puts it in a "listenKey" member beside plain topic names,
// futures makes it part of each topic name.
Result<UserStreamSetup> xt_setup_of(Venue venue, const json::value& payload) {
  UserStreamSetup setup;
  setup.ping_text = "ping";
  setup.ping_secs = 20;
  if (venue == Venue::xt_spot) {
    const std::string token = json_text(json_member(payload, "accessToken"));
    // Without a token the set-up fails here, before any connection is opened, and the run gets an
    // error text instead of a refused subscription.
    if (token.empty()) return Error{std::string(tr("XT: нет токена потока"))};
    setup.url = kXtSpotPrivateWs;
    setup.frames.push_back(fmt::format(R"({{"method":"subscribe","params":["order","balance"],"listenKey":{},"id":"1"}})",
                                       json_quoted(token)));
    // The token is part of the frame above, so it is listed here to be kept out of log lines and
    // error texts.
    setup.secrets.push_back(token);
    return setup;
  }
  // For futures the payload itself is the key's text, not an object with a member to look up.
  const std::string key = json_text(payload);
  if (key.empty()) return Error{std::string(tr("XT: нет listen key"))};
  setup.url = kXtFuturesPrivateWs;
  // The key is joined to the topic before quoting, so that escaping covers the whole text: key abc
  // gives "order@abc" and "position@abc".
  setup.frames.push_back(fmt::format(R"({{"method":"SUBSCRIBE","params":[{},{}],"id":"1"}})",
                                     json_quoted("order@" + key), json_quoted("position@" + key)));
  setup.secrets.push_back(key);
  return setup;
}

// The session pointer is taken by value, so the coroutine's frame keeps the session alive across
// the await.
net::awaitable<Result<UserStreamSetup>> xt_user_stream(SessionPtr session) {
  const bool spot = session->venue == Venue::xt_spot;
  std::string method = spot ? "POST" : "GET";
  std::string path = spot ? "/v4/ws-token" : "/future/user/v1/user/listen-key";
  Result<json::value> reply = co_await send_venue_request(session, std::move(method), std::move(path), {}, {});
  if (!reply) co_return Error{reply.error()};
  co_return xt_setup_of(session->venue, *reply);
}

// The topic alone decides, and the second one follows the market just as in the subscription
// frames. Anything else, such as a subscription's answer, gives an empty verdict.
UserStreamVerdict read_xt_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  const std::string_view topic = stream_text_at(message, "topic");
  v.account_event = topic == "order" || topic == (session.venue == Venue::xt_spot ? "balance" : "position");
  return v;
}

UserStreamSetup whitebit_setup_of(const FuturesSession& session, const json::value& payload) {
  // WhiteBIT's token is sent even when it is empty: the venue's refusal is
  // then logged and the stream stays open.
  const std::string token = json_text(json_member(payload, "websocket_token"));
  json::array symbols;
  // The subscription lists the symbols watched at this moment. One added later is not in the
  // frame, which is fixed text once built; with none watched, "params" is an empty array.
  session.watched_symbols.read([&](const auto& set) {
    for (const std::string& s : set) symbols.emplace_back(s);
  });
  UserStreamSetup setup;
  setup.url = kWhitebitPrivateWs;
  // Authorization goes out ahead of the subscription to the user's own orders, which needs it.
  setup.frames.push_back(fmt::format(R"({{"id":1,"method":"authorize","params":[{},"public"]}})", json_quoted(token)));
  setup.frames.push_back(fmt::format(R"({{"id":2,"method":"ordersPending_subscribe","params":{}}})",
                                     write_json_in_order(json::value(std::move(symbols)))));
  setup.ping_text = R"({"id":0,"method":"ping","params":[]})";
  setup.ping_secs = 25;
  if (!token.empty()) setup.secrets.push_back(token);
  return setup;
}

net::awaitable<Result<UserStreamSetup>> whitebit_user_stream(SessionPtr session) {
  std::string method = "POST";
  std::string path = "/api/v4/profile/websocket_token";
  std::string body = "{}";
  Result<json::value> reply = co_await send_venue_request(session, std::move(method), std::move(path), {}, std::move(body));
  if (!reply) co_return Error{reply.error()};
  co_return whitebit_setup_of(*session, *reply);
}

UserStreamVerdict read_whitebit_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v;
  const json::value* error = json_member(message, "error");
  // An "error" member that is present but null is no error; any other value is written out whole
  // into the status line.
  if (error && !error->is_null()) v.status_line = stream_status_line(session, write_json_in_order(*error));
  // Pending orders are the only channel the set-up subscribes to, so this is the one method that
  // counts as an account event.
  v.account_event = stream_text_at(message, "method") == "ordersPending_update";
  return v;
}
