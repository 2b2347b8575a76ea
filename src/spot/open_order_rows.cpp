// The row readers of the spot open-order lists: one table row per reply
// shape, the member names and the few rules in which the venues differ.
// Every reader is a filter: a row that fails its venue's limit-order test is
// skipped, every other row gives exactly one record, in row order.
#include "spot/spot_open_orders.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/text.h"
#include "spot/order_road.h"
#include "trade/streams/stream_rows.h"
#include "venues/venue.h"

#include <boost/json.hpp>

#include <cmath>
#include <optional>

namespace {

enum class Test : std::uint8_t {
  member,      // one member equals one text
  htx_type,    // "type" ends in "-limit" (buy-limit-maker, buy-ioc are left out)
  cdc,         // "order_type" is "LIMIT" on an instrument name holding "_"
};

enum class Buy : std::uint8_t {
  side_word,    // the member equals the buy word
  type_prefix,  // HTX: the type text begins with "buy"
};

// The members of one reply shape. An empty `filled` means the venue sends
// the remaining quantity itself; a non-empty `price_alt` makes the price the
// larger of the two members (Bitget classic).
struct Shape {
  Test test;
  std::string_view test_key, test_value;
  std::string_view id, symbol;
  Buy buy;
  std::string_view side_key, buy_word;
  std::string_view price, price_alt;
  std::string_view quantity, filled;
};

// clang-format off
// test, test member, its text; id, symbol; buy rule, side member, buy word;
// price, other price; quantity, filled.
constexpr Shape kBybit{Test::member, "orderType", "Limit", "orderId", "symbol",
    Buy::side_word, "side", "Buy", "price", "", "qty", "cumExecQty"};
constexpr Shape kOkx{Test::member, "ordType", "limit", "ordId", "instId",
    Buy::side_word, "side", "buy", "px", "", "sz", "accFillSz"};
constexpr Shape kBitget{Test::member, "orderType", "limit", "orderId", "symbol",
    Buy::side_word, "side", "buy", "priceAvg", "price", "size", "baseVolume"};
constexpr Shape kKucoin{Test::member, "type", "limit", "id", "symbol",
    Buy::side_word, "side", "buy", "price", "", "size", "dealSize"};
constexpr Shape kHtx{Test::htx_type, "type", "-limit", "id", "symbol",
    Buy::type_prefix, "type", "buy", "price", "", "amount", "filled-amount"};
constexpr Shape kWhitebit{Test::member, "type", "limit", "orderId", "market",
    Buy::side_word, "side", "buy", "price", "", "left", ""};
constexpr Shape kUpbit{Test::member, "ord_type", "limit", "uuid", "market",
    Buy::side_word, "side", "bid", "price", "", "remaining_volume", ""};
constexpr Shape kCdc{Test::cdc, "order_type", "LIMIT", "order_id", "instrument_name",
    Buy::side_word, "side", "BUY", "limit_price", "", "quantity", "cumulative_quantity"};
// XT, WEEX, BingX and the Binance family write one shape.
constexpr Shape kBinance{Test::member, "type", "LIMIT", "orderId", "symbol",
    Buy::side_word, "side", "BUY", "price", "", "origQty", "executedQty"};
// clang-format on

// The shape of a venue id; none for Bitfinex (array rows) and every id
// whose list this reader does not serve.
const Shape* shape_of(Venue v) {
  switch (v) {
    case Venue::bybit_spot: return &kBybit;
    case Venue::okx_spot: return &kOkx;
    case Venue::bitget_spot: return &kBitget;
    case Venue::kucoin_spot: return &kKucoin;
    case Venue::htx_spot: return &kHtx;
    case Venue::whitebit_spot: return &kWhitebit;
    case Venue::upbit_krw:
    case Venue::bithumb_krw: return &kUpbit;
    case Venue::cdc_spot: return &kCdc;
    case Venue::xt_spot:
    case Venue::weex_spot:
    case Venue::bingx_spot:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::mexc_spot:
    case Venue::aster_spot:
    case Venue::ourbit_spot: return &kBinance;
    // Array rows, read apart.
    case Venue::bitfinex_spot:
    // Read by the fetch itself (Gate, CoinW, LBank, Phemex, Bitunix, Kraken,
    // Hyperliquid) or not spot at all.
    case Venue::gate_spot:
    case Venue::coinw_spot:
    case Venue::lbank_spot:
    case Venue::phemex_spot:
    case Venue::bitunix_spot:
    case Venue::kraken_spot:
    case Venue::hl_spot:
    VT_CASE_VENUES_NOT_SPOT: return nullptr;
  }
  return nullptr;
}

// The text of a member that must be a JSON text; none for any other kind.
std::optional<std::string_view> text_member(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  if (!v || !v->is_string()) return std::nullopt;
  const json::string& s = v->get_string();
  return std::string_view(s.data(), s.size());
}

bool passes(const Shape& s, const json::value& row) {
  switch (s.test) {
    case Test::member: return is_limit_order_row(row, s.test_key, s.test_value);
    case Test::htx_type: {
      const std::optional<std::string_view> type = text_member(row, s.test_key);
      return type && type->size() > 5 && type->ends_with(s.test_value);
    }
    case Test::cdc:
      return is_limit_order_row(row, s.test_key, s.test_value) &&
             json_text(json_member(row, s.symbol)).find('_') != std::string::npos;
  }
  return false;
}

bool is_buy(const Shape& s, const json::value& row) {
  const std::optional<std::string_view> text = text_member(row, s.side_key);
  if (!text) return false;
  switch (s.buy) {
    case Buy::side_word: return *text == s.buy_word;
    case Buy::type_prefix: return text->size() > 2 && text->starts_with(s.buy_word);
  }
  return false;
}

// The larger of the two, where one that is not a number gives way to the
// other; none when neither is one.
std::optional<double> price_of(const Shape& s, const json::value& row) {
  const std::optional<double> first = sound_figure(json_member(row, s.price));
  if (s.price_alt.empty()) return first;
  const std::optional<double> alt = sound_figure(json_member(row, s.price_alt));
  if (!first) return alt;
  if (!alt) return first;
  return std::fmax(*first, *alt);
}

// "KRW-BTC" -> "BTC_KRW", at the first dash; a market without one stays.
std::string bithumb_symbol(std::string market) {
  const std::size_t dash = market.find('-');
  if (dash == std::string::npos) return market;
  return market.substr(dash + 1) + "_" + market.substr(0, dash);
}

// Gives the number of limit rows dropped for an id, price or size that is
// not sound.
std::size_t read_shape(const Shape& s, bool bithumb, const json::array& rows, std::uint32_t connection,
                       std::vector<OpenOrder>& out) {
  std::size_t dropped = 0;
  for (const json::value& row : rows) {
    if (!passes(s, row)) continue;
    std::string id = json_text(json_member(row, s.id));
    const std::optional<double> price = price_of(s, row);
    const std::optional<double> quantity = sound_figure(json_member(row, s.quantity));
    // No fill yet may come as no member, or as null.
    const json::value* filled_member = s.filled.empty() ? nullptr : json_member(row, s.filled);
    const std::optional<double> filled =
        !filled_member || filled_member->is_null() ? std::optional<double>(0.0) : sound_figure(filled_member);
    if (id.empty() || !price || !quantity || !filled) {
      ++dropped;
      continue;
    }
    // Not clamped: a listed row that is filled (or overfilled) still shows.
    const double remaining = *quantity - *filled;
    std::string symbol = json_text(json_member(row, s.symbol));
    if (bithumb) symbol = bithumb_symbol(std::move(symbol));
    out.push_back(make_spot_open_order(connection, std::move(id), std::move(symbol), is_buy(s, row), *price,
                                       remaining));
  }
  return dropped;
}

// Bitfinex order arrays: [0] id, [3] symbol, [6] signed amount, [8] type,
// [16] price. Only exchange (spot) limit orders; a sell has a negative amount.
std::size_t read_bitfinex(const json::array& rows, std::uint32_t connection, std::vector<OpenOrder>& out) {
  std::size_t dropped = 0;
  for (const json::value& row : rows) {
    const json::array* a = row.if_array();
    if (!a || a->size() <= 8) continue;
    const json::value& type = (*a)[8];
    if (!type.is_string() || type.get_string() != "EXCHANGE LIMIT") continue;
    std::string id = json_text((*a)[0]);
    const std::optional<double> amount = sound_figure(&(*a)[6]);
    const std::optional<double> price = a->size() > 16 ? sound_figure(&(*a)[16]) : std::nullopt;
    if (id.empty() || !amount || !price) {
      ++dropped;
      continue;
    }
    out.push_back(make_spot_open_order(connection, std::move(id), json_text((*a)[3]), *amount > 0, *price,
                                       std::fabs(*amount)));
  }
  return dropped;
}

}  // namespace

