// The open-order read of a spot connection: which request each venue sends
// (one, or one per watched symbol), which part of its result holds the rows,
// and the readers of the venues whose rows no shared reader serves (Gate,
// LBank, CoinW, Phemex, Kraken, Bitunix, Hyperliquid). Bitget chooses
// between its unified and classic lists by the connection's account mode and
// the answer the session keeps.
#include "spot/spot_open_orders.h"

#include "results/fill_rows.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "spot/order_frame.h"
#include "spot/order_road.h"
#include "trade/reads/open_orders/open_orders.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "trade/sign/sign.h"
#include "venues/instruments/phemex.h"
#include "venues/venue.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <cctype>
#include <mutex>

namespace {

// Phemex writes prices as integers of 1e-8.
constexpr double kPhemexPriceScale = 1e8;

const json::array* array_of(const json::value* v) { return v ? v->if_array() : nullptr; }

// The result itself when it is an array, else its member `member`.
const json::array* result_or_member(const json::value& result, std::string_view member) {
  if (const json::array* a = result.if_array()) return a;
  return array_of(json_member(result, member));
}

double number(const json::value& row, std::string_view key) { return json_f64(json_member(row, key)); }

// A member the venue writes as null when it has nothing to list.
bool is_null_member(const json::value& result, std::string_view key) {
  const json::value* m = json_member(result, key);
  return m && m->is_null();
}
std::string text(const json::value& row, std::string_view key) { return json_text(json_member(row, key)); }

// A member of a row as a sound figure (a finite number or decimal text), none
// when it is missing or damaged.
std::optional<double> figure(const json::value& row, std::string_view key) {
  return sound_figure(json_member(row, key));
}

// A filled amount: 0 when the row leaves it out (a fresh order), none when it
// is there and damaged.
std::optional<double> filled(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  if (!v || v->is_null()) return 0.0;
  return sound_figure(v);
}

// a - b, none when either does not read.
std::optional<double> left_of(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return std::nullopt;
  return *a - *b;
}

// The rows one venue's list read: each with an id, a price and a size that
// read is listed; the others are counted and named in one line at the end.
struct SoundRows {
  Venue venue;
  std::uint32_t connection;
  std::vector<OpenOrder>& out;
  std::size_t dropped = 0;
  void add(std::string id, std::string symbol, bool is_buy, std::optional<double> price, std::optional<double> size) {
    if (id.empty() || !price || !size) {
      ++dropped;
      return;
    }
    out.push_back(make_spot_open_order(connection, std::move(id), std::move(symbol), is_buy, *price, *size));
  }
  ~SoundRows() { log_dropped_order_rows(venue, dropped); }
};

// Gate: groups by pair, each with its "orders"; market orders are left out.
bool read_gate(const json::value& result, std::uint32_t connection, std::vector<OpenOrder>& out) {
  const json::array* groups = result.if_array();
  if (!groups) return false;
  std::size_t dropped = 0;
  for (const json::value& group : *groups) {
    const json::array* orders = array_of(json_member(group, "orders"));
    if (!orders) continue;
    for (const json::value& o : *orders) {
      if (!row_word(o, "type", "limit")) continue;
      std::string id = text(o, "id");
      const std::optional<double> price = sound_figure(json_member(o, "price"));
      const std::optional<double> left = sound_figure(json_member(o, "left"));
      if (id.empty() || !price || !left) {
        ++dropped;
        continue;
      }
      out.push_back(make_spot_open_order(connection, std::move(id), text(o, "currency_pair"),
                                         row_word(o, "side", "buy"), *price, *left));
    }
  }
  log_dropped_order_rows(Venue::gate_spot, dropped);
  return true;
}

// LBank: "buy" and "buy_maker" are buys; the rows name no symbol of ours.
bool read_lbank(const json::value& result, const SpotListContext& c, std::vector<OpenOrder>& out) {
  if (is_null_member(result, "orders")) return true;
  const json::array* rows = array_of(json_member(result, "orders"));
  if (!rows) return false;
  SoundRows sound{Venue::lbank_spot, c.connection, out};
  for (const json::value& r : *rows) {
    if (!r.is_object()) continue;
    sound.add(text(r, "orderId"), std::string(c.symbol), text(r, "type").starts_with("buy"), figure(r, "price"),
              left_of(figure(r, "origQty"), filled(r, "executedQty")));
  }
  return true;
}

// CoinW: type 0 (or "buy") buys; the price is "prize".
bool read_coinw(const json::value& result, const SpotListContext& c, std::vector<OpenOrder>& out) {
  const json::array* rows = result.if_array();
  if (!rows) return false;
  SoundRows sound{Venue::coinw_spot, c.connection, out};
  for (const json::value& r : *rows) {
    if (!r.is_object()) continue;
    const std::string type = text(r, "type");
    sound.add(text(r, "orderNumber"), std::string(c.symbol), type == "0" || type == "buy", figure(r, "prize"),
              left_of(figure(r, "startingAmount"), filled(r, "success_count")));
  }
  return true;
}

// Phemex: scaled integers, prices by 1e8 and sizes by the symbol's scale.
bool read_phemex(const json::value& result, const SpotListContext& c, std::vector<OpenOrder>& out) {
  if (is_null_member(result, "rows")) return true;
  const json::array* rows = result_or_member(result, "rows");
  if (!rows) return false;
  const double scale = c.qty_scale > 0 ? c.qty_scale : 1e8;
  SoundRows sound{Venue::phemex_spot, c.connection, out};
  for (const json::value& r : *rows) {
    if (!is_limit_order_row(r, "ordType", "Limit")) continue;
    const std::optional<double> price = figure(r, "priceEp");
    const std::optional<double> left = left_of(figure(r, "baseQtyEv"), filled(r, "cumBaseQtyEv"));
    sound.add(text(r, "orderID"), std::string(c.symbol), row_word(r, "side", "Buy"),
              price ? std::optional<double>(*price / kPhemexPriceScale) : std::nullopt,
              left ? std::optional<double>(*left / scale) : std::nullopt);
  }
  return true;
}

// Kraken: an object from order id to order, the order's terms under
// "descr"; its pair is named by the alternate name of the pair list.
bool read_kraken(const json::value& result, const SpotListContext& c, std::vector<OpenOrder>& out) {
  const json::value* open = json_member(result, "open");
  const json::object* orders = open ? open->if_object() : nullptr;
  if (!orders) return false;
  if (!c.session) return true;
  SoundRows sound{Venue::kraken_spot, c.connection, out};
  for (const auto& [id, order] : *orders) {
    const json::value* descr = json_member(order, "descr");
    if (!descr || !row_word(*descr, "ordertype", "limit")) continue;
    const std::optional<SpotPair> pair = find_spot_pair_by_venue_name(*c.session, text(*descr, "pair"));
    if (!pair) continue;
    sound.add(std::string(id), pair->symbol, row_word(*descr, "type", "buy"), figure(*descr, "price"),
              left_of(figure(order, "vol"), filled(order, "vol_exec")));
  }
  return true;
}

// Bitunix: order type 2 is a market order; side 2 buys. The venue's own
// remaining volume wins where it sends one.
bool read_bitunix(const json::value& result, const SpotListContext& c, std::vector<OpenOrder>& out) {
  if (is_null_member(result, "data")) return true;
  const json::array* rows = result_or_member(result, "data");
  if (!rows) return false;
  SoundRows sound{Venue::bitunix_spot, c.connection, out};
  for (const json::value& r : *rows) {
    if (!r.is_object() || number(r, "orderType") == 2) continue;
    const json::value* left = json_member(r, "leftVolume");
    const std::optional<double> remaining =
        left && !left->is_null() ? sound_figure(left) : left_of(figure(r, "volume"), filled(r, "dealVolume"));
    sound.add(text(r, "orderId"), std::string(c.symbol), number(r, "side") == 2, figure(r, "price"), remaining);
  }
  return true;
}

// ---- The requests ----------------------------------------------------------------

struct ListRequest {
  std::string_view method;
  std::string_view path;
  std::string query;
  std::string body;
};

// Whether the venue lists open orders by symbol, one request each.
bool lists_by_symbol(Venue v) {
  switch (v) {
    case Venue::mexc_spot:
    case Venue::ourbit_spot:
    case Venue::lbank_spot:
    case Venue::coinw_spot:
    case Venue::phemex_spot:
    case Venue::bitunix_spot: return true;
    default: return false;
  }
}

// The symbol goes into the query as it is on these (Bitunix's is a JSON
// text, written escaped).
bool symbol_goes_raw(Venue v) { return lists_by_symbol(v) && v != Venue::bitunix_spot; }

// The open-order request of a Venue-backed id (Bitget's classic list;
// HTX with its spot account id). `symbol` is the watched symbol of a
// per-symbol venue.
ListRequest venue_list_request(Venue v, std::string_view symbol, std::string_view htx_account) {
  switch (v) {
    case Venue::okx_spot: return {"GET", "/api/v5/trade/orders-pending", "instType=SPOT", ""};
    case Venue::htx_spot:
      return {"GET", "/v1/order/openOrders", fmt::format("account-id={}&size=500", htx_account), ""};
    // Crypto.com's path is the JSON-RPC method: no leading "/".
    case Venue::cdc_spot: return {"POST", "private/get-open-orders", "", ""};
    case Venue::gate_spot: return {"GET", "/spot/open_orders", "", ""};
    case Venue::upbit_krw:
    case Venue::bithumb_krw: return {"GET", "/v1/orders", "state=wait", ""};
    case Venue::weex_spot: return {"GET", "/api/v3/openOrders", "", ""};
    // LBank's signer moves the parameters into the form body.
    case Venue::lbank_spot:
      return {"POST", "/v2/supplement/orders_info_no_deal.do",
              fmt::format("symbol={}&current_page=1&page_length=100", symbol), ""};
    // CoinW's signer puts the command first, whatever its place.
    case Venue::coinw_spot:
      return {"POST", "/api/v1/private", fmt::format("&command=returnOpenOrders&currencyPair={}", symbol), ""};
    case Venue::bitget_spot: return {"GET", "/api/v2/spot/trade/unfilled-orders", "", ""};
    case Venue::kucoin_spot: return {"GET", "/api/v1/orders", "status=active&tradeType=TRADE", ""};
    case Venue::phemex_spot: return {"GET", "/spot/orders", fmt::format("symbol={}", symbol), ""};
    case Venue::kraken_spot: return {"POST", "/0/private/OpenOrders", "", ""};
    case Venue::bitunix_spot: {
      json::object body;
      body["symbol"] = symbol;
      return {"POST", "/api/spot/v1/order/pending/list", "", write_json(body)};
    }
    case Venue::whitebit_spot: return {"POST", "/api/v4/orders", "", ""};
    case Venue::bitfinex_spot: return {"POST", "/v2/auth/r/orders", "", ""};
    case Venue::xt_spot: return {"GET", "/v4/open-order", "bizType=SPOT", ""};
    default: break;
  }
  // BingX, and every id not named above.
  return {"GET", "/openApi/spot/v1/trade/openOrders", "", ""};
}

// The watched symbols of a per-symbol read, or the refusal of one that
// would change what the signed request asks for. Nothing is sent before
// every symbol has passed.
Result<std::vector<std::string>> symbols_to_ask(const SpotSession& spot, Venue v) {
  std::vector<std::string> symbols = watched_spot_symbols(spot);
  if (!symbol_goes_raw(v)) return symbols;
  for (const std::string& s : symbols) {
    if (!is_safe_spot_symbol(s, false)) {
      return Error{fmt::format("{}: {}", venue_short_name(v), unsafe_value_text(s))};
    }
  }
  return symbols;
}

using Orders = std::vector<OpenOrder>;

net::awaitable<Result<Orders>> fetch_binance_family(SpotSessionPtr spot, BinanceClientPtr client,
                                                    std::uint32_t connection) {
  const std::optional<Venue> v = venue_from_id(client->venue_id);
  Orders out;
  const bool by_symbol = v && lists_by_symbol(*v);
  std::vector<std::string> symbols{""};
  if (by_symbol) {
    Result<std::vector<std::string>> asked = symbols_to_ask(*spot, *v);
    if (!asked) co_return Error{asked.error()};
    symbols = std::move(asked).value();
  }
  for (const std::string& symbol : symbols) {
    std::string query = by_symbol ? "symbol=" + symbol : std::string();
    net::awaitable<Result<json::value>> sending =
        send_binance_spot_request(client, "GET", "/api/v3/openOrders", std::move(query));
    Result<json::value> result = co_await std::move(sending);
    if (!result) co_return Error{result.error()};
    if (!read_spot_open_order_rows(client->venue_id, *result, connection, out))
      co_return unexpected_reply_error(*spot, *result);
  }
  co_return out;
}

net::awaitable<Result<Orders>> fetch_bybit(BybitClientPtr client, std::uint32_t connection) {
  net::awaitable<Result<json::value>> sending =
      send_bybit_request(client, "/v5/order/realtime", "category=spot&limit=50", false);
  Result<json::value> result = co_await std::move(sending);
  if (!result) co_return Error{result.error()};
  Orders out;
  const json::value* list = json_member(*result, "list");
  if (!list || !read_spot_open_order_rows("bybit_spot", *list, connection, out))
    co_return unexpected_reply_error("Bybit Spot", *result, {client->api_secret, client->api_key});
  co_return out;
}

net::awaitable<Result<Orders>> fetch_hl(SpotSessionPtr spot, SessionPtr session, std::uint32_t connection) {
  // The names are copied before the request: the lock is never held across it.
  std::unordered_map<std::string, std::string> names;
  {
    std::lock_guard lock(spot->hl_pairs_lock);
    for (const auto& [symbol, pair] : spot->hl_pairs) names.emplace(pair.name, symbol);
  }
  std::string user = session->api_key;
  for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  json::object body;
  body["type"] = "openOrders";
  body["user"] = user;
  net::awaitable<Result<json::value>> posting = post_hl_info(session, json::value(std::move(body)));
  Result<json::value> result = co_await std::move(posting);
  if (!result) co_return Error{result.error()};
  const json::array* rows = result->if_array();
  if (!rows) co_return unexpected_reply_error(*spot, *result);
  Orders out;
  std::size_t dropped = 0;
  for (const json::value& row : *rows) {
    std::optional<OpenOrder> o = read_hl_open_order(names, connection, row);
    if (!o) continue;
    if (o->id.empty()) {
      ++dropped;
      continue;
    }
    out.push_back(std::move(*o));
  }
  log_dropped_order_rows(Venue::hl_spot, dropped);
  co_return out;
}

// Bitget: a unified account reads the unified list; Auto asks it while the
// session does not know the answer (2) or knows it unified (1), and reads the
// classic list otherwise.
net::awaitable<Result<Orders>> fetch_bitget(SpotSessionPtr spot, SessionPtr session, std::uint32_t connection) {
  const BitgetMode account = session->bitget_mode;
  if (account == BitgetMode::Unified) {
    net::awaitable<Result<Orders>> reading = fetch_bitget_uta_open_orders(session, "SPOT", connection);
    co_return co_await std::move(reading);
  }
  bool may_pin = true;
  if (account == BitgetMode::Auto) {
    const std::uint8_t mode = bitget_spot_mode(*spot);
    if (mode == 1 || mode == 2) {
      net::awaitable<Result<Orders>> reading = fetch_bitget_uta_open_orders(session, "SPOT", connection);
      Result<Orders> unified = co_await std::move(reading);
      if (unified) {
        set_bitget_spot_mode(*spot, 1);
        co_return unified;
      }
      if (mode == 1) co_return unified;
      // Only the venue's own refusal says the account is classic; a lost
      // request says nothing, and the next read asks again.
      may_pin = is_bitget_refusal(unified.error());
    }
  }
  const ListRequest req = venue_list_request(Venue::bitget_spot, "", "");
  net::awaitable<Result<json::value>> sending =
      send_venue_request(session, std::string(req.method), std::string(req.path), req.query, req.body);
  Result<json::value> result = co_await std::move(sending);
  if (!result) co_return Error{result.error()};
  if (account == BitgetMode::Auto && may_pin) {
    std::lock_guard lock(spot->bitget_mode_lock);
    if (spot->bitget_spot_mode == 2) spot->bitget_spot_mode = 0;
  }
  Orders out;
  if (!read_spot_open_order_rows("bitget_spot", *result, connection, out))
    co_return unexpected_reply_error(*spot, *result);
  co_return out;
}

net::awaitable<Result<Orders>> fetch_venue(SpotSessionPtr spot, SessionPtr session, Venue v,
                                           std::uint32_t connection) {
  std::string htx_account;
  if (v == Venue::htx_spot) {
    net::awaitable<Result<std::string>> fetching = fetch_htx_spot_account_id(spot, session);
    Result<std::string> account = co_await std::move(fetching);
    if (!account) co_return Error{account.error()};
    htx_account = std::move(account).value();
    if (!is_safe_request_value(htx_account)) {
      co_return Error{fmt::format("{}: {}", venue_short_name(v), unsafe_value_text(htx_account))};
    }
  }
  const bool by_symbol = lists_by_symbol(v);
  std::vector<std::string> symbols{""};
  if (by_symbol) {
    Result<std::vector<std::string>> asked = symbols_to_ask(*spot, v);
    if (!asked) co_return Error{asked.error()};
    symbols = std::move(asked).value();
  }
  const std::string_view id = venue_id(v);
  Orders out;
  for (const std::string& symbol : symbols) {
    SpotListContext context;
    context.connection = connection;
    context.symbol = symbol;
    context.session = spot.get();
    // The scale as the catalogue holds it when this request leaves.
    if (v == Venue::phemex_spot) context.qty_scale = phemex_symbol_scale(symbol);
    ListRequest req = venue_list_request(v, symbol, htx_account);
    net::awaitable<Result<json::value>> sending = send_venue_request(
        session, std::string(req.method), std::string(req.path), std::move(req.query), std::move(req.body));
    Result<json::value> result = co_await std::move(sending);
    if (!result) co_return Error{result.error()};
    if (!read_spot_open_orders_result(id, *result, context, out))
      co_return unexpected_reply_error(*spot, *result);
  }
  co_return out;
}

}  // namespace

