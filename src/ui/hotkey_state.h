// The keyboard shortcuts as the screen keeps them: the user's binding of
// each of the fixed actions, and what the dispatcher keeps between frames.
// The actions' rows and the key names are hotkeys.h's, the dispatch
// hotkey_dispatch.h's.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kHotkeyCount = 38;

struct HotkeyBinding {
  std::string key;
  bool on = false;
  bool operator==(const HotkeyBinding&) const = default;
};

// One binding per action, in the rows' order; no others.
class HotkeyTable {
 public:
  HotkeyBinding* find(std::string_view id);
  const HotkeyBinding* find(std::string_view id) const;
  // The binding of row i of hotkey_actions().
  HotkeyBinding& at(std::size_t i) { return entries_[i]; }
  const HotkeyBinding& at(std::size_t i) const { return entries_[i]; }
  bool operator==(const HotkeyTable&) const = default;

 private:
  std::array<HotkeyBinding, kHotkeyCount> entries_;
};

// Modifier flags of one frame. `super` is the command key, which counts as
// Ctrl.
struct KeyMods {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
};

// What the dispatcher keeps between frames.
struct HotkeyState {
  KeyMods previous;  // the modifiers of the last frame
  // The action whose key the settings list is capturing, and the modifiers
  // seen held while it waits.
  std::optional<std::string> capture_id;
  KeyMods capture_mods;
  // The text of the last paste, until `paste_ticker` takes it.
  std::optional<std::string> pasted;
};
