// The requests of the venues that take an order in one request, the legs of
// CoinW and XT, Bitget's two order forms, and the road of every venue id.
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/orders/placement/placement.h"
#include "trade/orders/placement/order_build.h"
#include "trade/sign/venue_cases.h"

#include <boost/json.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// A request body of a handful of short members, built on a stack buffer and
// written once by the house writer (sorted, compact).
class Body {
 public:
  // Room for every member up front: no rehash while the body grows.
  Body() { members().reserve(kMembers); }
  // value_ is made as an object and the builders below only fill its members, so as_object() does
  // not throw for them.
  json::object& members() { return value_.as_object(); }
  // A key not yet there is inserted as null and then takes the assigned value, while a second
  // assignment to the same key overwrites the first. Texts are copied into the body's own storage,
  // so the views in OrderBasics need to live only until the assignment is done.
  json::value& operator[](std::string_view key) { return members()[key]; }
  // The result is a string of its own with no tie to buffer_, which lets a builder return it in a
  // VenueCall after the Body is gone.
  std::string text() const { return write_json(value_); }

 private:
  // The fullest body built with this class is MEXC's with nine members. One with more than ten
  // would still work, but would rehash while it grows and leave the old table's bytes used up in
  // the buffer.
  static constexpr std::size_t kMembers = 10;
  // Not a limit on the body: once these bytes are used up, the monotonic resource goes on with
  // heap blocks.
  unsigned char buffer_[1024];
  // The order of these three fields matters. The resource points into buffer_ and value_ allocates
  // from the resource, so they are built in this order and destroyed in reverse. The resource
  // cannot be copied, and so neither can a Body.
  json::monotonic_resource resource_{buffer_, sizeof buffer_};
  // A storage_ptr made from a raw pointer does not own the resource; value_ relies on resource_
  // outliving it.
  json::value value_ = json::value(json::object_kind, json::storage_ptr(&resource_));
};

// The wire words are passed in at each call because venues differ in case and wording ("buy",
// "BUY", "Buy", "long"). The result is a view of the caller's text, here a literal.
std::string_view pick(bool is_buy, std::string_view buy, std::string_view sell) { return is_buy ? buy : sell; }

// Whole contracts are the size: at least one.
Result<> whole_ready(FuturesSession& session, const OrderBasics& order) {
  // This has to come first: without an entry order_basics still computes a size, but from a
  // default ContractSpec, so order.whole would look usable while resting on the wrong contract
  // size.
  if (!order.contract) return no_contract_data(session, order.symbol);
  // order.whole is the contracts text rounded to an integer. With a contract size of 0.01 and one
  // size decimal, 0.004 coins give "0.4", then 0, and are refused; 0.006 coins give "0.6", then 1,
  // and pass.
  if (order.whole < 1) return size_below_step(session, order.quantity);
  return {};
}

// The third field of VenueCall, left empty here, carries the parameter text of calls such as
// BingX's; the fourth is the body. A form-encoded text passed to this helper therefore travels as
// the body.
VenueCall post(std::string path, std::string body) { return VenueCall{"POST", std::move(path), {}, std::move(body)}; }

// ---- the single-request venues -------------------------------------------

Result<VenueCall> okx_call(FuturesSession& s, const OrderBasics& b) {
  // contracts_ready reads the size back from its formatted text, so a positive quantity can still
  // be refused: 0.0004 coins at a contract size of 0.01 and one size decimal are 0.04 contracts,
  // written "0.0". The error is wrapped anew because Result<> and Result<VenueCall> are different
  // types.
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["instId"] = b.symbol;
  body["ordType"] = "limit";
  body["px"] = b.price;
  body["side"] = pick(b.is_buy, "buy", "sell");
  // Contracts, not coins: 0.5 coins at a contract size of 0.01 go out as 50.
  body["sz"] = b.contracts;
  body["tdMode"] = "cross";
  return post("/api/v5/trade/order", body.text());
}

Result<VenueCall> cdc_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["instrument_name"] = b.symbol;
  body["price"] = b.price;
  body["quantity"] = b.contracts;
  body["side"] = pick(b.is_buy, "BUY", "SELL");
  body["time_in_force"] = "GOOD_TILL_CANCEL";
  body["type"] = "LIMIT";
  return post("private/create-order", body.text());
}

Result<VenueCall> gate_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = whole_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["contract"] = b.symbol;
  body["price"] = b.price;
  // There is no side member in this body; the sign carries the direction, so three contracts are 3
  // for a buy and -3 for a sell.
  body["size"] = b.is_buy ? b.whole : -b.whole;  // whole >= 1, so the negation cannot overflow
  body["tif"] = "gtc";
  return post("/futures/usdt/orders", body.text());
}

