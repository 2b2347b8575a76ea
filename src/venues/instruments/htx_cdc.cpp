#include "venues/instruments/htx_cdc.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

void read_htx_linear(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    // 1 is "listed"; a missing or unreadable status reads as 0 and drops it.
    if (!o || number_field(*o, "contract_status") != 1.0) continue;
    // Orders are whole contracts: one contract is the step and the minimum.
    const double size = number_field(*o, "contract_size");
    Instrument r;
    r.symbol = text_of(*o, "contract_code");
    r.base = text_of(*o, "symbol");
    r.tick = format_decimal(number_field(*o, "price_tick"));
    r.step = format_decimal(size);
    r.min_qty = size;
    r.contract_size = size;
    r.max_leverage = 100;
    out.push_back(std::move(r));
  }
}

void read_htx_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "state") != "online" || text_of(*o, "qc") != "usdt") continue;
    // "tpp" and "tap" count the decimals of price and amount.
    const double step = step_from_decimals(o->if_contains("tap"));
    Instrument r;
    r.symbol = text_of(*o, "sc");
    r.base = text_of(*o, "bc");
    r.tick = format_decimal(step_from_decimals(o->if_contains("tpp")));
    r.step = format_decimal(step);
    r.min_qty = step;
    out.push_back(std::move(r));
  }
}

void read_cdc(const json::array& list, std::string_view inst_type, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "inst_type") != inst_type || !is_true(*o, "tradable")) continue;
    const std::string_view quote = text_of(*o, "quote_ccy");
    if (quote != "USD" && quote != "USDT") continue;
    const double step = number_field(*o, "qty_tick_size");
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "base_ccy");
    r.tick = format_decimal(number_field(*o, "price_tick_size"));
    r.step = format_decimal(step);
    r.min_qty = step;
    // Spot pairs carry a leverage too (margin trading); it is kept.
    r.max_leverage = clamp_leverage(number_field(*o, "max_leverage"));
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Instrument> read_htx_cdc_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  const json::value* data = json_member(reply, "data");
  if (v == Venue::htx_linear) {
    if (const json::array* list = array_of(data)) read_htx_linear(*list, out);
  } else if (v == Venue::htx_spot) {
    if (const json::array* list = array_of(data)) read_htx_spot(*list, out);
  } else if (v == Venue::cdc_perp || v == Venue::cdc_spot) {
    if (const json::array* list = array_member(json_member(reply, "result"), "data"))
      read_cdc(*list, v == Venue::cdc_perp ? "PERPETUAL_SWAP" : "CCY_PAIR", out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_htx_cdc_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  std::string url;
  if (v == Venue::htx_linear) {
    url = "https://api.hbdm.com/linear-swap-api/v1/swap_contract_info?business_type=swap";
  } else if (v == Venue::htx_spot) {
    url = "https://api.huobi.pro/v2/settings/common/symbols";
  } else if (v == Venue::cdc_perp || v == Venue::cdc_spot) {
    // One list holds both; each id fetches it for itself.
    url = "https://api.crypto.com/exchange/v1/public/get-instruments";
  } else {
    co_return Error{std::string(id) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(id, std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_htx_cdc_instruments(v, reply.value());
}
