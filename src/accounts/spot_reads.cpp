#include "accounts/spot_reads.h"

#include "accounts/account_rows.h"
#include "accounts/spot_holdings.h"
#include "results/fill_rows.h"
#include "results/fills.h"
#include "shell/json.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "shell/time.h"
#include "spot/order_frame.h"
#include "spot/spot_balances.h"
#include "spot/spot_fills.h"
#include "trade/reads/predicates.h"
#include "trade/session/requests.h"
#include "trade/sign/hosts.h"
#include "trade/session/request.h"
#include "venues/instruments/hyperliquid.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

using Positions = std::vector<Position>;

// Hyperliquid numbers its spot assets from here in order actions.
constexpr std::uint64_t kHlSpotAssetBase = 10000;

std::optional<std::uint64_t> non_negative(const json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_uint64()) return v->get_uint64();
  if (v->is_int64() && v->get_int64() >= 0) return static_cast<std::uint64_t>(v->get_int64());
  return std::nullopt;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const BinanceClientPtr* binance_of(const SpotSession& spot) { return std::get_if<BinanceClientPtr>(&spot.backend); }

bool is_margin(const SpotSession& spot) {
  const BinanceClientPtr* b = binance_of(spot);
  return b && *b && (*b)->venue_id == "binance_margin";
}

// A Bitget spot connection whose account is a unified one reads its fills
// from the one unified list, not per symbol.
bool is_bitget_unified_spot(const SpotVenueBackend& v) {
  return v.session && v.venue_id == "bitget_spot" &&
         (v.session->family_id == "bitget_usdt" || v.session->family_id == "bitget_spot") &&
         v.session->bitget_mode == BitgetMode::Unified;
}

std::string check_name(const SpotSession& spot) {
  if (const auto* v = std::get_if<SpotVenueBackend>(&spot.backend)) return std::string(venue_short_name(v->venue_id));
  return spot_session_name(spot);
}

std::string rejected(std::string_view name, std::string_view error) {
  return fmt::format(fmt::runtime(tr("{}: ключи не подошли: {e}")), name, fmt::arg("e", error));
}

std::string accepted(std::string_view name) {
  return fmt::format(fmt::runtime(tr("{n}: ключи приняты (ордера и баланс обновляются раз в 3 с)")),
                     fmt::arg("n", name));
}

// ---- The connection check's loads ------------------------------------------------

net::awaitable<Result<>> load_kraken_pairs(SpotSessionPtr spot, SessionPtr session) {
  std::string url = fmt::format("{}/0/public/AssetPairs", private_rest_base(Venue::kraken_spot));
  net::awaitable<Result<json::value>> asking = send_prepared_request(session, std::move(url));
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  std::vector<SpotPair> pairs = read_kraken_pairs(reply.value());
  // An empty answer keeps the pairs an earlier check loaded.
  if (pairs.empty()) co_return Error{std::string(tr("Kraken: список пар пуст"))};
  set_spot_pairs(*spot, std::move(pairs));
  co_return Result<>{};
}

net::awaitable<Result<>> load_hl_spot_pairs(SpotSessionPtr spot, SessionPtr session) {
  json::object body;
  body["type"] = "spotMeta";
  net::awaitable<Result<json::value>> asking = post_hl_info(session, json::value(std::move(body)));
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  set_hl_spot_pairs(*spot, read_hl_spot_meta(reply.value()));
  co_return Result<>{};
}