Result<VenueCall> mexc_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  // The number is read back from the rounded text instead of being divided again, so it agrees
  // with the size contracts_ready has checked: 1.26 contracts at one size decimal go out as 1.3.
  // That check has already parsed the same text, so the fallback to 0 is not expected to be taken.
  double vol = 0;
  if (!parse_decimal(b.contracts, vol)) vol = 0;
  Body body;
  body["leverage"] = b.leverage;
  body["openType"] = 2;
  body["positionType"] = "both";
  body["price"] = b.price_number;  // the writer's float form, null when not finite
  body["side"] = b.is_buy ? 1 : 3;
  body["sideType"] = pick(b.is_buy, "buy", "sell");
  body["symbol"] = b.symbol;
  body["type"] = 1;
  body["vol"] = vol;
  return post("/api/v1/private/order/create", body.text());
}

Result<VenueCall> weex_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  // "bv" and 30 of the 32 digits: the low 14 of the time and all 16 of the
  // counter, so two orders of one millisecond still differ.
  const std::string hex = unique_hex_id(s);
  std::string client = "bv";
  // 2 + 14 + 16 makes 32 characters, the length of the hex id itself: its first two characters
  // give way to the prefix.
  client.append(std::string_view(hex).substr(2, 14)).append(std::string_view(hex).substr(16));
  Body body;
  body["newClientOrderId"] = client;
  // Depends on the session's cached holdings at this moment: a buy names "SHORT" while a short is
  // held and "LONG" otherwise. One word goes with the whole quantity; the order is not split
  // between closing and opening.
  body["positionSide"] = hedge_position_side(s, b.symbol, b.is_buy);
  body["price"] = b.price;
  body["quantity"] = b.contracts;
  body["side"] = pick(b.is_buy, "BUY", "SELL");
  body["symbol"] = b.symbol;
  body["timeInForce"] = "GTC";
  body["type"] = "LIMIT";
  return post("/capi/v3/order", body.text());
}

Result<VenueCall> bingx_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  // The order travels in the parameter field and the body stays empty. The texts are inserted as
  // they are, without URL encoding, so they must not contain characters such as "&" or "=".
  return VenueCall{"POST", "/openApi/swap/v2/trade/order",
                   fmt::format("symbol={}&side={}&positionSide=BOTH&type=LIMIT&price={}&quantity={}&timeInForce=GTC",
                               b.symbol, pick(b.is_buy, "BUY", "SELL"), b.price, b.contracts),
                   {}};
}

Result<VenueCall> htx_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = whole_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["contract_code"] = b.symbol;
  body["direction"] = pick(b.is_buy, "buy", "sell");
  body["lever_rate"] = b.leverage;
  body["offset"] = "both";
  body["order_price_type"] = "limit";
  body["price"] = b.price;
  // Sent as a JSON integer, which is why this builder asks for whole_ready and not
  // contracts_ready.
  body["volume"] = b.whole;
  return post("/linear-swap-api/v1/swap_cross_order", body.text());
}

Result<VenueCall> blofin_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["instId"] = b.symbol;
  body["marginMode"] = "cross";
  body["orderType"] = "limit";
  body["positionSide"] = "net";
  body["price"] = b.price;
  body["side"] = pick(b.is_buy, "buy", "sell");
  body["size"] = b.contracts;
  return post("/api/v1/trade/order", body.text());
}

Result<VenueCall> phemex_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  // Each call draws a fresh id, so building the same order twice gives two distinct client ids.
  body["clOrdID"] = unique_hex_id(s);
  body["ordType"] = "Limit";
  body["orderQtyRq"] = b.contracts;
  body["posSide"] = "Merged";
  body["priceRp"] = b.price;
  body["side"] = pick(b.is_buy, "Buy", "Sell");
  body["symbol"] = b.symbol;
  body["timeInForce"] = "GoodTillCancel";
  return post("/g-orders", body.text());
}

Result<VenueCall> kraken_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  // The same kind of key=value text as BingX's, but handed to post() and so sent as the body.
  return post("/api/v3/sendorder", fmt::format("orderType=lmt&symbol={}&side={}&size={}&limitPrice={}", b.symbol,
                                               pick(b.is_buy, "buy", "sell"), b.contracts, b.price));
}

Result<VenueCall> bitunix_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["effect"] = "GTC";
  body["orderType"] = "LIMIT";
  body["price"] = b.price;
  body["qty"] = b.contracts;
  body["side"] = pick(b.is_buy, "BUY", "SELL");
  body["symbol"] = b.symbol;
  return post("/api/v1/futures/trade/place_order", body.text());
}

