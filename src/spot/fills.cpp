// The user's own fills of one spot market: one request of the venue's most
// recent page, the rows read by the venue's shape, newest first.
#include "spot/spot_fills.h"

#include "results/fill_rows.h"
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/time.h"
#include "spot/order_frame.h"
#include "trade/reads/predicates.h"
#include "trade/session/requests.h"
#include "trade/session/request.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <variant>

namespace {

// One letter per row shape of the venues' fill lists.
enum class Shape { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P };


// Folds just A to Z and ignores the locale; other bytes must match exactly. "BUY" and "Buy" both
// equal "buy", while "buy " fails on length.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Gives a null pointer when the row is not an array or is too short, so a truncated row never
// causes an out-of-range read.
const json::value* element(const json::value& row, std::size_t i) {
  const json::array* a = row.if_array();
  return a && i < a->size() ? &(*a)[i] : nullptr;
}

// The keyed shapes: the members of price, quantity and time, and the side
// member with its text of a buy.
struct KeyedShape {
  // `buy` is the venue's exact spelling, and case matters: Bybit's shape expects "Buy", OKX's
  // "buy". A row whose side doesn't match is read as a sell, not dropped, so a wrong spelling here
  // would turn buys into sells.
  Shape shape;
  std::string_view price, qty, time, side, buy;
};

// WhiteBIT's (I) and Kraken's (P) times are in seconds, with a fraction.
constexpr KeyedShape kKeyedShapes[] = {
    {Shape::B, "execPrice", "execQty", "execTime", "side", "Buy"},
    {Shape::C, "fillPx", "fillSz", "ts", "side", "buy"},
    {Shape::D, "priceAvg", "size", "cTime", "side", "buy"},
    {Shape::E, "price", "amount", "create_time_ms", "side", "buy"},
    {Shape::F, "price", "size", "createdAt", "side", "buy"},
    {Shape::H, "price", "quantity", "time", "orderSide", "BUY"},
    {Shape::I, "price", "amount", "time", "side", "buy"},
    {Shape::K, "px", "sz", "time", "side", "B"},
    {Shape::O, "traded_price", "traded_quantity", "create_time", "side", "BUY"},
    {Shape::P, "price", "vol", "time", "type", "buy"},
};

// `scale`: Phemex's quantity scale of the symbol (Ev units per coin).
SpotFill read_fill(Shape shape, const json::value& row, double scale) {
  // Turns one venue row into a SpotFill. Shapes that differ just in member names come from the
  // table; those needing arithmetic, a signed amount or a special side test go through the switch.
  SpotFill f;
  auto keyed = [&](std::string_view price, std::string_view qty, std::string_view time) {
    f.price = row_number(row, price);
    f.qty = row_number(row, qty);
    f.time = row_number(row, time);
  };
  // A shape found in the table returns from inside the loop. A, G, J, L, M and N are not in it and
  // fall through to the switch.
  for (const KeyedShape& k : kKeyedShapes) {
    if (k.shape != shape) continue;
    keyed(k.price, k.qty, k.time);
    f.is_buy = row_word(row, k.side, k.buy);
    return f;
  }
  switch (shape) {
    case Shape::A: {
      keyed("price", "qty", "time");
      f.is_buy = is_buyer_fill(row);
      break;
    }
    case Shape::G: {
      keyed("price", "filled-amount", "created-at");
      const json::value* type = json_member(row, "type");
      // The type joins side and order kind, so the prefix is tested: "buy-limit" and "buy-market"
      // are both buys. A missing or non-text type reads as a sell.
      f.is_buy = type && type->is_string() && std::string_view(type->get_string()).starts_with("buy");
      break;
    }
    case Shape::J: {
      // [id, pair, time, order id, signed amount, price, ...]
      const double signed_amount = finite_or_zero(json_f64(element(row, 4)));
      // The sign of the amount carries the side: -0.5 becomes quantity 0.5 and a sell. An amount
      // of zero also counts as a sell.
      f.price = finite_or_zero(json_f64(element(row, 5)));
      f.qty = std::fabs(signed_amount);
      f.is_buy = signed_amount > 0;
      f.time = finite_or_zero(json_f64(element(row, 2)));
      break;
    }
    case Shape::L: {
      f.price = row_number(row, "price");
      f.qty = row_number(row, "size");
      const json::value* side = json_member(row, "side");
      f.is_buy = side && side->is_string() && iequals_ascii(side->get_string(), "buy");
      const json::value* time = json_member(row, "time");
      // Goes through parse_time_ms instead of row_number. A row without the member gets time 0 and
      // so sorts to the end of the list.
      f.time = time ? static_cast<double>(parse_time_ms(*time)) : 0.0;
      break;
    }
    case Shape::M: {
      f.price = row_number(row, "avgPrice");
      f.qty = row_number(row, "dealVolume");
      // The side is a number here, and 2 is the buy; any other value reads as a sell.
      f.is_buy = row_number(row, "side") == 2;
      const json::value* time = json_member(row, "utime");
      f.time = time ? static_cast<double>(parse_time_ms(*time)) : 0.0;
      break;
    }
    case Shape::N:
      // The price has a fixed scale of 1e8, while the quantity uses the symbol's own. An
      // execPriceEp of 6500000000000 gives 65000, and an execBaseQtyEv of 150000000 at scale 1e8
      // gives 1.5. The quotients pass through finite_or_zero because a zero scale would divide to
      // infinity or NaN.
      f.price = finite_or_zero(row_number(row, "execPriceEp") / 1e8);
      f.qty = finite_or_zero(row_number(row, "execBaseQtyEv") / scale);
      f.is_buy = row_word(row, "side", "Buy");
      // Nanoseconds to milliseconds: 1700000000000000000 becomes 1700000000000.
      f.time = finite_or_zero(row_number(row, "transactTimeNs") / 1e6);
      break;
    default:
      break;  // the keyed shapes, read above
  }
  return f;
}

// Appends in the venue's order; sorting comes later. `scale` matters to shape N alone, so the
// other callers leave the default.
void read_all(Shape shape, std::span<const json::value> rows, std::vector<SpotFill>& out, double scale = 1e8) {
  for (const json::value& row : rows) out.push_back(read_fill(shape, row, scale));
}

// Used to pick the row shape of a reply. LBank and WEEX share that shape but are not listed, since
// their requests go through fill_call.
bool is_binance_family(std::string_view id) {
  return id == "binance_spot" || id == "binance_margin" || id == "aster_spot" || id == "mexc_spot" ||
         id == "ourbit_spot";
}

// What one venue-backed fill read sends; `path_symbol`: the symbol goes into
// the path, `query_symbol`: into the query (both checked before sending).
struct Call {
  // fill_call fills this by position, with the two flags last. A symbol that goes just into a JSON
  // body sets neither flag, and fetch_fills_of then skips the symbol check.
  std::string method, path, query, body;
  bool query_symbol = false;
  bool path_symbol = false;
};

std::string body_of(json::object o) { return write_json(json::value(std::move(o))); }

// Maps a venue id to its request for a single page, mostly of 100 rows; no further pages are asked
// for. Whatever is chosen here must agree with the branch of read_spot_fill_rows for the same id,
// which expects that endpoint's container and row shape.
Call fill_call(std::string_view id, const std::string& symbol) {
  // The template is a runtime format, so the compiler doesn't check it: a second `{}` would throw
  // when formatted. The trailing `true, false` marks the symbol as part of the query.
  auto get = [&](std::string_view path, std::string_view format) {
    return Call{"GET", std::string(path), fmt::format(fmt::runtime(format), symbol), "", true, false};
  };
  if (id == "okx_spot") return get("/api/v5/trade/fills", "instType=SPOT&instId={}&limit=100");
  if (id == "bitget_spot") return get("/api/v2/spot/trade/fills", "symbol={}&limit=100");
  if (id == "gate_spot") return get("/spot/my_trades", "currency_pair={}&limit=100");
  if (id == "kucoin_spot") return get("/api/v1/fills", "symbol={}&pageSize=100");
  if (id == "htx_spot") return get("/v1/order/matchresults", "symbol={}&size=100");
  if (id == "xt_spot") return get("/v4/trade", "symbol={}&bizType=SPOT&limit=100");
  if (id == "whitebit_spot")
    return {"POST", "/api/v4/trade-account/executed-history", "",
            body_of({{"limit", std::int64_t{100}}, {"market", symbol}})};
  // The symbol is part of the path here, so the flags are reversed; the symbol check is then told
  // that it guards a path.
  if (id == "bitfinex_spot")
    return {"POST", fmt::format("/v2/auth/r/trades/{}/hist", symbol), "", body_of({{"limit", std::int64_t{100}}}),
            false, true};
  // The parameters stay in the query although the method is POST. Building it with `get` also
  // keeps query_symbol set, so the symbol is still checked.
  if (id == "lbank_spot") {
    Call c = get("/v2/supplement/transaction_history.do", "symbol={}&limit=100");
    c.method = "POST";
    return c;
  }
  if (id == "coinw_spot") {
    Call c = get("/api/v1/private", "command=getUserTrades&symbol={}&limit=100");
    c.method = "POST";
    return c;
  }
  // This endpoint lists orders, not single fills. The reader therefore takes the average price and
  // the dealt volume, and drops orders whose dealt volume is not above zero.
  if (id == "bitunix_spot")
    return {"POST", "/api/spot/v1/order/history/page", "",
            body_of({{"page", std::int64_t{1}}, {"pageSize", std::int64_t{100}}, {"symbol", symbol}})};
  if (id == "weex_spot") return get("/api/v3/myTrades", "symbol={}&limit=100");
  if (id == "phemex_spot") return get("/exchange/spot/order/trades", "symbol={}&limit=100");
  // Crypto.com's path is its JSON-RPC method: no leading "/".
  if (id == "cdc_spot")
    return {"POST", "private/get-trades", "", body_of({{"instrument_name", symbol}, {"limit", std::int64_t{100}}})};
  // The request names no market, so trades of the whole account come back and read_spot_fill_rows
  // picks out the pair.
  if (id == "kraken_spot") return {"POST", "/0/private/TradesHistory", "", ""};
  // The fallback is BingX's path. An id without a line above ends up here, and its reply is read
  // by the last branch of read_spot_fill_rows.
  return get("/openApi/spot/v1/trade/myTrades", "symbol={}&limit=100");
}

void sort_newest_first(std::vector<SpotFill>& fills) {
  // Stable, so fills with equal times keep the order the venue gave them. A NaN time would break
  // the ordering that std::stable_sort requires.
  std::stable_sort(fills.begin(), fills.end(), [](const SpotFill& a, const SpotFill& b) { return a.time > b.time; });
}

}  // namespace

