// The spot limit order of every spot venue, and Bitget's choice between its
// unified and classic spot APIs that the market sell shares.
#include "spot/order_frame.h"
#include "spot/order_road.h"
#include "spot/spot_orders.h"

#include "net/http_client.h"
#include "shell/endpoints.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"
#include "trade/session/request.h"
#include "venues/instruments/reader_json.h"
#include "venues/venue.h"

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Bitget's public REST host; the same text as its instrument reader's, so
// one endpoints.json line moves both.
constexpr std::string_view kBitgetPublicBase = "https://api.bitget.com";
constexpr std::string_view kBitgetInstrumentsPath = "/api/v3/market/instruments";

std::string_view upper_side(bool is_buy) { return is_buy ? "BUY" : "SELL"; }
std::string_view lower_side(bool is_buy) { return is_buy ? "buy" : "sell"; }
std::string_view title_side(bool is_buy) { return is_buy ? "Buy" : "Sell"; }

// Where the order id stands in a venue's payload.
enum class IdRule {
  member,         // json_text of the member
  string_member,  // the member only when it is a JSON string (Bybit)
  first_row,      // the member of the payload array's first element (OKX)
  whole,          // the payload's own text (HTX)
  first_txid,     // the first element of "txid" (Kraken)
  bitunix,        // "placeCode" first, then the member
  bitfinex,       // element 0 of element 0 of element 4, after the "ERROR" test
};

const json::value* element(const json::value* v, std::size_t i) {
  const json::array* a = v ? v->if_array() : nullptr;
  return a && i < a->size() ? &(*a)[i] : nullptr;
}

Result<SpotOrderResult> read_order_id(IdRule rule, std::string_view member, const json::value& payload) {
  std::string id;
  switch (rule) {
    case IdRule::member: id = json_text(json_member(payload, member)); break;
    case IdRule::string_member: {
      const json::value* m = json_member(payload, member);
      if (m && m->is_string()) id = m->get_string();
      break;
    }
    case IdRule::first_row: {
      const json::value* row = element(&payload, 0);
      if (row) id = json_text(json_member(*row, member));
      break;
    }
    case IdRule::whole: id = json_text(payload); break;
    case IdRule::first_txid: id = json_text(element(json_member(payload, "txid"), 0)); break;
    case IdRule::bitunix:
      if (Result<> refused = bitunix_place_refusal(payload); !refused) return Error{refused.error()};
      id = json_text(json_member(payload, member));
      break;
    case IdRule::bitfinex:
      if (Result<> refused = bitfinex_refusal(payload); !refused) return Error{refused.error()};
      id = json_text(element(element(element(&payload, 4), 0), 0));
      break;
  }
  SpotOrderResult out;
  out.status = "NEW";
  if (!id.empty()) out.order_id = std::move(id);
  return out;
}

// One request of a Venue-backed order: what send_venue_request gets and how
// the id is read from its payload.
struct VenueOrder {
  std::string path;
  std::string query;
  std::string body;
  IdRule rule = IdRule::member;
  std::string_view member = "orderId";
};

