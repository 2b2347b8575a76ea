// The user's side of the self-update: the install action and its watcher,
// the frame's steps around the "Обновление" window (open it when it must be
// seen, hold it while an installable required update is pending, hand over
// the restart once an installation succeeded), the window's section card
// and its install row.
//
// GUI thread, except the tasks the action starts; they meet the window only
// in the UpdateState, under its mutex.
#pragma once

#include "services/update_check.h"
#include "ui/theme.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace net = boost::asio;

// The body an installation runs: download_and_install_update, or a test's.
using UpdateInstallTask = std::function<net::awaitable<void>(std::shared_ptr<UpdateState>)>;

// Starts one installation unless one runs: `installing` goes up under the
// lock before the task is spawned, so a second click (the button, the menu
// bar) before the task's first step starts nothing. The task runs under a
// watcher that reports an abnormal end (report_update_failure). True when
// one was started.
bool start_update_install(std::shared_ptr<UpdateState> state, net::any_io_executor ex, UpdateInstallTask task = {});

// How an installation task ended, as its watcher saw it.
enum class InstallEnd {
  finished,     // it ran to its end, whatever the outcome: nothing to report
  threw,        // an exception escaped it
  interrupted,  // it was destroyed before its end (the runtime stopped)
};
// For `threw` or `interrupted`: "не установлено: внутренняя ошибка
// (подробности в crash.log)" with `what` as one line in crash.log in the
// crash hook's form, or "не установлено: прервано"; then `installing` false
// and `failure_notice` true, so the button comes back and the window opens.
void report_update_failure(UpdateState& state, InstallEnd end, std::string_view what = {});

// What the window's card asked for in one frame.
struct UpdateRequests {
  bool install = false;  // "Установить и перезапустить"
  bool check = false;    // "Проверить"
};

// The frame's pieces that update_frame runs: the window with its close box
// (only while open), the start of an installation, the start of one check.
struct UpdateFrameHooks {
  std::function<UpdateRequests(bool& open)> window;
  std::function<void()> install;
  std::function<void()> check;
};

// The update's steps of one frame, in order: (1) under the lock, a failure
// notice opens the window; a required offer opens it once when it is closed;
// the restart path is taken out; (2) the window while open; (3) its
// requests; (4) a closed window comes back while an installable required
// update is pending (update_blocks_trading). Returns the taken restart path:
// the caller logs it, starts the restart and closes the program's window.
std::optional<std::filesystem::path> update_frame(UpdateState& state, bool& window_open,
                                                  const UpdateFrameHooks& hooks);

// The "Обновление" window, 460 wide, closable (closing clears `open`).
UpdateRequests draw_update_window(UpdateState& state, bool& open, const Theme& theme, const UiFonts* fonts);

// The window's contents: the state locked for the whole drawing, one card
// titled "Обновление" (id "section" "upd_main"), 8 points below.
void draw_update_section(UpdateState& state, const Theme& theme, const UiFonts* fonts, bool& install_requested,
                         bool& check_requested);

// The update card on a locked state: the installed version; without an
// offer the "Проверить" button; with one the new version, its notes under
// "Что нового" when not blank, the install row and the signature note; the
// status line when not empty. The settings window shows the same card.
void section_card_update(std::string_view title, std::string_view section_id, const UpdateState& locked,
                         bool& install_requested, bool& check_requested, const Theme& theme, const UiFonts* fonts);

// "Установить и перезапустить", at least 220 × 30, enabled while nothing
// installs; while installing, a progress bar 160 wide at the progress
// clamped to 0 … 1.
void draw_install_row(const UpdateState& locked, bool& install_requested);
