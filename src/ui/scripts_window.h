// The scripts window ("Скрипты"): the list of the user's scripts with the
// running marker, the script help, and the start of a script through its
// confirmation ("Запустить скрипт?") and the engine.
//
// GUI thread.
#pragma once

#include "scripts/engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct ScreenState;

// What the window keeps between frames.
struct ScriptsWindowState {
  std::optional<std::uint64_t> selected;  // the script picked in the list
  bool editing = false;                   // cleared when the selection changes
  std::optional<std::uint64_t> start_script;  // a start waiting for its confirmation
  std::string status;                     // the status line
  bool help_open = false;
};

// The "Скрипты" window while its flag is open, then the start dialog of a
// waiting start request and the start itself.
void scripts_window_step(ScreenState& s);