// The order of every venue that needs nothing but its texts (and Kraken's
// pair, looked up under the pair lock). HTX, Bitget and Hyperliquid have
// their own roads.
Result<VenueOrder> build_venue_order(Venue road, const SpotSession& spot, const std::string& sym, bool is_buy,
                                     const std::string& px, const std::string& qty) {
  VenueOrder o;
  switch (road) {
    case Venue::okx_spot:
      o.path = "/api/v5/trade/order";
      o.body = ordered_json({{"instId", sym},
                             {"tdMode", "cash"},
                             {"side", lower_side(is_buy)},
                             {"ordType", "limit"},
                             {"px", px},
                             {"sz", qty}});
      o.rule = IdRule::first_row;
      o.member = "ordId";
      return o;
    case Venue::cdc_spot:
      o.path = "private/create-order";
      o.body = ordered_json({{"instrument_name", sym},
                             {"side", upper_side(is_buy)},
                             {"type", "LIMIT"},
                             {"price", px},
                             {"quantity", qty},
                             {"time_in_force", "GOOD_TILL_CANCEL"}});
      o.member = "order_id";
      return o;
    case Venue::gate_spot:
      o.path = "/spot/orders";
      o.body = ordered_json({{"currency_pair", sym},
                             {"type", "limit"},
                             {"side", lower_side(is_buy)},
                             {"amount", qty},
                             {"price", px},
                             {"time_in_force", "gtc"}});
      o.member = "id";
      return o;
    case Venue::weex_spot:
      o.path = "/api/v3/order";
      o.body = ordered_json({{"symbol", sym},
                             {"side", upper_side(is_buy)},
                             {"type", "LIMIT"},
                             {"timeInForce", "GTC"},
                             {"quantity", qty},
                             {"price", px}});
      return o;
    case Venue::upbit_krw:
    case Venue::bithumb_krw: {
      // Bithumb names its markets the Upbit way ("KRW-BTC").
      const std::string market = road == Venue::bithumb_krw ? split_symbol_underscore(sym) : sym;
      o.path = "/v1/orders";
      o.body = ordered_json({{"market", market},
                             {"side", is_buy ? "bid" : "ask"},
                             {"volume", qty},
                             {"price", px},
                             {"ord_type", "limit"}});
      o.member = "uuid";
      return o;
    }
    case Venue::lbank_spot:
      o.path = "/v2/supplement/create_order.do";
      o.query = fmt::format("symbol={}&type={}&price={}&amount={}", sym, lower_side(is_buy), px, qty);
      o.member = "order_id";
      return o;
    case Venue::coinw_spot:
      o.path = "/api/v1/private";
      o.query = fmt::format("command=doTrade&symbol={}&type={}&isMarket=false&amount={}&rate={}&out_trade_no=vtn{}",
                            sym, is_buy ? 0 : 1, qty, px, next_client_order_ms());
      o.member = "orderNumber";
      return o;
    case Venue::kraken_spot: {
      Result<std::string> pair = find_kraken_pair(spot, sym);
      if (!pair) return Error{pair.error()};
      // The pair comes from the venue's list; it goes into the form as it is.
      if (Result<> safe = check_spot_symbol(*pair); !safe) return Error{safe.error()};
      o.path = "/0/private/AddOrder";
      o.body = fmt::format("ordertype=limit&type={}&volume={}&price={}&pair={}", lower_side(is_buy), qty, px, *pair);
      o.rule = IdRule::first_txid;
      return o;
    }
    case Venue::phemex_spot:
      // The venue's own scale may leave nothing of a small size.
      if (Result<> sized = check_spot_size_above_zero(double(phemex_scaled(qty, symbol_table_value(sym))));
          !sized)
        return Error{sized.error()};
      o.path = "/spot/orders";
      o.body = ordered_json({{"symbol", sym},
                             {"clOrdID", fmt::format("vtn{}", next_client_order_ms())},
                             {"side", title_side(is_buy)},
                             {"qtyType", "ByBase"},
                             {"baseQtyEv", phemex_scaled(qty, symbol_table_value(sym))},
                             {"priceEp", phemex_scaled(px, 100000000.0)},
                             {"ordType", "Limit"},
                             {"timeInForce", "GoodTillCancel"}});
      o.member = "orderID";
      return o;
    case Venue::kucoin_spot:
      o.path = "/api/v1/orders";
      o.body = ordered_json({{"clientOid", std::to_string(next_client_order_ms())},
                             {"side", lower_side(is_buy)},
                             {"symbol", sym},
                             {"type", "limit"},
                             {"price", px},
                             {"size", qty}});
      return o;
    case Venue::bitunix_spot:
      o.path = "/api/spot/v1/order/place_order";
      o.body = ordered_json(
          {{"symbol", sym}, {"side", is_buy ? 2 : 1}, {"type", 1}, {"volume", qty}, {"price", px}});
      o.rule = IdRule::bitunix;
      return o;
    case Venue::whitebit_spot:
      o.path = "/api/v4/order/new";
      o.body = ordered_json({{"market", sym}, {"side", lower_side(is_buy)}, {"amount", qty}, {"price", px}});
      return o;
    case Venue::bitfinex_spot:
      o.path = "/v2/auth/w/order/submit";
      o.body = ordered_json({{"type", "EXCHANGE LIMIT"},
                             {"symbol", sym},
                             {"amount", is_buy ? qty : "-" + qty},
                             {"price", px}});
      o.rule = IdRule::bitfinex;
      return o;
    case Venue::xt_spot:
      o.path = "/v4/order";
      o.body = ordered_json({{"symbol", sym},
                             {"side", upper_side(is_buy)},
                             {"type", "LIMIT"},
                             {"timeInForce", "GTC"},
                             {"bizType", "SPOT"},
                             {"price", px},
                             {"quantity", qty}});
      return o;
    default:  // bingx_spot, and every id spot_venue_road sends this way
      o.path = "/openApi/spot/v1/trade/order";
      o.query = fmt::format("symbol={}&side={}&type=LIMIT&quantity={}&price={}&timeInForce=GTC", sym,
                            upper_side(is_buy), qty, px);
      return o;
  }
}

