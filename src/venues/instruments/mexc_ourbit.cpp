#include "venues/instruments/mexc_ourbit.h"

#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMexcFuturesHost = "https://contract.mexc.com";
constexpr std::string_view kMexcSpotHost = "https://api.mexc.com";
constexpr std::string_view kOurbitFuturesHost = "https://futures.ourbit.com";
constexpr std::string_view kOurbitSpotHost = "https://api.ourbit.com";

// Both futures venues answer /api/v1/contract/detail in the same format.
void read_contract_detail(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteCoin") != "USDT") continue;
    // "state" 0 is an open contract. A state that is no number at all says
    // nothing and keeps the entry; number_field reads it as 0 for exactly
    // those, and a "nan" text as NaN, which equals nothing.
    if (number_field(*o, "state") != 0) continue;
    const double m = number_field(*o, "contractSize");
    // A missing volume unit means one contract; fmax lets a NaN lose.
    const double unit = larger_of(number_field(*o, "volUnit"), 1.0);
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseCoin");
    r.tick = format_decimal(number_field(*o, "priceUnit"));
    r.step = format_decimal(unit * m);
    // The minimum is not raised like the unit: a missing one stays 0.
    r.min_qty = number_field(*o, "minVol") * m;
    r.contract_size = m;
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

void read_mexc_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    // MEXC writes its spot status as the text "1"; the number 1 is not it.
    if (!o || text_of(*o, "quoteAsset") != "USDT" || text_of(*o, "status") != "1" ||
        !is_true(*o, "isSpotTradingAllowed"))
      continue;
    // Despite its name, "baseSizePrecision" is the quantity step itself
    // ("0.000001"), not a count of decimals.
    const double step = number_field(*o, "baseSizePrecision");
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseAsset");
    r.tick = format_decimal(step_from_decimals(o->if_contains("quotePrecision")));
    r.step = format_decimal(step);
    r.min_qty = step;
    out.push_back(std::move(r));
  }
}

void read_ourbit_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteAsset") != "USDT" || text_of(*o, "status") != "ENABLED") continue;
    const double step = step_from_decimals(o->if_contains("baseAssetPrecision"));
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseAsset");
    r.tick = format_decimal(step_from_decimals(o->if_contains("quotePrecision")));
    r.step = format_decimal(step);
    r.min_qty = step;
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Instrument> read_mexc_ourbit_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::mexc_usdt || v == Venue::ourbit_usdt) {
    if (const json::array* list = array_member(&reply, "data")) read_contract_detail(*list, out);
  } else if (v == Venue::mexc_spot) {
    if (const json::array* list = array_member(&reply, "symbols")) read_mexc_spot(*list, out);
  } else if (v == Venue::ourbit_spot) {
    if (const json::array* list = array_member(&reply, "symbols")) read_ourbit_spot(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_mexc_ourbit_instruments(Venue v) {
  std::string url;
  if (v == Venue::mexc_usdt) {
    url = std::string(kMexcFuturesHost) + "/api/v1/contract/detail";
  } else if (v == Venue::ourbit_usdt) {
    url = std::string(kOurbitFuturesHost) + "/api/v1/contract/detail";
  } else if (v == Venue::mexc_spot) {
    url = std::string(kMexcSpotHost) + "/api/v3/exchangeInfo";
  } else if (v == Venue::ourbit_spot) {
    url = std::string(kOurbitSpotHost) + "/api/v3/exchangeInfo";
  } else {
    co_return Error{std::string(venue_id(v)) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_mexc_ourbit_instruments(v, reply.value());
}
