// The settings window ("Настройки") and its tabs: connections, proxies,
// hotkeys, the ladder and tape view, and the terminal's own switches with
// the saved keys card and the update card. Also the help window's grid.
//
// GUI thread.
#pragma once

#include <string>

struct ScreenState;

// What the window keeps between frames.
struct SettingsWindowState {
  std::string hotkey_search;  // the hotkeys tab's search text
};

// The window while `menu.open.settings` is set, on `settings_tab` when that
// changed since the last frame.
void settings_window_step(ScreenState& s);

// The help window ("Справка") while its flag is open.
void help_window_step(ScreenState& s);
