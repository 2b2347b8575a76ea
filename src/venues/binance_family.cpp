/*
 * Turns the instrument lists of the Binance-style venues and of Bybit into SymbolRules. A caller
 * finds a venue row by its id and hands it to the fetch coroutine, which builds the URL, awaits
 * the JSON and passes it to a reader; Bybit is chosen by category instead. The readers do no I/O:
 * they find the list, drop the markets that are not wanted and map the remaining entries one by
 * one. The venue table is constant, so there is no changing state to share.
 */
#include "venues/binance_family.h"

#include "net/http_client.h"
#include "shell/json.h"
#include "shell/text.h"
#include "venues/instrument.h"
#include "venues/public_request.h"

#include <boost/json/value.hpp>

#include <array>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Hosts are defaults that endpoints.json may replace; paths and flags are the
// venues' own. Binance moved USD-M depth to its "public" stream route and
// trades to its "market" route; the others serve both on "/stream".
constexpr std::array<BinanceFamilyVenue, 6> kBinanceFamily = {{
    {.id = "binance_usdm",
     .rest_base = "https://fapi.binance.com",
     .depth_path = "/fapi/v1/depth",
     .exchange_info_path = "",
     .depth_stream_base = "wss://fstream.binance.com/public/stream?streams=",
     .trade_stream_base = "wss://fstream.binance.com/market/stream?streams=",
     .spot = false,
     .coin_margined = false,
     .uses_prev_update_id = true},
    {.id = "binance_coinm",
     .rest_base = "https://dapi.binance.com",
     .depth_path = "/dapi/v1/depth",
     .exchange_info_path = "",
     .depth_stream_base = "wss://dstream.binance.com/stream?streams=",
     .trade_stream_base = "wss://dstream.binance.com/stream?streams=",
     .spot = false,
     .coin_margined = true,
     .uses_prev_update_id = true},
    {.id = "binance_spot",
     .rest_base = "https://api.binance.com",
     .depth_path = "/api/v3/depth",
     .exchange_info_path = "/api/v3/exchangeInfo",
     .depth_stream_base = "wss://stream.binance.com:9443/stream?streams=",
     .trade_stream_base = "wss://stream.binance.com:9443/stream?streams=",
     .spot = true,
     .coin_margined = false,
     .uses_prev_update_id = false},
    // Margin trades the spot order books: same host, same streams.
    {.id = "binance_margin",
     .rest_base = "https://api.binance.com",
     .depth_path = "/api/v3/depth",
     .exchange_info_path = "/api/v3/exchangeInfo",
     .depth_stream_base = "wss://stream.binance.com:9443/stream?streams=",
     .trade_stream_base = "wss://stream.binance.com:9443/stream?streams=",
     .spot = true,
     .coin_margined = false,
     .uses_prev_update_id = false},
    {.id = "aster_usdm",
     .rest_base = "https://fapi.asterdex.com",
     .depth_path = "/fapi/v1/depth",
     .exchange_info_path = "",
     .depth_stream_base = "wss://fstream.asterdex.com/stream?streams=",
     .trade_stream_base = "wss://fstream.asterdex.com/stream?streams=",
     .spot = false,
     .coin_margined = false,
     .uses_prev_update_id = true},
    // Aster spot chains its depth events like futures do, unlike Binance spot.
    {.id = "aster_spot",
     .rest_base = "https://sapi.asterdex.com",
     .depth_path = "/api/v1/depth",
     .exchange_info_path = "/api/v1/exchangeInfo",
     .depth_stream_base = "wss://sstream.asterdex.com/stream?streams=",
     .trade_stream_base = "wss://sstream.asterdex.com/stream?streams=",
     .spot = true,
     .coin_margined = false,
     .uses_prev_update_id = true},
}};

// Binance writes steps with eight decimals ("0.10000000"). Zeros go only
// after a point: "10" is ten, not one.
// A step of zeros alone ("0.000") is "0"; an empty text is no step.
std::string trim_decimal(const std::string& text) {
  std::string trimmed = trim_decimal_zeros(text);
  return trimmed.empty() && !text.empty() ? "0" : trimmed;
}