net::awaitable<std::string> check_venue_spot(SpotSessionPtr spot, SpotVenueBackend backend) {
  const std::string name = std::string(venue_short_name(backend.venue_id));
  SessionPtr session = backend.session;
  if (!session) co_return rejected(name, "no session");
  net::awaitable<void> timing = sync_server_time(session);
  co_await std::move(timing);
  Result<> loaded;
  if (backend.venue_id == "hl_spot") {
    net::awaitable<Result<>> loading = load_hl_spot_pairs(spot, session);
    loaded = co_await std::move(loading);
  } else if (backend.venue_id == "htx_spot") {
    net::awaitable<Result<std::string>> asking = fetch_htx_spot_account_id(spot, session);
    Result<std::string> id = co_await std::move(asking);
    if (!id) loaded = Error{id.error()};
  } else if (backend.venue_id == "kraken_spot") {
    net::awaitable<Result<>> loading = load_kraken_pairs(spot, session);
    loaded = co_await std::move(loading);
  }
  if (!loaded) co_return rejected(name, loaded.error());
  net::awaitable<Result<std::vector<Balance>>> reading = fetch_spot_balances(spot);
  Result<std::vector<Balance>> balances = co_await std::move(reading);
  if (!balances) co_return rejected(name, balances.error());
  co_return accepted(name);
}

// ---- Balances of the holdings read -----------------------------------------------

// The direct clients' account replies read by the spot layer's row shapes.
net::awaitable<Result<std::vector<Balance>>> binance_balances(const SpotSession& spot, BinanceClientPtr client) {
  std::string method = "GET", path = "/api/v3/account", query = binance_account_query(client->venue_id);
  net::awaitable<Result<json::value>> asking =
      send_binance_spot_request(client, std::move(method), std::move(path), std::move(query));
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  co_return read_spot_balance_rows(spot, client->venue_id, reply.value());
}

net::awaitable<Result<std::vector<Balance>>> bybit_balances(const SpotSession& spot, BybitClientPtr client) {
  std::string path = "/v5/account/wallet-balance", query = "accountType=UNIFIED";
  net::awaitable<Result<json::value>> asking = send_bybit_request(client, std::move(path), std::move(query), false);
  Result<json::value> result = co_await std::move(asking);
  if (!result) co_return Error{result.error()};
  co_return read_spot_balance_rows(spot, "bybit_spot", result.value());
}

net::awaitable<Result<std::vector<Balance>>> holding_balances(SpotSessionPtr spot) {
  if (const BinanceClientPtr* b = binance_of(*spot)) {
    if (!*b) co_return Error{"Binance: no client"};
    net::awaitable<Result<std::vector<Balance>>> reading = binance_balances(*spot, *b);
    co_return co_await std::move(reading);
  }
  if (const BybitClientPtr* b = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (!*b) co_return Error{"Bybit: no client"};
    net::awaitable<Result<std::vector<Balance>>> reading = bybit_balances(*spot, *b);
    co_return co_await std::move(reading);
  }
  net::awaitable<Result<std::vector<Balance>>> reading = fetch_spot_balances(spot);
  co_return co_await std::move(reading);
}

// ---- Fills of one symbol, as priced quantities newest first ------------------------

std::vector<PricedQty> kept_pairs(std::vector<json::value>& rows, std::string_view time_key,
                                  bool (*keep)(const json::value&), std::string_view price_key,
                                  std::string_view qty_key) {
  sort_newest_first(rows, time_key);
  std::vector<PricedQty> out;
  for (const json::value& row : rows)
    if (keep(row)) out.push_back({row_number(row, price_key), row_number(row, qty_key)});
  return out;
}

net::awaitable<Result<std::vector<PricedQty>>> binance_buys(SpotSessionPtr spot, BinanceClientPtr client,
                                                            std::string symbol) {
  std::string method = "GET", path = "/api/v3/myTrades";
  std::string query = fmt::format("symbol={}&limit=100", percent_encode(symbol));
  net::awaitable<Result<json::value>> asking =
      send_binance_spot_request(client, std::move(method), std::move(path), std::move(query));
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  if (!reply->is_array())
    co_return unexpected_reply_error(*spot, *reply);
  std::span<const json::value> list = array_rows(&reply.value());
  std::vector<json::value> rows(list.begin(), list.end());
  co_return kept_pairs(rows, "time", is_buyer_fill, "price", "qty");
}