bool is_limit_order_row(const json::value& row, std::string_view key, std::string_view want) {
  const std::optional<std::string_view> text = text_member(row, key);
  return text && *text == want;
}

OpenOrder make_spot_open_order(std::uint32_t connection, std::string id, std::string symbol, bool is_buy,
                               double price, double remaining) {
  OpenOrder o;
  o.id = std::move(id);
  o.symbol = std::move(symbol);
  o.side = is_buy ? "BUY" : "SELL";
  o.quantity = fmt_num(remaining);
  o.price = price;
  o.connection = connection;
  return o;
}

bool read_spot_open_order_rows(std::string_view venue_id, const json::value& rows, std::uint32_t connection,
                               std::vector<OpenOrder>& out) {
  const json::array* list = rows.if_array();
  const std::optional<Venue> venue = venue_from_id(venue_id);
  if (!list || !venue) return false;
  std::size_t dropped = 0;
  if (*venue == Venue::bitfinex_spot) dropped = read_bitfinex(*list, connection, out);
  else if (const Shape* s = shape_of(*venue)) dropped = read_shape(*s, *venue == Venue::bithumb_krw, *list, connection, out);
  log_dropped_order_rows(*venue, dropped);
  return true;
}

std::optional<double> sound_figure(const json::value* v) {
  const RowFigure f = figure_of(v, FigureForm::number_or_text);
  return f.ok() ? std::optional<double>(f.value) : std::nullopt;
}

void log_dropped_order_rows(Venue venue, std::size_t dropped) {
  if (dropped == 0) return;
  log_line(tr_format("{}: строки ордеров без номера, цены или размера пропущены: {}", venue_short_name(venue), dropped));
}
