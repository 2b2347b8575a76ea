// The application object that the window's frame loop runs.
#pragma once

#include "ui/window_shell.h"

class TerminalApp : public WindowApp {
 public:
  TerminalApp();
  void update() override;
  // The shell asks every 30 seconds; everything the terminal keeps is written
  // when it changes, so there is nothing to do here.
  void save() override {}
  void on_exit() override;
};
