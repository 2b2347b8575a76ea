// The row readers of the direct clients: one row of a Binance-family, Bybit
// or LBank reply (and of a Bitget unified spot fill list) into the
// terminal's records. Any thread; none of them fails: a row the terminal
// cannot use gives nothing. Pure but for the open-order list readers, which
// count the rows they skip in one process-log line.
//
// Figures come in three forms, as each venue sends them: text (a JSON
// string holding a decimal; a JSON number counts as 0), number-or-text, and
// number-or-trimmed-text (LBank pads its texts). In every form a figure
// that reads NaN or infinite counts as 0, as in the futures readers.
#pragma once

#include "results/fill.h"
#include "trade/reads/open_order.h"
#include "trade/reads/direct_positions.h"
#include "trade/reads/position.h"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace json = boost::json;

// ---- Figures ---------------------------------------------------------------
// text_figure: trade/reads/direct_positions.h.

// A JSON number, or a string trimmed of white space and read as a decimal;
// anything else 0.
double trimmed_figure(const json::value* v);

// ---- Open orders -----------------------------------------------------------

// The orders of a Binance-family "openOrders" reply (no array: none). An
// element that is not an object is no order, nor is a row without an
// "orderId" integer of the signed 64-bit range, a "symbol" text, an
// "origQty" text or with a price or size that is not a finite number of 0 or
// more; the rows so skipped are counted in one process-log line naming
// `venue`. The side is "side" as sent.
std::vector<OpenOrder> read_binance_open_orders(const json::value& reply, std::uint32_t connection,
                                                std::string_view venue = "Binance");

// One Bybit "/v5/order/realtime" row: "BUY" for "Buy", every other side
// "SELL"; none for an element that is not an object and for a row without an
// "orderId" text, a "symbol" or a "qty", or with a figure that is not a
// finite number of 0 or more.
std::optional<OpenOrder> read_bybit_open_order(const json::value& row, std::uint32_t connection);
// Every row so read; the rows that give none are counted in one process-log
// line.
std::vector<OpenOrder> read_bybit_open_orders(std::span<const json::value> rows, std::uint32_t connection);

// One LBank order row; none without an "OrderSysID" or without a remaining
// volume ("VolumeRemain", else "Volume" − "VolumeTraded", above 0).
std::optional<OpenOrder> read_lbank_open_order(const json::value& row, std::uint32_t connection);

// ---- Positions -------------------------------------------------------------
// The Binance-family and Bybit rows: trade/reads/direct_positions.h.

// One LBank position row: "Position" (or "position") as number or text, not
// 0; a one-character "PosiDirection" of "0" or "1" decides the side, any
// other the sign; the frozen amount of the side is not available.
std::optional<Position> read_lbank_position(const json::value& row, std::uint32_t connection);

// ---- Fills -----------------------------------------------------------------

// One LBank trade row; none without a volume member, with a volume of 0 or
// one that does not read, or a price of 0 or below. Times of at most
// 99999999999 are seconds.
std::optional<Fill> read_lbank_order(const json::value& row);

// One Bitget unified spot fill; none before `since` or for a symbol that is
// not watched. The fee is not read (0).
std::optional<Fill> read_bitget_uta_fill(const json::value& row, std::int64_t since,
                                         std::span<const std::string> watched);

// "execType" is the text "Trade" exactly.
bool is_trade_execution(const json::value& row);

// ---- Balance rows ----------------------------------------------------------

// The first row whose "Currency" (json_first_text) is "usdt" in any letter
// case, four bytes exactly; nullptr for none.
const json::value* find_lbank_usdt_row(std::span<const json::value> rows);
