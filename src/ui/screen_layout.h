// The last stretch of the frame: the menu bar, the toasts, the central panel
// with the ladder columns, the Shabbat veil, and then the actions the
// columns and panels handed back while they were drawn, carried out in the
// same frame. The closes and cancels those actions ask for go out through
// the order sender (order_sender.h), and the refusals on the way become the
// toasts (toasts.h): both come along with this header.
//
// GUI thread only. The action pass does not draw, so it can be tested
// without a window.
#pragma once

#include "ui/ladder_column.h"
#include "ui/order_sender.h"
#include "ui/screen_state.h"
#include "ui/toasts.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Actions of one frame ----------------------------------------------------------

// Carries out the frame's actions, column by column in order, then the
// panels' requests joined by the hosted windows' (s.window_requests, emptied
// here): closing columns, adding one (when it fits and an enabled
// connection exists), putting a picked ticker into the first empty column
// or a new one, the closes and cancels. `actions[i]` belongs to column i;
// extra entries are ignored.
void apply_frame_actions(ScreenState& s, std::vector<ColumnActions>& actions, FrameRequests& requests);

// Stops the feeds of columns `from` .. end and removes them.
void truncate_columns(ScreenState& s, std::size_t from);

// ---- The frame's drawing ---------------------------------------------------------

// The menu bar (with the maker services' entries), the toasts, the
// community panel at the right, the central panel with the ladders, the
// notice cards, the veil, then apply_frame_actions.
void draw_screen(ScreenState& s);
