// The application object that the window's frame loop runs.
#pragma once

#include "feed/recorder.h"
#include "ui/window_shell.h"

#include <filesystem>
#include <optional>
#include <string>

class TerminalApp : public WindowApp {
 public:
  explicit TerminalApp(std::optional<std::filesystem::path> settings_dir);
  void update() override;
  // The shell asks every 30 seconds; everything the terminal keeps is written
  // when it changes, so there is nothing to do here.
  void save() override {}
  void on_exit() override;

 private:
  std::optional<std::filesystem::path> settings_dir_;
  RecordingState recording_;
  std::string status_;  // the status line at the right of the menu bar
};
