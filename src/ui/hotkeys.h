// The screen's keyboard shortcuts: 38 fixed actions, each with a built-in
// row (id, label, section, default key, default switch, description), and
// the table of what the user made of them. Key texts name a combination
// ("Ctrl+Shift+F5", "Q", "Space"), a lone modifier ("Ctrl", "Alt", "Shift")
// or nothing (""), and are compared byte for byte.
//
// ImGui 1.86 names no keys, so the names come from our own table of GLFW key
// codes. GUI thread only.
#pragma once

#include "ui/hotkey_state.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct HotkeyAction {
  std::string_view id;           // key of the table and of hotkeys.json
  std::string_view label;        // Russian; shown through tr
  std::string_view section;      // "Общие" or "Стакан"
  std::string_view default_key;  // key text; empty: no key
  bool default_on = false;
  std::string_view description;  // one line under the label; may be empty
  // The action places, cancels or closes orders. Such an action never
  // answers a lone modifier while a text field has the keyboard: a capital
  // typed with Shift must not send an order.
  bool trades = false;
};

// The 38 rows in their fixed order: the order of the settings list, of the
// help window and of dispatch.
std::span<const HotkeyAction, kHotkeyCount> hotkey_actions();

// The row of `id`, or null.
const HotkeyAction* hotkey_action(std::string_view id);

// The table of the built-in rows alone.
HotkeyTable default_hotkeys();

// The label of the first row, in table order, other than `id`, whose current
// key is `key`; switched-off rows still hold their key. An empty key never
// conflicts.
std::optional<std::string_view> hotkey_conflict(const HotkeyTable& table, std::string_view id,
                                                std::string_view key);

// "Ctrl+" (Ctrl or command held), "Alt+", "Shift+", then the key's name:
// Ctrl and Shift with F5 give "Ctrl+Shift+F5".
std::string key_text(KeyMods mods, std::string_view key_name);

// "Shift", "Alt", "Ctrl", in this order, each held now and not in the
// previous frame.
std::vector<std::string_view> newly_pressed_modifiers(KeyMods previous, KeyMods current);

// The display form: the text cut at every "+" and joined with " + "
// ("Ctrl+C" reads "Ctrl + C"; "Shift" stays).
std::string key_combo_text(std::string_view key);

// Our name of a GLFW key code: "A".."Z", "0".."9", "F1".."F25", "Space",
// "Escape", "Enter", "=", "-", ... . Empty for the modifier keys themselves
// (they are lone modifiers, not keys) and for codes we do not name.
std::string_view glfw_key_name(int glfw_key);