// Hyperliquid and Phemex turn the texts into numbers: an unreadable or
// non-finite text is 0, so nothing but a number reaches the body.
double number_or_zero(std::string_view text) {
  double v = 0;
  if (!parse_decimal(text, v) || !std::isfinite(v)) return 0;
  return v;
}

net::awaitable<Result<SpotOrderResult>> place_hl_spot_order(SpotSessionPtr spot, SessionPtr session,
                                                            std::string symbol, bool is_buy, std::string price,
                                                            std::string quantity) {
  Result<HlValue> action =
      build_hl_spot_order(*spot, symbol, is_buy, number_or_zero(price), number_or_zero(quantity), "Gtc");
  if (!action) co_return Error{action.error()};
  HlValue signed_action = std::move(*action);
  Result<json::value> data = co_await post_hl_exchange(std::move(signed_action), session);
  if (!data) co_return Error{data.error()};
  // A filled order, or one resting without an "oid", has no id to keep.
  const json::value* first = element(json_member(*data, "statuses"), 0);
  const json::value* resting = first ? json_member(*first, "resting") : nullptr;
  SpotOrderResult out;
  out.status = "NEW";
  std::string id = json_text(resting ? json_member(*resting, "oid") : nullptr);
  if (!id.empty()) out.order_id = std::move(id);
  co_return out;
}

net::awaitable<Result<SpotOrderResult>> place_venue_limit_order(SpotSessionPtr spot, SpotVenueBackend backend,
                                                                std::string symbol, bool is_buy, std::string price,
                                                                std::string quantity) {
  const Venue road = spot_venue_road(backend.venue_id);
  SessionPtr session = backend.session;
  if (road == Venue::hl_spot) {
    co_return co_await place_hl_spot_order(spot, session, std::move(symbol), is_buy, std::move(price),
                                           std::move(quantity));
  }
  if (road == Venue::bitget_spot) {
    std::string side(lower_side(is_buy));
    std::optional<std::string> limit = std::move(price);
    Result<json::value> reply = co_await confirm_bitget_spot_market(spot, session, std::move(symbol),
                                                                    std::move(side), std::move(quantity),
                                                                    std::move(limit));
    if (!reply) co_return Error{reply.error()};
    co_return read_order_id(IdRule::member, "orderId", *reply);
  }
  std::string method = "POST";
  if (road == Venue::htx_spot) {
    Result<std::string> account = co_await fetch_htx_spot_account_id(spot, session);
    if (!account) co_return Error{account.error()};
    std::string path = "/v1/order/orders/place";
    std::string query;
    std::string body = ordered_json({{"account-id", *account},
                                     {"symbol", symbol},
                                     {"type", fmt::format("{}-limit", lower_side(is_buy))},
                                     {"amount", quantity},
                                     {"price", price}});
    Result<json::value> reply = co_await send_venue_request(session, method, path, query, body);
    if (!reply) co_return Error{reply.error()};
    co_return read_order_id(IdRule::whole, {}, *reply);
  }
  Result<VenueOrder> order = build_venue_order(road, *spot, symbol, is_buy, price, quantity);
  if (!order) co_return Error{order.error()};
  Result<json::value> reply = co_await send_venue_request(session, method, order->path, order->query, order->body);
  if (!reply) co_return Error{reply.error()};
  co_return read_order_id(order->rule, order->member, *reply);
}

