// The row readers: the member-by-member reader of most venues, driven by the
// venue's RowTable, and the readers of rows of other shapes (Gate's signed
// sizes, Bitfinex's arrays, CoinW's lots, GRVT's legs).
#include "shell/json.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/reads/order_rows.h"
#include "trade/session/session.h"
#include "venues/venue.h"

#include <boost/json.hpp>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cwctype>
#include <string>
#include <utility>

#include <locale.h>

namespace open_orders {

namespace {

// ---- Kraken's symbols in upper case ------------------------------------------

// The simple upper-case mapping of the C.UTF-8 locale (Unicode's); ASCII only
// where the system has no such locale.
char32_t upper_code_point(char32_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  if (!utf8) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The well-formed UTF-8 sequence at text[i]: its code point and length, or
// length 0 (overlong forms, surrogates, values past U+10FFFF and cut
// sequences are not well formed).
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t n = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, c = b0 & 0x1F, lowest = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, c = b0 & 0x0F, lowest = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, c = b0 & 0x07, lowest = 0x10000;
  } else {
    return {0, 0};
  }
  if (i + n > text.size()) return {0, 0};
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, n};
}

}  // namespace

// Every letter in upper case, not only ASCII; bytes that are not well-formed
// UTF-8 stay as they are.
std::string upper_text(std::string text) {
  bool ascii = true;
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (ascii) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(text[i++]);
      continue;
    }
    auto [c, n] = decode_utf8(text, i);
    if (n == 0) {
      out.push_back(text[i++]);
      continue;
    }
    append_utf8(out, upper_code_point(c));
    i += n;
  }
  return out;
}

namespace {

// ---- Table rows -----------------------------------------------------------------

Side mexc_side(const json::value& row) {
  // MEXC numbers its sides 1 open long, 2 close short, 3 open short, 4 close
  // long: the first two buy.
  switch (saturating_int64(number(row, "side"))) {
    case 1:
    case 2: return Side::buy;
    case 3:
    case 4: return Side::sell;
    default: return Side::unknown;
  }
}

// A JSON boolean: true is `when_true`, false the other side; any other value
// (the text "true" too) is unknown.
Side flag_side(const json::value& row, std::string_view key, Side when_true) {
  const json::value* v = json_member(row, key);
  const bool* flag = v ? v->if_bool() : nullptr;
  if (!flag) return Side::unknown;
  if (*flag) return when_true;
  return when_true == Side::buy ? Side::sell : Side::buy;
}

Side table_side(const RowTable& t, const json::value& row) {
  switch (t.side_rule) {
    case SideRule::words: return side_by_words(row, t.side, t.buy, t.sell);
    case SideRule::mexc: return mexc_side(row);
    case SideRule::ask_flag: return flag_side(row, t.side, Side::sell);
  }
  return Side::unknown;
}

std::string lighter_symbol(const FuturesSession& session, const json::value& row, std::string_view key) {
  const std::int64_t index = saturating_int64(number(row, key));
  // No market has a negative index: its text is the symbol, as for any
  // index the table lacks.
  if (index < 0) return std::to_string(index);
  return lighter_market_symbol(session, static_cast<std::uint64_t>(index));
}

std::string table_symbol(const FuturesSession& session, const RowTable& t, const json::value& row) {
  switch (t.naming) {
    case Naming::as_is: return text(row, t.symbol);
    case Naming::upper: return upper_text(text(row, t.symbol));
    case Naming::edgex: return edgex_contract_name(session, text(row, t.symbol));
    case Naming::apex: return apex_symbol_name(session, text(row, t.symbol));
    case Naming::lighter: return lighter_symbol(session, row, t.symbol);
  }
  return {};
}

}  // namespace

Result<> read_table_rows(const FuturesSession& session, const RowTable& t, const json::value& payload,
                         const OrderPage& page, std::vector<OpenOrder>& out) {
  Result<std::span<const json::value>> rows = order_rows(payload, t.rows, t.rows_member, session.venue);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!row.is_object() || !t.keep(row)) continue;
    const Side side = table_side(t, row);
    if (side == Side::unknown) continue;
    std::string symbol = table_symbol(session, t, row);
    const double price = number(row, t.price);
    const double open = number(row, t.size) - (t.filled.empty() ? 0.0 : number(row, t.filled));
    std::string quantity;
    switch (t.sizing) {
      case Sizing::coins: quantity = quantity_text(open, 1.0); break;
      // Looked up by the row's own symbol text, which is the record's.
      case Sizing::contracts: quantity = quantity_text(open, contract_coins(session, symbol)); break;
      case Sizing::coinm:
        quantity = quantity_text(coinm_contract_value(symbol, open > 0 ? open : 0, price), 1.0);
        break;
    }
    add_order(out, text(row, t.id), std::move(symbol), side, std::move(quantity), price, page.connection);
  }
  return {};
}

