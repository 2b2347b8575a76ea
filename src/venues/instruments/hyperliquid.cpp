#include "venues/instruments/hyperliquid.h"

#include "net/http_client.h"
#include "shell/json.h"
#include "venues/instrument_loaders.h"
#include "venues/instruments/reader_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kInfoUrl = "https://api.hyperliquid.xyz/info";

// The element `i` of a reply array, or nullptr.
const json::value* element(const json::value* v, std::size_t i) {
  const json::array* a = array_of(v);
  return a && i < a->size() ? &(*a)[i] : nullptr;
}

// A JSON integer that is not negative.
std::optional<std::uint64_t> non_negative_integer(const json::value* v) {
  if (!v) return std::nullopt;
  if (const std::uint64_t* u = v->if_uint64()) return *u;
  if (const std::int64_t* i = v->if_int64(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

// A decimal count read as a number and cut toward zero; NaN counts as 0.
double whole_decimals(const json::value* v) {
  double d = std::trunc(number_field(v));
  return std::isnan(d) ? 0.0 : d;
}

// 10^(floor(log10 price) - 4): a price step of five significant digits; 1
// without a usable price.
double price_term(std::optional<double> price) {
  if (!price || !(*price > 0) || !std::isfinite(*price)) return 1.0;
  double exp10 = std::floor(std::log10(*price));
  // Saturate like a checked i32 conversion (finite positive doubles stay
  // within about ±324 anyway).
  exp10 = std::fmin(std::fmax(exp10, -2147483648.0), 2147483647.0);
  return std::pow(10.0, static_cast<double>(static_cast<std::int32_t>(exp10)) - 4.0);
}

std::optional<double> positive(const json::value* v) {
  double x = number_field(v);
  if (x > 0) return x;
  return std::nullopt;
}

std::vector<Instrument> read_perps(const json::value& reply) {
  std::vector<Instrument> out;
  const json::array* universe = array_member(element(&reply, 0), "universe");
  if (!universe) return out;
  const json::value* ctxs = element(&reply, 1);
  for (std::size_t pos = 0; pos < universe->size(); ++pos) {
    const json::object* e = (*universe)[pos].if_object();
    static const json::object kEmpty;
    const json::object& entry = e ? *e : kEmpty;
    if (is_true(entry, "isDelisted")) continue;
    const double d = whole_decimals(entry.if_contains("szDecimals"));
    const json::value* ctx = element(ctxs, pos);
    std::optional<double> price = positive(ctx ? json_member(*ctx, "markPx") : nullptr);
    const double tick = larger_of(price_term(price), std::pow(10.0, d - 6));
    const double step = std::pow(10.0, -d);
    Instrument r;
    r.symbol = std::string(text_of(entry, "name"));
    r.base = r.symbol;
    r.tick = format_decimal(tick);
    r.step = format_decimal(step);
    r.min_qty = step;
    r.max_leverage = clamp_leverage(number_field(entry, "maxLeverage"));
    out.push_back(std::move(r));
  }
  return out;
}

PreparedRequest info_request(std::string_view venue, std::string_view type) {
  PreparedRequest p{http_client_for(venue), HttpRequest{}};
  p.request.method = "POST";
  p.request.url = std::string(kInfoUrl);
  p.request.headers = {{"Content-Type", "application/json"}};
  // The venue reads the compact form: {"type":"metaAndAssetCtxs"}.
  p.request.body = std::string(R"({"type":")") + std::string(type) + R"("})";
  return p;
}

}  // namespace

json::value find_by_index(std::span<const json::value> tokens, std::uint64_t index) {
  for (const json::value& t : tokens) {
    std::optional<std::uint64_t> i = non_negative_integer(json_member(t, "index"));
    if (i && *i == index) return t;
  }
  return nullptr;
}

std::vector<HlSpotMarket> read_hl_spot_markets(const json::value& reply) {
  std::vector<HlSpotMarket> out;
  const json::value* meta = element(&reply, 0);
  const json::array* universe = array_member(meta, "universe");
  if (!universe) return out;
  const json::array* token_array = array_member(meta, "tokens");
  std::span<const json::value> tokens;
  if (token_array) tokens = {token_array->data(), token_array->size()};
  const json::array* ctxs = array_of(element(&reply, 1));

  for (std::size_t pos = 0; pos < universe->size(); ++pos) {
    const json::value& pair = (*universe)[pos];
    // Token index 0 is USDC on the venue: reading absent indices as 0 would
    // turn a broken entry into a USDC/USDC market.
    const json::array* idx = array_member(&pair, "tokens");
    if (!idx || idx->size() < 2) continue;
    std::optional<std::uint64_t> base_i = non_negative_integer(&(*idx)[0]);
    std::optional<std::uint64_t> quote_i = non_negative_integer(&(*idx)[1]);
    if (!base_i || !quote_i) continue;
    json::value base_tok = find_by_index(tokens, *base_i);
    json::value quote_tok = find_by_index(tokens, *quote_i);
    const json::value* quote_name = json_member(quote_tok, "name");
    const json::value* base_name = json_member(base_tok, "name");
    if (!quote_name || !quote_name->is_string() || quote_name->get_string() != "USDC") continue;
    if (!base_name || !base_name->is_string() || base_name->get_string().empty()) continue;
    const double d = whole_decimals(json_member(base_tok, "szDecimals"));

    std::string coin;
    if (const json::value* n = json_member(pair, "name"); n && n->is_string())
      coin = std::string(n->get_string());

    const json::value* ctx = nullptr;
    if (ctxs) {
      for (const json::value& c : *ctxs) {
        const json::value* cc = json_member(c, "coin");
        if (cc && cc->is_string() && cc->get_string() == coin) {
          ctx = &c;
          break;
        }
      }
      if (!ctx && pos < ctxs->size()) ctx = &(*ctxs)[pos];
    }
    std::optional<double> price;
    if (ctx) {
      price = positive(json_member(*ctx, "midPx"));
      if (!price) price = positive(json_member(*ctx, "markPx"));
    }

    HlSpotMarket m;
    m.base = std::string(base_name->get_string());
    m.symbol = m.base + "/USDC";
    m.coin = std::move(coin);
    m.tick = larger_of(price_term(price), std::pow(10.0, d - 8));
    m.step = std::pow(10.0, -d);
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

std::vector<Instrument> spot_instruments(const std::vector<HlSpotMarket>& markets) {
  std::vector<Instrument> out;
  out.reserve(markets.size());
  for (const HlSpotMarket& m : markets) {
    Instrument r;
    r.symbol = m.symbol;
    r.base = m.base;
    r.tick = format_decimal(m.tick);
    r.step = format_decimal(m.step);
    r.min_qty = m.step;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::vector<Instrument> read_hyperliquid_instruments(Venue v, const json::value& reply) {
  if (v == Venue::hyperliquid) return read_perps(reply);
  if (v == Venue::hl_spot) return spot_instruments(read_hl_spot_markets(reply));
  return {};
}

net::awaitable<Result<std::vector<HlSpotMarket>>> fetch_hl_spot_markets() {
  Result<json::value> reply = co_await get_json(info_request("hl_spot", "spotMetaAndAssetCtxs"));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_hl_spot_markets(reply.value());
}

net::awaitable<Result<std::vector<Instrument>>> load_hyperliquid_instruments(Venue v) {
  if (v == Venue::hl_spot) {
    Result<std::vector<HlSpotMarket>> markets = co_await fetch_hl_spot_markets();
    if (!markets.ok()) co_return Error{markets.error()};
    co_return spot_instruments(markets.value());
  }
  Result<json::value> reply = co_await get_json(info_request("hyperliquid", "metaAndAssetCtxs"));
  if (!reply.ok()) co_return Error{reply.error()};
  co_return read_perps(reply.value());
}