// What the venue takes as it is: every venue sends the symbol but Kraken
// (its pair) and Hyperliquid (the asset number); every venue sends the
// price and quantity texts but Phemex and Hyperliquid (numbers).
struct TextsTravel {
  bool symbol = true;
  bool numbers = true;
};
TextsTravel texts_travel(const SpotBackend& backend) {
  const SpotVenueBackend* venue = std::get_if<SpotVenueBackend>(&backend);
  if (!venue) return {};
  switch (spot_venue_road(venue->venue_id)) {
    case Venue::kraken_spot: return {false, true};
    case Venue::hl_spot: return {false, false};
    case Venue::phemex_spot: return {true, false};
    default: return {};
  }
}

struct BitgetMarketCache {
  std::mutex lock;
  std::unordered_map<std::string, bool> unified;  // upper-cased symbol -> unified spot API
};
BitgetMarketCache& bitget_market_cache() {
  static BitgetMarketCache cache;
  return cache;
}

std::optional<bool> cached_bitget_market(const std::string& symbol) {
  BitgetMarketCache& cache = bitget_market_cache();
  std::lock_guard guard(cache.lock);
  auto it = cache.unified.find(symbol);
  if (it == cache.unified.end()) return std::nullopt;
  return it->second;
}

void remember_bitget_market(const std::string& symbol, bool unified) {
  BitgetMarketCache& cache = bitget_market_cache();
  std::lock_guard guard(cache.lock);
  cache.unified[symbol] = unified;
}

// The public instruments answer for one symbol: "isReality" "yes" is the
// unified spot API, "no" the classic one.
std::optional<bool> read_bitget_market(const json::value& reply, std::string_view symbol) {
  const json::value* code = json_member(reply, "code");
  if (!code || !code->is_string() || code->get_string() != "00000") return std::nullopt;
  const json::value* data = json_member(reply, "data");
  if (!data || !data->is_array()) return std::nullopt;
  for (const json::value& row : data->get_array()) {
    const json::value* s = json_member(row, "symbol");
    if (!s || !s->is_string() || s->get_string() != symbol) continue;
    const json::value* reality = json_member(row, "isReality");
    if (reality && reality->is_string() && reality->get_string() == "yes") return true;
    if (reality && reality->is_string() && reality->get_string() == "no") return false;
    return std::nullopt;
  }
  return std::nullopt;
}

net::awaitable<Result<bool>> ask_bitget_market(std::string upper) {
  std::shared_ptr<HttpClient> client = http_client_for("bitget_spot");
  HttpRequest request;
  request.method = "GET";
  request.url = resolve_url(fmt::format("{}{}?category=SPOT&symbol={}", kBitgetPublicBase, kBitgetInstrumentsPath,
                                        upper));
  Result<json::value> reply = co_await get_json(*client, std::move(request));
  if (!reply) co_return Error{reply.error()};
  std::optional<bool> unified = read_bitget_market(*reply, upper);
  if (!unified)
    co_return Error{fmt::format("{}{}", tr("Bitget: не удалось подтвердить тип рынка "), upper)};
  co_return *unified;
}