net::awaitable<Result<std::vector<PricedQty>>> bybit_buys(SpotSessionPtr spot, BybitClientPtr client,
                                                          std::string symbol) {
  std::string path = "/v5/execution/list";
  std::string query = fmt::format("category=spot&symbol={}&limit=100", percent_encode(symbol));
  net::awaitable<Result<json::value>> asking = send_bybit_request(client, std::move(path), std::move(query), false);
  Result<json::value> result = co_await std::move(asking);
  if (!result) co_return Error{result.error()};
  const json::value* listed = json_member(*result, "list");
  if (!listed || !listed->is_array())
    co_return unexpected_reply_error(*spot, *result);
  std::span<const json::value> list = array_rows(result.value(), "list");
  std::vector<json::value> rows(list.begin(), list.end());
  co_return kept_pairs(
      rows, "execTime", [](const json::value& r) { return row_word(r, "side", "Buy"); }, "execPrice",
      "execQty");
}

// The spot layer's fills of one symbol, buys or sells, newest first.
net::awaitable<Result<std::vector<PricedQty>>> spot_layer_fills(SpotSessionPtr spot, std::string symbol, bool buys) {
  net::awaitable<Result<std::vector<SpotFill>>> reading = fetch_spot_fills(spot, std::move(symbol));
  Result<std::vector<SpotFill>> fills = co_await std::move(reading);
  if (!fills) co_return Error{fills.error()};
  std::vector<PricedQty> out;
  for (const SpotFill& f : fills.value())
    if (f.is_buy == buys) out.push_back({f.price, f.qty});
  co_return out;
}

// KRW markets price a holding by the venue's own average when the fills
// gave nothing: asked again for every symbol that needs it.
net::awaitable<Result<double>> krw_average_price(SessionPtr session, std::string base) {
  net::awaitable<Result<json::value>> asking = send_venue_request(session, "GET", "/v1/accounts", "", "");
  Result<json::value> reply = co_await std::move(asking);
  if (!reply) co_return Error{reply.error()};
  for (const json::value& row : array_rows(&reply.value()))
    if (upper(json_text(json_member(row, "currency"))) == base) co_return row_number(row, "avg_buy_price");
  co_return 0.0;
}

}  // namespace

// ---- Readers ------------------------------------------------------------------------

std::vector<SpotPair> read_kraken_pairs(const json::value& reply) {
  std::vector<SpotPair> out;
  const json::value* result = json_member(reply, "result");
  const json::object* pairs = result ? result->if_object() : nullptr;
  if (!pairs) return out;
  std::vector<const json::key_value_pair*> sorted;
  for (const json::key_value_pair& kv : *pairs) sorted.push_back(&kv);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->key() < b->key(); });
  for (const json::key_value_pair* kv : sorted) {
    const std::string wsname = json_text(json_member(kv->value(), "wsname"));
    const std::size_t slash = wsname.find('/');
    if (slash == std::string::npos) continue;
    std::string coin = wsname.substr(0, slash);
    if (coin == "XBT") coin = "BTC";
    else if (coin == "XDG") coin = "DOGE";
    out.push_back(SpotPair{coin + "/" + wsname.substr(slash + 1), json_text(json_member(kv->value(), "altname")),
                           std::string(kv->key()), json_text(json_member(kv->value(), "base")), coin});
  }
  return out;
}

std::unordered_map<std::string, HlSpotPair> read_hl_spot_meta(const json::value& reply) {
  std::unordered_map<std::string, HlSpotPair> out;
  const std::span<const json::value> tokens = array_rows(reply, "tokens");
  for (const json::value& entry : array_rows(reply, "universe")) {
    const std::span<const json::value> ids = array_rows(entry, "tokens");
    const std::uint64_t base_id = ids.size() > 0 ? non_negative(&ids[0]).value_or(0) : 0;
    const std::uint64_t quote_id = ids.size() > 1 ? non_negative(&ids[1]).value_or(0) : 0;
    const json::value quote = find_by_index(tokens, quote_id);
    if (!row_word(quote, "name", "USDC")) continue;
    const json::value base = find_by_index(tokens, base_id);
    // Without its base token the pair has no symbol to trade under.
    if (base.is_null()) continue;
    HlSpotPair pair;
    pair.name = json_text(json_member(entry, "name"));
    const std::uint64_t index = non_negative(json_member(entry, "index")).value_or(0);
    pair.asset = index > std::numeric_limits<std::uint64_t>::max() - kHlSpotAssetBase
                     ? std::numeric_limits<std::uint64_t>::max()
                     : kHlSpotAssetBase + index;
    const json::value* decimals = json_member(base, "szDecimals");
    double d = decimals && decimals->is_number() ? decimals->to_number<double>() : 0;
    if (!(d > 0)) d = 0;  // NaN and negatives too
    pair.size_decimals = static_cast<std::uint32_t>(std::min(d, double{std::numeric_limits<std::int32_t>::max()}));
    out[json_text(json_member(base, "name")) + "/USDC"] = std::move(pair);
  }
  return out;
}

