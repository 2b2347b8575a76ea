// cancel_spot_order: cancelling one resting order of a spot connection, one
// branch per venue. Four venues put the id into the path (HTX, Gate, KuCoin,
// XT) and most into a signed query or body as it is, so an id outside
// [A-Za-z0-9_-] is refused before anything is signed; WhiteBIT, Bitfinex and
// Hyperliquid take it as a number instead. The replies that can refuse with a
// 2xx status are read: Binance-family codes, Bitfinex's "ERROR"
// notification, Bitunix's failure list; and a cancel counts only when the
// reply says so where the venue's success form tells (confirm_spot_cancel).
#include "spot/order_frame.h"
#include "spot/order_road.h"
#include "spot/spot_orders.h"

#include "shell/json.h"
#include "trade/orders/cancel.h"
#include "trade/orders/placement/placement.h"
#include "trade/session/request.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>
#include <utility>

namespace {

using Done = Result<>;

// The parts of one request, in the order send_venue_request takes them after the session. The
// branches fill it by position, so a part the venue doesn't use still needs its `{}`: without the
// one before Kraken's "txid=" text, that text would land in the query instead of the body.
struct VenueCall {
  std::string method;
  std::string path;
  std::string query;
  std::string body;
};

// The JSON goes into the body and the query stays empty. The two helpers below do the reverse:
// their parameters travel in the query, even for a POST, and the body stays empty.
VenueCall post_json(std::string path, json::object body) {
  return {"POST", std::move(path), {}, ordered_json(std::move(body))};
}
VenueCall post_query(std::string path, std::string query) { return {"POST", std::move(path), std::move(query), {}}; }
VenueCall del(std::string path, std::string query) { return {"DELETE", std::move(path), std::move(query), {}}; }

// Whether the venue takes the id as a number rather than as its text.
bool takes_integer_id(Venue venue) {
  // cancel_on_venue skips the id's character check for these three, because their branches convert
  // the id to a number before it enters the request. A venue added here needs the same conversion
  // in its branch, or its raw id text would go out unchecked.
  return venue == Venue::whitebit_spot || venue == Venue::bitfinex_spot || venue == Venue::hl_spot;
}

// Turns the symbol into the pair's asset number, builds the cancel action member by member and
// posts it through the exchange call. It confirms the reply itself, because cancel_on_venue
// returns its result directly and never reaches the shared sending code.
net::awaitable<Done> cancel_hl_spot(SpotSessionPtr spot, SessionPtr session, std::string symbol, std::string id) {
  Result<HlSpotPair> pair = find_hl_spot_pair(*spot, symbol);
  if (!pair) co_return Error{pair.error()};
  // The pairs' order is part of the signed MessagePack form.
  HlValue one = HlValue::map();
  one.add("a", HlValue::uint(pair->asset));
  one.add("o", HlValue::uint(unsigned_id_or_zero(id)));
  HlValue cancels = HlValue::array();
  cancels.push(std::move(one));
  HlValue action = HlValue::map();
  action.add("type", text_param("cancel"));
  action.add("cancels", std::move(cancels));
  // `action` is moved from here on. The awaitable is good for one co_await, hence the std::move on
  // the next line.
  net::awaitable<Result<json::value>> posting = post_hl_exchange(std::move(action), session);
  Result<json::value> posted = co_await std::move(posting);
  if (!posted) co_return Error{posted.error()};
  co_return confirm_spot_cancel(Venue::hl_spot, spot_session_name(*spot), *posted, id);
}

// Bitget: a Unified connection cancels through the unified API, a Classic
// one through the classic API; Auto follows where this session's orders
// went (the order road sets mode 1 after a unified order).
net::awaitable<Done> cancel_bitget_spot(SpotSessionPtr spot, SessionPtr session, std::string symbol, std::string id) {
  // The unified API has its own cancel call, which takes the category as an argument. On both
  // Bitget roads a reply that is not an error counts as done; confirm_spot_cancel is not asked.
  if (session->bitget_mode == BitgetMode::Unified) {
    net::awaitable<Result<json::value>> cancelling = cancel_bitget_uta_order("SPOT", id, session);
    Result<json::value> reply = co_await std::move(cancelling);
    if (!reply) co_return Error{reply.error()};
    co_return Done{};
  }
  // Unified has returned above, so the remembered mode matters for Auto alone. Auto with mode 1
  // takes the v3 path, Auto with any other mode takes v2, and Classic takes v2 even when mode 1 is
  // set.
  const bool unified = session->bitget_mode == BitgetMode::Auto && bitget_spot_mode(*spot) == 1;
  // The v3 path serves several product categories, so its body names "SPOT"; the v2 path already
  // says spot and its body carries just the symbol and the id.
  VenueCall call = unified ? post_json("/api/v3/trade/cancel-order",
                                       {{"symbol", symbol}, {"orderId", id}, {"category", "SPOT"}})
                           : post_json("/api/v2/spot/trade/cancel-order", {{"symbol", symbol}, {"orderId", id}});
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, std::move(call.method), std::move(call.path), {}, std::move(call.body));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  co_return Done{};
}

