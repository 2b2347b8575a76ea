// hotkeys.json: one compact JSON object on one line, a member per action id
// in ascending byte order of id, each {"key": text, "on": bool}; all 38 ids
// always. Loading overlays the file on the built-in rows member by member, so
// a damaged entry costs only that entry.
#pragma once

#include "shell/log.h"
#include "shell/result.h"
#include "ui/hotkeys.h"

#include <filesystem>
#include <optional>
#include <string>

// "<settings folder>/hotkeys.json"; none without a settings folder.
std::optional<std::filesystem::path> hotkeys_path();

// The file's text for `table`.
std::string hotkeys_json_text(const HotkeyTable& table);

// The defaults overlaid from `text`: for each action id that is a member
// holding an object, a text "key" replaces the key (any text, "" too) and a
// boolean "on" the switch; members of another type keep their default and
// unknown ids are ignored. Text that is not JSON or not an object gives the
// defaults and the reason.
struct LoadedHotkeys {
  HotkeyTable table;
  std::optional<std::string> problem;  // why the file was not used
};
LoadedHotkeys read_hotkeys_text(std::string_view text);

// Never fails: no path or no file gives the defaults silently; a file that
// cannot be read or is damaged gives the defaults and one line in `log`. The
// file is left as it is until the next change is saved.
HotkeyTable load_hotkeys_from(const std::optional<std::filesystem::path>& path, AppLog& log);
HotkeyTable load_hotkeys();

// Writes the table whole, creating the settings folder when missing. The
// callers ignore a failure: the table in memory stays, and the next change
// writes again.
Result<> save_hotkeys_to(const std::optional<std::filesystem::path>& path, const HotkeyTable& table);
Result<> save_hotkeys(const HotkeyTable& table);
