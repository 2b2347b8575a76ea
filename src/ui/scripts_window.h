// The scripts window ("Скрипты"): the list of the user's scripts with the
// running marker, the script help, the form that edits the selected script,
// and the start of a script through its confirmation ("Запустить скрипт?")
// and the engine.
//
// The form edits the record in the list itself; a running script keeps the
// copy it started with, so an edit takes effect at its next start.
// "Сохранить" writes scripts.json whole; a new script, a copied example and
// a delete write it at once. Without an engine nothing starts and the
// status line says so.
//
// GUI thread.
#pragma once

#include "scripts/engine.h"
#include "ui/scripts_window_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct ScreenState;

// The "Скрипты" window while its flag is open (the running count, "Стоп
// все", "Новый" and the examples, the list, the help or the selected
// script's form with its start, stop, save, delete and log, the status
// line), then the start dialog of a waiting start request and the start
// itself, then the save the body asked for.
void scripts_window_step(ScreenState& s);

// One row of the list: "▶" for a running script, else two spaces; a blank
// and the name; on a second line why its last run ended (the first line of
// the reason, while it is stopped and its run ended by itself), else the
// script's coin, "—" when it has none.
std::string script_row_text(const ScriptsState& scripts, const ScriptRecord& record);

// A new script at the end of the list, selected: an id above every script
// and every run the screen still keeps (a deleted script's run never passes
// to it), the connection and coin of the first column that shows a
// coin (else the first connection, no coin), `name` and `code`. Asks for the save.
ScriptRecord& add_new_script(ScreenState& s, std::string name, std::string code);

// Deletes the script: a run of it is stopped (the frame's walk drops its
// queue), the selection cleared, the save asked for.
void delete_script(ScreenState& s, std::uint64_t id);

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
