// The one-line menu bar at the top of the window: the version label, the
// entries that open the screen's windows, the recording menu, the "Окно"
// menu, the ticker search box, the "+" that adds a column, and the clock at
// the right end. The bar does no work of its own: it flips window flags of
// its state and hands requests back to the frame update.
//
// The services behind some entries (support chat, notices, scripts, trades,
// self-update) report through this bar's input: an entry whose service is
// not given is left out of the bar. The caller reads each service's counts
// under that service's own lock before the call, so the bar holds no lock
// while it draws.
//
// GUI thread; draw_menu_bar draws the window's main menu bar.
#pragma once

#include "feed/recording_setup.h"
#include "keys/connection.h"
#include "ui/column_toolbar.h"
#include "ui/ladder_column.h"
#include "ui/menu_bar_state.h"
#include "ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// " VT 0.8.22 ": the version label at the bar's left end.
std::string version_label();

// The venue the ticker box searches: that of the first column without a
// symbol; when every column has one, the venue of the first enabled
// connection (one whose venue is not in the venue table counts as
// "borvex"); "borvex" without an enabled connection.
std::string ticker_search_venue(std::span<const LadderColumn> columns, std::span<const Connection> connections);

// What the ticker box does with the text of an Enter: normalises it, looks
// it up among the instruments of ticker_search_venue (prefix first, then
// substring). A hit becomes the pick; a miss logs "тикер {} не найден" with
// the normalised text. The box is cleared either way; a text that
// normalises to nothing does nothing and is kept.
struct TickerSearchResult {
  std::optional<Instrument> pick;
  bool clear_box = false;
};
TickerSearchResult run_ticker_search(std::string_view text, std::span<const LadderColumn> columns,
                                     std::span<const Connection> connections, const InstrumentLists& lists);

// The self-update as the bar shows it, copied under the update's lock.
struct UpdateView {
  std::optional<std::string> latest;  // a newer version's text; none when none is known
  std::string notes;                  // its release notes
  bool installing = false;
  double progress = 0;                // 0..1 while installing
  std::string status;
};

struct MenuBarIn {
  std::vector<LadderColumn>* columns = nullptr;
  std::span<const Connection> connections;
  const InstrumentLists* instruments = nullptr;  // null: no list loaded yet
  const Theme* theme = nullptr;
  const UiFonts* fonts = nullptr;
  std::int64_t now_ms = 0;
  std::int64_t offset_hours = 3;

  // The recording menu; left out without a settings folder.
  RecordingState* recording = nullptr;
  std::optional<std::filesystem::path> settings_dir;
  std::string_view bingx_swap_symbol;  // of the first "bingx_swap" column, empty when none
  std::string* status = nullptr;       // the recording's status line, shown after the entries

  // The windows that exist; an entry without its window is left out.
  bool has_settings = false;
  bool has_chat = false;
  bool has_results = false;
  bool has_help = false;
  bool* logs_open = nullptr;  // the logs window's flag; null: no "Логи" entry in "Окно"
  // The side panel's positions part; null: no "Позиции и ордера" entry in "Окно".
  bool* side_positions_open = nullptr;
  // The counted entries: none while the service is not there.
  std::optional<std::size_t> support_unread;
  std::optional<std::size_t> new_notices;
  std::optional<std::size_t> running_scripts;
  std::optional<std::size_t> trades_count;  // the two trade lists' lengths summed
  std::optional<UpdateView> update;
};

struct MenuBarOut {
  WindowMenuRequests window;            // add_column from "Окно" and "+", close_all_but_first
  std::optional<Instrument> ticker_pick;  // from the ticker box
  bool notices_seen = false;   // "Уведомления" clicked: the caller zeroes the count under its lock
  bool start_update = false;   // the update button clicked: start_update_install
  bool recording_started = false;  // restart the sampling clocks
};

// A selectable label of `text` at size 12, drawn selected when `selected`;
// true on a primary click (the caller flips the flag).
bool menu_toggle(std::string_view text, bool selected, const UiFonts* fonts);

// Draws the bar with the window's main menu bar.
MenuBarOut draw_menu_bar(MenuBarState& state, const MenuBarIn& in);