// ---- The reads ----------------------------------------------------------------------

net::awaitable<std::string> check_spot_connection(SpotSessionPtr spot) {
  if (!spot) co_return rejected("Spot", "no session");
  const std::string name = check_name(*spot);
  if (const BinanceClientPtr* b = binance_of(*spot)) {
    BinanceClientPtr client = *b;
    if (!client) co_return rejected(name, "no client");
    net::awaitable<Result<>> timing = fetch_binance_server_time(client);
    (void)co_await std::move(timing);
    net::awaitable<Result<std::vector<Balance>>> asking = binance_balances(*spot, client);
    Result<std::vector<Balance>> reply = co_await std::move(asking);
    co_return reply ? accepted(name) : rejected(name, reply.error());
  }
  if (const BybitClientPtr* b = std::get_if<BybitClientPtr>(&spot->backend)) {
    BybitClientPtr client = *b;
    if (!client) co_return rejected(name, "no client");
    net::awaitable<Result<>> timing = fetch_bybit_server_time(client);
    (void)co_await std::move(timing);
    net::awaitable<Result<std::vector<Balance>>> asking = bybit_balances(*spot, client);
    Result<std::vector<Balance>> reply = co_await std::move(asking);
    co_return reply ? accepted(name) : rejected(name, reply.error());
  }
  SpotVenueBackend backend = std::get<SpotVenueBackend>(spot->backend);
  net::awaitable<std::string> checking = check_venue_spot(spot, std::move(backend));
  co_return co_await std::move(checking);
}

