// The "Запись" menu of the trading screen, without the drawing: which items it
// shows, what a click does to the recording, and the BingX order-capture
// set-up (a local page with a bookmarklet and a reader script) written beside
// the recordings. The screen draws the items, copies to the clipboard and
// opens the links these functions give back.
#pragma once

#include "feed/recorder.h"
#include "shell/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kBookmarkletPlaceholder = "__VANTREL_BOOKMARKLET__";
inline constexpr std::string_view kBingxWebSchema = "vantrel.bingx-web-orders.v1";

enum class RecordingCommand {
  start,
  stop,
  copy_path,
  setup_bingx,
  open_bingx_futures,
  export_bingx_history,
};

struct RecordingMenuItem {
  RecordingCommand command;
  std::string_view label;         // already through tr
  bool separator_before = false;  // the line between the recording and the BingX items
};

// The menu's own label, through tr.
std::string_view recording_menu_label();

// The items in order: start or stop (whichever applies), "copy path" when a
// path is known, then the three BingX items.
std::vector<RecordingMenuItem> recording_menu_items(const RecordingState& state);

// What the screen does after a click, besides closing the menu.
struct RecordingOutcome {
  std::optional<std::string> status;     // the status-line text
  std::optional<std::string> clipboard;  // text to copy
  std::optional<std::string> open_url;   // page to open in the system browser
  // A recording started: restart the book-sampling clock, the fills-poll
  // clock and the per-connection fills-poll map, so sampling begins with the
  // next frame.
  bool reset_sampling = false;
};

// Runs one menu command. `bingx_swap_symbol`: the symbol of the first column
// whose venue is "bingx_swap" (empty when there is none).
RecordingOutcome run_recording_command(RecordingCommand command, RecordingState& state,
                                       const std::filesystem::path& settings_dir,
                                       std::string_view bingx_swap_symbol);

// Called every frame: when the writer has ended by itself (a write failure)
// while the recording still shows as running, ends it and gives the status
// "Ошибка записи: {}" with the error and the count of events lost, so the menu
// offers "Начать запись" again. None while all is well.
std::optional<std::string> check_recording_writer(RecordingState& state);

// "javascript:" and the script's UTF-8 bytes, each kept when it is an ASCII
// letter, digit, "-", ".", "_" or "~" and written as "%XX" (upper-case hex)
// otherwise.
std::string bookmarklet_url(std::string_view script);

// "file://" and the absolute path, percent-encoded except for "/" and the
// characters a bookmarklet keeps.
std::string file_url(const std::filesystem::path& path);

// BingX's web futures page of `symbol`; the symbol is appended only when it
// holds nothing but ASCII letters, digits, "-" and "_".
std::string bingx_futures_url(std::string_view symbol);
std::string bingx_history_url();

// Writes "bingx-web-setup.html" (the page with its bookmarklet) and
// "review_recording.py" into "<settings>/recordings", each replacing an older
// one. Returns the page's path.
Result<std::filesystem::path> write_bingx_setup_files(const std::filesystem::path& settings_dir);

// The capture script and the reader script as written (for the tests).
std::string_view bingx_capture_script();
std::string_view review_recording_script();