Result<VenueCall> orangex_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["amount"] = b.contracts;
  body["instrument_name"] = b.symbol;
  body["position_side"] = "BOTH";
  body["price"] = b.price;
  body["time_in_force"] = "good_til_cancelled";
  body["type"] = "limit";
  // The side is chosen by the path alone; the body has no member for it.
  return post(b.is_buy ? "/private/buy" : "/private/sell", body.text());
}

Result<VenueCall> whitebit_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  body["amount"] = b.contracts;
  body["market"] = b.symbol;
  body["price"] = b.price;
  body["side"] = pick(b.is_buy, "buy", "sell");
  return post("/api/v4/order/collateral/limit", body.text());
}

// The session is unused: the size comes from the order's value in USD, not from the contract
// table, so a symbol without a table entry is not refused here.
Result<VenueCall> coinm_call(FuturesSession&, const OrderBasics& b) {
  // One contract's worth in USD, by the rule the position reader uses too.
  const double usd = coinm_contract_value(b.symbol, 1.0, 1.0);
  // With a contract worth 100 USD, 0.01 coins at 50000 are 500 USD and give 5 contracts. A price
  // or quantity that did not parse is 0 in OrderBasics, gives 0 contracts and ends in the refusal
  // below.
  const std::int64_t contracts = round_half_away(b.price_number * b.quantity_number / usd);
  if (contracts < 1) {
    const auto v = static_cast<std::int64_t>(usd);
    return Error{is_english() ? fmt::format("COIN-M minimum is 1 contract = ${}", v)
                              : fmt::format("на COIN-M минимум 1 контракт = ${}", v)};
  }
  return VenueCall{"POST", "/dapi/v1/order",
                   fmt::format("symbol={}&side={}&type=LIMIT&timeInForce=GTC&quantity={}&price={}", b.symbol,
                               pick(b.is_buy, "BUY", "SELL"), contracts, b.price),
                   {}};
}

Result<VenueCall> bitfinex_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = contracts_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  // The sign is the side here too, but put before a text: "0.5" is sold as "-0.5". contracts_ready
  // has let only a positive size through, so the text has no minus of its own.
  body["amount"] = b.is_buy ? b.contracts : "-" + b.contracts;
  body["lev"] = b.leverage;
  body["price"] = b.price;
  body["symbol"] = b.symbol;
  body["type"] = "LIMIT";
  return post("/v2/auth/w/order/submit", body.text());
}

Result<VenueCall> kucoin_call(FuturesSession& s, const OrderBasics& b) {
  if (Result<> ready = whole_ready(s, b); !ready) return Error{ready.error()};
  Body body;
  // The millisecond alone repeats within a millisecond; the hex id does not.
  body["clientOid"] = unique_hex_id(s);
  body["leverage"] = b.leverage;
  body["price"] = b.price;
  body["side"] = pick(b.is_buy, "buy", "sell");
  // The integer count, as for Gate and HTX, but unsigned: the side has its own member.
  body["size"] = b.whole;
  body["symbol"] = b.symbol;
  body["timeInForce"] = "GTC";
  body["type"] = "limit";
  return post("/api/v1/orders", body.text());
}

OrderRoute single(BuildCall build) { return OrderRoute{Road::single, build}; }
// These routes carry no builder, so a caller must look at the road before calling the build
// pointer.
OrderRoute road(Road r) { return OrderRoute{r, nullptr}; }

}  // namespace

// Only looks up the route; nothing is built or sent. The switch has no default, so a compiler that
// warns about unhandled enumerators can point out a new Venue that was not given a road.
OrderRoute order_route(Venue venue) {
  switch (venue) {
    case Venue::okx_swap: return single(okx_call);
    case Venue::cdc_perp: return single(cdc_call);
    case Venue::gate_usdt: return single(gate_call);
    case Venue::mexc_usdt: return single(mexc_call);
    case Venue::weex_usdt: return single(weex_call);
    case Venue::bingx_swap: return single(bingx_call);
    case Venue::htx_linear: return single(htx_call);
    case Venue::blofin_usdt: return single(blofin_call);
    case Venue::phemex_usdt: return single(phemex_call);
    case Venue::kraken_perp: return single(kraken_call);
    case Venue::bitunix_usdt: return single(bitunix_call);
    case Venue::orangex_usdt: return single(orangex_call);
    case Venue::whitebit_usdt: return single(whitebit_call);
    case Venue::binance_coinm: return single(coinm_call);
    case Venue::bitfinex_perp: return single(bitfinex_call);
    case Venue::kucoin_usdt: return single(kucoin_call);
    case Venue::bitget_usdt: return road(Road::bitget);
    case Venue::coinw_usdt: return road(Road::coinw);
    case Venue::xt_usdt: return road(Road::xt);
    case Venue::apex_usdt: return road(Road::apex);
    case Venue::grvt_perp: return road(Road::grvt);
    case Venue::edgex_perp: return road(Road::edgex);
    case Venue::hyperliquid: return road(Road::hyperliquid);
    case Venue::lighter_perp: return road(Road::lighter);
    // Spot markets (orders through the spot layer), the direct clients'
    // venues, and the ids that have no order road here: refused, so no id
    // ever becomes another venue's order sent to its own server.
    VT_CASE_VENUES_WITHOUT_FUTURES_FAMILY: return road(Road::unsupported);
  }
  // Reached only by a value that matches none of the cases; it is refused like the unsupported
  // ids.
  return road(Road::unsupported);
}

