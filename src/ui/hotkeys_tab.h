// The settings window's "Горячие клавиши" tab (search, reset, one row per
// shortcut with its switch and key button) and the help window's list of
// the shortcuts that are on. Both work on the screen's one HotkeyTable;
// every change the tab makes is written to hotkeys.json before it returns.
//
// GUI thread, inside an ImGui window.
#pragma once

#include "ui/hotkeys.h"

#include <string>
#include <string_view>
#include <vector>

struct ScreenState;

// Whether row `action` with `binding` matches the search text: the text
// trimmed and lower-cased (Latin and Cyrillic) is found in the id, in the
// label (as shown and in Russian), or in the key text. An empty search
// matches every row.
bool hotkey_row_matches(const HotkeyAction& action, const HotkeyBinding& binding, std::string_view search);

// The tab: the search field (420 × 30, "Поиск по горячим клавишам...") and
// "Сброс" (90 × 30: the default table, written at once), then the matching
// rows in their fixed order. A key button starts the key capture of its
// row (the dispatcher finishes it, refusing a key another row holds); the
// capture's refusal shows under the top row while it waits.
void hotkeys_tab(ScreenState& s);

// One line of the help window: the key as shown and the action's label,
// both in the interface language.
struct HelpRow {
  std::string key;
  std::string label;
  bool operator==(const HelpRow&) const = default;
};

// The rows in the fixed order whose switch is on and whose key is not
// empty, then the two mouse rows.
std::vector<HelpRow> help_rows(const HotkeyTable& table);

// The grid of help_rows (striped, 24 × 6 between cells), 6 points, and the
// hint "Назначить клавиши: Настройки → Горячие клавиши" in the small weak
// text.
void help_body(const HotkeyTable& table, const ScreenState& s);
