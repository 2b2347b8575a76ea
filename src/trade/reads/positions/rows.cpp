// What every position reader shares: the open-size tests, the rows of a
// payload, the side words and the record.
#include "trade/reads/positions/rows.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/session.h"
#include "trade/sign/venue_cases.h"
#include "venues/instruments/reader_json.h"

#include <fmt/format.h>
#include <boost/json.hpp>

#include <cmath>
#include <utility>

namespace positions {

Error invalid_positions(Venue venue) {
  const std::string_view name = venue_short_name(venue);
  return Error{is_english() ? fmt::format("{}: invalid positions response", name)
                            : fmt::format("{}: некорректный список позиций", name)};
}

// The rows are a span into `payload`, not a copy, so the payload must outlive every use of the
// result.
Result<Rows> position_rows(const FuturesSession& session, const json::value& payload, RowsAt at,
                           std::string_view member) {
  // An empty optional means a value of the wrong kind and becomes the error; an empty span means
  // no positions and is a success. Callers depend on the two staying apart, since read_held_rows
  // replaces the cache on the second but not on the first.
  std::optional<Rows> rows = open_orders::find_rows(payload, at, member);
  if (!rows) return invalid_positions(session.venue);
  return *rows;
}

double finite_or_zero(double d) { return std::isfinite(d) ? d : 0.0; }

// An unknown word must stay apart from `false`, which means short: callers skip a row with no
// side, where a default would record it as a short position. The match is case-sensitive, so
// "long" is no match for "LONG".
std::optional<bool> long_by_words(const json::value& row, std::string_view key, std::string_view long_word,
                                  std::string_view short_word) {
  const json::value* v = json_member(row, key);
  const json::string* s = v ? v->if_string() : nullptr;
  if (!s) return std::nullopt;
  const std::string_view word(*s);
  if (word == long_word) return true;
  if (word == short_word) return false;
  return std::nullopt;
}

double contract_size(const FuturesSession& session, std::string_view symbol) {
  return symbol_contract_spec(session, symbol).contract_size;
}

void add_position(Positions& out, std::string symbol, std::string leverage, double coins, double entry,
                  double liquidation, std::uint32_t connection, bool is_long, std::optional<double> available) {
  // The sign is dropped because is_long alone carries the side: coins of -2.5 are recorded as a
  // quantity of 2.5.
  const double quantity = finite_or_zero(std::fabs(coins));
  // The quantity stands in only when no closable figure was passed at all. One that was passed but
  // is NaN or infinite gives 0, and a negative one is raised to 0 below.
  double closable = available ? finite_or_zero(*available) : quantity;
  if (closable < 0) closable = 0;
  out.push_back(Position{std::move(symbol), std::move(leverage), quantity, closable, finite_or_zero(entry),
                         finite_or_zero(liquidation), connection, is_long});
}

void hold_side(TextMap<SideHolding>& holdings, const std::string& key, bool is_long, double qty) {
  // The first row of a key creates its entry; later rows of the same key and side add to it, and
  // the two sides never net out against each other.
  SideHolding& held = holdings[key];
  (is_long ? held.long_qty : held.short_qty) += std::fabs(qty);
}

Result<> read_held_rows(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out,
                        std::string_view side_key, std::string_view size_key, HeldRecord record) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  // Built without a lock and put in place whole: placement sees the old or
  // the new holdings, and the contract table is never locked inside them.
  TextMap<SideHolding> holdings;
  for (const json::value& row : *rows) {
    if (!has_open_size(s.venue, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, side_key, "LONG", "SHORT");
    if (!is_long) continue;
    std::string symbol = text(row, "symbol");
    const double size = std::fabs(number(row, size_key));
    // This has to come before the record is made, because the next call moves `symbol` away and
    // leaves nothing reliable to use as a key.
    hold_side(holdings, symbol, *is_long, size);
    record(s, row, std::move(symbol), size, *is_long, page.connection, out);
  }
  // Reached only when the payload had the right shape. An empty row list also gets here and stores
  // an empty map, which clears the holdings of positions closed since the last read.
  s.side_holdings.set(std::move(holdings));
  return {};
}

Result<> read_coin_rows(FuturesSession& s, const CoinRows& t, const json::value& payload, const PositionPage& page,
                        Positions& out) {
  Result<Rows> rows = position_rows(s, payload, t.at, t.member);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(s.venue, row)) continue;
    const double size = number(row, t.size);
    // With no side member named, the sign decides: a size of -0.5 is a short, recorded with
    // quantity 0.5. Zero would count as short here, so the open-size test above has to come first.
    const std::optional<bool> is_long =
        t.side.empty() ? std::optional<bool>(size > 0) : long_by_words(row, t.side, t.long_word, t.short_word);
    if (!is_long) continue;
    add_position(out, text(row, t.symbol), text(row, t.leverage), size, number(row, t.entry),
                 number(row, t.liquidation), page.connection, *is_long);
  }
  return {};
}

}  // namespace positions

