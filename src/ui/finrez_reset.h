// The reset controls at the right end of a results card's header: "Сбросить
// финрез" counts the connection's results from now on, "отмена" (only while
// there is an earlier point to go back to) returns to the point before the
// last reset.
//
// GUI thread, on the card header's line.
#pragma once

#include "keys/connection.h"
#include "results/finrez.h"

#include <cstdint>

// Drawn right to left from `right_x` (screen x) at the cursor's height. The
// first drawing adds the connection's default entry (nothing to save: it
// reaches the file with the next write). True when a click changed the
// entry: the caller saves the state and reads the results again.
bool finrez_reset_controls(FinrezState& finrez, const Connection& connection, std::int64_t tz_hours,
                           std::int64_t now_ms, float right_x);