std::optional<OpenOrder> read_hl_open_order(const std::unordered_map<std::string, std::string>& names,
                                            std::uint32_t connection, const json::value& row) {
  const auto symbol = names.find(text(row, "coin"));
  if (symbol == names.end()) return std::nullopt;
  const std::optional<double> price = sound_figure(json_member(row, "limitPx"));
  const std::optional<double> size = sound_figure(json_member(row, "sz"));
  // A row without a sound id, price or size comes back with an empty id,
  // for the read to drop and count.
  std::string id = price && size ? text(row, "oid") : std::string();
  return make_spot_open_order(connection, std::move(id), symbol->second, row_word(row, "side", "B"),
                              price.value_or(0), size.value_or(0));
}

namespace {

// The rows under the member of the reply that holds them (Bybit "list",
// KuCoin "items", Crypto.com "data", BingX "orders"), read by the venue's
// shape.
bool read_member_rows(std::string_view venue_id, Venue venue, const json::value& result, std::uint32_t connection,
                      std::vector<OpenOrder>& out) {
  const std::string_view key = venue == Venue::bybit_spot    ? "list"
                               : venue == Venue::kucoin_spot ? "items"
                               : venue == Venue::cdc_spot    ? "data"
                                                             : "orders";
  if (is_null_member(result, key)) return true;
  const json::value* rows = json_member(result, key);
  return rows && read_spot_open_order_rows(venue_id, *rows, connection, out);
}

}  // namespace

