// The running scripts on the screen, once a frame: each script's direct
// Borvex order path kept in step with the gates, its balance refreshed at
// most once a second, and its queued commands carried out with the same
// gates, order tasks, cancels and closes as a click on the ladder. Also the
// gates and look-ups a script's start and its API ask.
//
// GUI thread only; the tasks it starts report through the shared slots.
#pragma once

#include "borvex/symbols.h"
#include "scripts/scripts.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net = boost::asio;

struct ScreenState;
struct Instrument;

// Why trading may not start or go on on a connection now, or none: a
// required update not installed, Shabbat, else connection_block_reason.
std::optional<std::string> script_start_gate(const ScreenState& s, std::uint32_t connection);

// The instrument of `symbol` on the connection's own venue (the Borvex
// symbol list on Borvex, or for a connection or venue not known), or none.
std::optional<Instrument> script_connection_venue(const ScreenState& s, std::uint32_t connection,
                                                  std::string_view symbol);

// The walk over the running scripts (see the file comment). Every frame.
void drain_script_commands(ScreenState& s, std::chrono::steady_clock::time_point now);

// Stops every running script (the scripts_stop hotkey, Shabbat's start).
void stop_screen_scripts(ScreenState& s);
