// The script help of the scripts window: a fixed text per language, drawn
// whole in the monospace font.
//
// GUI thread.
#pragma once

#include <string_view>

struct UiFonts;

// The whole help text of the language; kept whole per language rather than
// translated line by line.
std::string_view script_help_text(bool english);

// Size of the help's monospace text, in points.
inline constexpr float kScriptHelpTextPx = 12.f;

// script_help_text of the current language in a scrolling region that
// fills the space left.
void draw_script_help(const UiFonts& fonts);
