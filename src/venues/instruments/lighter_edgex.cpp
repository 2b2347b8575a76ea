#include "venues/instruments/lighter_edgex.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLighterUrl = "https://mainnet.zklighter.elliot.ai/api/v1/orderBooks";
constexpr std::string_view kEdgexUrl = "https://pro.edgex.exchange/api/v2/public/meta/getMetaData";

// Lighter trades every market at up to 50x; its reply's margin data is not read.
constexpr std::uint32_t kLighterLeverage = 50;

std::vector<Instrument> read_lighter(const json::value& reply) {
  std::vector<Instrument> out;
  const json::array* books = array_member(&reply, "order_books");
  if (!books) return out;
  for (const json::value& item : *books) {
    const json::object* e = item.if_object();
    if (!e || text_of(*e, "market_type") != "perp" || text_of(*e, "status") != "active") continue;
    Instrument r;
    r.symbol = std::string(text_of(*e, "symbol"));
    r.base = r.symbol;
    r.tick = format_decimal(step_from_decimals(e->if_contains("supported_price_decimals")));
    r.step = format_decimal(step_from_decimals(e->if_contains("supported_size_decimals")));
    r.min_qty = number_field(*e, "min_base_amount");
    r.max_leverage = kLighterLeverage;
    out.push_back(std::move(r));
  }
  return out;
}

std::string strip_usdc(std::string_view name) {
  constexpr std::string_view kSuffix = "USDC";
  while (name.ends_with(kSuffix)) name.remove_suffix(kSuffix.size());
  return std::string(name);
}

std::vector<Instrument> read_edgex(const json::value& reply) {
  std::vector<Instrument> out;
  const json::value* data = json_member(reply, "data");
  const json::array* contracts = array_member(data, "contractList");
  if (!contracts) return out;
  for (const json::value& item : *contracts) {
    const json::object* e = item.if_object();
    if (!e || !is_true(*e, "enableTrade") || !is_true(*e, "enableDisplay")) continue;
    Instrument r;
    r.symbol = std::string(text_of(*e, "contractName"));
    r.base = strip_usdc(r.symbol);
    r.tick = format_decimal(number_field(*e, "tickSize"));
    r.step = format_decimal(number_field(*e, "stepSize"));
    r.min_qty = number_field(*e, "minOrderSize");
    r.max_leverage = clamp_leverage(number_field(*e, "displayMaxLeverage"));
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<Instrument> read_lighter_edgex_instruments(Venue v, const json::value& reply) {
  if (v == Venue::lighter_perp) return read_lighter(reply);
  if (v == Venue::edgex_perp) return read_edgex(reply);
  return {};
}

net::awaitable<Result<std::vector<Instrument>>> load_lighter_edgex_instruments(Venue v) {
  std::string url(v == Venue::lighter_perp ? kLighterUrl : kEdgexUrl);
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_lighter_edgex_instruments(v, reply.value());
}
