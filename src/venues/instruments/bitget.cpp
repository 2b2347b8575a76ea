#include "venues/instruments/bitget.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr std::string_view kBitgetHost = "https://api.bitget.com";
constexpr std::chrono::milliseconds kV3Timeout{5000};

struct RealityTable {
  std::mutex mu;
  std::map<std::string, bool, std::less<>> flags;
};

RealityTable& reality_table() {
  static RealityTable t;
  return t;
}

std::vector<Instrument> read_futures(const json::array& data) {
  std::vector<Instrument> out;
  for (const json::value& item : data) {
    const json::object* e = item.if_object();
    if (!e || text_of(*e, "symbolStatus") != "normal") continue;
    const double price_factor = step_from_decimals(e->if_contains("pricePlace"));
    const double end_step = larger_of(number_field(*e, "priceEndStep"), 1.0);
    Instrument r;
    r.symbol = std::string(text_of(*e, "symbol"));
    r.base = std::string(text_of(*e, "baseCoin"));
    r.tick = format_decimal(price_factor * end_step);
    r.step = format_decimal(larger_of(number_field(*e, "sizeMultiplier"),
                                      step_from_decimals(e->if_contains("volumePlace"))));
    r.min_qty = number_field(*e, "minTradeNum");
    r.max_leverage = clamp_leverage(number_field(*e, "maxLever"));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Instrument> read_spot(const json::array& data) {
  std::vector<Instrument> out;
  RealityTable& table = reality_table();
  std::lock_guard lock(table.mu);
  for (const json::value& item : data) {
    const json::object* e = item.if_object();
    if (!e || text_of(*e, "status") != "online" || text_of(*e, "quoteCoin") != "USDT") continue;
    const json::value* sym = e->if_contains("symbol");
    if (std::optional<bool> flag = read_is_reality(item); flag && sym && sym->is_string())
      table.flags.insert_or_assign(std::string(sym->get_string()), *flag);
    Instrument r;
    r.symbol = std::string(text_of(*e, "symbol"));
    r.base = std::string(text_of(*e, "baseCoin"));
    r.tick = format_decimal(step_from_decimals(e->if_contains("pricePrecision")));
    r.step = format_decimal(step_from_decimals(e->if_contains("quantityPrecision")));
    // v3 names the minimum "minOrderQty", v2 "minTradeAmount"; a present
    // v3 key wins whatever its value.
    const json::value* min = e->if_contains("minOrderQty");
    r.min_qty = min ? number_field(min) : number_field(*e, "minTradeAmount");
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<Instrument> read_bitget_instruments(Venue v, const json::value& reply) {
  const json::array* data = array_member(&reply, "data");
  if (!data) return {};
  if (v == Venue::bitget_usdt) return read_futures(*data);
  if (v == Venue::bitget_spot) return read_spot(*data);
  return {};
}

bool bitget_v3_reply_usable(const json::value& reply) {
  const json::value* code = json_member(reply, "code");
  if (!code || !code->is_string() || code->get_string() != "00000") return false;
  const json::array* data = array_member(&reply, "data");
  return data && !data->empty();
}

std::optional<bool> bitget_reality(std::string_view symbol) {
  RealityTable& table = reality_table();
  std::lock_guard lock(table.mu);
  auto it = table.flags.find(symbol);
  if (it == table.flags.end()) return std::nullopt;
  return it->second;
}

void set_bitget_reality(std::string_view symbol, bool real) {
  RealityTable& table = reality_table();
  std::lock_guard lock(table.mu);
  table.flags.insert_or_assign(std::string(symbol), real);
}

net::awaitable<Result<std::vector<Instrument>>> load_bitget_spot_instruments(
    std::chrono::milliseconds v3_timeout) {
  PreparedRequest first = fetch_public_json(
      "bitget_spot", std::string(kBitgetHost) + "/api/v3/market/instruments?category=SPOT");
  first.request.timeout = v3_timeout;
  Result<json::value> reply = co_await get_json(std::move(first));
  // Any trouble with v3 only sends the v2 request; its error alone is reported.
  if (!reply.ok() || !bitget_v3_reply_usable(reply.value())) {
    reply = co_await get_json(
        fetch_public_json("bitget_spot", std::string(kBitgetHost) + "/api/v2/spot/public/symbols"));
    if (!reply.ok()) co_return Error{reply.error()};
  }
  co_return read_bitget_instruments(Venue::bitget_spot, reply.value());
}

net::awaitable<Result<std::vector<Instrument>>> load_bitget_instruments(Venue v) {
  if (v == Venue::bitget_spot) co_return co_await load_bitget_spot_instruments(kV3Timeout);
  Result<json::value> reply = co_await get_json(fetch_public_json(
      "bitget_usdt",
      std::string(kBitgetHost) + "/api/v2/mix/market/contracts?productType=USDT-FUTURES"));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_bitget_instruments(Venue::bitget_usdt, reply.value());
}
