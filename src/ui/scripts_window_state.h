// What the scripts window keeps between frames: the selection, the delete
// and start waiting for their confirmation, the status line
// (scripts_window.h draws the window).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the window keeps between frames.
struct ScriptsWindowState {
  std::optional<std::uint64_t> selected;  // the script picked in the list
  // "Удалить" was clicked once: the next click deletes. Cleared when the
  // selection changes.
  bool confirm_delete = false;
  std::optional<std::uint64_t> start_script;  // a start waiting for its confirmation
  std::string status;                     // the status line
  bool help_open = false;
  bool save = false;  // the list changed: scripts.json is written after the body
};
