// The free-floating windows the frame update hosts: the financial results
// ("Финрез"), the trades ("Ваши сделки"), the logs ("Логи"), with their
// masks read once and their actions carried out.
//
// GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScreenState;
struct MenuBarIn;

// What the windows keep between frames.
struct HostedWindowsState {
  bool logs_open = false;
  std::vector<std::string> finrez_mask;  // the results table's hidden columns
  bool finrez_mask_loaded = false;
  std::vector<std::uint32_t> collapsed;  // the results cards folded away
};

// The windows whose flags are open, in order: results, trades, logs.
void hosted_windows_step(ScreenState& s);

// The menu bar's entries that wait for these windows and the scripts: the
// settings, results and help entries, the running scripts and the trades
// count.
void fill_hosted_menu(ScreenState& s, MenuBarIn& bar);
