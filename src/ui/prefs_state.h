// The terminal's own switches and the ladder view as prefs.json keeps them
// (prefs_file.h reads and writes the file).
#pragma once

#include "ui/ladder_view_state.h"

struct ScreenPrefs {
  bool shabbat = true;   // Shabbat mode: on unless the user turned it off
  bool one_way = false;  // a counter-order first closes the open position
  bool bv_ioc = false;   // Borvex ladder clicks go immediate-or-cancel
  LadderViewPrefs view;
  bool operator==(const ScreenPrefs&) const = default;
};