// Picks the venue, checks the id, builds one VenueCall in the switch and sends it once below.
// Bitget and Hyperliquid leave from inside the switch, since they send and judge their replies on
// their own.
net::awaitable<Done> cancel_on_venue(SpotSessionPtr spot, SpotVenueBackend road, std::string symbol, std::string id) {
  SessionPtr session = road.session;
  if (!session) co_return Error{"spot: no session"};
  const Venue venue = spot_venue_road(road.venue_id);
  // This has to run before the switch, which pastes the id unescaped into paths and queries. An id
  // holding "/" or "&" would otherwise change the route or add a parameter.
  if (!takes_integer_id(venue)) {
    if (Result<> safe = check_spot_order_id(id); !safe) co_return Error{safe.error()};
  }

  // Starts with four empty strings; a case that doesn't return must assign it before the shared
  // send.
  VenueCall call;
  switch (venue) {
    case Venue::okx_spot: call = post_json("/api/v5/trade/cancel-order", {{"instId", symbol}, {"ordId", id}}); break;
    case Venue::cdc_spot:
      call = post_json("private/cancel-order", {{"order_id", id}, {"instrument_name", symbol}});
      break;
    // The id is in the path, so nothing is left to say in the body, which is still sent as an
    // empty JSON object.
    case Venue::htx_spot: call = {"POST", fmt::format("/v1/order/orders/{}/submitcancel", id), {}, "{}"}; break;
    case Venue::gate_spot: call = del("/spot/orders/" + id, "currency_pair=" + symbol); break;
    case Venue::weex_spot: call = del("/api/v3/order", fmt::format("symbol={}&orderId={}", symbol, id)); break;
    case Venue::lbank_spot:
      call = post_query("/v2/supplement/cancel_order.do", fmt::format("symbol={}&orderId={}", symbol, id));
      break;
    // CoinW has one private path; the command in the query selects the action. fill_call uses the
    // same path with another command.
    case Venue::coinw_spot: call = post_query("/api/v1/private", "command=cancelOrder&orderNumber=" + id); break;
    case Venue::kraken_spot: call = {"POST", "/0/private/CancelOrder", {}, "txid=" + id}; break;
    case Venue::phemex_spot: call = del("/spot/orders", fmt::format("symbol={}&orderID={}", symbol, id)); break;
    case Venue::upbit_krw:
    case Venue::bithumb_krw: call = del("/v1/order", "uuid=" + id); break;
    case Venue::kucoin_spot: call = del("/api/v1/orders/" + id, {}); break;
    case Venue::xt_spot: call = del("/v4/order/" + id, {}); break;
    // The endpoint takes a list of orders, here with a single entry. The answer is therefore read
    // per order, which is why bitunix_cancel_refusal is given the id.
    case Venue::bitunix_spot:
      call = post_json("/api/spot/v1/order/cancel",
                       {{"orderIdList", json::array{json::object{{"orderId", id}, {"symbol", symbol}}}}});
      break;
    case Venue::whitebit_spot:
      call = post_json("/api/v4/order/cancel", {{"market", symbol}, {"orderId", integer_id_or_zero(id)}});
      break;
    case Venue::bitfinex_spot: call = post_json("/v2/auth/w/order/cancel", {{"id", integer_id_or_zero(id)}}); break;
    case Venue::bitget_spot: {
      net::awaitable<Done> cancelling = cancel_bitget_spot(spot, session, symbol, id);
      co_return co_await std::move(cancelling);
    }
    case Venue::hl_spot: {
      net::awaitable<Done> cancelling = cancel_hl_spot(spot, session, symbol, id);
      co_return co_await std::move(cancelling);
    }
    // Venues named by the macro share BingX's call. No default is written here, so a new venue
    // needs a case of its own or a place in that macro.
    case Venue::bingx_spot:
    VT_CASE_VENUES_WITHOUT_SPOT_VENUE_ROAD:
      call = post_query("/openApi/spot/v1/trade/cancel", fmt::format("symbol={}&orderId={}", symbol, id));
      break;
  }

  // The members are moved out, so `call` must not be read after this statement.
  net::awaitable<Result<json::value>> sending = send_venue_request(session, std::move(call.method), std::move(call.path),
                                                                   std::move(call.query), std::move(call.body));
  Result<json::value> reply = co_await std::move(sending);
  if (!reply) co_return Error{reply.error()};
  // These two venues have their own reply readers, which take the place of confirm_spot_cancel;
  // the remaining venues reach the general check at the end.
  if (venue == Venue::bitfinex_spot) co_return bitfinex_refusal(*reply);
  if (venue == Venue::bitunix_spot) co_return bitunix_cancel_refusal(*reply, id);
  co_return confirm_spot_cancel(venue, spot_session_name(*spot), *reply, id);
}

