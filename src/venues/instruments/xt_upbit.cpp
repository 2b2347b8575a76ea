#include "venues/instruments/xt_upbit.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"
#include "venues/instruments/krw_price_step.h"

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kWon = "KRW-";

void read_xt_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteCoin") != "usdt" || !is_true(*o, "tradeSwitch") ||
        text_of(*o, "contractType") != "PERPETUAL")
      continue;
    // XT orders are whole contracts: one contract is both the step and the minimum.
    const double size = number_field(*o, "contractSize");
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = ascii_upper(text_of(*o, "baseCoin"));  // XT writes coins in lower case: "btc"
    r.tick = format_decimal(step_from_decimals(o->if_contains("pricePrecision")));
    r.step = format_decimal(size);
    r.min_qty = size;
    r.contract_size = size;
    r.max_leverage = 100;
    out.push_back(std::move(r));
  }
}

void read_xt_spot(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "quoteCurrency") != "usdt" || !is_true(*o, "tradingEnabled")) continue;
    const double step = step_from_decimals(o->if_contains("quantityPrecision"));
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = ascii_upper(text_of(*o, "baseCurrency"));
    r.tick = format_decimal(step_from_decimals(o->if_contains("pricePrecision")));
    r.step = format_decimal(step);
    r.min_qty = step;
    out.push_back(std::move(r));
  }
}

// Every ticker gives a record: the ticker request named only won markets.
void read_upbit_tickers(const json::array& list, std::vector<Instrument>& out) {
  static const json::object kNone;
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) o = &kNone;
    std::string_view base = text_of(*o, "market");
    Instrument r;
    r.symbol = base;
    while (base.starts_with(kWon)) base.remove_prefix(kWon.size());
    r.base = base;
    r.tick = format_decimal(upbit_price_step(number_field(*o, "trade_price")));
    r.step = "0.00000001";
    r.min_qty = 0;
    out.push_back(std::move(r));
  }
}

bool is_plain_market_id(std::string_view id) {
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

double upbit_price_step(double price) { return krw_price_step(price); }

std::string upbit_ticker_markets(const json::value& market_list) {
  std::string out;
  const json::array* list = market_list.if_array();
  if (!list) return out;
  for (const json::value& entry : *list) {
    const json::object* o = entry.if_object();
    if (!o) continue;
    const std::string_view id = text_of(*o, "market");
    if (!id.starts_with(kWon) || !is_plain_market_id(id)) continue;
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::vector<Instrument> read_xt_upbit_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::xt_usdt) {
    if (const json::array* list = array_of(json_member(reply, "result"))) read_xt_futures(*list, out);
  } else if (v == Venue::xt_spot) {
    const json::value* result = json_member(reply, "result");
    const json::array* list = result ? array_of(json_member(*result, "symbols")) : nullptr;
    if (list) read_xt_spot(*list, out);
  } else if (v == Venue::upbit_krw) {
    if (const json::array* list = reply.if_array()) read_upbit_tickers(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_xt_upbit_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  std::string url;
  if (v == Venue::xt_usdt) {
    url = "https://fapi.xt.com/future/market/v1/public/symbol/list";
  } else if (v == Venue::xt_spot) {
    url = "https://sapi.xt.com/v4/public/symbol";
  } else if (v == Venue::upbit_krw) {
    // Upbit's market list has no steps: the tickers of its won markets give
    // the prices the steps follow.
    Result<json::value> markets =
        co_await get_json(fetch_public_json(id, "https://api.upbit.com/v1/market/all"));
    if (!markets.ok()) co_return Error{markets.error()};
    url = "https://api.upbit.com/v1/ticker?markets=" + upbit_ticker_markets(markets.value());
  } else {
    co_return Error{std::string(id) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(fetch_public_json(id, std::move(url)));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_xt_upbit_instruments(v, reply.value());
}
