// Inside the position readers: how a reply's rows are found, how one row's
// figures and side are read, and the readers of each venue family.
#pragma once

#include "shell/result.h"
#include "trade/reads/open_orders/rows.h"
#include "trade/reads/position.h"
#include "trade/reads/positions/positions.h"
#include "venues/venue.h"

#include <boost/json/value.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FuturesSession;

namespace positions {

namespace json = boost::json;
using open_orders::number;  // the finite-number rule of every row reader
using open_orders::RowsAt;
using open_orders::text;
using Positions = std::vector<Position>;
using Rows = std::span<const json::value>;

// "{venue}: некорректный список позиций" / "{venue}: invalid positions response".
Error invalid_positions(Venue venue);

// The rows of a payload; a null payload or a missing or null member is no
// row, a value of another kind the invalid text of the session's venue.
Result<Rows> position_rows(const FuturesSession& session, const json::value& payload, RowsAt at,
                           std::string_view member = {});

// A figure that came out of a product or a quotient: itself when finite,
// else 0.
double finite_or_zero(double d);

// The side of a row whose member `key` is the venue's long or short word
// (exact JSON strings); none for any other value.
std::optional<bool> long_by_words(const json::value& row, std::string_view key, std::string_view long_word,
                                  std::string_view short_word);

// The coins in one contract of the symbol: the contract table's size, 1
// when the table does not hold the symbol.
double contract_size(const FuturesSession& session, std::string_view symbol);

// Appends one record; `coins` is taken without its sign. `available` is the
// closable part where the venue gives it apart (never below 0), else the
// quantity.
void add_position(Positions& out, std::string symbol, std::string leverage, double coins, double entry,
                  double liquidation, std::uint32_t connection, bool is_long,
                  std::optional<double> available = std::nullopt);

// Adds `qty` (taken without its sign, as add_position takes it) to the held
// side of `key`: the sums placement and the close read to size the opposite
// leg. Each reader builds its map apart and puts it in place under one hold
// of the session's lock.
void hold_side(TextMap<SideHolding>& holdings, const std::string& key, bool is_long, double qty);

// The record of one open row of a held-sides venue; `size` is the row's
// size without its sign, in the venue's units.
using HeldRecord = void (*)(const FuturesSession& s, const json::value& row, std::string symbol, double size,
                            bool is_long, std::uint32_t connection, Positions& out);
// The venues whose sums replace side_holdings whole (XT in contracts, WEEX
// in coins): the payload's rows whose `side_key` is "LONG" or "SHORT", each
// open row's `size_key` added to its symbol's side and made a record by
// `record`.
Result<> read_held_rows(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out,
                        std::string_view side_key, std::string_view size_key, HeldRecord record);

// The rows of a venue whose size is coins: its member names, and the side
// as a pair of words, or, with no side member named, the sign of the size.
struct CoinRows {
  RowsAt at;
  std::string_view member;
  std::string_view symbol, size, side, long_word, short_word, entry, liquidation, leverage;
};
// The open rows of the session's venue by `t`; rows of neither word are
// left out.
Result<> read_coin_rows(FuturesSession& s, const CoinRows& t, const json::value& payload, const PositionPage& page,
                        Positions& out);

// ---- The readers, by family ------------------------------------------------

// Every reader appends the records of one reply to `out` (Hyperliquid reads
// the whole reply, the others its payload), or gives one error text.
using RowReader = Result<>(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);

// Venues that count in contracts of the contract table (and COIN-M's dollar
// contracts): XT, KuCoin (every id without a reader of its own), Gate, OKX,
// BloFin, MEXC, HTX, Binance COIN-M.
RowReader read_xt, read_kucoin, read_gate, read_okx, read_blofin, read_mexc, read_htx, read_coinm;

// Venues that count in coins (CoinW in lots of its own size).
RowReader read_cdc, read_orangex, read_bitget_unified, read_bitget_classic, read_bingx, read_bitunix, read_whitebit,
    read_phemex, read_weex, read_kraken, read_bitfinex, read_coinw;

// The wallet venues: Hyperliquid, Lighter, ApexOmni, edgeX, GRVT.
RowReader read_hyperliquid, read_lighter, read_apex, read_edgex, read_grvt;

}  // namespace positions
