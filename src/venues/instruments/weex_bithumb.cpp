#include "venues/instruments/weex_bithumb.h"

#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"
#include "venues/instruments/krw_price_step.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kWeexSpotHost = "https://api-spot.weex.com";
constexpr std::string_view kWeexFuturesHost = "https://api-contract.weex.com";
constexpr std::string_view kBithumbHost = "https://api.bithumb.com";

void read_weex_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteAsset") != "USDT" || text_of(*o, "status") != "TRADING") continue;
    // Only an explicit false stops a pair; WEEX leaves the flag out often.
    const json::value* enabled = o->if_contains("enableTrade");
    if (enabled && enabled->is_bool() && !enabled->get_bool()) continue;
    const double step = number_field(*o, "stepSize");
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseAsset");
    r.tick = format_decimal(number_field(*o, "tickSize"));
    r.step = format_decimal(step);
    // A minimum below one step (or none) cannot be ordered: one step is.
    r.min_qty = larger_of(number_field(*o, "minTradeAmount"), step);
    out.push_back(std::move(r));
  }
}

void read_weex_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "contractType") != "PERPETUAL" || text_of(*o, "quoteAsset") != "USDT")
      continue;
    // WEEX futures quantities are coins: nothing is multiplied.
    const double q = step_from_decimals(o->if_contains("quantityPrecision"));
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseAsset");
    r.tick = format_decimal(step_from_decimals(o->if_contains("pricePrecision")));
    r.step = format_decimal(q);
    r.min_qty = larger_of(number_field(*o, "minOrderSize"), q);
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

void read_bithumb(const json::object& markets, std::vector<Instrument>& out) {
  for (const auto& member : markets) {
    const std::string_view name = member.key();
    if (name == "date") continue;  // the reply's time stamp, not a market
    // A value that is no object has no price: number_field of nothing is 0,
    // which the ladder gives the smallest step, as it does an unreadable text.
    const json::object* o = member.value().if_object();
    const double price = o ? number_field(*o, "closing_price") : 0.0;
    Instrument r;
    r.symbol = std::string(name) + "_KRW";
    r.base = name;
    r.tick = format_decimal(bithumb_price_step(price));
    r.step = "0.0001";
    r.min_qty = 0;
    out.push_back(std::move(r));
  }
}

}  // namespace

double bithumb_price_step(double price) { return krw_price_step(price); }

std::vector<Instrument> read_weex_bithumb_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::weex_spot) {
    if (const json::array* list = array_member(&reply, "symbols")) read_weex_spot(*list, out);
  } else if (v == Venue::weex_usdt) {
    if (const json::array* list = array_member(&reply, "symbols")) read_weex_futures(*list, out);
  } else if (v == Venue::bithumb_krw) {
    const json::object* top = reply.if_object();
    const json::value* data = top ? top->if_contains("data") : nullptr;
    if (const json::object* markets = data ? data->if_object() : nullptr) read_bithumb(*markets, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_weex_bithumb_instruments(Venue v) {
  std::string url;
  if (v == Venue::weex_spot) {
    url = std::string(kWeexSpotHost) + "/api/v3/exchangeInfo";
  } else if (v == Venue::weex_usdt) {
    url = std::string(kWeexFuturesHost) + "/capi/v3/market/exchangeInfo";
  } else if (v == Venue::bithumb_krw) {
    url = std::string(kBithumbHost) + "/public/ticker/ALL_KRW";
  } else {
    co_return Error{std::string(venue_id(v)) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_weex_bithumb_instruments(v, reply.value());
}
