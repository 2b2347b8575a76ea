// The position readers of the venues that count in coins: Crypto.com,
// OrangeX, Bitget (unified and classic), BingX, Bitunix, WhiteBIT, Phemex,
// WEEX, Kraken Futures, Bitfinex, and CoinW in lots of its own size.
#include "shell/json.h"
#include "shell/text.h"
#include "trade/reads/positions/rows.h"
#include "trade/session/session.h"
#include "venues/instruments/reader_json.h"

#include <boost/json.hpp>

#include <cmath>
#include <set>
#include <utility>

namespace positions {

namespace {

// clang-format off
constexpr CoinRows kOrangex{RowsAt::payload, "", "instrument_name", "size", "direction", "buy", "sell",
                            "average_price", "liquid_price", "leverage"};
// Bitget names the side in a member of its own, so this table carries holdSide and its two words,
// where the WhiteBIT table leaves those places empty.
constexpr CoinRows kBitgetClassic{RowsAt::payload, "", "symbol", "total", "holdSide", "long", "short",
                                  "openPriceAvg", "liquidationPrice", "leverage"};
// WhiteBIT's amount is signed: its sign is the side.
constexpr CoinRows kWhitebit{RowsAt::payload, "", "market", "amount", "", "", "",
                             "basePrice", "liquidationPrice", "leverage"};
// clang-format on

}  // namespace

// Only the table separates this reader from read_bitget_classic and read_whitebit. The walk over
// the rows is shared in read_coin_rows, so a change there reaches all three.
Result<> read_orangex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  return read_coin_rows(s, kOrangex, payload, page, out);
}

Result<> read_bitget_classic(FuturesSession& s, const json::value& payload, const PositionPage& page,
                             Positions& out) {
  return read_coin_rows(s, kBitgetClassic, payload, page, out);
}

Result<> read_cdc(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "data");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::cdc_perp, row)) continue;
    // The sign of quantity is the side. With quantity -2 and open_pos_cost 60000 the quotient is
    // -30000, fabs makes the entry 30000, and size > 0 is false, so the position is short.
    const double size = number(row, "quantity");
    // Crypto.com gives the position's cost, not its price.
    const double entry = finite_or_zero(std::fabs(number(row, "open_pos_cost") / size));
    // The size goes on with its sign still there and the side apart from it. "cross" is a fixed
    // text in the leverage place, and the liquidation price of 0 means that none is given.
    add_position(out, text(row, "instrument_name"), "cross", size, entry, 0, page.connection, size > 0);
  }
  return {};
}

Result<> read_bitget_unified(FuturesSession& s, const json::value& payload, const PositionPage& page,
                             Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "list");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::bitget_usdt, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, "posSide", "long", "short");
    // A row whose side is neither word is left out, since nothing else in this reader could tell
    // long from short.
    if (!is_long) continue;
    // The account's position mode shows on each of its positions.
    const json::value* mode = json_member(row, "holdMode");
    // Runs for each row that got this far, so the session learns the mode only when at least one
    // position is open. An absent holdMode is handed over as a JSON null.
    remember_position_mode(s, mode ? *mode : json::value());
    // The last argument is the amount that may be closed now, read from the venue's own member;
    // read_cdc and read_bingx pass none.
    add_position(out, text(row, "symbol"), text(row, "leverage"), number(row, "total"), number(row, "avgPrice"),
                 number(row, "liquidationPrice"), page.connection, *is_long, number(row, "available"));
  }
  return {};
}

Result<> read_bingx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::bingx_swap, row)) continue;
    const double size = number(row, "positionAmt");
    // A one-way account's rows are "BOTH" with a signed amount.
    std::optional<bool> is_long = long_by_words(row, "positionSide", "LONG", "SHORT");
    // The word wins over the sign: "SHORT" with 2 is short. Without a known word the sign decides,
    // so "BOTH" with -0.5 is short and "BOTH" with 0.5 is long. No row is dropped for its side
    // here.
    if (!is_long) is_long = size > 0;
    add_position(out, text(row, "symbol"), text(row, "leverage"), size, number(row, "avgPrice"),
                 number(row, "liquidationPrice"), page.connection, *is_long);
  }
  return {};
}

Result<> read_bitunix(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  TextMap<std::string> ids;
  // Symbols seen long and short: a plain key would name either leg.
  std::set<std::string, std::less<>> longs, shorts;
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::bitunix_usdt, row)) continue;
    std::optional<bool> is_long = long_by_words(row, "side", "BUY", "SELL");
    // Two spellings of the side are accepted, BUY and SELL first, then LONG and SHORT. Only a row
    // that matches neither pair is left out.
    if (!is_long) is_long = long_by_words(row, "side", "LONG", "SHORT");
    if (!is_long) continue;
    std::string symbol = text(row, "symbol");
    // Must stay ahead of the add_position call, which moves symbol away. A second row of the same
    // symbol and side overwrites the id stored by the first.
    ids[symbol + (*is_long ? ":long" : ":short")] = text(row, "positionId");
    (*is_long ? longs : shorts).insert(symbol);
    add_position(out, std::move(symbol), text(row, "leverage"), number(row, "qty"), number(row, "avgOpenPrice"),
                 number(row, "liqPrice"), page.connection, *is_long);
  }
  // Adds the plain key where just one side is open. A lone long with id 7 ends up under both
  // "BTCUSDT:long" and "BTCUSDT"; once a short is open too, only the two keys with a side remain.
  for (const std::string& symbol : longs)
    if (!shorts.contains(symbol)) ids[symbol] = ids[symbol + ":long"];
  for (const std::string& symbol : shorts)
    if (!longs.contains(symbol)) ids[symbol] = ids[symbol + ":short"];
  // The ids of Bitunix live in coinw_position_ids too. The whole map is replaced, so ids of closed
  // positions disappear and a reply without open rows empties it. A payload whose rows cannot be
  // had returns earlier and leaves the old ids in place.
  s.coinw_position_ids.set(std::move(ids));
  return {};
}

