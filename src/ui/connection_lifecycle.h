// The running parts of the connections kept in step with the screen once a
// frame: the Borvex user stream with the pasted session, and for every
// (connection, symbol) the columns show, the symbol the client watches and
// the leverage sent to the venue.
//
// GUI thread only; the tasks started here report through the log and the
// shared flags.
#pragma once

#include "accounts/account_client.h"

#include <cstdint>
#include <string>
#include <string_view>

struct ScreenState;

// The Borvex user stream runs for exactly the session object the screen
// holds: while the stream runs for that very object nothing happens;
// otherwise the old stream is aborted and, when a session exists,
// borvex_connected is cleared and a new stream starts for it
// (borvex_stream_for and borvex_stream remember both). A session that
// went leaves no stream.
void borvex_stream_step(ScreenState& s);

// For each distinct (connection, symbol) of the columns on listed venues
// that has a running client, in column order (the first column of a pair
// gives its leverage): the client watches the symbol (a Bybit client reads
// its position mode ahead, read_bybit_mode_ahead), and the leverage task
// starts when leverage_tasks has no entry for the pair, or the entry is for
// another leverage and its task has ended. The task logs "{symbol}: плечо
// {leverage}x ERROR {error}" on failure.
void column_symbols_step(ScreenState& s);

// Sends `leverage` for (connection, symbol) through the client; the pair's
// entry of leverage_tasks becomes this task's (its done flag set when it
// ends, a failure logged as above).
void start_leverage_task(ScreenState& s, std::uint32_t connection, const AccountClient& client,
                         const std::string& symbol, std::uint32_t leverage);

// A column's leverage changed to `leverage`: an ended task's entry for
// that same value goes, so choosing the value again sends it again (after
// a refusal, say). A running task's entry stays; the step above sends the
// new value once it ends.
void forget_finished_leverage(ScreenState& s, std::uint32_t conn, std::string_view symbol, std::uint32_t leverage);
