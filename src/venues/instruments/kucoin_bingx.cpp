#include "venues/instruments/kucoin_bingx.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/coin_names.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

// BingX writes every USDT market as "BASE-USDT"; a name that repeats the
// suffix loses each copy.
constexpr std::string_view kBingxSuffix = "-USDT";

std::string_view bingx_base(std::string_view symbol) {
  while (symbol.ends_with(kBingxSuffix)) symbol.remove_suffix(kBingxSuffix.size());
  return symbol;
}

void read_kucoin_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteCurrency") != "USDT" || text_of(*o, "status") != "Open") continue;
    const double m = number_field(*o, "multiplier");
    // A lot below one contract (or none) would make the step vanish.
    const double lot = larger_of(number_field(*o, "lotSize"), 1.0);
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = rename_xbt(text_of(*o, "baseCurrency"));
    r.tick = format_decimal(number_field(*o, "tickSize"));
    r.step = format_decimal(lot * m);
    r.min_qty = lot * m;
    r.contract_size = m;
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

void read_kucoin_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteCurrency") != "USDT") continue;
    if (!is_true(*o, "enableTrading")) continue;
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseCurrency");
    r.tick = format_decimal(number_field(*o, "priceIncrement"));
    r.step = format_decimal(number_field(*o, "baseIncrement"));
    r.min_qty = number_field(*o, "baseMinSize");
    out.push_back(std::move(r));
  }
}

// Both BingX lists: "status" must read as exactly 1 (a missing or unreadable
// status reads as 0 and drops the entry) and the symbol must end in "-USDT".
void read_bingx(const json::array& list, bool swap, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) continue;
    const std::string_view symbol = text_of(*o, "symbol");
    if (number_field(*o, "status") != 1.0 || !symbol.ends_with(kBingxSuffix)) continue;
    Instrument r;
    r.symbol = symbol;
    r.base = bingx_base(symbol);
    if (swap) {
      r.tick = format_decimal(step_from_decimals(o->if_contains("pricePrecision")));
      r.step = format_decimal(step_from_decimals(o->if_contains("quantityPrecision")));
      r.min_qty = number_field(*o, "tradeMinQuantity");
      // The swap list's own leverage is not read: BingX accounts go to 125.
      r.max_leverage = 125;
    } else {
      r.tick = format_decimal(number_field(*o, "tickSize"));
      r.step = format_decimal(number_field(*o, "stepSize"));
      r.min_qty = number_field(*o, "minQty");
    }
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Instrument> read_kucoin_bingx_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  const json::value* data = json_member(reply, "data");
  if (v == Venue::kucoin_usdt) {
    if (const json::array* list = array_of(data)) read_kucoin_futures(*list, out);
  } else if (v == Venue::kucoin_spot) {
    if (const json::array* list = array_of(data)) read_kucoin_spot(*list, out);
  } else if (v == Venue::bingx_swap) {
    if (const json::array* list = array_of(data)) read_bingx(*list, true, out);
  } else if (v == Venue::bingx_spot) {
    const json::array* list = data ? array_of(json_member(*data, "symbols")) : nullptr;
    if (list) read_bingx(*list, false, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_kucoin_bingx_instruments(Venue v) {
  std::string url;
  if (v == Venue::kucoin_usdt) {
    url = "https://api-futures.kucoin.com/api/v1/contracts/active";
  } else if (v == Venue::kucoin_spot) {
    url = "https://api.kucoin.com/api/v2/symbols";
  } else if (v == Venue::bingx_swap) {
    url = "https://open-api.bingx.com/openApi/swap/v2/quote/contracts";
  } else if (v == Venue::bingx_spot) {
    url = "https://open-api.bingx.com/openApi/spot/v1/common/symbols";
  } else {
    co_return Error{std::string(venue_id(v)) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_kucoin_bingx_instruments(v, reply.value());
}
