// The free-floating windows the frame update hosts: the financial results
// ("Финрез"), the trades ("Ваши сделки"), the logs ("Логи"), with their
// masks read once and their actions carried out.
//
// The "Окно" menu's "Логи" entry flips `logs_open`.
//
// GUI thread.
#pragma once

#include "ui/hosted_windows_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScreenState;
struct MenuBarIn;

// Default sizes, used the first time a window opens.
inline constexpr float kResultsWindowW = 760, kResultsWindowH = 420;
inline constexpr float kTradesWindowW = 1120, kTradesWindowH = 520;
inline constexpr float kLogsWindowW = 520, kLogsWindowH = 360;

// The results table's hidden columns, in the settings folder.
inline constexpr std::string_view kFinrezMaskFile = "finrez_mask.json";

// The windows whose flags are open, in order: results, trades, logs. The
// results window draws the cards with the balances grid and the reset
// controls; a reset, an undo or a hidden coin saves finrez.json and asks
// for a fresh read (finrez_changed). The trades window's close and cancel
// requests go into `window_requests`.
void hosted_windows_step(ScreenState& s);

// The menu bar's entries that wait for these windows and the scripts: the
// settings, results, logs and help entries, the running scripts and the trades
// count. "Сделки" counts the closed trades the trades window gathers,
// closed at or after the trades reset time (closed_trades_count).
void fill_hosted_menu(ScreenState& s, MenuBarIn& bar);
