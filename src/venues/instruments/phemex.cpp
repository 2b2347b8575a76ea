#include "venues/instruments/phemex.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Phemex's scale of currencies and spot quantities it lists without one.
constexpr double kDefaultScale = 1e8;

// Currency factors: created empty on first use, kept until exit. The symbol
// scales live in the catalogue's symbol table, which the spot order, balance
// and stream code read.
struct CurrencyScales {
  std::mutex mu;
  std::map<std::string, double, std::less<>> values;
};

CurrencyScales& currency_scales() {
  static CurrencyScales t;
  return t;
}

// Phemex writes spot sizes as "0.000001 BTC": the number before the first
// blank. A plain JSON number is taken as it is (a valid step must not become
// 0: prices and sizes are divided by it); anything else is 0.
double phemex_size(const json::value* v) {
  if (!v) return 0;
  if (v->is_number()) return json_f64(*v);
  const json::string* s = v->if_string();
  if (!s) return 0;
  std::string_view text = *s;
  text = text.substr(0, text.find(' '));
  double out = 0;
  return parse_decimal(text, out) ? out : 0;
}

// valueScale cut toward zero into the i32 range; NaN counts as 0.
int value_scale_exponent(double e) {
  if (std::isnan(e)) return 0;
  if (e <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (e >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(e);
}

// Ev units per coin of a spot pair whose quantity step is `step` coins and
// `step_ev` units. Quantities are multiplied and divided by it, so a missing
// "baseTickSizeEv" (or any ratio that is not a positive finite number) keeps
// the default rather than storing 0.
double symbol_scale(double step, const json::value* step_ev) {
  if (!(step > 0)) return kDefaultScale;
  const double ratio = std::round(json_f64(step_ev) / step);
  return ratio > 0 && std::isfinite(ratio) ? ratio : kDefaultScale;
}

void read_phemex_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "status") != "Listed" || text_of(*o, "settleCurrency") != "USDT") continue;
    const double step = number_field(*o, "qtyStepSize");
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = text_of(*o, "baseCurrency");
    r.tick = format_decimal(number_field(*o, "tickSize"));
    r.step = format_decimal(step);
    r.min_qty = step;  // one step, in coins
    r.max_leverage = clamp_leverage(number_field(*o, "maxLeverage"));
    out.push_back(std::move(r));
  }
}

// Every element is stored, a later one replacing an earlier of the same code.
void store_currency_scales(const json::array& list) {
  static const json::object kNone;
  CurrencyScales& t = currency_scales();
  std::lock_guard lock(t.mu);
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o) o = &kNone;
    const int e = value_scale_exponent(number_field(*o, "valueScale"));
    t.values.insert_or_assign(std::string(text_of(*o, "currency")), std::pow(10.0, e));
  }
}

void read_phemex_spot(const json::array& products, std::vector<Instrument>& out) {
  for (const json::value& entry : products) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "type") != "Spot" || text_of(*o, "status") != "Listed" ||
        text_of(*o, "quoteCurrency") != "USDT")
      continue;
    const double s = phemex_size(o->if_contains("baseTickSize"));
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    set_symbol_table_value(r.symbol, symbol_scale(s, o->if_contains("baseTickSizeEv")));
    r.base = text_of(*o, "baseCurrency");
    r.tick = format_decimal(phemex_size(o->if_contains("quoteTickSize")));
    r.step = format_decimal(s);
    r.min_qty = s;
    out.push_back(std::move(r));
  }
}

}  // namespace

double phemex_currency_scale(std::string_view currency) {
  CurrencyScales& t = currency_scales();
  std::lock_guard lock(t.mu);
  auto it = t.values.find(currency);
  return it == t.values.end() ? kDefaultScale : it->second;
}

double phemex_symbol_scale(std::string_view symbol) { return symbol_table_value(symbol); }

std::vector<Instrument> read_phemex_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  const json::value* data = json_member(reply, "data");
  if (!data) return out;
  if (v == Venue::phemex_usdt) {
    if (const json::array* list = array_member(data, "perpProductsV2")) read_phemex_futures(*list, out);
  } else if (v == Venue::phemex_spot) {
    if (const json::array* list = array_member(data, "currencies")) store_currency_scales(*list);
    if (const json::array* list = array_member(data, "products")) read_phemex_spot(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_phemex_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  if (v != Venue::phemex_usdt && v != Venue::phemex_spot)
    co_return Error{std::string(id) + ": no instrument list"};
  Result<json::value> reply =
      co_await get_json(fetch_public_json(id, "https://api.phemex.com/public/products"));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_phemex_instruments(v, reply.value());
}
