// Pieces of the settings window: the collapsible section every tab is made of,
// the colour pickers of the theme, and the section of the ladder and tape view.
// GUI thread, inside an ImGui window.
#pragma once

#include "ui/ladder_view.h"
#include "ui/theme.h"

#include <functional>
#include <string_view>

// A framed header that opens and closes; ImGui keeps the open state under
// `key`, so it survives a change of the interface language. `body` is drawn
// only while the section is open.
void collapsible_section(std::string_view key, std::string_view title, const std::function<void()>& body);

// The colour pickers of the application colours and of the chart colours,
// one collapsible section each. True when a colour changed this frame (the
// frame update then writes theme.json).
bool show_color_sections(Theme& theme);

// The section "Стакан и лента" (key "ladder_view") with the settings window's
// body, followed by the colour sections. True when a colour changed.
bool ladder_view_section(const std::function<void()>& body, Theme& theme);

// A body for that section: row height, volumes in money, the cluster time
// bucket. True when a preference changed this frame.
bool ladder_view_prefs_body(LadderViewPrefs& prefs);