Result<> read_whitebit(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  return read_coin_rows(s, kWhitebit, payload, page, out);
}

Result<> read_phemex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "positions");
  if (!rows) return Error{rows.error()};
  // Gathered during the walk and inserted in one edit after it. That edit only adds: a symbol
  // whose position has closed is not taken out here, and a read with no open position does not
  // touch the set.
  std::vector<std::string> open_symbols;
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::phemex_usdt, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, "side", "Buy", "Sell");
    if (!is_long) continue;
    std::string symbol = text(row, "symbol");
    // Copied now because the next call moves symbol away.
    open_symbols.push_back(symbol);
    add_position(out, std::move(symbol), text(row, "leverageRr"), number(row, "sizeRq"),
                 number(row, "avgEntryPriceRp"), number(row, "liquidationPriceRp"), page.connection, *is_long);
  }
  // Phemex reads its orders per watched symbol: an open position's symbol
  // stays watched.
  if (!open_symbols.empty())
    s.watched_symbols.edit([&](auto& watched) { watched.insert(open_symbols.begin(), open_symbols.end()); });
  return {};
}

Result<> read_weex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  // read_held_rows does the walk and reads the side and size from the two members named here; the
  // lambda turns one accepted row into a position. read_xt works the same way with its own names.
  return read_held_rows(s, payload, page, out, "side", "size",
                        [](const FuturesSession&, const json::value& row, std::string symbol, double size, bool is_long,
                           std::uint32_t connection, Positions& out) {
                          // WEEX gives the position's value, not its price.
                          const double entry = finite_or_zero(number(row, "openValue") / size);
                          // The entry is value over size: an openValue of 3000 with a size of 0.05
                          // gives 60000.
                          add_position(out, std::move(symbol), text(row, "leverage"), size, entry,
                                       number(row, "liquidatePrice"), connection, is_long);
                        });
}

Result<> read_kraken(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::member, "openPositions");
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::kraken_perp, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, "side", "long", "short");
    // The side comes from the word alone, with no fallback to the sign of size, so a row with
    // another word is skipped.
    if (!is_long) continue;
    // Kraken writes its symbols in lower case ("pf_xbtusd").
    add_position(out, ascii_upper(text(row, "symbol")), "cross", number(row, "size"), number(row, "price"), 0,
                 page.connection, *is_long);
  }
  return {};
}

// Bitfinex rows are arrays: 0 symbol, 2 the signed amount, 3 the base price,
// 8 the liquidation price, 9 the leverage; past the end reads null.
Result<> read_bitfinex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::bitfinex_perp, row)) continue;  // an array, or left out
    // get_array requires that the value is an array, so the has_open_size test has to stay ahead
    // of it.
    const json::array& a = row.get_array();
    // Gives a null pointer past the end, so a row of five elements yields null for places 8 and 9
    // instead of reading beyond the array.
    const auto at = [&](std::size_t i) -> const json::value* { return i < a.size() ? &a[i] : nullptr; };
    // The sign is the side: -0.5 is a short. It is kept in the amount passed on, and the leverage
    // is turned into text because Position holds it that way.
    const double amount = number(at(2));
    add_position(out, json_text(at(0)), fmt_num(number(at(9))), amount, number(at(3)), number(at(8)),
                 page.connection, amount > 0);
  }
  return {};
}

Result<> read_coinw(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out) {
  Result<Rows> rows = position_rows(s, payload, RowsAt::payload);
  if (!rows) return Error{rows.error()};
  TextMap<std::string> ids;
  TextMap<SideHolding> holdings;
  for (const json::value& row : *rows) {
    if (!has_open_size(Venue::coinw_usdt, row)) continue;
    const std::optional<bool> is_long = long_by_words(row, "direction", "long", "short");
    if (!is_long) continue;
    std::string coin = ascii_upper(text(row, "instrument"));
    // Stays 1 when the page brings no lot table or the table lacks this coin, so pieces then count
    // as coins. With a lot of 0.01, 25 pieces are 0.25 coins; without one they are 25.
    double lot = 1;
    if (page.coinw_lots) {
      auto it = page.coinw_lots->find(coin);
      if (it != page.coinw_lots->end()) lot = it->second;
    }
    const double coins = finite_or_zero(lot * number(row, "currentPiece"));
    // The "cw:" prefix marks the entry as CoinW's, which is how the replacement below finds what
    // to erase. Both map entries are written before coin is moved into the position.
    hold_side(holdings, "cw:" + coin, *is_long, coins);
    ids["cw:" + coin + (*is_long ? ":long" : ":short")] = text(row, "id");
    add_position(out, std::move(coin), text(row, "leverage"), coins, number(row, "openPrice"),
                 number(row, "liquidationPrice"), page.connection, *is_long);
  }
  // The CoinW part of each map becomes this read's, one map after the other.
  const auto replace_coinw = [](auto& map, auto& fresh) {
    // Erasing comes first because merge keeps the entry already in the map when a key exists in
    // both: an old id would otherwise win over the fresh one. Entries without the prefix are left
    // alone.
    std::erase_if(map, [](const auto& entry) { return entry.first.starts_with("cw:"); });
    map.merge(fresh);
  };
  // Runs even when no row was open, so the entries of closed CoinW positions go away in both maps.
  s.coinw_position_ids.edit([&](TextMap<std::string>& map) { replace_coinw(map, ids); });
  s.side_holdings.edit([&](TextMap<SideHolding>& map) { replace_coinw(map, holdings); });
  return {};
}

}  // namespace positions
