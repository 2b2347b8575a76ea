// The positions and orders panel with its two tabs: the positions, open
// orders and order-size lines of all connections, and the closed trades
// with their filter, pages, totals and reset bar (closed_trades_view.h).
//
// The panel and the trades table share one hidden list, the trades mask
// (trades_mask.json): hiding "Тикер" in the table hides the panel's tickers
// too, and "*" hides every value but LONG/SHORT and the leverage.
//
// GUI thread, inside the window that hosts the panel. The panel reads the
// frame's copies of the shared lists and never writes them.
#pragma once

#include "borvex/polls.h"
#include "borvex/symbols.h"
#include "results/closed_trades.h"
#include "trade/reads/open_order.h"
#include "trade/reads/position.h"
#include "ui/ladder_column.h"
#include "ui/positions_panel_state.h"
#include "ui/theme.h"
#include "ui/trades_window.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;
struct FrameRequests;

// ---- Texts of the rows (pure) ---------------------------------------------------------

// The symbol with every trailing "-SWAP-USDT" removed ("BTC-SWAP-USDT-SWAP-USDT"
// is "BTC").
std::string panel_ticker(std::string_view symbol);

// An order's side text reads long only when it begins with "BUY"; any other
// text, two characters or fewer among them, is a short.
bool order_side_is_long(std::string_view side);

// "{ticker} {quantity} @ {entry}  {leverage}x", every value but the leverage
// through masked_text.
std::string position_row_text(const Position& p, std::span<const std::string> hidden);

// "{ticker} {price} x {quantity}", all three through masked_text.
std::string order_row_text(const OpenOrder& o, std::span<const std::string> hidden);

// The price of the newest trade in the column's book, read under the book's
// lock; 0 before the first trade.
double column_reference_price(const LadderColumn& column);

// The order-size line of a column at `price`: the size checked against the
// column's own venue's contract (check_column_order_size; on Borvex that is
// the Borvex contract list), then "{ticker}: {coins} монет, позиция ${:.2f},
// маржа ${:.2f} при {lev}x" or "{ticker}: {message}".
std::string order_size_line(const LadderColumn& column, double price, const InstrumentLists& lists,
                            std::span<const std::string> hidden);

// ---- Drawing -----------------------------------------------------------------------------

// The tab strip: "Закрытые сделки" (mode 0), "Позиции и ордера ({positions +
// orders})" (mode 1) and the show-all / hide-all button of `hidden`. True when
// the hidden list changed; the caller saves it at once.
bool draw_panel_tabs(std::uint8_t& mode, std::size_t positions, std::size_t orders,
                     std::vector<std::string>& hidden, const UiFonts* fonts);

// The labels of one row: LONG or SHORT for a position, BUY or SELL for an
// order, in the buy or sell colour, then the row's text on the same line.
// The row's button is the caller's.
void draw_position_row(const Position& p, std::span<const std::string> hidden, Rgba buy, Rgba sell);
void draw_order_row(const OpenOrder& o, std::span<const std::string> hidden, Rgba buy, Rgba sell);

// The tabs and the block of the chosen mode; the close and cancel buttons
// put their requests into `requests`. The trades mask is read on the first
// call and saved whenever a click changes it.
void draw_positions_panel(ScreenState& s, FrameRequests& requests);
