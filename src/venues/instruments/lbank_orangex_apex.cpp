#include "venues/instruments/lbank_orangex_apex.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLbankPerpHost = "https://lbkperp.lbank.com";
constexpr std::string_view kLbankSpotHost = "https://api.lbkex.com";
constexpr std::string_view kOrangexHost = "https://api.orangex.com";
constexpr std::string_view kApexHost = "https://omni.apex.exchange";

constexpr std::string_view kLbankSpotSuffix = "_usdt";
// ApexOmni steps below this are no steps: the ladder could not round to them.
constexpr double kApexMinStep = 1e-10;

// LBank marks a suspended contract with a whole number other than 0; 1.0
// written with a point is the same whole number. Texts, booleans and
// fractions say nothing and keep the contract.
bool lbank_suspended(const json::object& o) {
  const json::value* v = o.if_contains("needSuspend");
  if (!v) return false;
  if (v->is_int64()) return v->get_int64() != 0;
  if (v->is_uint64()) return v->get_uint64() != 0;
  if (v->is_double()) {
    const double d = v->get_double();
    return std::isfinite(d) && d != 0 && std::trunc(d) == d;
  }
  return false;
}

void read_lbank_perp(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) continue;
    const std::string_view symbol = text_of(*o, "symbol");
    if (symbol.empty() || text_of(*o, "clearCurrency") != "USDT" || lbank_suspended(*o)) continue;
    const json::value* base = o->if_contains("baseCurrency");
    const double multiple = number_field(*o, "volumeMultiple");
    Instrument r;
    r.symbol = symbol;
    r.base = base && base->is_string() ? std::string_view(base->get_string()) : symbol;
    r.tick = format_decimal(number_field(*o, "priceTick"));
    r.step = format_decimal(number_field(*o, "volumeTick"));
    r.min_qty = number_field(*o, "minOrderVolume");
    r.contract_size = multiple > 0 ? multiple : 1.0;  // NaN is not > 0
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

void read_lbank_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) continue;
    const std::string_view symbol = text_of(*o, "symbol");
    if (!symbol.ends_with(kLbankSpotSuffix)) continue;  // also drops the empty symbol
    std::string_view base = symbol;
    while (base.ends_with(kLbankSpotSuffix)) base.remove_suffix(kLbankSpotSuffix.size());
    Instrument r;
    r.symbol = symbol;
    r.base = base;  // LBank names coins in lower case; they stay so
    r.tick = format_decimal(step_from_decimals(o->if_contains("priceAccuracy")));
    r.step = format_decimal(step_from_decimals(o->if_contains("quantityAccuracy")));
    r.min_qty = number_field(*o, "minTranQua");
    out.push_back(std::move(r));
  }
}

void read_orangex(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || !is_true(*o, "is_active") || text_of(*o, "kind") != "perpetual") continue;
    const std::string_view name = text_of(*o, "instrument_name");
    Instrument r;
    r.symbol = name;
    r.base = name.substr(0, name.find('-'));
    r.tick = format_decimal(number_field(*o, "tick_size"));
    r.step = format_decimal(number_field(*o, "min_trade_amount"));
    r.min_qty = number_field(*o, "min_qty");
    r.max_leverage = clamp_leverage(number_field(*o, "leverage"));
    out.push_back(std::move(r));
  }
}

void read_apex(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || !is_true(*o, "enableTrade")) continue;
    Instrument r;
    r.symbol = text_of(*o, "crossSymbolName");
    r.base = text_of(*o, "baseTokenId");
    r.tick = format_decimal(larger_of(number_field(*o, "tickSize"), kApexMinStep));
    r.step = format_decimal(larger_of(number_field(*o, "stepSize"), kApexMinStep));
    r.min_qty = number_field(*o, "minOrderSize");
    r.max_leverage = clamp_leverage(number_field(*o, "displayMaxLeverage"));
    out.push_back(std::move(r));
  }
}

const json::array* apex_contracts(const json::value& reply) {
  const json::value* data = json_member(reply, "data");
  const json::value* config = data ? json_member(*data, "contractConfig") : nullptr;
  return array_member(config, "perpetualContract");
}

}  // namespace

std::vector<Instrument> read_lbank_orangex_apex_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::lbank_usdt) {
    if (const json::array* list = array_member(&reply, "data")) read_lbank_perp(*list, out);
  } else if (v == Venue::lbank_spot) {
    if (const json::array* list = array_member(&reply, "data")) read_lbank_spot(*list, out);
  } else if (v == Venue::orangex_usdt) {
    if (const json::array* list = array_member(&reply, "result")) read_orangex(*list, out);
  } else if (v == Venue::apex_usdt) {
    if (const json::array* list = apex_contracts(reply)) read_apex(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_lbank_orangex_apex_instruments(Venue v) {
  std::string url;
  if (v == Venue::lbank_usdt) {
    url = std::string(kLbankPerpHost) + "/cfd/openApi/v1/pub/instrument?productGroup=SwapU";
  } else if (v == Venue::lbank_spot) {
    url = std::string(kLbankSpotHost) + "/v2/accuracy.do";
  } else if (v == Venue::orangex_usdt) {
    url = std::string(kOrangexHost) + "/api/v1/public/get_instruments?currency=PERPETUAL";
  } else if (v == Venue::apex_usdt) {
    url = std::string(kApexHost) + "/api/v3/symbols";
  } else {
    co_return Error{std::string(venue_id(v)) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_lbank_orangex_apex_instruments(v, reply.value());
}