namespace {

using positions::number;

bool nonzero(const json::value& row, std::string_view key) { return number(row, key) != 0; }
bool positive(const json::value& row, std::string_view key) { return number(row, key) > 0; }

// Binance COIN-M lists both sides of a hedge account and one "BOTH" row of a
// one-way account; a row without one of the three is none of them.
bool is_coinm_side(const json::value& row) {
  const json::value* v = json_member(row, "positionSide");
  const json::string* s = v ? v->if_string() : nullptr;
  return s && (*s == "BOTH" || *s == "LONG" || *s == "SHORT");
}

bool is_bitfinex_open(const json::value& row) {
  const json::array* a = row.if_array();
  if (!a) return false;
  // Gives null for an index past the end, so a short array is never read out of bounds.
  const auto at = [&](std::size_t i) -> const json::value* { return i < a->size() ? &(*a)[i] : nullptr; };
  // The marker may sit anywhere in the symbol at index 0, not just at its start: "tBTCF0:USTF0"
  // passes, "tBTCUSD" does not. The size is at index 2.
  if (json_text(at(0)).find("F0:") == std::string::npos) return false;
  return number(at(2)) != 0;
}

// The direct Binance USD-M client reads sizes from texts only.
bool is_usdm_text_size(const json::value& row) {
  const json::value* v = json_member(row, "positionAmt");
  return v && v->is_string() && number(v) != 0;
}

}  // namespace

bool has_open_size(Venue venue, const json::value& row) {
  switch (venue) {
    case Venue::orangex_usdt:
    case Venue::gate_usdt:
    case Venue::weex_usdt:
    case Venue::kraken_perp:
    case Venue::apex_usdt:
    case Venue::grvt_perp: return nonzero(row, "size");
    case Venue::okx_swap: return nonzero(row, "pos");
    case Venue::bingx_swap: return nonzero(row, "positionAmt");
    case Venue::blofin_usdt: return nonzero(row, "positions");
    case Venue::bitunix_usdt: return nonzero(row, "qty");
    case Venue::phemex_usdt: return nonzero(row, "sizeRq");
    case Venue::xt_usdt: return nonzero(row, "positionSize");
    case Venue::htx_linear: return nonzero(row, "volume");
    case Venue::whitebit_usdt: return nonzero(row, "amount");
    case Venue::mexc_usdt: return nonzero(row, "holdVol");
    case Venue::lighter_perp: return nonzero(row, "position");
    case Venue::edgex_perp: return nonzero(row, "openSize");
    case Venue::hyperliquid: return nonzero(row, "szi");
    // These two venues need a size above zero, so a negative figure is refused here, while the
    // nonzero tests above accept it.
    case Venue::bitget_usdt: return positive(row, "total");
    case Venue::coinw_usdt: return positive(row, "currentPiece");
    case Venue::binance_coinm: return nonzero(row, "positionAmt") && is_coinm_side(row);
    case Venue::cdc_perp: return nonzero(row, "quantity") && positions::text(row, "instrument_name").ends_with("-PERP");
    case Venue::bitfinex_perp: return is_bitfinex_open(row);
    case Venue::binance_usdm: return is_usdm_text_size(row);
    // KuCoin futures, and every id without a reader of its own.
    case Venue::kucoin_usdt:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    case Venue::mexc_spot:
    case Venue::kraken_spot:
    case Venue::upbit_krw:
    case Venue::xt_spot:
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::ourbit_usdt:
    case Venue::ourbit_spot:
    case Venue::coinw_spot:
    case Venue::borvex:
    // The macro supplies the last case labels of this group, so it has to stay directly before the
    // shared return.
    VT_CASE_VENUES_UNDER_A_SIBLING_FAMILY: return nonzero(row, "currentQty");
  }
  // The switch has no default; a venue value that matches no case counts as not open.
  return false;
}

// The walk keeps a view into `reply`, and the pointers it hands out point there too, so the reply
// must outlive both and stay unchanged meanwhile.
HlPositionWalk::HlPositionWalk(const json::value& reply) {
  const json::value* list = json_member(reply, "assetPositions");
  if (const json::array* a = list ? list->if_array() : nullptr) entries_ = {a->data(), a->size()};
}

const json::value* HlPositionWalk::next_open_hl_position() {
  while (next_ < entries_.size()) {
    // The index moves on before the entry is tested, so a closed or malformed entry is passed once
    // and the next call resumes after the last one returned.
    const json::value* position = json_member(entries_[next_++], "position");
    if (position && has_open_size(Venue::hyperliquid, *position)) return position;
  }
  return nullptr;
}

std::vector<std::string> coinw_position_coins(const json::value& payload) {
  std::vector<std::string> coins;
  const json::array* rows = payload.if_array();
  if (!rows) return coins;
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::coinw_usdt, row)) continue;
    // Upper-casing comes before the duplicate check, so rows "BTC", "eth", "btc" give "BTC",
    // "ETH".
    std::string coin = ascii_upper(positions::text(row, "instrument"));
    bool seen = false;
    for (const std::string& c : coins) seen = seen || c == coin;
    if (!seen) coins.push_back(std::move(coin));
  }
  return coins;
}