bool read_spot_open_orders_result(std::string_view venue_id, const json::value& result, const SpotListContext& c,
                                  std::vector<OpenOrder>& out) {
  const std::optional<Venue> v = venue_from_id(venue_id);
  if (!v) return false;
  switch (*v) {
    case Venue::gate_spot: return read_gate(result, c.connection, out);
    case Venue::lbank_spot: return read_lbank(result, c, out);
    case Venue::coinw_spot: return read_coinw(result, c, out);
    case Venue::phemex_spot: return read_phemex(result, c, out);
    case Venue::kraken_spot: return read_kraken(result, c, out);
    case Venue::bitunix_spot: return read_bitunix(result, c, out);
    case Venue::bybit_spot:
    case Venue::kucoin_spot:
    case Venue::cdc_spot:
    case Venue::bingx_spot: return read_member_rows(venue_id, *v, result, c.connection, out);
    case Venue::hl_spot:
      // Hyperliquid rows need the pair names: read_hl_open_order.
      return result.is_array();
    case Venue::okx_spot:
    case Venue::bitget_spot:
    case Venue::htx_spot:
    case Venue::xt_spot:
    case Venue::whitebit_spot:
    case Venue::bitfinex_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::weex_spot:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::mexc_spot:
    case Venue::aster_spot:
    case Venue::ourbit_spot: return read_spot_open_order_rows(venue_id, result, c.connection, out);
    // Not spot: no list of this read.
    VT_CASE_VENUES_NOT_SPOT: return false;
  }
  return false;
}

