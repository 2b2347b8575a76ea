#include "trade/session/loaders.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/requests.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kLighterMarketsPath = "/api/v1/orderBookDetails";
constexpr std::string_view kCoinwInstrumentsPath = "/v1/perpum/instruments";
constexpr std::string_view kApexSymbolsPath = "/api/v3/symbols";
constexpr std::string_view kApexAccountPath = "/api/v3/account";

constexpr std::string_view kLighterMarketMissing = "Lighter: рынок {} не найден";
constexpr std::string_view kCoinwMissing = "CoinW: {} не найден";
constexpr std::string_view kApexNoAccount = "ApexOmni: аккаунт не найден";
constexpr std::string_view kEdgexNoChainId = "нет chainId в метаданных";
constexpr std::string_view kEdgexIncomplete = "неполные метаданные EdgeX";
constexpr std::string_view kEdgexNotLoaded = "EdgeX: метаданные не загружены — примени ключи ещё раз";
constexpr std::string_view kEdgexNoContract = "EdgeX: контракт {} не найден";

// Apex quotes its collateral with 18 decimals unless its asset list says otherwise.
constexpr std::uint32_t kApexDefaultDecimals = 18;

std::string missing(std::string_view form, std::string_view name) {
  return fmt::format(fmt::runtime(tr(form)), name);
}

