// The order size row of a column header: one button per size preset (a
// double click edits the preset), the USD / COIN switch and the leverage
// button with its popup. It writes only its own column's size fields, at
// once; orders later read `qty` as it stands. A new leverage is also handed
// back, so that the frame update can give it to the column's sister columns.
//
// The edit rules are pure and come first; draw_size_editor works on the
// current ImGui window, GUI thread only.
#pragma once

#include "ui/ladder_column.h"
#include "ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The preset list in use: `usd_presets` while `qty_usd` is set, else
// `coin_presets`.
std::span<std::string> active_presets(LadderColumn& column);
std::span<const std::string> active_presets(const LadderColumn& column);

// Whether a preset is the column's size: `qty` without surrounding white
// space equals the preset text (which is not trimmed).
bool preset_is_current(std::string_view preset, std::string_view qty);

// What a typed preset becomes: every "," read as ".", white space trimmed,
// read whole as a number; a finite number above 0 gives its fmt_num text.
// None for anything else, and for a number so small that its text would be
// "0" (a preset of 0 could never be ordered).
std::optional<std::string> read_preset_text(std::string_view typed);

// Ends the edit under way (`size_edit`): with `store`, a typed text that
// reads replaces the preset of the active list, and `qty` follows when it
// was that preset. The edit state is cleared in every case. Returns whether
// a preset changed.
bool end_preset_edit(LadderColumn& column, bool store);

// The USD / COIN switch: flips `qty_usd`, drops an edit under way, and sets
// `qty` to the first preset of the list now in use (kept when that list is
// empty).
void switch_size_unit(LadderColumn& column);

// "{}X": the leverage button's caption.
std::string leverage_caption(std::uint32_t lev);

// A typed leverage: a whole number without sign, within 1 .. max_leverage
// (0 becomes 1, more than the maximum becomes the maximum; a max of 0
// counts as 1). None when the text is not a whole number.
std::optional<std::uint32_t> read_leverage_text(std::string_view typed, std::uint32_t max_leverage);

struct SizeEditorIn {
  const Theme* theme = nullptr;  // null: the default theme's colours
  const UiFonts* fonts = nullptr;
  float text_px = 11.f;       // the buttons' text size
  float row_height = 17.f;    // the buttons' height
  float spacing = 4.f;        // between the buttons
  std::uint32_t max_leverage = kUnknownMaxLeverage;
  // In coin mode, the quantity an order of this size sends (the size cut to
  // whole steps, with the coin), drawn after the leverage button; empty:
  // nothing drawn.
  std::string sends;
};

// Draws the row on the current line: the presets in list order, the switch,
// the leverage button (its popup id is "lev"). Returns the leverage the
// user set this frame, already written to `lev`.
std::optional<std::uint32_t> draw_size_editor(LadderColumn& column, const SizeEditorIn& in);