BitgetOrder build_bitget_futures_order(bool unified, bool hedge, std::string_view symbol, bool is_buy,
                                       std::string_view price, std::string_view quantity, json::storage_ptr storage) {
  // The object keeps the given storage and its members allocate from it. When that is a resource
  // on the caller's stack, the returned order must not outlive it.
  BitgetOrder out{{}, json::object(std::move(storage))};
  json::object& o = out.body;
  // Both forms have at most nine members, the unified one only when posSide is present.
  o.reserve(9);
  const std::string_view side = pick(is_buy, "buy", "sell");
  if (unified) {
    out.path = "/api/v3/trade/place-order";
    o["category"] = "USDT-FUTURES";
    o["marginMode"] = "crossed";
    o["orderType"] = "limit";
    // The side alone decides it: in hedge mode a click opens.
    if (hedge) o["posSide"] = pick(is_buy, "long", "short");
    o["price"] = price;
    o["qty"] = quantity;
    o["side"] = side;
    o["symbol"] = symbol;
    o["timeInForce"] = "gtc";
  } else {
    // The hedge flag is not read for this form; its body is the same in both position modes.
    out.path = "/api/v2/mix/order/place-order";
    o["force"] = "gtc";
    o["marginCoin"] = "USDT";
    o["marginMode"] = "crossed";
    o["orderType"] = "limit";
    o["price"] = price;
    o["productType"] = "USDT-FUTURES";
    o["side"] = side;
    o["size"] = quantity;
    o["symbol"] = symbol;
  }
  return out;
}

// Neither the contract entry nor the size is checked here, so both must be settled before this
// call: order.contracts goes into the body as it stands.
VenueCall bitget_call(bool unified, bool hedge, const OrderBasics& order) {
  unsigned char buffer[1024];
  json::monotonic_resource resource(buffer, sizeof buffer);
  // Declared after the resource it allocates from, and therefore destroyed before it.
  BitgetOrder built = build_bitget_futures_order(unified, hedge, order.symbol, order.is_buy, order.price,
                                                 order.contracts, json::storage_ptr(&resource));
  // Moving the object into a value keeps its storage, so the members are not copied to the heap.
  const json::value body(std::move(built.body));
  // The path is copied and the body written to a string, so nothing in the returned call refers to
  // the stack buffer.
  return post(std::string(built.path), write_json(body));
}

// One leg of an XT order. The caller decides both the count and the position side; this function
// neither looks at the holdings nor uses order.contracts, so the legs have to add up on the
// caller's side.
VenueCall xt_leg_call(const OrderBasics& order, std::int64_t count, std::string_view position_side) {
  return post("/future/trade/v1/order/create",
              fmt::format("orderSide={}&orderType=LIMIT&origQty={}&positionSide={}&price={}&symbol={}&timeInForce=GTC",
                          pick(order.is_buy, "BUY", "SELL"), count, position_side, order.price, order.symbol));
}

// Closes by position id: the request carries neither symbol nor side, so the id alone determines
// what is closed, and only the price is taken from the order.
VenueCall coinw_close_call(const OrderBasics& order, std::string_view position_id, std::int64_t units) {
  return VenueCall{"DELETE", "/v1/perpum/positions",
                   fmt::format("id={}&positionType=plan&closeNum={}&orderPrice={}", position_id, units, order.price),
                   {}};
}

VenueCall coinw_open_call(const OrderBasics& order, std::int64_t units) {
  Body body;
  body["direction"] = pick(order.is_buy, "long", "short");
  body["instrument"] = order.symbol;
  // A leverage of 0 is sent as 1. The type is spelled out because std::max cannot deduce one type
  // from a uint32_t and an int literal.
  body["leverage"] = std::max<std::uint32_t>(order.leverage, 1);
  body["openPrice"] = order.price;
  body["positionModel"] = 1;
  body["positionType"] = "plan";
  // The caller's count, not order.contracts, so that an order can be divided between
  // coinw_close_call and this one.
  body["quantity"] = units;
  body["quantityUnit"] = 1;
  return post("/v1/perpum/order", body.text());
}
