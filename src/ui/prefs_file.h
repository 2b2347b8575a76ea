// prefs.json: the terminal's own switches (Shabbat, one-way, Borvex clicks
// as IOC) and the ladder view, one compact JSON object with its keys in
// ascending byte order, written whole whenever one of them changes:
//
//   {"bv_ioc":false,"one_way":false,"shabbat":true,
//    "view":{"cluster_minutes":5,"row_h":16.0,"volume_in_money":false}}
//
// Reading overlays the file on the defaults member by member, so a bad
// member costs only itself; a file that is not a JSON object gives the
// defaults. Either way the file stays as it is until the user changes
// something.
#pragma once

#include "shell/log.h"
#include "shell/result.h"
#include "ui/prefs_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;

// "<settings folder>/prefs.json"; none without a folder.
std::optional<std::filesystem::path> prefs_path(const std::optional<std::filesystem::path>& settings_dir);

// The file's text for `prefs`.
std::string prefs_json_text(const ScreenPrefs& prefs);

// The defaults overlaid from `text`. A member of the wrong type, a row
// height outside 11 .. 24 or not finite, a cluster time that is not a whole
// number of minutes in 1 .. 60 keeps its default and is named in `dropped`
// ("view.row_h"); unknown members are ignored. Text that is not JSON or not
// an object gives the defaults and the reason in `problem`.
struct LoadedPrefs {
  ScreenPrefs prefs;
  std::optional<std::string> problem;
  std::vector<std::string> dropped;
};
LoadedPrefs read_prefs_text(std::string_view text);

// Never fails: no path or no file gives the defaults silently; a file that
// cannot be read, is damaged or has bad members gives one line in `log`.
ScreenPrefs load_prefs_from(const std::optional<std::filesystem::path>& path, AppLog& log);

// Writes the file whole, creating the settings folder when missing.
Result<> save_prefs_to(const std::optional<std::filesystem::path>& path, const ScreenPrefs& prefs);

// The screen's current values, and the values put into the screen.
ScreenPrefs screen_prefs(const ScreenState& s);
void apply_screen_prefs(ScreenState& s, const ScreenPrefs& prefs);

// Once a frame: when the screen's values differ from the last ones read or
// written (`saved`), prefs.json is written and `saved` takes them; a failed
// write is one log line, and the next change writes again.
void save_prefs_if_changed(ScreenState& s, ScreenPrefs& saved);
