// The position readers of the venues that count in contracts: the contract
// table's size per symbol (XT, KuCoin, Gate, OKX, BloFin, MEXC, HTX), or
// Binance COIN-M's contracts of a fixed dollar value.
#include "shell/json.h"
#include "trade/reads/positions/rows.h"
#include "trade/session/session.h"

#include <boost/json.hpp>

#include <cmath>
#include <utility>

namespace positions {

namespace {

// OKX and BloFin: "net" is a one-way account's row, whose sign is its side.
std::optional<bool> net_or_words(const json::value& row, std::string_view side_key, double size) {
  // The size must arrive with its sign. "net" with -3 is short, while "short" with 3 is short by
  // its word and the sign is not looked at. A word that is none of the three gives no side.
  const json::value* v = json_member(row, side_key);
  if (const json::string* s = v ? v->if_string() : nullptr; s && *s == "net") return size > 0;
  return long_by_words(row, side_key, "long", "short");
}

// The rows of the contract venues whose side is a "net" row or a word.
Result<> read_net_rows(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out,
                       std::string_view size_key, std::string_view side_key, std::string_view entry_key) {
  // The two venues differ in member names: the size, side and entry keys come in as arguments, and
  // the leverage and liquidation keys are chosen by s.venue further down.
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    // Uses the session's own venue where the other readers name a fixed one, since OKX and BloFin
    // share this walk.
    if (!has_open_size(s.venue, row)) continue;
    const double size = number(row, size_key);
    const std::optional<bool> is_long = net_or_words(row, side_key, size);
    if (!is_long) continue;
    std::string symbol = text(row, "instId");
    // The sign is dropped only now, after net_or_words has used it. A size of -3 with 0.01 coins
    // per contract becomes 0.03 coins, held short.
    const double coins = std::fabs(size) * contract_size(s, symbol);
    add_position(out, std::move(symbol), text(row, s.venue == Venue::okx_swap ? "lever" : "leverage"), coins,
                 number(row, entry_key), number(row, s.venue == Venue::okx_swap ? "liqPx" : "liquidationPrice"),
                 page.connection, *is_long);
  }
  return {};
}

}  // namespace

Result<> read_xt(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  // The lambda captures nothing: read_held_rows hands it the session, which it needs for the
  // contract size, with the symbol, size and side already read.
  return read_held_rows(s, payload, page, out, "positionSide", "positionSize",
                        [](const FuturesSession& s, const json::value& row, std::string symbol, double size,
                           bool is_long, std::uint32_t connection, Positions& out) {
                          // Worked out in a statement of its own because the next call moves
                          // symbol away, and the order in which a call's arguments are evaluated
                          // is not fixed. The other readers here keep the same order.
                          const double coins = size * contract_size(s, symbol);
                          add_position(out, std::move(symbol), text(row, "leverage"), coins, number(row, "entryPrice"),
                                       number(row, "liquidationPrice"), connection, is_long);
                        });
}

Result<> read_kucoin(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::kucoin_usdt, row)) continue;
    // KuCoin's side is taken from this sign alone, so size is kept signed for the size > 0 test
    // and only the coin count uses its absolute value.
    const double size = number(row, "currentQty");
    std::string symbol = text(row, "symbol");
    const double coins = std::fabs(size) * contract_size(s, symbol);
    add_position(out, std::move(symbol), text(row, "realLeverage"), coins, number(row, "avgEntryPrice"),
                 number(row, "liquidationPrice"), page.connection, size > 0);
  }
  return {};
}

Result<> read_gate(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::gate_usdt, row)) continue;
    // Counts contracts, with the sign as the side: -20 at 0.001 coins per contract is 0.02 coins,
    // short.
    const double size = number(row, "size");
    std::string symbol = text(row, "contract");
    const double coins = std::fabs(size) * contract_size(s, symbol);
    // A cross-margin position has leverage 0 and its limit apart.
    std::string leverage = text(row, number(row, "leverage") != 0 ? "leverage" : "cross_leverage_limit");
    // leverage was read from the row beforehand and is moved in as text; the number form served
    // only to choose between the two members.
    add_position(out, std::move(symbol), std::move(leverage), coins, number(row, "entry_price"),
                 number(row, "liq_price"), page.connection, size > 0);
  }
  return {};
}

Result<> read_okx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  // The names go in as size, side and entry price. All three are plain text to the compiler, so a
  // swapped pair would still build and read the wrong members.
  return read_net_rows(s, payload, page, out, "pos", "posSide", "avgPx");
}

Result<> read_blofin(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  return read_net_rows(s, payload, page, out, "positions", "positionSide", "averagePrice");
}

Result<> read_mexc(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::mexc_usdt, row)) continue;
    // MEXC numbers its sides: 1 long, 2 short.
    const double type = number(row, "positionType");
    // Compared as doubles without a cast. NaN differs from both numbers, so such a row is skipped
    // along with types such as 0 or 3.
    if (type != 1 && type != 2) continue;
    std::string symbol = text(row, "symbol");
    // The side is already known from positionType, so a sign on holdVol has no say and is dropped.
    const double coins = std::fabs(number(row, "holdVol")) * contract_size(s, symbol);
    add_position(out, std::move(symbol), text(row, "leverage"), coins, number(row, "holdAvgPrice"),
                 number(row, "liquidatePrice"), page.connection, type == 1);
  }
  return {};
}

Result<> read_htx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::htx_linear, row)) continue;
    // HTX words the side as an order would: "buy" is a long and "sell" a short. The volume's sign
    // is not consulted, and a row with another word is left out.
    const std::optional<bool> is_long = long_by_words(row, "direction", "buy", "sell");
    if (!is_long) continue;
    std::string symbol = text(row, "contract_code");
    const double coins = std::fabs(number(row, "volume")) * contract_size(s, symbol);
    // The cross position list carries no liquidation price.
    add_position(out, std::move(symbol), text(row, "lever_rate"), coins, number(row, "cost_open"), 0,
                 page.connection, *is_long);
  }
  return {};
}

Result<> read_coinm(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::list);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::binance_coinm, row)) continue;
    // Kept signed for the fallback below, where the sign gives the side if positionSide is neither
    // LONG nor SHORT. The coin count uses the absolute value.
    const double amount = number(row, "positionAmt");
    // One-way rows are "BOTH" with a signed amount; a hedge account's rows
    // name their side.
    std::optional<bool> is_long = long_by_words(row, "positionSide", "LONG", "SHORT");
    if (!is_long) is_long = amount > 0;
    std::string symbol = text(row, "symbol");
    // Read before the coins because the conversion divides by it. If a contract is worth 100
    // dollars, 10 contracts entered at 50000 are 1000 / 50000 = 0.02 coins, so the same contracts
    // entered at a higher price count as fewer coins.
    const double entry = number(row, "entryPrice");
    // Coins from the contracts' dollar value at the entry price: none
    // without one.
    const double coins = coinm_contract_value(symbol, std::fabs(amount), entry);
    add_position(out, std::move(symbol), text(row, "leverage"), coins, entry, number(row, "liquidationPrice"),
                 page.connection, *is_long);
  }
  return {};
}

}  // namespace positions
