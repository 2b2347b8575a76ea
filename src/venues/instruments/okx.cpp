#include "venues/instruments/okx.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kOkxHost = "https://www.okx.com";

}  // namespace

std::vector<Instrument> read_okx_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v != Venue::okx_swap && v != Venue::okx_spot) return out;
  const bool swap = v == Venue::okx_swap;
  const json::array* data = array_member(&reply, "data");
  if (!data) return out;
  for (const json::value& item : *data) {
    const json::object* e = item.if_object();
    if (!e || text_of(*e, "state") != "live") continue;
    std::string_view inst_id = text_of(*e, "instId");
    if (swap) {
      if (text_of(*e, "settleCcy") != "USDT" || text_of(*e, "ctType") != "linear") continue;
    } else if (text_of(*e, "quoteCcy") != "USDT") {
      continue;
    }
    const double cs = swap ? number_field(*e, "ctVal") : 1.0;
    Instrument r;
    r.symbol = std::string(inst_id);
    r.base = std::string(inst_id.substr(0, inst_id.find('-')));
    r.tick = format_decimal(number_field(*e, "tickSz"));
    r.step = format_decimal(number_field(*e, "lotSz") * cs);
    r.min_qty = number_field(*e, "minSz") * cs;
    r.contract_size = cs;
    r.max_leverage = clamp_leverage(number_field(*e, "lever"));
    out.push_back(std::move(r));
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_okx_instruments(Venue v) {
  std::string url(kOkxHost);
  url += "/api/v5/public/instruments?instType=";
  url += v == Venue::okx_swap ? "SWAP" : "SPOT";
  Result<json::value> reply = co_await get_json(fetch_public_json(venue_id(v), std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_okx_instruments(v, reply.value());
}