net::awaitable<Result<json::value>> confirm_and_send(SpotSessionPtr spot, SessionPtr session, std::string symbol,
                                                     std::string side, std::string quantity,
                                                     std::optional<std::string> price) {
  // The symbol goes into the instruments query and the order body.
  if (Result<> safe = check_spot_symbol(symbol); !safe) co_return Error{safe.error()};
  bool unified = false;
  if (session->bitget_mode != BitgetMode::Classic) {
    std::string upper = ascii_upper(symbol);
    if (std::optional<bool> known = cached_bitget_market(upper)) {
      unified = *known;
    } else {
      // The cache's lock is not held here: two first orders of one symbol
      // may both ask, and both store the same answer.
      Result<bool> asked = co_await ask_bitget_market(upper);
      if (!asked) co_return Error{asked.error()};
      unified = *asked;
      remember_bitget_market(upper, unified);
    }
  }
  std::optional<std::string_view> limit;
  if (price) limit = *price;
  BitgetSpotOrder order =
      build_bitget_spot_order(static_cast<std::uint8_t>(session->bitget_mode), unified, symbol, side, limit, quantity);
  std::string method = "POST";
  std::string query;
  Result<json::value> reply = co_await send_venue_request(session, method, order.path, query, order.body);
  if (!reply) co_return reply;
  if (session->bitget_mode == BitgetMode::Auto && unified) set_bitget_spot_mode(*spot, 1);
  co_return reply;
}

net::awaitable<Result<SpotOrderResult>> place_limit(SpotSessionPtr spot, std::string symbol, bool is_buy,
                                                    std::string price, std::string quantity) {
  const TextsTravel travel = texts_travel(spot->backend);
  // A symbol that could add a parameter is refused before it is watched:
  // the watched symbols go into later reads as well.
  if (Result<> watched = watch_order_symbol(*spot, symbol, travel.symbol); !watched) co_return Error{watched.error()};
  if (travel.numbers) {
    if (Result<> safe = check_spot_price(price); !safe) co_return Error{safe.error()};
    if (Result<> safe = check_spot_quantity(quantity); !safe) co_return Error{safe.error()};
  }
  if (Result<> sized = check_spot_size_above_zero(quantity); !sized) co_return Error{sized.error()};

  if (const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend)) {
    BinanceClientPtr client = *binance;
    std::string method = "POST";
    std::string path = "/api/v3/order";
    std::string query = fmt::format("symbol={}&side={}&type=LIMIT&timeInForce=GTC&price={}&quantity={}", symbol,
                                    upper_side(is_buy), price, quantity);
    Result<json::value> reply = co_await send_binance_spot_request(client, method, path, query);
    if (!reply) co_return Error{reply.error()};
    co_return read_binance_spot_order_reply(*reply);
  }
  if (const BybitClientPtr* bybit = std::get_if<BybitClientPtr>(&spot->backend)) {
    BybitClientPtr client = *bybit;
    std::string path = "/v5/order/create";
    std::string body = ordered_json({{"category", "spot"},
                                     {"symbol", symbol},
                                     {"side", title_side(is_buy)},
                                     {"orderType", "Limit"},
                                     {"qty", quantity},
                                     {"price", price},
                                     {"timeInForce", "GTC"}});
    Result<json::value> reply = co_await send_bybit_request(client, path, body, true);
    if (!reply) co_return Error{reply.error()};
    co_return read_order_id(IdRule::string_member, "orderId", *reply);
  }
  SpotVenueBackend backend = std::get<SpotVenueBackend>(spot->backend);
  if (!backend.session) co_return Error{"spot: no session"};
  co_return co_await place_venue_limit_order(spot, std::move(backend), std::move(symbol), is_buy, std::move(price),
                                             std::move(quantity));
}

}  // namespace

net::awaitable<Result<json::value>> confirm_bitget_spot_market(SpotSessionPtr spot, SessionPtr session,
                                                              std::string symbol, std::string side,
                                                              std::string quantity, std::optional<std::string> price) {
  if (!spot || !session) co_return Error{"Bitget: no session"};
  Result<json::value> r = co_await confirm_and_send(spot, session, std::move(symbol), std::move(side),
                                                    std::move(quantity), std::move(price));
  co_return masked(*spot, std::move(r));
}

net::awaitable<Result<SpotOrderResult>> place_spot_limit_order(SpotSessionPtr spot, std::string symbol, bool is_buy,
                                                               std::string price, std::string quantity) {
  if (!spot) co_return Error{"spot: no session"};
  Result<SpotOrderResult> r =
      co_await place_limit(spot, std::move(symbol), is_buy, std::move(price), std::move(quantity));
  co_return masked(*spot, std::move(r));
}