bool is_bitget_refusal(std::string_view error) {
  std::size_t digits = 0;
  while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
  if (digits == 0 || error.substr(digits, 2) != ": ") return false;
  constexpr std::string_view kHttp = " (HTTP ";
  const std::size_t at = error.rfind(kHttp);
  if (at == std::string_view::npos) return false;
  std::string_view status = error.substr(at + kHttp.size(), 3);
  if (status.size() != 3) return false;
  int code = 0;
  for (char ch : status) {
    if (ch < '0' || ch > '9') return false;
    code = code * 10 + (ch - '0');
  }
  return code != 429 && code < 500;
}

namespace {

net::awaitable<Result<std::vector<OpenOrder>>> fetch_open_orders_of(SpotSessionPtr spot, std::uint32_t connection) {
  if (!spot) co_return Error{"spot: no session"};
  if (const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend)) {
    if (!*binance) co_return Error{"spot: no client"};
    net::awaitable<Result<Orders>> reading = fetch_binance_family(spot, *binance, connection);
    co_return co_await std::move(reading);
  }
  if (const BybitClientPtr* bybit = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (!*bybit) co_return Error{"spot: no client"};
    net::awaitable<Result<Orders>> reading = fetch_bybit(*bybit, connection);
    co_return co_await std::move(reading);
  }
  const SpotVenueBackend& backend = std::get<SpotVenueBackend>(spot->backend);
  SessionPtr session = backend.session;
  if (!session) co_return Error{"spot: no session"};
  const Venue v = spot_venue_road(backend.venue_id);
  if (v == Venue::hl_spot) {
    net::awaitable<Result<Orders>> reading = fetch_hl(spot, session, connection);
    co_return co_await std::move(reading);
  }
  if (v == Venue::bitget_spot) {
    net::awaitable<Result<Orders>> reading = fetch_bitget(spot, session, connection);
    co_return co_await std::move(reading);
  }
  net::awaitable<Result<Orders>> reading = fetch_venue(spot, session, v, connection);
  co_return co_await std::move(reading);
}

}  // namespace

// A venue may answer with the request it got: the texts leave masked.
net::awaitable<Result<std::vector<OpenOrder>>> fetch_spot_open_orders(SpotSessionPtr spot, std::uint32_t connection) {
  net::awaitable<Result<Orders>> reading = fetch_open_orders_of(spot, connection);
  Result<Orders> got = co_await std::move(reading);
  if (!got && spot) co_return Error{without_credentials(*spot, got.error())};
  co_return got;
}
