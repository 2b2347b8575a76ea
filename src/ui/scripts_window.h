// The scripts window ("Скрипты"): the list of the user's scripts with the
// running marker, the script help, and the start of a script through its
// confirmation ("Запустить скрипт?") and the engine.
//
// The window edits nothing: it lists the scripts of scripts.json, starts
// and stops them, and shows the help. Without an engine nothing starts and
// the status line says so.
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
  bool save = false;  // the list changed: scripts.json is written after the body
};

// The "Скрипты" window while its flag is open (the running count, "Стоп
// все", the list, the help or the selected script's start and stop, the
// status line), then the start dialog of a waiting start request and the
// start itself, then the save the body asked for.
void scripts_window_step(ScreenState& s);

// One row of the list: "▶" for a running script, else two spaces; a blank
// and the name; on a second line the script's coin, "—" when it has none.
std::string script_row_text(const ScriptsState& scripts, const ScriptRecord& record);

// The leverage the start proposes: that of the first column showing the
// script's connection and coin, else the script's own (at least 1).
std::uint32_t script_leverage_proposal(const ScreenState& s, const ScriptRecord& record);

// The start of `record` once the user confirmed it. A refusal (Shabbat,
// script_start_gate's reason, a coin the connection does not list, no
// engine, a compile error, a thread
// the system refused) leaves its text in the status line and starts
// nothing; it is not logged. On success the script's runtime enters the
// running map (an older run of the same script is stopped), its leverage
// goes to the venue and the terminal log gets one line; with a reference
// symbol a reference task feeds the run and ends with it. True when it runs.
bool start_confirmed_script(ScreenState& s, const ScriptRecord& record);
