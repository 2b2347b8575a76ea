#include "venues/instruments/kraken_whitebit_grvt.h"

#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/coin_names.h"
#include "venues/instruments/reader_json.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Kraken still names bitcoin "XBT" and dogecoin "XDG" in its spot pairs.
std::string_view kraken_spot_base(std::string_view raw) {
  if (raw == "XBT") return "BTC";
  if (raw == "XDG") return "DOGE";
  return raw;
}

// "PF_XBTUSD" -> "BTC": the futures prefix and the USD quote off, then
// every XBT renamed.
std::string kraken_futures_base(std::string_view symbol) {
  while (symbol.starts_with("PF_")) symbol.remove_prefix(3);
  while (symbol.ends_with("USD")) symbol.remove_suffix(3);
  return rename_xbt(symbol);
}

void read_kraken_spot(const json::object& result, std::vector<Instrument>& out) {
  // Pairs are visited in byte order of their keys, not in the order the
  // reply wrote them: equal symbols ("XBT/USD" under two keys) then keep the
  // same order whatever order Kraken chose.
  std::vector<const json::key_value_pair*> pairs;
  pairs.reserve(result.size());
  for (const json::key_value_pair& kv : result) pairs.push_back(&kv);
  std::stable_sort(pairs.begin(), pairs.end(), [](const json::key_value_pair* a, const json::key_value_pair* b) {
    return std::string_view(a->key()) < std::string_view(b->key());
  });
  static const json::object kNone;
  for (const json::key_value_pair* kv : pairs) {
    const json::object* o = kv->value().if_object();
    if (!o) o = &kNone;
    const std::string_view wsname = text_of(*o, "wsname");
    const std::size_t slash = wsname.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view quote = wsname.substr(slash + 1);
    if ((quote != "USDT" && quote != "USD") || text_of(*o, "status") != "online") continue;
    const std::string_view base = kraken_spot_base(wsname.substr(0, slash));
    Instrument r;
    r.symbol = std::string(base) + "/" + std::string(quote);
    r.base = base;
    r.tick = format_decimal(number_field(*o, "tick_size"));
    r.step = format_decimal(step_from_decimals(o->if_contains("lot_decimals")));
    r.min_qty = number_field(*o, "ordermin");
    out.push_back(std::move(r));
  }
}

void read_kraken_futures(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    // "PF_" are the multi-collateral perpetuals; "PI_" (inverse) and "FI_"
    // (fixed maturity) are not traded here.
    if (!o || !text_of(*o, "symbol").starts_with("PF_") || !is_true(*o, "tradeable")) continue;
    const double step = step_from_decimals(o->if_contains("contractValueTradePrecision"));
    Instrument r;
    r.symbol = text_of(*o, "symbol");
    r.base = kraken_futures_base(r.symbol);
    r.tick = format_decimal(number_field(*o, "tickSize"));
    r.step = format_decimal(step);
    r.min_qty = step;
    r.max_leverage = 50;
    out.push_back(std::move(r));
  }
}

// The step member; else 10^-count when the count is there; else 0.
double whitebit_step(const json::object& o, std::string_view step_key, std::string_view count_key) {
  if (o.contains(step_key)) return number_field(o, step_key);
  if (const json::value* count = o.if_contains(count_key)) return step_from_decimals(count);
  return 0;
}

void read_whitebit(const json::array& list, bool futures, std::vector<Instrument>& out) {
  const std::string_view type = futures ? "futures" : "spot";
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    if (!o || text_of(*o, "type") != type || text_of(*o, "money") != "USDT" || !is_true(*o, "tradesEnabled"))
      continue;
    Instrument r;
    r.symbol = text_of(*o, "name");
    r.base = text_of(*o, "stock");
    // WhiteBIT's public market list gives the steps as decimal counts
    // ("moneyPrec", "stockPrec"); the step members win where a reply has them.
    r.tick = format_decimal(whitebit_step(*o, "tickSize", "moneyPrec"));
    r.step = format_decimal(whitebit_step(*o, "stepSize", "stockPrec"));
    r.min_qty = number_field(*o, "minAmount");
    r.max_leverage = futures ? 100 : 1;
    out.push_back(std::move(r));
  }
}

void read_grvt(const json::array& list, std::vector<Instrument>& out) {
  for (const json::value& entry : list) {
    const json::object* o = entry.if_object();
    // The request asked for active instruments only; the kind is all we test.
    if (!o || text_of(*o, "kind") != "PERPETUAL") continue;
    const double min_size = number_field(*o, "min_size");
    Instrument r;
    r.symbol = text_of(*o, "instrument");
    r.base = text_of(*o, "base");
    r.tick = format_decimal(number_field(*o, "tick_size"));
    r.step = format_decimal(min_size);
    r.min_qty = min_size;
    r.max_leverage = 50;
    out.push_back(std::move(r));
  }
}

}  // namespace

std::vector<Instrument> read_kraken_whitebit_grvt_instruments(Venue v, const json::value& reply) {
  std::vector<Instrument> out;
  if (v == Venue::kraken_spot) {
    const json::value* result = json_member(reply, "result");
    if (const json::object* o = result ? result->if_object() : nullptr) read_kraken_spot(*o, out);
  } else if (v == Venue::kraken_perp) {
    if (const json::array* list = array_member(&reply, "instruments")) read_kraken_futures(*list, out);
  } else if (v == Venue::whitebit_spot || v == Venue::whitebit_usdt) {
    if (const json::array* list = reply.if_array()) read_whitebit(*list, v == Venue::whitebit_usdt, out);
  } else if (v == Venue::grvt_perp) {
    if (const json::array* list = array_member(&reply, "result")) read_grvt(*list, out);
  }
  return out;
}

net::awaitable<Result<std::vector<Instrument>>> load_kraken_whitebit_grvt_instruments(Venue v) {
  const std::string_view id = venue_id(v);
  PreparedRequest request;
  if (v == Venue::kraken_spot) {
    request = fetch_public_json(id, "https://api.kraken.com/0/public/AssetPairs");
  } else if (v == Venue::kraken_perp) {
    request = fetch_public_json(id, "https://futures.kraken.com/derivatives/api/v3/instruments");
  } else if (v == Venue::whitebit_spot || v == Venue::whitebit_usdt) {
    request = fetch_public_json(id, "https://whitebit.com/api/v4/public/markets");
  } else if (v == Venue::grvt_perp) {
    // GRVT's market data is a POST API: the filter travels in the body.
    request.client = http_client_for(id);
    request.request.method = "POST";
    request.request.url = "https://market-data.grvt.io/full/v1/all_instruments";
    request.request.headers.emplace_back("Content-Type", "application/json");
    request.request.body = R"({"is_active":true})";
  } else {
    co_return Error{std::string(id) + ": no instrument list"};
  }
  Result<json::value> reply = co_await get_json(std::move(request));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_kraken_whitebit_grvt_instruments(v, reply.value());
}
