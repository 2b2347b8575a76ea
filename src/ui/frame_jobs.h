// The timed jobs of the frame update that keep the screen's data fresh:
// instrument lists, the window fit, instruments into waiting columns and
// the layout save, with the restart into an installed update. GUI thread;
// the state they work on is screen_state.h's.
#pragma once

#include "shell/result.h"
#include "ui/screen_state.h"
#include "ui/theme_state.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// A venue whose load gave no instruments is asked again once this long has
// passed since that load started.
inline constexpr std::chrono::seconds kInstrumentRetry{15};

// The screen's fonts, added to the current ImGui context's atlas (before
// its first frame, so the renderer uploads them with the rest).
Result<UiFonts> load_screen_fonts();

// Copies the shared open-orders and positions lists into the frame's own
// copies, one lock after the other.
void copy_frame_lists(ScreenState& s);

// Starts the feed of every column that has a symbol and no feed task. A
// column whose connection Shabbat switched off stays without one until
// Shabbat ends.
void start_column_feeds(ScreenState& s);

// Instrument lists, once a frame: every venue a connection or a column
// uses (Borvex aside) gets one load; a load that finished with instruments
// joins `instruments`, one that gave none is started again after
// kInstrumentRetry. A failure is logged once per venue and error text.
void run_instrument_loads(ScreenState& s, std::chrono::steady_clock::time_point now);

// The columns waiting for their instrument get it once their venue's list
// has arrived (apply_instrument_setup).
void apply_loaded_instruments(ScreenState& s);

// ---- Window fit ------------------------------------------------------------------

// The first 180 frames: maximise the window on frames 1, 9, 17, ...; at
// frame 90 pull a window that hangs off the monitor back onto it.
struct WindowFitView {
  bool maximised = false;
  int monitor_w = 0, monitor_h = 0;         // 0: not known
  std::optional<std::array<int, 4>> outer;  // x, y, width, height
};
struct WindowFitStep {
  enum Kind { none, maximise, place } kind = none;
  int x = 0, y = 0, w = 0, h = 0;  // for `place`: outer position, inner size
};
WindowFitStep window_fit_step(std::uint8_t& counter, const WindowFitView& view);

// window_fit_step on the current GLFW window, and carried out. Does nothing
// without a current window (tests without a display).
void fit_window(std::uint8_t& counter);

// ---- The periodic work -------------------------------------------------------------

// The timed jobs between the trading-client steps and the recording, in
// their order: instrument lists; the Borvex polls, the trades window's
// fills and the financial results (account_jobs.h); hotkey dispatch; window fit;
// instruments into waiting columns; layout save every 2 s when its text
// changed.
void run_periodic_work(ScreenState& s, std::chrono::steady_clock::time_point now);

// The restart into an installed update, when restart_pending is set: the
// flag is cleared and the waiter started for restart_path (the installed
// program when none); true when it started, and the caller closes the
// window. A failure is one line and the window stays open.
bool run_restart_step(ScreenState& s);
