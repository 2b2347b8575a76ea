// The colour theme, its file theme.json, the blended colours the screen draws
// with, and the text styles and fonts of the window.
//
// The data and the file rules need no window; apply_theme and load_ui_fonts
// work on the current ImGui context and run on the GUI thread.
#pragma once

#include "shell/result.h"
#include "ui/theme_state.h"

#include <boost/json/fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace json = boost::json;

struct ImFont;
struct ImFontAtlas;

// round(a + (b − a) × t) per channel, alpha included, clamped to 0..255.
Rgba blend(Rgba a, Rgba b, double t);

// The three blend strengths the visuals use: a hint, a step, half-way.
inline constexpr double kBlendHint = 0.08;
inline constexpr double kBlendStep = 0.18;
inline constexpr double kBlendHalf = 0.45;

// The dark theme the terminal starts with.
Theme default_theme();

// The colours drawn between theme colours, worked out once a frame.
struct ThemeVisuals {
  Rgba hovered;    // a control under the pointer
  Rgba active;     // a control being pressed
  Rgba selection;  // selected text, headers, the hovered ladder row
  Rgba row_hover;  // the ladder row under the pointer
  Rgba ask_bar;    // ask volume bars, faint over the ladder
  Rgba bid_bar;
};
ThemeVisuals derive_visuals(const Theme& theme);

// The text of theme.json: pretty JSON, 2-space indent, with "name", "app"
// and "chart" (colour key → "#rrggbbaa") and "note".
std::string theme_json_text(const Theme& theme);

// A theme from theme.json's value: every known key with a colour text
// ("#rrggbb" or "#rrggbbaa") or an array [r, g, b] / [r, g, b, a] of
// 0..255 replaces the default; other keys and bad values keep the default.
// An error only when the value is not an object.
Result<Theme> theme_from_json(const json::value& v);

// What start-up knows of theme.json: the theme to use and the theme the file
// already holds. A missing file leaves `saved` empty, so the first frame
// writes the defaults out. A file that cannot be read as a theme gives the
// defaults with one log line and counts them as saved: the user's file is
// not overwritten until the user changes a colour.
struct ThemeLoad {
  Theme theme;
  std::optional<Theme> saved;
};
ThemeLoad load_theme(const std::filesystem::path& file);

// When `theme` differs from `saved`, writes theme.json whole and takes the
// theme as saved. The theme counts as saved after a failed write too, so a
// broken disk costs one log line and not one a frame; the next change tries
// again. Returns whether a write was attempted and its outcome.
struct ThemeSave {
  bool written = false;
  Result<> result;
};
ThemeSave save_theme_if_changed(const Theme& theme, std::optional<Theme>& saved,
                                const std::filesystem::path& file);

// Text sizes (pixels at 96 dpi) and spacing of the screen.
inline constexpr float kBodyTextPx = 13.f;
inline constexpr float kButtonTextPx = 13.f;
inline constexpr float kHeadingTextPx = 17.f;
inline constexpr float kSmallTextPx = 11.f;
inline constexpr float kItemSpacingX = 6.f, kItemSpacingY = 4.f;
inline constexpr float kButtonPaddingX = 6.f, kButtonPaddingY = 2.f;
// The height of a clickable control; ImGui has no minimum of its own, so
// callers pass it as the height of their buttons.
inline constexpr float kInteractHeight = 20.f;

// Latin-1, Cyrillic, general punctuation (— … “ ” ·), currency, arrows (→),
// mathematical operators (−) and geometric shapes (▶). Zero-terminated.
const unsigned short* ui_glyph_ranges();

// Adds the four text sizes of the embedded proportional font, and, when
// `mono_ttf` is given, a monospace font with the proportional font merged
// in for the glyphs it lacks (Cyrillic and the symbols above), then builds
// the atlas. The bytes must outlive the atlas. An error names what failed.
struct FontBytes {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};
Result<UiFonts> load_ui_fonts(ImFontAtlas& atlas, std::optional<FontBytes> mono_ttf = std::nullopt);

// Colours, spacing and the default font of the current ImGui context, from
// the theme; every frame, as the theme may have changed.
void apply_theme(const Theme& theme, const UiFonts& fonts);