// Gate writes a signed size, positive for a buy, and the contracts left.
Result<> read_gate_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                        std::vector<OpenOrder>& out) {
  Result<std::span<const json::value>> rows = order_rows(payload, RowsAt::payload, "", session.venue);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!row.is_object()) continue;  // no type test: the query asks for open orders only
    const double size = number(row, "size");
    if (size == 0) continue;  // neither a buy nor a sell
    std::string symbol = text(row, "contract");
    std::string quantity = quantity_text(std::fabs(number(row, "left")), contract_coins(session, symbol));
    add_order(out, text(row, "id"), std::move(symbol), size > 0 ? Side::buy : Side::sell, std::move(quantity),
              number(row, "price"), page.connection);
  }
  return {};
}

// Bitfinex rows are arrays: 0 id, 3 symbol, 6 the amount left with its sign
// (positive buys), 8 the type, 16 the price.
Result<> read_bitfinex_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                            std::vector<OpenOrder>& out) {
  Result<std::span<const json::value>> rows = order_rows(payload, RowsAt::payload, "", session.venue);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!is_bitfinex_derivatives_limit_row(row)) continue;  // an array, or left out
    const json::array& a = row.get_array();
    const auto at = [&](std::size_t i) -> const json::value* { return i < a.size() ? &a[i] : nullptr; };
    const double amount = number(at(6));
    if (amount == 0) continue;
    add_order(out, json_text(at(0)), json_text(at(3)), amount > 0 ? Side::buy : Side::sell,
              quantity_text(std::fabs(amount), 1.0), number(at(16)), page.connection);
  }
  return {};
}

// CoinW describes an order by its position's direction and whether it opens
// or closes it: buying opens a long or closes a short.
Result<> read_coinw_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                         std::vector<OpenOrder>& out) {
  Result<std::span<const json::value>> rows = order_rows(payload, RowsAt::payload_or_member, "rows", session.venue);
  if (!rows) return Error{rows.error()};
  // A lot size of 0 would show every order as nothing.
  std::optional<double> lot = page.lot_size;
  if (lot && (!std::isfinite(*lot) || *lot <= 0)) lot.reset();
  for (const json::value& row : *rows) {
    if (!row.is_object()) continue;  // no type test: "plan" asks for resting orders only
    const Side direction = side_by_words(row, "direction", "long", "short");
    if (direction == Side::unknown) continue;
    bool closing = text(row, "originalType").find("close") != std::string::npos;
    if (!closing) closing = text(row, "posType").find("close") != std::string::npos;
    const bool buy = closing != (direction == Side::buy);
    add_order(out, text(row, "id"), std::string(page.symbol), buy ? Side::buy : Side::sell,
              quantity_text(number(row, "currentPiece"), lot), number(row, "orderPrice"), page.connection);
  }
  return {};
}

// A GRVT order carries its market, side and price in its legs; the terminal
// places single-leg orders and reads the first.
Result<> read_grvt_rows(const FuturesSession& session, const json::value& payload, const OrderPage& page,
                        std::vector<OpenOrder>& out) {
  Result<std::span<const json::value>> rows = order_rows(payload, RowsAt::payload, "", session.venue);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!row.is_object() || !is_grvt_limit_row(row)) continue;
    const json::value* legs = json_member(row, "legs");
    const json::array* list = legs ? legs->if_array() : nullptr;
    // Without a leg there is no market, side or price to show.
    if (!list || list->empty() || !list->front().is_object()) continue;
    const json::value& leg = list->front();
    const Side side = flag_side(leg, "is_buying_asset", Side::buy);
    if (side == Side::unknown) continue;
    double remaining = 0;
    if (const json::value* state = json_member(row, "state")) {
      const json::value* book = json_member(*state, "book_size");
      const json::array* sizes = book ? book->if_array() : nullptr;
      if (sizes && !sizes->empty()) remaining = number(&sizes->front());
    }
    add_order(out, text(row, "order_id"), text(leg, "instrument"), side, quantity_text(remaining, 1.0),
              number(leg, "limit_price"), page.connection);
  }
  return {};
}

}  // namespace open_orders
