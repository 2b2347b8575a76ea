// What the settings window keeps between frames: the hotkeys tab's search
// and capture refusal, prefs.json as last read or written, the tab shown,
// and the account tab's form (settings_window.h draws the window).
#pragma once

#include "ui/prefs_state.h"

#include <string>

// What the window keeps between frames.
struct SettingsWindowState {
  std::string hotkey_search;  // the hotkeys tab's search text
  // Why the key capture refused the last key ("клавиша Q уже занята: ..."),
  // shown while that capture waits; empty otherwise.
  std::string capture_refusal;
  // prefs.json as last read or written; a difference from the screen's
  // values is written.
  ScreenPrefs saved_prefs;
  // The tab drawn last frame, and whether the window was open then: a
  // `settings_tab` that differs from the one drawn, or a window that opens,
  // selects `settings_tab`.
  int shown_tab = -1;
  bool was_open = false;
  // The account tab's form: sign in or register, the nick, the password
  // (wiped once sent) and the agreement's tick.
  bool account_register = false;
  std::string account_nick;
  std::string account_password;
  bool account_agreed = false;
};
