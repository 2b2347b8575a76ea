// The running scripts on the screen, once a frame: each script's direct
// Borvex order path kept in step with the gates, its balance refreshed at
// most once a second, and its queued commands carried out with the same
// gates, order tasks, cancels and closes as a click on the ladder. Also the
// gates and look-ups a script's start and its API ask.
//
// GUI thread only; the tasks it starts report through the shared slots.
#pragma once

#include "borvex/session.h"
#include "borvex/symbols.h"
#include "scripts/scripts.h"
#include "shell/shared_slot.h"
#include "ui/borvex_orders.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;

struct ScreenState;
struct Instrument;

// Why trading may not start or go on on a connection now, or none, through
// tr: a required update this copy can install ("вышло обязательное
// обновление"), Shabbat ("Шабат: скрипты не запускаются до воскресенья"),
// else connection_block_reason.
std::optional<std::string> script_start_gate(const ScreenState& s, std::uint32_t connection);

// The instrument of `symbol` on the connection's own venue (the Borvex
// symbol list on Borvex, or for a connection or venue not known), or none.
// Another venue's row of the same name never stands in.
std::optional<Instrument> script_connection_venue(const ScreenState& s, std::uint32_t connection,
                                                  std::string_view symbol);

// The walk over the running scripts, in the order of their ids; each is
// looked up again before each stage:
// 1. A Borvex script's direct order context is filled while the script
//    runs, a session exists and script_start_gate is clear, else emptied;
//    its send starts send_borvex_queue_order, so the script's orders leave
//    from its own thread while the context is open.
// 2. The balance of a running script is read again when more than 1 s has
//    passed since the last read (exactly 1 s is too early), or at once
//    while `balances_due` is set (cleared at the end of the walk): through
//    the connection's running client, else the Borvex session on Borvex.
// 3. An ended script's queue is dropped unexecuted. A running one's client
//    watches its symbol, then the whole queue runs in order: an order
//    through the gate, with GTC (IOC only without a client: IOC is
//    Borvex's), its texts in the decimals of the venue's steps (8 without a
//    row), the first column of its connection and symbol giving the
//    leverage, to order_sink (the connection's limit order task) or, on
//    Borvex without a client, send_borvex_queue_order; a cancel of one of
//    its orders by id, a cancel of all of them, a close of both sides at
//    market; an alert into the log and `toasts` (the newest 6 kept); a
//    leverage into the runtime and, with a running client on a venue that
//    sets leverage, to the venue by the leverage task. Every
//    refusal is one line of the script's log, in the language of the moment.
// A task that fails reports in the terminal log; the frame goes on.
void drain_script_commands(ScreenState& s, std::chrono::steady_clock::time_point now);

// Stops every running script (the scripts_stop hotkey, Shabbat's start):
// the stop flags set, the waiting commands dropped and the direct Borvex
// paths closed at once, not on the next frame.
void stop_screen_scripts(ScreenState& s);

// A script's Borvex order: one BUY_OPEN (buy) or SELL_OPEN leg through
// place_borvex_legs, which logs the reply, clears the session flag on an
// authentication failure and raises the refresh flag.
net::awaitable<void> send_borvex_queue_order(BorvexOrderContext context, std::string symbol, std::string price,
                                             std::string size, std::int32_t leverage, std::string time_in_force,
                                             bool buy);

// Reads the Borvex account's available balance into a script's balance
// cell; a failed or unreadable read keeps the value the script had.
net::awaitable<void> refresh_borvex_script_balance(BorvexSessionPtr session, Shared<std::optional<double>> cell);