// A decimal member read as a step text: "" when absent or not a value.
std::string step_text(const json::value* holder, std::string_view key) {
  // A null holder is allowed, so a filter lookup can be passed in unchecked: an entry without
  // LOT_SIZE gets the step "" and is still listed.
  const json::value* v = holder ? json_member(*holder, key) : nullptr;
  if (!v || v->is_null() || v->is_object() || v->is_array()) return {};
  return trim_decimal(json_text(*v));
}

// A quantity that the venue may send as text; 0 when it does not read.
double quantity(const json::value* holder, std::string_view key) {
  double q = json_f64(holder ? json_member(*holder, key) : nullptr);
  // NaN or infinity would spoil later comparisons with the minimum, so both become 0.
  return std::isfinite(q) ? q : 0.0;
}

// Exact, case-sensitive match. An absent member or one that is not a string simply fails to match,
// so an odd entry is filtered out instead of failing the whole list.
bool text_is(const json::value& entry, std::string_view key, std::string_view text) {
  const json::value* v = json_member(entry, key);
  const json::string* s = v ? v->if_string() : nullptr;
  return s && std::string_view(*s) == text;
}

// The first element of "filters" whose "filterType" is `type`, or nullptr.
const json::value* binance_filter(const json::value& entry, std::string_view type) {
  const json::value* filters = json_member(entry, "filters");
  const json::array* list = filters ? filters->if_array() : nullptr;
  if (!list) return nullptr;
  for (const json::value& f : *list) {
    // The pointer leads into the parsed reply and is valid only as long as that reply is.
    if (text_is(f, "filterType", type)) return &f;
  }
  return nullptr;
}

// Decides which markets are listed. Futures need a trading perpetual quoted in USDT, spot a
// trading pair quoted in USDT, and margin also the venue's permission flag.
bool binance_keeps(const BinanceFamilyVenue& venue, const json::value& entry) {
  if (venue.coin_margined) {
    // COIN-M entries are tested on "contractStatus" instead of "status", and they return here,
    // before the USDT test that the other venues must pass.
    return text_is(entry, "contractType", "PERPETUAL") && text_is(entry, "contractStatus", "TRADING");
  }
  if (!venue.spot && !text_is(entry, "contractType", "PERPETUAL")) return false;
  if (!text_is(entry, "status", "TRADING") || !text_is(entry, "quoteAsset", "USDT")) return false;
  // Margin reads the same exchangeInfo path as spot, so this flag is what tells their lists apart.
  // It must be a JSON boolean: the text "true" does not pass.
  if (venue.id == "binance_margin") {
    const json::value* m = json_member(entry, "isMarginTradingAllowed");
    return m && m->is_bool() && m->get_bool();
  }
  return true;
}

SymbolRules binance_rules(const BinanceFamilyVenue& venue, const json::value& entry) {
  SymbolRules r;
  r.symbol = json_text(json_member(entry, "symbol"));
  r.base = json_text(json_member(entry, "baseAsset"));
  r.tick = step_text(binance_filter(entry, "PRICE_FILTER"), "tickSize");
  if (venue.coin_margined) {
    // COIN-M quantities are whole contracts; the feeds turn them into coins.
    r.step = "0.00000001";
    r.min_qty = 0;
    // Step, minimum and leverage are fixed for COIN-M; only symbol, base and tick come from the
    // reply, and LOT_SIZE is not looked up.
    r.max_leverage = 125;
    return r;
  }
  const json::value* lot = binance_filter(entry, "LOT_SIZE");
  r.step = step_text(lot, "stepSize");
  r.min_qty = quantity(lot, "minQty");
  // Depends on the row's spot flag, which binance_margin also sets, so margin symbols get 1 too.
  r.max_leverage = venue.spot ? 1 : 125;
  return r;
}

