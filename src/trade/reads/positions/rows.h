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

// ---- The readers, by family ------------------------------------------------

// Venues that count in contracts of the contract table (and COIN-M's dollar
// contracts): XT, KuCoin (every id without a reader of its own), Gate, OKX,
// BloFin, MEXC, HTX, Binance COIN-M.
Result<> read_xt(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_kucoin(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_gate(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_okx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_blofin(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_mexc(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_htx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_coinm(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);

// Venues that count in coins (CoinW in lots of its own size).
Result<> read_cdc(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_orangex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_bitget_unified(FuturesSession& s, const json::value& payload, const PositionPage& page,
                             Positions& out);
Result<> read_bitget_classic(FuturesSession& s, const json::value& payload, const PositionPage& page,
                             Positions& out);
Result<> read_bingx(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_bitunix(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_whitebit(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_phemex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_weex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_kraken(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_bitfinex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_coinw(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);

// The wallet venues: Hyperliquid, Lighter, ApexOmni, edgeX, GRVT.
Result<> read_hyperliquid(FuturesSession& s, const json::value& reply, const PositionPage& page, Positions& out);
Result<> read_lighter(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_apex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_edgex(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);
Result<> read_grvt(FuturesSession& s, const json::value& payload, const PositionPage& page, Positions& out);

}  // namespace positions
