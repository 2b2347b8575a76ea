// What the tests of the positions and orders panel and the trades window
// share: the Russian texts whatever the process had, and the panel drawn
// headless over a screen with a settings folder of its own.
#pragma once

#include "shell/lang.h"
#include "ui/headless_gui.h"
#include "ui/positions_panel.h"
#include "ui/screen_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace paneltest {

// Russian texts for the scope's life; the process's choice comes back after.
class EnglishOff {
 public:
  EnglishOff() : saved_(is_english()) { set_english(false); }
  ~EnglishOff() { set_english(saved_); }
  EnglishOff(const EnglishOff&) = delete;
  EnglishOff& operator=(const EnglishOff&) = delete;

 private:
  bool saved_;
};

// The panel over a screen whose settings folder is `prefix` and the test's
// name (emptied first), drawn into a HeadlessGui of `width` by `height`.
class PanelScreen : public testing::Test {
 protected:
  PanelScreen(const std::string& prefix, float width, float height) : gui_(width, height) {
    dir_ = test_support::kTempSettingsParent.path /
           (prefix + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    f_.s.settings_dir = dir_;
    f_.s.theme = default_theme();
    f_.s.fonts = gui_.fonts();
  }

  void draw() { draw_positions_panel(f_.s, requests_); }

  EnglishOff ru_;
  HeadlessGui gui_;
  screentest::ScreenFixture f_;
  FrameRequests requests_;
  std::filesystem::path dir_;
};

}  // namespace paneltest
