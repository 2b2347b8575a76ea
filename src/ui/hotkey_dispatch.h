// The keyboard shortcuts at work: once a frame the dispatcher reads the
// frame's key presses, finishes a key capture of the settings list or turns
// the presses into the actions of the hotkey table, and carries each action
// out at once on the GUI thread. Actions that trade go to the order sender.
#pragma once

#include "ui/hotkeys.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;
struct LadderColumn;

// One key event of a frame. Copy and paste are the clipboard keys; a paste
// carries no text until the dispatcher reads the clipboard, which it does
// only when the paste is used.
struct KeyEvent {
  enum Kind { key, copy, paste } kind = key;
  std::string text;       // key_text of the key and the modifiers held
  std::string_view name;  // glfw_key_name of the key
  bool repeat = false;    // the key is held and repeating
};

// The keyboard of one frame.
struct FrameKeys {
  KeyMods mods;
  std::vector<KeyEvent> events;  // in the order read
  bool text_input = false;       // a text field has the keyboard
  bool widget_focus = false;     // some widget has the keyboard
  // A window that takes the keyboard is open (keyboard_modal_open): only
  // the window toggles and the scripts' stop answer, so keys typed at a
  // dialog whose field lost the focus never trade behind it.
  bool modal = false;
};

// Whether a window that takes the keyboard is open: the master-password
// window, a connection's form or its delete confirmation in the settings,
// the scripts' start confirmation or editor, or any ImGui popup (a menu,
// the leverage box, the venue picker).
bool keyboard_modal_open(const ScreenState& s);

// The actions that still answer while such a window is open: the window
// toggles and "scripts_stop".
bool answers_under_modal(std::string_view id);

// The current ImGui frame's keyboard: every named GLFW key pressed this
// frame (repeats marked), Ctrl+C and Ctrl+V as copy and paste.
FrameKeys read_frame_keys();

// The capture and the matching of one frame, then the actions in the order
// collected. Trading actions bound to a lone modifier are passed over while
// a text field has the keyboard: a capital typed with Shift must not send an
// order. Every other lone-modifier action answers even then. `keys.modal`
// is filled here from the screen (keyboard_modal_open).
void dispatch_hotkeys(ScreenState& s, FrameKeys keys);

// The ids of the actions `keys` triggers, in the order they would run; the
// capture is not looked at. For the settings list's hints and the tests.
std::vector<std::string_view> matched_hotkeys(const HotkeyTable& table, KeyMods previous, const FrameKeys& keys);

// ---- Prices and steps of the ladder actions ------------------------------------

// The price a ladder action trades at, from the column's book: the buy flag
// and the price key. `step` is the column's tick as a key (at least 1).
// buy_bid: the best bid; sell_ask: the best ask; buy_market: best ask ×
// 1.002 rounded up to the step; sell_market: best bid × 0.998 rounded down;
// buy_before_bid: one step above the best bid while that stays below the
// best ask, else the best bid; sell_before_ask likewise. None for an empty
// side or another id.
struct ActionPrice {
  bool is_buy = false;
  std::int64_t price_e8 = 0;
};
std::optional<ActionPrice> book_action_price(std::optional<std::int64_t> best_bid, std::optional<std::int64_t> best_ask,
                                             std::int64_t step, std::string_view id);

// The new compression factor of a column with factor `f` (m = max(f, 1)):
// compress_next steps 1 → 2 → 5 → 10 → 20 → 50 → 100 → 1; compress_10,
// expand_10, ..._100, ..._1000 multiply or divide m (whole division). The
// result is not yet clamped (expand_10 of 5 gives 0).
std::optional<std::uint32_t> compression_after(std::string_view id, std::uint32_t f);

// Puts the column on `factor` rows of its instrument's tick, the factor
// clamped to 1 .. 100000; nothing when its venue's list lacks its symbol.
void set_column_compression(ScreenState& s, LadderColumn& column, std::uint32_t factor);
