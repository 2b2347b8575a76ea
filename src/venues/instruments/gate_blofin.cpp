#include "venues/instruments/gate_blofin.h"

#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kGateHost = "https://api.gateio.ws";
constexpr std::string_view kBlofinHost = "https://openapi.blofin.com";

void read_gate_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) continue;
    // The path already limits the list to USDT-settled contracts; only a
    // contract on its way out is left out, and only when Gate says so plainly.
    if (is_true(*o, "in_delisting")) continue;
    const double m = number_field(*o, "quanto_multiplier");
    const std::string_view name = text_of(*o, "name");
    Instrument r;
    r.symbol = name;
    r.base = name.substr(0, name.find('_'));
    r.tick = format_decimal(number_field(*o, "order_price_round"));
    // Gate futures orders are whole contracts: one contract is the step.
    r.step = format_decimal(m);
    r.min_qty = number_field(*o, "order_size_min") * m;
    r.contract_size = m;
    r.max_leverage = clamp_leverage(number_field(*o, "leverage_max"));
    out.push_back(std::move(r));
  }
}

void read_gate_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "trade_status") != "tradable" || text_of(*o, "quote") != "USDT") continue;
    Instrument r;
    r.symbol = text_of(*o, "id");
    r.base = text_of(*o, "base");
    r.tick = format_decimal(step_from_decimals(o->if_contains("precision")));
    r.step = format_decimal(step_from_decimals(o->if_contains("amount_precision")));
    r.min_qty = number_field(*o, "min_base_amount");
    out.push_back(std::move(r));
  }
}

void read_blofin(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "state") != "live" || text_of(*o, "quoteCurrency") != "USDT") continue;
    const double m = number_field(*o, "contractValue");
    Instrument r;
    r.symbol = text_of(*o, "instId");
    r.base = text_of(*o, "baseCurrency");
    r.tick = format_decimal(number_field(*o, "tickSize"));
    r.step = format_decimal(number_field(*o, "lotSize") * m);
    r.min_qty = number_field(*o, "minSize") * m;
    r.contract_size = m;
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Instrument> read_gate_blofin_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::gate_usdt) {
    if (const json::array* list = reply.if_array()) read_gate_futures(*list, out);
  } else if (v == Venue::gate_spot) {
    if (const json::array* list = reply.if_array()) read_gate_spot(*list, out);
  } else if (v == Venue::blofin_usdt) {
    if (const json::array* list = array_member(&reply, "data")) read_blofin(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_gate_blofin_instruments(Venue v) {
  std::string url;
  if (v == Venue::gate_usdt) {
    url = std::string(kGateHost) + "/api/v4/futures/usdt/contracts";
  } else if (v == Venue::gate_spot) {
    url = std::string(kGateHost) + "/api/v4/spot/currency_pairs";
  } else if (v == Venue::blofin_usdt) {
    url = std::string(kBlofinHost) + "/api/v1/market/instruments?instType=SWAP";
  } else {
    co_return Error{std::string(venue_id(v)) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_gate_blofin_instruments(v, reply.value());
}
