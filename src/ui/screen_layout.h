// The last stretch of the frame: the menu bar, the toasts, the central panel
// with the ladder columns, the Shabbat veil, and then the actions the
// columns and panels handed back while they were drawn, carried out in the
// same frame. Also the order sender: a click on a ladder row or a trading
// hotkey becomes an OrderRequest for the order sink.
//
// GUI thread only. The action pass and the sender do not draw, so they can
// be tested without a window.
#pragma once

#include "ui/frame_jobs.h"
#include "ui/ladder_column.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Order sender -------------------------------------------------------------

// Why the column's connection cannot trade: connection_block_reason
// (connecting.h).
std::optional<std::string> trade_block_reason(const ScreenState& s, const LadderColumn& column);

// One trading intent of the screen. Side words: "BUY_OPEN", "SELL_OPEN",
// and "BUY_GTC", "SELL_GTC" (a click with Ctrl), which become the first two;
// a connection's limit order is always good till cancelled. In this order:
// a required update this copy can install refuses (maker_order_block);
// Shabbat refuses; the connection's block reason refuses; the size check of
// the column's own venue and symbol refuses; else the sink gets the order
// at `price` snapped to the column's tick and written with the column's
// decimals, the checked quantity and the column's leverage. A Borvex column
// first needs a usable web session (an object, borvex_session_valid set, a
// c_token), then passes the same gates and sends one leg through
// place_borvex_legs: the side word, "GTC" for a Ctrl click, else "IOC" when
// bv_ioc is on. Each refusal is one log line. `never_reduce`: the
// reversal's double-size order, never reduce-only.
void send_click_order(ScreenState& s, std::size_t column, std::string_view side, double price,
                      bool never_reduce = false);

// The sink in use: the screen's own (tests put theirs there), else the
// order-task sink, which hands the order to its connection's running
// client (order_tasks_sink.h).
OrderSink& order_sink(ScreenState& s);

// Which positions a close takes.
enum class CloseSide { shorts, longs, both };

// Closes the positions of `symbol` on a connection at market: refused in
// Shabbat and when the connection cannot trade; without a running trading
// client there is nothing to send it through, which the refusal says.
void close_position_at_market(ScreenState& s, std::uint32_t connection, std::string_view symbol, CloseSide side);

// Cancels one open order. A "pending-" placeholder the venue has not
// confirmed is skipped. Not blocked by Shabbat. Goes to the order's
// trading client; without one nothing is sent.
void cancel_column_orders(ScreenState& s, const OpenOrder& order);

// ---- Actions of one frame ----------------------------------------------------------

// Carries out the frame's actions, column by column in order, then the
// panels' requests: closing columns, adding one (when it fits and an
// enabled connection exists), putting a picked ticker into the first empty
// column or a new one. `actions[i]` belongs to column i; extra entries are
// ignored.
void apply_frame_actions(ScreenState& s, std::vector<ColumnActions>& actions, FrameRequests& requests);

// Stops the feeds of columns `from` .. end and removes them.
void truncate_columns(ScreenState& s, std::size_t from);

// ---- Toasts --------------------------------------------------------------------

inline constexpr std::chrono::seconds kToastLife{10};

// Drops the toasts 10 s old or older.
void expire_toasts(ScreenState& s, std::chrono::steady_clock::time_point now);

// ---- The frame's drawing ---------------------------------------------------------

// The menu bar (with the maker services' entries), the toasts, the
// community panel at the right, the central panel with the ladders, the
// notice cards, the veil, then apply_frame_actions.
void draw_screen(ScreenState& s);
