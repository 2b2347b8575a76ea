#include "venues/instruments/coinw_bitunix.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

// 10^-d of a decimal count, as its text.
std::string decimals_text(const json::object& o, std::string_view key) {
  return format_decimal(step_from_decimals(o.if_contains(key)));
}

// "state" and "isOpen" flags: exactly 1 as a number or a text. A missing or
// unreadable flag reads as 0 and so drops the entry, and so does a boolean.
bool flag_is_one(const json::object& o, std::string_view key) { return number_field(o, key) == 1.0; }

bool keep(Venue v, const json::object& o) {
  if (v == Venue::coinw_usdt) return text_of(o, "quote") == "usdt" && text_of(o, "status") == "online";
  if (v == Venue::coinw_spot) return text_of(o, "currencyQuote") == "USDT" && flag_is_one(o, "state");
  if (v == Venue::bitunix_spot) return text_of(o, "quote") == "USDT" && flag_is_one(o, "isOpen");
  return text_of(o, "symbolStatus") == "OPEN" && text_of(o, "quote") == "USDT";
}

Instrument map_entry(Venue v, const json::object& o) {
  Instrument r;
  if (v == Venue::coinw_usdt) {
    // CoinW's futures orders name the market by its base coin alone.
    r.symbol = text_of(o, "base");
    r.base = r.symbol;
    const double lot = number_field(o, "oneLotSize");
    r.tick = decimals_text(o, "pricePrecision");
    r.step = format_decimal(lot);
    r.min_qty = lot * larger_of(number_field(o, "minSize"), 1.0);  // "minSize" counts lots
    r.max_leverage = clamp_leverage(number_field(o, "maxLeverage"));
  } else if (v == Venue::coinw_spot) {
    r.symbol = text_of(o, "currencyPair");
    r.base = text_of(o, "currencyBase");
    r.tick = decimals_text(o, "pricePrecision");
    r.step = decimals_text(o, "countPrecision");
    r.min_qty = number_field(o, "minBuyCount");
  } else {
    r.symbol = text_of(o, "symbol");
    r.base = text_of(o, "base");
    r.tick = decimals_text(o, "quotePrecision");
    r.step = decimals_text(o, "basePrecision");
    if (v == Venue::bitunix_spot) {
      r.min_qty = number_field(o, "minVolume");
    } else {
      r.min_qty = number_field(o, "minTradeVolume");
      r.max_leverage = clamp_leverage(number_field(o, "maxLeverage"));
    }
  }
  return r;
}

}  // namespace

std::vector<Instrument> read_coinw_bitunix_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v != Venue::coinw_usdt && v != Venue::coinw_spot && v != Venue::bitunix_usdt &&
      v != Venue::bitunix_spot)
    return out;
  const json::value* data = json_member(reply, "data");
  const json::array* list = data ? data->if_array() : nullptr;
  if (!list) return out;
  for (const json::value& entry : *list) {
    const json::object* o = entry.if_object();
    if (o && keep(v, *o)) out.push_back(map_entry(v, *o));
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_coinw_bitunix_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  std::string url;
  if (v == Venue::coinw_usdt) {
    url = "https://api.coinw.com/v1/perpum/instruments";
  } else if (v == Venue::coinw_spot) {
    url = "https://api.coinw.com/api/v1/public?command=returnSymbol";
  } else if (v == Venue::bitunix_spot) {
    url = "https://openapi.bitunix.com/api/spot/v1/common/coin_pair/list";
  } else if (v == Venue::bitunix_usdt) {
    url = "https://fapi.bitunix.com/api/v1/futures/market/trading_pairs";
  } else {
    co_return Error{std::string(id) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(id, std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_coinw_bitunix_instruments(v, reply.value());
}
