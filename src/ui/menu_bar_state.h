// What the menu bar keeps between frames: the open flags of the windows it
// opens, its click markers and the ticker box's text (menu_bar.h draws it).
#pragma once

#include <cstdint>
#include <string>

// The windows the bar opens and closes. They stay as they are until flipped
// again or until the window closes itself.
struct ScreenWindowFlags {
  bool settings = false;
  bool support = false;
  bool chat = false;
  bool notices = false;
  bool scripts = false;
  bool results = false;
  bool trades = false;
  bool update = false;
  bool help = false;
};

// What the bar keeps in the application object between frames.
struct MenuBarState {
  ScreenWindowFlags open;
  std::int64_t results_marker = 0;  // set to -1 by each click on "Финрез"
  std::int64_t trades_marker = 0;   // set to -1 by each click on "Сделки"
  std::string ticker_search;        // the text of the ticker box
};