// Bybit keeps its limits in named objects, not in a list of typed filters, so no search is needed.
// A missing object reaches the helpers as null and gives "" or 0.
SymbolRules bybit_rules(std::string_view category, const json::value& entry) {
  SymbolRules r;
  r.symbol = json_text(json_member(entry, "symbol"));
  r.base = json_text(json_member(entry, "baseCoin"));
  r.tick = step_text(json_member(entry, "priceFilter"), "tickSize");
  const json::value* lot = json_member(entry, "lotSizeFilter");
  // Spot lists its quantity step as the base coin's precision.
  r.step = step_text(lot, category == "spot" ? "basePrecision" : "qtyStep");
  r.min_qty = quantity(lot, "minOrderQty");
  if (category == "spot") {
    r.max_leverage = 1;
  } else {
    const json::value* lev = json_member(entry, "leverageFilter");
    // Unlike the Binance rules, the limit is read per instrument; an absent one goes through
    // clamp_leverage as well, so the stored value is always one it returned.
    r.max_leverage = clamp_leverage(json_f64(lev ? json_member(*lev, "maxLeverage") : nullptr));
  }
  return r;
}

}  // namespace

// The result points into the constant table: it stays valid for the whole run and is not to be
// freed. Ids match exactly, and one outside the table, such as "bybit_linear", gives nullptr.
const BinanceFamilyVenue* binance_family_venue(std::string_view venue_id) {
  for (const BinanceFamilyVenue& v : kBinanceFamily) {
    if (v.id == venue_id) return &v;
  }
  return nullptr;
}

Result<std::vector<SymbolRules>> read_binance_exchange_info(const BinanceFamilyVenue& venue,
                                                            const json::value& reply) {
  const json::value* symbols = json_member(reply, "symbols");
  const json::array* list = symbols ? symbols->if_array() : nullptr;
  // Only a missing or non-array "symbols" is an error. An empty array, or one whose entries are
  // all filtered out, gives an ok result with an empty vector.
  if (!list) return Error{"exchangeInfo: no symbols"};
  std::vector<SymbolRules> out;
  out.reserve(list->size());
  for (const json::value& entry : *list) {
    if (binance_keeps(venue, entry)) out.push_back(binance_rules(venue, entry));
  }
  return out;
}

Result<std::vector<SymbolRules>> read_bybit_instruments(std::string_view category, const json::value& reply) {
  const json::value* result = json_member(reply, "result");
  // Each level is checked before the next is opened, since json_member takes its holder by
  // reference. A reply without "result" therefore ends in the error below.
  const json::value* list_value = result ? json_member(*result, "list") : nullptr;
  const json::array* list = list_value ? list_value->if_array() : nullptr;
  if (!list) return Error{"instruments-info: no list"};
  std::vector<SymbolRules> out;
  for (const json::value& entry : *list) {
    if (is_linear_usdt_market(category, entry)) out.push_back(bybit_rules(category, entry));
  }
  return out;
}

std::string_view binance_exchange_info_path(const BinanceFamilyVenue& venue) {
  if (!venue.exchange_info_path.empty()) return venue.exchange_info_path;
  // Rows with an empty path are the futures ones: binance_coinm gets the /dapi path, binance_usdm
  // and aster_usdm the /fapi one. A new spot row must set its own path, or it would ask for the
  // futures list.
  return venue.coin_margined ? "/dapi/v1/exchangeInfo" : "/fapi/v1/exchangeInfo";
}

// The row is taken by value so that the coroutine holds its own copy: the venue is needed again
// after co_await to filter the reply.
net::awaitable<Result<std::vector<SymbolRules>>> fetch_binance_exchange_info(BinanceFamilyVenue venue) {
  std::string url = std::string(venue.rest_base) + std::string(binance_exchange_info_path(venue));
  Result<json::value> reply = co_await get_json(fetch_public_json(venue.id, std::move(url)));
  // A failed request passes its error text on unchanged, and the reader runs only on a parsed
  // reply.
  if (!reply) co_return Error{reply.error()};
  co_return read_binance_exchange_info(venue, *reply);
}

net::awaitable<Result<std::vector<SymbolRules>>> fetch_bybit_instruments(std::string_view category) {
  const std::string cat(category);  // the caller's text need not outlive the request
  std::string url = std::string(kBybitRestBase) + "/v5/market/instruments-info?category=" + cat + "&limit=1000";
  Result<json::value> reply =
      co_await get_json(fetch_public_json(cat == "spot" ? "bybit_spot" : "bybit_linear", std::move(url)));
  if (!reply) co_return Error{reply.error()};
  // Uses the copy, because the view passed in may no longer be valid once the coroutine resumes.
  co_return read_bybit_instruments(cat, *reply);
}
