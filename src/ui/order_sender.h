// The order sender: a click on a ladder row or a trading hotkey becomes a
// connection's limit order or the Borvex legs; and the close and cancel of
// what an account already has. The gates run here in order (update,
// Shabbat, price, block reason, size), each refusal one log line and a
// toast (refuse_order).
//
// GUI thread only. Nothing here draws or includes ImGui, so the sender is
// tested without a window.
#pragma once

#include "ui/ladder_column.h"
#include "ui/screen_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Why the column's connection cannot trade: connection_block_reason
// (connecting.h); on bitget_spot also "нет свежих данных стакана Bitget
// Spot" while the column's book is not connected.
std::optional<std::string> trade_block_reason(const ScreenState& s, const LadderColumn& column);

// What the column of a switched-off connection shows in its place: while
// the key vault is locked and the connection keeps its keys there, that the
// master password is missing and where to enter it; else empty (the
// painter's "подключение отключено").
std::string_view column_off_text(const ScreenState& s, std::uint32_t connection);

// One trading intent of the screen. Side words: "BUY_OPEN", "SELL_OPEN",
// and "BUY_GTC", "SELL_GTC" (a click with Ctrl), which become the first two
// and always rest; the others go "IOC" on Borvex while bv_ioc is on. A
// connection's limit order is always good till cancelled. Gates in order,
// each refusal one log line: a required update this copy can install
// (maker_order_block; it also opens the update window); Shabbat; a price
// that is no number above zero. Then by the column's venue:
//
// A connection's column: its block reason; its running client (none: no
// line); on a Bybit client with one_way_mode and not `never_reduce`, the
// first position of the column's connection and symbol on the other side
// makes the order reduce-only, its available size cut to the venue's
// quantity step as the cap ("{}: нет доступного объёма для закрытия"
// when nothing is left); the size check of the column's own venue and
// symbol (no minimum for a reduce-only order); the order goes to the sink
// with the client, `price` snapped to the column's tick in its decimals,
// and the column's leverage.
//
// A Borvex column: a session object (none: no line), usable (the flag and
// its c_token); the block reason; the size against the Borvex contract; the
// legs: with one_way_mode, the column's own connection's opposite position
// of at least 0.999 contract is closed first (BUY_CLOSE/SELL_CLOSE,
// rounded down to whole contracts) and the rest of the size, rounded down,
// opens; else one leg of the whole size. The refresh flag goes up and
// place_borvex_legs sends them. `never_reduce`: the reversal's double-size
// order, never reduce-only.
void send_click_order(ScreenState& s, std::size_t column, std::string_view side, double price,
                      bool never_reduce = false);

// The sink in use: the screen's own (tests put theirs there), else the
// order-task sink, which spawns the order's limit order task through the
// client it carries (order_tasks_sink.h).
OrderSink& order_sink(ScreenState& s);

// Which positions a close takes.
enum class CloseSide { shorts, longs, both };

// Closes the positions of `symbol` on a connection at market: refused in
// Shabbat and by the connection's block reason. Through the running client:
// one close_account_position per matching position, its available size cut
// to whole quantity steps of the connection's own venue and written with
// the step's decimals (close_quantity_text); a size that leaves nothing is
// refused here: "{}: нет доступного объёма для закрытия". Without a client, a Borvex connection
// closes through the web session (close_borvex_position_task); any other
// connection sends nothing. No matching position: "{}: нет открытой
// позиции".
void close_position_at_market(ScreenState& s, std::uint32_t connection, std::string_view symbol, CloseSide side);

// Cancels one open order; never blocked by Shabbat. A "pending" placeholder
// the venue has not confirmed is skipped. Through the order's running client
// (cancel_account_order), else for a Borvex connection through the web
// session (cancel_borvex_order_task); else nothing is sent.
void cancel_column_orders(ScreenState& s, const OpenOrder& order);