// Dispatches on the backend the session holds: a Binance-family client, a Bybit client or a venue
// session. The symbol is watched first, and a failure there ends the cancel before any request
// goes out.
net::awaitable<Done> cancel_spot(SpotSessionPtr spot, std::string symbol, std::string order_id) {
  if (Result<> watched = watch_order_symbol(*spot, symbol, symbol_travels(spot->backend)); !watched)
    co_return Error{watched.error()};

  if (const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend)) {
    if (Result<> safe = check_spot_order_id(order_id); !safe) co_return Error{safe.error()};
    // The path is in Binance's spot form and gets rewritten on the way. For a binance_margin
    // client whose prefix is "/api/v3/" it becomes "/sapi/v1/margin/order", and no sideEffectType
    // is appended because the method is not POST.
    net::awaitable<Result<json::value>> sending = send_binance_spot_request(
        *binance, "DELETE", "/api/v3/order", fmt::format("symbol={}&orderId={}", symbol, order_id));
    Result<json::value> reply = co_await std::move(sending);
    if (!reply) co_return Error{reply.error()};
    // Refusal codes are read before the confirmation, so the caller gets the venue's own reason
    // for a refused cancel.
    if (Result<> refused = check_binance_spot_reply(*reply); !refused) co_return refused;
    // Several venues share this backend, so the client's id decides whose success form applies; an
    // id that maps to no venue is read as Binance spot.
    const Venue venue = venue_from_id((*binance)->venue_id).value_or(Venue::binance_spot);
    co_return confirm_spot_cancel(venue, spot_session_name(*spot), *reply, order_id);
  }
  if (const BybitClientPtr* bybit = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (Result<> safe = check_spot_order_id(order_id); !safe) co_return Error{safe.error()};
    std::string body = ordered_json({{"category", "spot"}, {"symbol", symbol}, {"orderId", order_id}});
    // The final `true` goes with a JSON body; the fills read passes a query string with `false`.
    net::awaitable<Result<json::value>> sending = send_bybit_request(*bybit, "/v5/order/cancel", std::move(body), true);
    Result<json::value> reply = co_await std::move(sending);
    if (!reply) co_return Error{reply.error()};
    co_return confirm_spot_cancel(Venue::bybit_spot, spot_session_name(*spot), *reply, order_id);
  }
  // Both branches above return, so the variant holds its venue alternative here; std::get would
  // throw on any other.
  const SpotVenueBackend road = std::get<SpotVenueBackend>(spot->backend);
  net::awaitable<Done> cancelling = cancel_on_venue(spot, road, std::move(symbol), std::move(order_id));
  co_return co_await std::move(cancelling);
}

}  // namespace

// Tests the session before cancel_spot dereferences it. `spot` is copied into that call rather
// than moved, because masking the result afterwards needs the session again.
net::awaitable<Result<>> cancel_spot_order(SpotSessionPtr spot, std::string symbol, std::string order_id) {
  if (!spot) co_return Error{"spot: no session"};
  net::awaitable<Done> cancelling = cancel_spot(spot, std::move(symbol), std::move(order_id));
  Done done = co_await std::move(cancelling);
  co_return masked(*spot, std::move(done));
}
