// The window's first place and the file that remembers it between runs.
#include "ui/window_shell.h"

#include "shell/file_write.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(WindowPlace, TheFirstPlaceFitsTheWorkArea) {
  const WindowPlace desktop{0, 28, 1920, 1052};  // a panel at the top
  struct Case {
    const char* name;
    std::optional<WindowPlace> saved;
    std::optional<WindowPlace> work_area;
    WindowPlace want;
  };
  const Case cases[] = {
      {"no work area known: the options' size", std::nullopt, std::nullopt, {0, 0, 900, 540}},
      {"the work area less 4 % each side", std::nullopt, desktop, {76, 70, 1768, 968}},
      {"a small screen: never below the minimum", std::nullopt, WindowPlace{0, 0, 600, 400}, {24, 16, 640, 420}},
      {"the remembered place as it was", WindowPlace{100, 200, 1200, 700}, desktop, {100, 200, 1200, 700}},
      {"a place off this desktop comes back on it", WindowPlace{3000, -50, 1200, 700}, desktop, {720, 28, 1200, 700}},
      {"a place larger than the desktop is cut to it", WindowPlace{0, 0, 2560, 1440}, desktop, {0, 28, 1920, 1052}},
      {"a remembered place without a work area", WindowPlace{10, 20, 1000, 600}, std::nullopt, {10, 20, 1000, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOptions options;
    options.place = c.saved;
    EXPECT_EQ(first_window_place(options, c.work_area), c.want);
  }
}

TEST(WindowPlace, TheFileKeepsThePlaceAndADamagedOneIsNone) {
  test_support::TempDir dir("vantrel-window-place");
  const std::filesystem::path file = dir.path() / "window.json";
  EXPECT_FALSE(load_window_place(file)) << "no file";
  ASSERT_TRUE(save_window_place(file, {-10, 30, 1500, 900}).ok());
  EXPECT_EQ(load_window_place(file), (WindowPlace{-10, 30, 1500, 900}));
  for (const char* damaged : {"", "[]", R"({"x":1,"y":2,"w":3})", R"({"x":1,"y":2,"w":"3","h":4})",
                              R"({"x":1,"y":2,"w":0,"h":4})", R"({"x":1,"y":2,"w":1e9,"h":4})", "{\"x\":"}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(write_file_whole(file, damaged).ok());
    EXPECT_FALSE(load_window_place(file));
  }
}

}  // namespace