net::awaitable<Result<Positions>> fetch_spot_holdings(SpotSessionPtr spot, std::uint32_t connection) {
  if (!spot) co_return Error{"spot: no session"};
  net::awaitable<Result<std::vector<Balance>>> reading = holding_balances(spot);
  Result<std::vector<Balance>> balances = co_await std::move(reading);
  if (!balances) co_return Error{balances.error()};

  const bool margin = is_margin(*spot);
  const SpotVenueBackend* venue = std::get_if<SpotVenueBackend>(&spot->backend);
  const std::string_view venue_id = spot_venue_id(*spot);
  const bool krw = venue && (venue_id == "upbit_krw" || venue_id == "bithumb_krw");
  // The Bitget unified list is read once per call, at the first symbol
  // that needs it.
  std::optional<std::vector<json::value>> unified_fills;

  const std::vector<std::string> watched = watched_spot_symbols(*spot);
  Positions out;
  for (const std::string& symbol : watched) {
    const std::string base = venue ? venue_spot_base_coin(venue_id, symbol) : spot_base_coin(symbol);
    auto row = std::find_if(balances->begin(), balances->end(), [&](const Balance& b) { return b.coin == base; });
    if (row == balances->end()) continue;
    const double total = std::isfinite(row->total) ? row->total : 0;

    if (total < 0 && margin) {
      // A borrowed coin sold: priced by the newest sells that cover it.
      net::awaitable<Result<std::vector<PricedQty>>> selling = spot_layer_fills(spot, symbol, false);
      Result<std::vector<PricedQty>> sells = co_await std::move(selling);
      if (!sells) co_return Error{sells.error()};
      const double held = -total;
      out.push_back(Position{symbol, "margin", held, held, entry_price_walk(sells.value(), held), 0, connection, false});
      continue;
    }
    if (!(total > 0)) continue;

    Result<std::vector<PricedQty>> buys = std::vector<PricedQty>{};
    if (const BinanceClientPtr* b = binance_of(*spot)) {
      net::awaitable<Result<std::vector<PricedQty>>> asking = binance_buys(spot, *b, symbol);
      buys = co_await std::move(asking);
    } else if (const BybitClientPtr* b = std::get_if<BybitClientPtr>(&spot->backend)) {
      net::awaitable<Result<std::vector<PricedQty>>> asking = bybit_buys(spot, *b, symbol);
      buys = co_await std::move(asking);
    } else if (venue && is_bitget_unified_spot(*venue)) {
      if (!unified_fills) {
        std::string path = "/api/v3/trade/fills", category = "SPOT";
        net::awaitable<Result<std::vector<json::value>>> asking =
            fetch_bitget_uta_fills(venue->session, std::move(path), std::move(category), std::nullopt);
        Result<std::vector<json::value>> rows = co_await std::move(asking);
        if (!rows) co_return Error{rows.error()};
        unified_fills = std::move(rows).value();
        sort_newest_first(*unified_fills, "createdTime");
      }
      std::vector<PricedQty> mine;
      for (const json::value& r : *unified_fills)
        if (row_word(r, "symbol", symbol) && row_word(r, "side", "buy"))
          mine.push_back({row_number(r, "execPrice"), row_number(r, "execQty")});
      buys = std::move(mine);
    } else {
      net::awaitable<Result<std::vector<PricedQty>>> asking = spot_layer_fills(spot, symbol, true);
      buys = co_await std::move(asking);
    }
    if (!buys) co_return Error{buys.error()};

    double entry = entry_price_walk(buys.value(), total);
    if (krw && entry == 0) {
      net::awaitable<Result<double>> asking = krw_average_price(venue->session, upper(base));
      Result<double> average = co_await std::move(asking);
      if (!average) co_return Error{average.error()};
      entry = average.value();
    }
    const double free = std::isfinite(row->free) ? row->free : total;
    out.push_back(Position{symbol, margin ? "margin" : "spot", total, std::min(total, free), entry, 0, connection, true});
  }
  co_return out;
}

net::awaitable<Result<AccountFills>> fetch_spot_account_fills(SpotSessionPtr spot, std::int64_t since) {
  if (!spot) co_return Error{"spot: no session"};
  const std::vector<std::string> watched = watched_spot_symbols(*spot);
  AccountFills out;
  out.spot_mode = !is_margin(*spot);
  const SpotVenueBackend* venue = std::get_if<SpotVenueBackend>(&spot->backend);
  if (venue && is_bitget_unified_spot(*venue) && !watched.empty()) {
    std::string path = "/api/v3/trade/fills", category = "SPOT";
    net::awaitable<Result<std::vector<json::value>>> asking =
        fetch_bitget_uta_fills(venue->session, std::move(path), std::move(category), since);
    Result<std::vector<json::value>> rows = co_await std::move(asking);
    if (!rows) co_return Error{rows.error()};
    for (const json::value& row : rows.value())
      if (std::optional<Fill> f = read_bitget_uta_fill(row, since, watched)) out.fills.push_back(std::move(*f));
    co_return out;
  }
  for (const std::string& symbol : watched) {
    net::awaitable<Result<std::vector<SpotFill>>> reading = fetch_spot_fills(spot, symbol);
    Result<std::vector<SpotFill>> fills = co_await std::move(reading);
    if (!fills) co_return Error{fills.error()};
    for (const SpotFill& f : fills.value()) {
      // WhiteBIT and Kraken give seconds: parse_time_ms tells them apart.
      const std::int64_t time_ms = std::isfinite(f.time) ? parse_time_ms(json::value(f.time)) : 0;
      if (time_ms < since) continue;
      out.fills.push_back(Fill{symbol, time_ms, f.qty, f.price, 0, f.is_buy});
    }
  }
  co_return out;
}
