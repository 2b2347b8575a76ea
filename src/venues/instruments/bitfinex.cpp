#include "venues/instruments/bitfinex.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

using PriceTable = std::unordered_map<std::string, double>;

// Ticker rows are [name, bid, bid size, ask, ask size, change, change %,
// last, ...]: the last price is element 7.
PriceTable read_prices(const json::value& tickers) {
  PriceTable prices;
  const json::array* rows = tickers.if_array();
  if (!rows) return prices;
  for (const json::value& row : *rows) {
    const json::array* cells = row.if_array();
    if (!cells || cells->empty() || !(*cells)[0].is_string()) continue;
    const double last = cells->size() > 7 ? number_field(&(*cells)[7]) : 0;
    prices.insert_or_assign(std::string((*cells)[0].get_string()), last);
  }
  return prices;
}

// Information array position `i` by the number rule; 0 when it is shorter.
double info_number(const json::array* info, std::size_t i) {
  return info && info->size() > i ? number_field(&(*info)[i]) : 0;
}

// The base of a spot pair quoted in USD or UST, or none (an empty view).
// Names come as "BTCUSD" (three and three bytes) or "AAVE:USD".
bool split_spot_name(std::string_view name, std::string_view& base) {
  std::string_view quote;
  if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    base = name.substr(0, colon);
    quote = name.substr(colon + 1);
  } else if (name.size() == 6) {
    // A cut inside a multi-byte character would make base an invalid text.
    if ((static_cast<unsigned char>(name[3]) & 0xC0) == 0x80) return false;
    base = name.substr(0, 3);
    quote = name.substr(3);
  } else {
    return false;
  }
  return quote == "USD" || quote == "UST";
}

// Bitfinex's initial margin as a leverage: 0.01 -> 100. A margin above 2
// would round to 0, which no order can use, so the result is at least 1.
std::uint32_t leverage_from_margin(double margin) {
  if (!(margin > 0)) return 100;
  const double lev = std::round(1.0 / margin);
  if (!(lev >= 1)) return 1;
  if (lev >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(lev);
}

constexpr std::string_view kPerpSuffix = "F0:USTF0";

}  // namespace

double bitfinex_price_step(double price) {
  const double lg = std::floor(std::log10(price));
  std::int64_t e = 0;  // a price that is not a number gives 10^-4
  if (lg >= 2147483647.0) {
    e = 2147483647;
  } else if (lg <= -2147483648.0) {
    e = -2147483648LL;
  } else if (lg == lg) {
    e = static_cast<std::int64_t>(lg);
  }
  return std::pow(10.0, static_cast<double>(e - 4));
}

std::vector<Instrument> read_bitfinex_instruments(Venue v, const json::value& pairs,
                                                  const json::value& tickers) {
  std::vector<Instrument> out;
  if (v != Venue::bitfinex_spot && v != Venue::bitfinex_perp) return out;
  const json::array* outer = pairs.if_array();
  const json::array* entries = outer && !outer->empty() ? (*outer)[0].if_array() : nullptr;
  if (!entries) return out;
  const PriceTable prices = read_prices(tickers);
  for (const json::value& entry : *entries) {
    const json::array* cells = entry.if_array();
    std::string_view name;
    if (cells && !cells->empty() && (*cells)[0].is_string()) name = (*cells)[0].get_string();
    const json::array* info = cells && cells->size() >= 2 ? (*cells)[1].if_array() : nullptr;

    std::string_view base;
    if (v == Venue::bitfinex_spot) {
      if (!split_spot_name(name, base)) continue;
    } else {
      if (!name.ends_with(kPerpSuffix)) continue;
      base = name.substr(0, name.size() - kPerpSuffix.size());
      if (base.starts_with("TEST")) continue;
    }
    std::string symbol = "t";
    symbol += name;
    auto price = prices.find(symbol);
    if (price == prices.end() || !(price->second > 0)) continue;

    Instrument r;
    r.tick = format_decimal(bitfinex_price_step(price->second));
    r.step = "0.00000001";
    r.min_qty = info_number(info, 3);
    r.symbol = std::move(symbol);
    r.base = base;
    if (v == Venue::bitfinex_perp) r.max_leverage = leverage_from_margin(info_number(info, 8));
    out.push_back(std::move(r));
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_bitfinex_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  std::string url;
  if (v == Venue::bitfinex_spot) {
    url = "https://api-pub.bitfinex.com/v2/conf/pub:info:pair";
  } else if (v == Venue::bitfinex_perp) {
    url = "https://api-pub.bitfinex.com/v2/conf/pub:info:pair:futures";
  } else {
    co_return Error{std::string(id) + ": no instrument list"};
  }
  Result<json::value> pairs = co_await get_json(fetch_public_json(id, std::move(url)));
  if (!pairs.ok()) co_return Error{pairs.error()};
  Result<json::value> tickers =
      co_await get_json(fetch_public_json(id, "https://api-pub.bitfinex.com/v2/tickers?symbols=ALL"));
  if (!tickers.ok()) co_return Error{tickers.error()};
  co_return read_bitfinex_instruments(v, pairs.value(), tickers.value());
}