// A number, or a text read as one, as a signed 64-bit integer: out-of-range
// values saturate, NaN and anything unreadable give 0.
std::int64_t saturating_i64(const json::value* v) {
  if (v && v->is_int64()) return v->get_int64();
  if (v && v->is_uint64())
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(v->get_uint64(), std::numeric_limits<std::int64_t>::max()));
  const double d = json_f64(v);
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A number, or a text read as one, clamped to 0..4294967295 (NaN 0).
std::uint32_t clamped_u32(const json::value* v) {
  const double d = json_f64(v);
  if (!(d > 0)) return 0;
  if (d >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(d);
}

// An unsigned id sent as a number or as a decimal text; 0 when it does not read.
std::uint64_t unsigned_id(const json::value* v) {
  if (!v) return 0;
  if (v->is_uint64()) return v->get_uint64();
  if (v->is_int64()) return v->get_int64() < 0 ? 0 : static_cast<std::uint64_t>(v->get_int64());
  if (const json::string* s = v->if_string()) {
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    return ec == std::errc() && end == s->data() + s->size() ? out : 0;
  }
  const double d = json_f64(v);
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

const json::array* array_at(const json::value* v, std::string_view key) {
  const json::value* m = v ? json_member(*v, key) : nullptr;
  return m ? m->if_array() : nullptr;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<LighterMarket> find_lighter_market(const FuturesSession& session, std::string_view symbol) {
  return session.lighter_markets.read([&](const TextMap<LighterMarket>& markets) -> std::optional<LighterMarket> {
    auto it = markets.find(symbol);
    if (it == markets.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<double> find_lot_size(const FuturesSession& session, std::string_view coin) {
  return session.coinw_lot_sizes.read([&](const TextMap<double>& sizes) -> std::optional<double> {
    if (auto it = sizes.find(coin); it != sizes.end()) return it->second;
    for (const auto& [base, size] : sizes)
      if (same_ignoring_case(base, coin)) return size;
    return std::nullopt;
  });
}

// ---------------------------------------------------------------------------
// edgeX integers

// The integer texts of edgeX's metadata: hexadecimal after "0x", decimal
// otherwise, refused with the messages an integer reader gives.
template <class Int>
Result<Int> read_integer(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  bool negative = false;
  if (base == 10 && !text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (negative && !std::numeric_limits<Int>::is_signed) return Error{"invalid digit found in string"};
  }
  if (text.empty()) return Error{"cannot parse integer from empty string"};
  Int value = 0;
  const Int limit = std::numeric_limits<Int>::max();
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return Error{"invalid digit found in string"};
    if (value > (limit - digit) / base) return Error{"number too large to fit in target type"};
    value = value * base + digit;
  }
  return negative ? static_cast<Int>(-value) : value;
}

// A resolution: its text (or a number's) read as an integer, 0 when it does not read.
__int128 read_resolution(const json::value* v) {
  Result<__int128> r = read_integer<__int128>(json_text(v));
  return r ? *r : 0;
}

EdgexContract read_edgex_contract(const json::object& e) {
  EdgexContract c;
  c.contract_id = json_text(e.if_contains("contractId"));
  c.contract_name = json_text(e.if_contains("contractName"));
  c.resolution = read_resolution(e.if_contains("resolution"));
  const json::value* tick = e.if_contains("tickSize");
  c.tick_size = tick && tick->is_string() ? std::string(tick->get_string()) : std::string("0.1");
  const double fee =
      std::max(json_f64(e.if_contains("defaultTakerFeeRate")), json_f64(e.if_contains("defaultMakerFeeRate")));
  c.fee_rate = fee > 0 ? fee : 0.001;
  return c;
}

// The venue's public list at `path`: each object row under `rows_key` read
// by `read_row`, and what it read merged into `cache` under one hold of its
// lock. A failed request comes back unchanged and changes no entry; a reply
// without the rows merges nothing.
template <class T>
net::awaitable<Result<>> load_public_list(SessionPtr session, Venue venue, std::string_view path,
                                          std::string_view rows_key, SharedSlot<TextMap<T>>& cache,
                                          void (*read_row)(const json::object& row, TextMap<T>& loaded)) {
  std::string url = std::string(private_rest_base(venue)) + std::string(path);
  Result<json::value> reply = co_await send_prepared_request(session, std::move(url));
  if (!reply) co_return Error{reply.error()};

  TextMap<T> loaded;
  if (const json::array* rows = array_at(&reply.value(), rows_key)) {
    for (const json::value& row : *rows)
      if (const json::object* o = row.if_object()) read_row(*o, loaded);
  }
  cache.edit([&](TextMap<T>& entries) {
    for (auto& [name, entry] : loaded) entries.insert_or_assign(name, entry);
  });
  co_return Result<>{};
}

}  // namespace

// ---------------------------------------------------------------------------
// Lighter

net::awaitable<Result<LighterMarket>> fetch_lighter_markets(SessionPtr session, std::string symbol) {
  if (!session) co_return Error{"no session"};
  if (std::optional<LighterMarket> known = find_lighter_market(*session, symbol)) co_return *known;

  net::awaitable<Result<>> loading = load_public_list<LighterMarket>(
      session, Venue::lighter_perp, kLighterMarketsPath, "order_book_details", session->lighter_markets,
      [](const json::object& o, TextMap<LighterMarket>& loaded) {
        const json::value* type = o.if_contains("market_type");
        if (!type || !type->is_string() || type->get_string() != "perp") return;
        LighterMarket m;
        m.market_id = static_cast<std::uint64_t>(std::max<std::int64_t>(0, saturating_i64(o.if_contains("market_id"))));
        m.price_decimals = clamped_u32(o.if_contains("supported_price_decimals"));
        m.size_decimals = clamped_u32(o.if_contains("supported_size_decimals"));
        loaded.insert_or_assign(json_text(o.if_contains("symbol")), m);
      });
  Result<> loaded = co_await std::move(loading);
  if (!loaded) co_return Error{loaded.error()};
  if (std::optional<LighterMarket> found = find_lighter_market(*session, symbol)) co_return *found;
  co_return Error{missing(kLighterMarketMissing, symbol)};
}

// ---------------------------------------------------------------------------
// CoinW

net::awaitable<Result<double>> fetch_coinw_lot_sizes(SessionPtr session, std::string symbol) {
  if (!session) co_return Error{"no session"};
  if (std::optional<double> known = find_lot_size(*session, symbol)) co_return *known;

  net::awaitable<Result<>> loading = load_public_list<double>(
      session, Venue::coinw_usdt, kCoinwInstrumentsPath, "data", session->coinw_lot_sizes,
      [](const json::object& o, TextMap<double>& loaded) {
        loaded.insert_or_assign(json_text(o.if_contains("base")), json_f64(o.if_contains("oneLotSize")));
      });
  Result<> loaded = co_await std::move(loading);
  if (!loaded) co_return Error{loaded.error()};
  if (std::optional<double> found = find_lot_size(*session, symbol)) co_return *found;
  co_return Error{missing(kCoinwMissing, symbol)};
}

// ---------------------------------------------------------------------------
// ApexOmni

net::awaitable<Result<ApexConfig>> fetch_apex_config(SessionPtr session) {
  if (!session) co_return Error{"no session"};
  if (std::optional<ApexConfig> known = session->apex_config.get()) co_return std::move(*known);

  std::string url = std::string(private_rest_base(Venue::apex_usdt)) + std::string(kApexSymbolsPath);
  Result<json::value> symbols = co_await send_prepared_request(session, std::move(url));
  if (!symbols) co_return Error{symbols.error()};

  ApexConfig config;
  const json::value* data = json_member(symbols.value(), "data");
  const json::value* contract_config = data ? json_member(*data, "contractConfig") : nullptr;
  if (const json::array* list = array_at(contract_config, "perpetualContract")) {
    for (const json::value& row : *list) {
      const json::object* o = row.if_object();
      if (!o) continue;
      ApexSymbol s;
      s.cross_symbol = json_text(o->if_contains("crossSymbolName"));
      s.symbol = json_text(o->if_contains("symbol"));
      s.l2_pair_id = unsigned_id(o->if_contains("l2PairId"));
      s.tick_size = json_text(o->if_contains("tickSize"));
      config.symbols.push_back(std::move(s));
    }
  }
  const json::array* assets = array_at(contract_config, "assets");
  if (!assets) assets = array_at(data, "assets");
  config.collateral_decimals = kApexDefaultDecimals;
  if (assets) {
    for (const json::value& asset : *assets) {
      const json::value* token = json_member(asset, "token");
      if (token && token->is_string() && token->get_string() == "USDT") {
        config.collateral_decimals = clamped_u32(json_member(asset, "decimals"));
        break;
      }
    }
  }

  std::string method = "GET";
  std::string path(kApexAccountPath);
  std::string none;
  Result<json::value> account = co_await send_venue_request(session, method, path, none, none);
  if (!account) co_return Error{account.error()};
  config.account_id = json_text(json_member(account.value(), "id"));
  if (config.account_id.empty()) co_return Error{std::string(tr(kApexNoAccount))};
  const json::value* fees = json_member(account.value(), "contractAccount");
  config.taker_fee_rate = json_f64(fees ? json_member(*fees, "takerFeeRate") : nullptr);
  config.maker_fee_rate = json_f64(fees ? json_member(*fees, "makerFeeRate") : nullptr);

  session->apex_config.set(config);
  co_return config;
}

// ---------------------------------------------------------------------------
// edgeX

Result<EdgexMetadata> parse_edgex_metadata(const json::value& data) {
  EdgexMetadata meta;
  const json::value* global = json_member(data, "global");
  const json::value* native = global ? json_member(*global, "nativeChainId") : nullptr;
  const json::value* chain = global ? json_member(*global, "chainId") : nullptr;
  std::string_view chain_text;
  if (native && native->is_string() && !native->get_string().empty()) chain_text = native->get_string();
  else if (chain && chain->is_string()) chain_text = chain->get_string();
  else return Error{std::string(tr(kEdgexNoChainId))};
  Result<std::uint64_t> chain_id = read_integer<std::uint64_t>(chain_text);
  if (!chain_id) return Error{chain_id.error()};
  meta.chain_id = *chain_id;

  const json::value* address = global ? json_member(*global, "contractAddress") : nullptr;
  if (address && address->is_string()) meta.contract_address = std::string(address->get_string());

  const json::array* contracts = array_at(&data, "contractList");
  const json::array* coins = array_at(&data, "coinList");
  const json::object* collateral = nullptr;
  if (contracts) {
    for (const json::value& row : *contracts) {
      const json::object* o = row.if_object();
      if (!o) continue;
      meta.contracts.push_back(read_edgex_contract(*o));
      // The collateral is the quote coin of the first contract whose quote
      // coin the list has.
      if (collateral || !coins) continue;
      const std::string quote = json_text(o->if_contains("quoteCoinId"));
      for (const json::value& coin : *coins) {
        const json::object* c = coin.if_object();
        if (c && json_text(c->if_contains("coinId")) == quote) {
          collateral = c;
          break;
        }
      }
    }
  }
  if (collateral) {
    meta.collateral_coin_id = json_text(collateral->if_contains("coinId"));
    meta.collateral_resolution = read_resolution(collateral->if_contains("resolution"));
  }
  if (meta.contract_address.empty() || meta.collateral_resolution == 0) return Error{std::string(tr(kEdgexIncomplete))};
  return meta;
}

Result<EdgexOrderMeta> require_edgex_metadata(const FuturesSession& session, std::string_view symbol) {
  return session.edgex_meta.read([&](const std::optional<EdgexMetadata>& meta) -> Result<EdgexOrderMeta> {
    if (!meta) return Error{std::string(tr(kEdgexNotLoaded))};
    for (const EdgexContract& c : meta->contracts) {
      if (c.contract_name != symbol) continue;
      return EdgexOrderMeta{meta->chain_id, meta->contract_address, meta->collateral_coin_id,
                            meta->collateral_resolution, c};
    }
    return Error{missing(kEdgexNoContract, symbol)};
  });
}