// Finds the list where the venue puts it and reads its rows, unsorted. `shaped` reports whether
// that container was there at all, which separates an empty list (true, no rows) from a reply of
// another form (false). It may be null when the caller doesn't care.
std::vector<SpotFill> read_spot_fill_rows(const SpotSession& session, std::string_view id, std::string_view symbol,
                                          const json::value& p, bool* shaped) {
  std::vector<SpotFill> out;
  auto list = [](const json::value* v) { return v && v->is_array(); };
  auto member = [&](std::string_view key) { return list(json_member(p, key)); };
  // Stays true for Upbit and Bithumb, whose branch reads nothing, so their empty result is not
  // taken for a malformed reply.
  bool found = true;
  if (is_binance_family(id) || id == "lbank_spot" || id == "weex_spot") {
    found = list(&p);
    read_all(Shape::A, array_rows(&p), out);
  } else if (id == "bybit_spot") {
    found = member("list");
    read_all(Shape::B, array_rows(p, "list"), out);
  } else if (id == "okx_spot") {
    found = list(&p);
    read_all(Shape::C, array_rows(&p), out);
  } else if (id == "bitget_spot") {
    found = list(&p);
    read_all(Shape::D, array_rows(&p), out);
  } else if (id == "gate_spot") {
    found = list(&p);
    read_all(Shape::E, array_rows(&p), out);
  } else if (id == "kucoin_spot") {
    found = member("items");
    read_all(Shape::F, array_rows(p, "items"), out);
  } else if (id == "htx_spot") {
    found = list(&p);
    read_all(Shape::G, array_rows(&p), out);
  } else if (id == "xt_spot") {
    found = member("items");
    read_all(Shape::H, array_rows(p, "items"), out);
  } else if (id == "whitebit_spot") {
    // WhiteBIT answers with the list, or with the lists keyed by market.
    found = list(&p) || p.is_object();
    // With the keyed form just the asked market's list is read. `found` accepts any object without
    // looking for that key.
    read_all(Shape::I, p.is_array() ? array_rows(&p) : array_rows(p, symbol), out);
  } else if (id == "bitfinex_spot") {
    found = list(&p);
    read_all(Shape::J, array_rows(&p), out);
  } else if (id == "hl_spot") {
    found = list(&p);
    // The request names the user and no coin, so rows of other pairs are skipped by the pair's
    // name. If the pair is unknown, the result is empty and `found` still tells whether a list
    // came.
    Result<HlSpotPair> pair = find_hl_spot_pair(session, symbol);
    if (pair) {
      for (const json::value& row : array_rows(&p))
        if (row_word(row, "coin", pair->name)) out.push_back(read_fill(Shape::K, row, 1e8));
    }
  } else if (id == "coinw_spot") {
    found = list(&p) || member("list");
    read_all(Shape::L, p.is_array() ? array_rows(&p) : array_rows(p, "list"), out);
  } else if (id == "bitunix_spot") {
    found = member("data");
    // Orders that never traded are in the history too; without this test they would appear as
    // fills of quantity zero.
    for (const json::value& row : array_rows(p, "data"))
      if (row_number(row, "dealVolume") > 0) out.push_back(read_fill(Shape::M, row, 1e8));
  } else if (id == "phemex_spot") {
    found = member("rows");
    // Passes the symbol's own quantity scale in place of the 1e8 default.
    read_all(Shape::N, array_rows(p, "rows"), out, symbol_table_value(symbol));
  } else if (id == "cdc_spot") {
    found = member("data");
    read_all(Shape::O, array_rows(p, "data"), out);
  } else if (id == "kraken_spot") {
    // The trade list keys each row by its id and names the pair by the
    // pair list's key ("XXBTZUSD"), not by its alternate name.
    std::optional<SpotPair> pair = find_spot_pair_by_symbol(session, symbol);
    const json::value* trades = json_member(p, "trades");
    const json::object* rows = trades ? trades->if_object() : nullptr;
    // Set before the pair is looked at, so an unknown pair gives an empty list and not a shape
    // error.
    found = rows != nullptr;
    if (pair && rows) {
      for (const auto& kv : *rows)
        if (row_word(kv.value(), "pair", pair->pair_name)) out.push_back(read_fill(Shape::P, kv.value(), 1e8));
    }
  } else if (id == "upbit_krw" || id == "bithumb_krw") {
    // Neither venue lists fills through this read.
  } else {
    // The counterpart of fill_call's fallback: rows of shape A under "fills".
    found = member("fills");
    read_all(Shape::A, array_rows(p, "fills"), out);
  }
  if (shaped) *shaped = found;
  return out;
}

