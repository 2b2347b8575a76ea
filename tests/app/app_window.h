// A real GLFW window running one TerminalApp at a time, for the tests that
// try the screen as a user would under Xvfb (see gl_window.h for what the
// window reads back and hands to ImGui).
#pragma once

#include "app/terminal_app.h"
#include "gl_window.h"

#include <optional>
#include <utility>

namespace apptest {

// Each frame updates the application it runs, if any.
class AppWindow : public GlWindow {
 public:
  explicit AppWindow(bool read_pixels = false) : GlWindow(read_pixels) {
    show([this] {
      if (app_) app_->update();
    });
  }
  ~AppWindow() { app_.reset(); }

  // A new application (the old one is gone first, as at a restart).
  TerminalApp& start(TerminalAppOptions options) {
    if (app_) app_->on_exit();
    app_.reset();
    options.fonts = fonts();
    app_.emplace(std::move(options));
    return *app_;
  }
  void stop() {
    if (app_) app_->on_exit();
    app_.reset();
  }
  ScreenState& screen() { return app_->screen(); }

 private:
  std::optional<TerminalApp> app_;
};

}  // namespace apptest
