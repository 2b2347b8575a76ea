// The direct clients' row readers.
#include "accounts/account_rows.h"

#include "shell/json.h"
#include "shell/text.h"
#include "shell/time.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/streams/stream_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Null both for an absent member and for one that is not a string, so a caller needs a single
// test. The pointer leads into `row` and holds only while that value lives unchanged.
const json::string* text_member(const json::value& row, std::string_view key) {
  const json::value* v = json_member(row, key);
  return v ? v->if_string() : nullptr;
}

// Absent, non-text and empty all come out as the empty string, which lets read_bybit_open_order
// refuse the three with one empty() test.
std::string text_or_empty(const json::value& row, std::string_view key) {
  const json::string* s = text_member(row, key);
  return s ? std::string(*s) : std::string();
}

// The same in the number-or-trimmed-text form.
std::optional<double> required_trimmed_figure(const json::value* v) {
  // No value is kept apart from 0: the LBank readers drop a row whose size does not read, while
  // trimmed_figure turns the same case into 0.
  if (!v) return std::nullopt;
  double d = 0;
  if (v->is_number()) {
    d = json_f64(*v);
  } else if (const json::string* s = v->if_string()) {
    if (!parse_decimal(trim(*s), d)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // NaN and infinity count as unreadable, so callers compare and subtract finite numbers only.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// A result of 0 may mean absent, unreadable or truly 0, so this serves the members a row may lack;
// the size that decides whether a row counts goes through required_trimmed_figure.
double trimmed_member(const json::value& row, std::initializer_list<std::string_view> keys) {
  return trimmed_figure(json_first(row, keys));
}

// A remainder below 0 is listed as 0: -0.5 gives the text for 0.
std::string quantity(double open) { return fmt_num(std::max(open, 0.0)); }

}  // namespace

double trimmed_figure(const json::value* v) { return required_trimmed_figure(v).value_or(0.0); }

std::vector<OpenOrder> read_binance_open_orders(const json::value& reply, std::uint32_t connection,
                                                std::string_view venue) {
  // The last flag differs from the Bybit table: "orderId" is an integer here and a text there.
  static constexpr OrderRowNames kNames{"orderId", "price", "origQty", "executedQty", FigureForm::text, true};
  std::vector<OpenOrder> out;
  const json::array* rows = reply.if_array();
  if (!rows) return out;
  std::size_t damaged = 0;
  for (const json::value& row : *rows) {
    // A bare value in the list is no order, nor a row without an id, a
    // symbol or figures that read: it would list an order no venue holds.
    std::optional<SoundOrder> sound = row.is_object() ? read_sound_order(row, kNames, false) : std::nullopt;
    // The order of the tests matters: text_member must be known to be non-null before empty() is
    // called through it.
    if (!sound || !row_figure(row, "origQty", FigureForm::text).ok() || !text_member(row, "symbol") ||
        text_member(row, "symbol")->empty()) {
      ++damaged;
      continue;
    }
    OpenOrder o;
    o.id = std::move(sound->id);
    o.symbol = text_or_empty(row, "symbol");
    o.side = text_or_empty(row, "side");
    o.quantity = quantity(sound->left);
    o.price = sound->price;
    o.connection = connection;
    out.push_back(std::move(o));
  }
  log_damaged_rows(venue, damaged);
  return out;
}

std::optional<OpenOrder> read_bybit_open_order(const json::value& row, std::uint32_t connection) {
  static constexpr OrderRowNames kNames{"orderId", "price", "qty", "cumExecQty", FigureForm::text, false};
  if (!row.is_object()) return std::nullopt;
  std::optional<SoundOrder> sound = read_sound_order(row, kNames, false);
  if (!sound || !row_figure(row, "qty", FigureForm::text).ok() || text_or_empty(row, "symbol").empty())
    return std::nullopt;
  OpenOrder o;
  o.id = std::move(sound->id);
  o.symbol = text_or_empty(row, "symbol");
  const json::string* side = text_member(row, "side");
  // The exact text "Buy" becomes the upper-case form; a missing or non-text side gives "SELL" like
  // any other.
  o.side = side && std::string_view(*side) == "Buy" ? "BUY" : "SELL";
  o.quantity = quantity(sound->left);
  o.price = sound->price;
  o.connection = connection;
  return o;
}

std::vector<OpenOrder> read_bybit_open_orders(std::span<const json::value> rows, std::uint32_t connection) {
  std::vector<OpenOrder> out;
  std::size_t damaged = 0;
  for (const json::value& row : rows) {
    if (std::optional<OpenOrder> o = read_bybit_open_order(row, connection)) out.push_back(std::move(*o));
    else ++damaged;
  }
  log_damaged_rows("Bybit", damaged);
  return out;
}

std::optional<OpenOrder> read_lbank_open_order(const json::value& row, std::uint32_t connection) {
  OpenOrder o;
  o.id = json_first_text(row, {"OrderSysID"});
  if (o.id.empty()) return std::nullopt;
  double open = open_orders::number(json_member(row, "VolumeRemain"));
  // "VolumeRemain" wins when above 0; otherwise the remainder is worked out: 5 ordered and 2
  // traded leave 3, while 5 of 5 traded leave 0 and the row gives no order. The negated comparison
  // also catches NaN.
  if (!(open > 0)) open = open_orders::number(json_member(row, "Volume")) -
                          open_orders::number(json_member(row, "VolumeTraded"));
  if (!(open > 0) || !std::isfinite(open)) return std::nullopt;
  o.symbol = json_first_text(row, {"InstrumentID"});
  o.side = json_first_text(row, {"Direction"}) == "0" ? "BUY" : "SELL";
  o.quantity = fmt_num(open);
  o.price = open_orders::number(json_member(row, "Price"));
  o.connection = connection;
  return o;
}

std::optional<Position> read_lbank_position(const json::value& row, std::uint32_t connection) {
  const std::optional<double> size = required_trimmed_figure(json_first(row, {"Position", "position"}));
  if (!size || *size == 0) return std::nullopt;
  Position p;
  const std::string direction = json_first_text(row, {"PosiDirection"});
  // The sign gives a first answer and "PosiDirection" overrides it: a size of -3 with "0" is a
  // long of 3, and with no direction a short of 3.
  p.is_long = *size > 0;
  if (direction == "0") p.is_long = true;
  if (direction == "1") p.is_long = false;
  // Must follow the choice of side, because that picks which frozen member is read.
  const double frozen = trimmed_member(row, {p.is_long ? "LongFrozen" : "ShortFrozen"});
  p.symbol = json_first_text(row, {"InstrumentID"});
  const double open_price = trimmed_member(row, {"OpenPrice"});
  const double cost_price = trimmed_member(row, {"CostPrice"});
  // The cost price stands in only when the open price is not above 0; with neither, the entry is
  // 0.
  p.entry_price = open_price > 0 ? open_price : (cost_price > 0 ? cost_price : 0);
  p.liquidation_price = trimmed_member(row, {"LiquidationPrice", "EstimateLiquidationPrice", "LiquidPrice"});
  p.leverage = fmt_num(trimmed_member(row, {"Leverage"}));
  p.quantity_coins = std::fabs(*size);
  // 5 coins with 2 frozen leave 3 available; 7 frozen would give -2 and is held at 0.
  p.available_coins = std::max(p.quantity_coins - std::fabs(frozen), 0.0);
  p.connection = connection;
  return p;
}

std::optional<Fill> read_lbank_order(const json::value& row) {
  const json::value* volume = json_first(row, {"Volume", "TradeVolume"});
  const std::optional<double> qty = required_trimmed_figure(volume);
  if (!qty || *qty == 0) return std::nullopt;
  const double price = trimmed_member(row, {"Price", "TradePrice"});
  if (!(price > 0)) return std::nullopt;
  Fill f;
  f.symbol = json_first_text(row, {"InstrumentID"});
  const double when = trimmed_member(row, {"TradeTime", "tradeTime", "InsertTime", "UpdateTime", "CreateTime"});
  // The time arrives as a double, and a plain cast of one outside the 64-bit range would be
  // undefined.
  f.time_ms = open_orders::saturating_int64(when);
  // Seconds become milliseconds: 1700000000 turns into 1700000000000. The upper bound keeps the
  // product well inside 64 bits, and a time of 0 stays 0.
  if (f.time_ms >= 1 && f.time_ms <= 99999999999) f.time_ms *= 1000;
  // The volume's sign is dropped, since the side comes from "Direction" alone.
  f.qty = std::fabs(*qty);
  f.price = price;
  f.fee = std::fabs(trimmed_member(row, {"Fee"}));
  f.is_buy = json_first_text(row, {"Direction"}) == "0";
  return f;
}

std::optional<Fill> read_bitget_uta_fill(const json::value& row, std::int64_t since,
                                         std::span<const std::string> watched) {
  Fill f;
  f.symbol = json_text(json_member(row, "symbol"));
  // parse_time_ms takes a value, not a pointer, so an absent member is passed as a JSON null.
  f.time_ms = parse_time_ms(json_member(row, "createdTime") ? *json_member(row, "createdTime") : json::value());
  // A fill exactly at `since` is kept.
  if (f.time_ms < since) return std::nullopt;
  if (std::find(watched.begin(), watched.end(), f.symbol) == watched.end()) return std::nullopt;
  const json::string* side = text_member(row, "side");
  f.is_buy = side && std::string_view(*side) == "buy";
  f.price = open_orders::number(json_member(row, "execPrice"));
  f.qty = open_orders::number(json_member(row, "execQty"));
  return f;
}

bool is_trade_execution(const json::value& row) {
  const json::string* type = text_member(row, "execType");
  return type && std::string_view(*type) == "Trade";
}

// The result points into the caller's rows, so it must not outlive them.
const json::value* find_lbank_usdt_row(std::span<const json::value> rows) {
  for (const json::value& row : rows) {
    const std::string currency = json_first_text(row, {"Currency"});
    // The exact length keeps currency[i] in range in the fixed loop of four below.
    if (currency.size() != 4) continue;
    bool match = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = currency[i];
      // Only A to Z are lowered, whatever the locale: "USDT" and "Usdt" both match.
      const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      match = match && lower == "usdt"[i];
    }
    if (match) return &row;
  }
  return nullptr;
}