namespace {

// Sends the one request that suits the session's backend, then lets all replies share the same
// ending: error check, reading, shape check, sorting. The venue id chosen here selects both the
// request and the reader.
net::awaitable<Result<std::vector<SpotFill>>> fetch_fills_of(SpotSessionPtr spot, std::string symbol) {
  if (!spot) co_return Error{"no spot session"};
  const std::string_view id = spot_venue_id(*spot);
  // A Result needs some content at the start. Each branch below either replaces it or returns, so
  // this empty error is not what the caller sees.
  Result<json::value> reply = Error{""};

  if (const BinanceClientPtr* binance = std::get_if<BinanceClientPtr>(&spot->backend)) {
    if (!*binance) co_return Error{"no spot client"};
    if (Result<> safe = check_spot_symbol(symbol); !safe) co_return Error{safe.error()};
    // The MEXC family is asked for 100 rows, the other venues of this backend for 1000.
    const int limit = is_mexc_family_spot(id) ? 100 : 1000;
    BinanceClientPtr client = *binance;
    std::string query = fmt::format("symbol={}&limit={}", symbol, limit);
    reply = co_await send_binance_spot_request(std::move(client), "GET", "/api/v3/myTrades", std::move(query));
  } else if (const BybitClientPtr* bybit = std::get_if<BybitClientPtr>(&spot->backend)) {
    if (!*bybit) co_return Error{"no spot client"};
    if (Result<> safe = check_spot_symbol(symbol); !safe) co_return Error{safe.error()};
    BybitClientPtr client = *bybit;
    std::string query = fmt::format("category=spot&symbol={}&limit=100", symbol);
    reply = co_await send_bybit_request(std::move(client), "/v5/execution/list", std::move(query), false);
  } else {
    SessionPtr session = std::get<SpotVenueBackend>(spot->backend).session;
    if (!session) co_return Error{std::string(id) + ": no session"};
    // Must come before fill_call, which has no line for these two and would give them the fallback
    // path. They get an empty list without any request.
    if (id == "upbit_krw" || id == "bithumb_krw") co_return std::vector<SpotFill>{};
    if (id == "hl_spot") {
      // Looked up before posting so that an unknown symbol comes back as an error; the reader
      // alone would turn it into an empty list.
      Result<HlSpotPair> pair = find_hl_spot_pair(*spot, symbol);
      if (!pair) co_return Error{pair.error()};
      json::object body;
      body["type"] = "userFills";
      // The session's api_key serves as the user whose fills are listed.
      body["user"] = session->api_key;
      reply = co_await post_hl_info(session, json::value(std::move(body)));
    } else {
      // An unknown pair could match no row of the account-wide list, so the request is saved and
      // the answer is empty.
      if (id == "kraken_spot" && !find_spot_pair_by_symbol(*spot, symbol)) co_return std::vector<SpotFill>{};
      Call call = fill_call(id, symbol);
      if (call.query_symbol || call.path_symbol)
        if (Result<> safe = check_spot_symbol(symbol, call.path_symbol); !safe) co_return Error{safe.error()};
      // The call's strings are moved out, so its flags have to be tested before this point.
      reply = co_await send_venue_request(session, std::move(call.method), std::move(call.path),
                                          std::move(call.query), std::move(call.body));
    }
  }
  if (!reply) co_return Error{reply.error()};
  bool shaped = true;
  std::vector<SpotFill> fills = read_spot_fill_rows(*spot, id, symbol, *reply, &shaped);
  // Without this a reply lacking the expected list would look like a market with no fills.
  if (!shaped) co_return unexpected_reply_error(*spot, *reply);
  sort_newest_first(fills);
  co_return fills;
}

}  // namespace

// A venue may answer with the request it got: the texts leave masked.
net::awaitable<Result<std::vector<SpotFill>>> fetch_spot_fills(SpotSessionPtr spot, std::string symbol) {
  // `spot` is copied here, not moved, because the error text is masked with it after the wait.
  net::awaitable<Result<std::vector<SpotFill>>> reading = fetch_fills_of(spot, std::move(symbol));
  Result<std::vector<SpotFill>> got = co_await std::move(reading);
  // With a null session there is nothing to mask with, so the "no spot session" error passes
  // through unchanged below.
  if (!got && spot) co_return Error{without_credentials(*spot, got.error())};
  co_return got;
}
