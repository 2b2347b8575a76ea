// The small drawn controls every panel of the trading screen shares: text at a
// given size, hover texts, the accent button, the show/hide button of a
// value column, settings rows, separators and colour chips. Their texts come
// from widgets_text.h; this file only draws them.
//
// GUI thread, inside an ImGui window of the current context.
#pragma once

#include "keys/connection.h"
#include "ui/theme.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Draws what follows at `px` pixels until the scope ends: the font of
// `fonts` nearest in size, scaled to `px` exactly (without fonts, the
// current font scaled). Scopes nest. A scope ends in the window it began
// in: a popup or menu begun within it ends first (ImGui pops the font's
// texture from the current window's draw list, and a menu's own list would
// be left without one).
struct ImFont;
class TextSize {
 public:
  TextSize(const UiFonts* fonts, float px);
  ~TextSize();
  TextSize(const TextSize&) = delete;
  TextSize& operator=(const TextSize&) = delete;

 private:
  ImFont* font_ = nullptr;
  float old_scale_ = 1.f;
};

// The hover text of the item just drawn, shown while the pointer rests on it.
void hover_text(std::string_view text);

// A label of `text`, optionally coloured.
void text_label(std::string_view text);
void text_label(std::string_view text, Rgba color);

// A button in the screen's accent style: the accent fill, lighter while
// hovered, darker while pressed. True when clicked.
bool accent_button(std::string_view label, const Theme& theme);

// A plain button whose fill is `fill`; `enabled` false draws it greyed and
// makes it ignore clicks. True when clicked.
bool filled_button(std::string_view label, Rgba fill, bool enabled = true);

// The show/hide button of a value column: "***" while the column shows,
// "показать" while it is hidden (by name or by "*"), each with its hover
// text. True on a primary click; the caller adds the name to the hidden
// list or takes it out.
bool hide_values_toggle(std::span<const std::string> hidden, std::string_view column);

// One row of the full available width: `label`, then `content` on the same
// line, then 4 points of space.
void settings_row(std::string_view label, const std::function<void()>& content);

// 4 points of space, a rule in the theme's separator colour, 6 points.
void section_separator(const Theme& theme);

// `body` indented by 8 points inside a rounded border in the theme's border
// colour that reaches at least the window's right edge, as the update card
// and the saved keys block are drawn.
void framed_block(const Theme& theme, const std::function<void()>& body);

// A filled square of `color` (always opaque), corners rounded by 3, `size`
// points wide and high; a ring 2 points outside it when `selected`. True
// when clicked.
bool color_chip(const char* id, Rgba color, float size, bool selected);

// The display label of connection `id`: its name, else its venue's display
// name, else its venue id; "—" when no connection has that id.
std::string connection_label(std::span<const Connection> connections, std::uint32_t id);

// The colour at `factor` of its strength: with straight alpha, its alpha ×
// `factor`, rounded, within 0..255 (what scaling all four channels of a
// premultiplied colour shows).
Rgba faded(Rgba color, double factor);

// Our colours as ImGui takes them; the callers include imgui.h.
struct ImVec4;
ImVec4 im_color(Rgba color);
unsigned im_u32(Rgba color);
