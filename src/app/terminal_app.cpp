#include "app/terminal_app.h"

#include "shell/log.h"
#include "ui/recording_menu.h"

TerminalApp::TerminalApp(std::optional<std::filesystem::path> settings_dir)
    : settings_dir_(std::move(settings_dir)) {
  log_line("окно открыто");
}

void TerminalApp::update() {
  // No column records book samples yet, so a fresh start needs no clock reset.
  draw_menu_bar(recording_, settings_dir_, "", status_);
}

void TerminalApp::on_exit() {
  // An orderly close ends a running recording with its stop line; a writer
  // failure has already reached the log.
  (void)stop_recording(recording_);
  log_line("окно закрыто");
}
