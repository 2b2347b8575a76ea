#include "ui/theme.h"

#include "shell/file_write.h"
#include "ui/headless_gui.h"
#include "ui/settings_sections.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("vantrel_theme_" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string slurp(const fs::path& p) {
  Result<std::string> r = read_file(p);
  return r.ok() ? *r : std::string("<unreadable>");
}

TEST(ThemeBlend, RoundsPerChannelAndClamps) {
  struct Case {
    Rgba a, b;
    double t;
    Rgba want;
  };
  const Case cases[] = {
      {{0, 0, 0, 255}, {100, 200, 255, 255}, 0.08, {8, 16, 20, 255}},
      {{0, 0, 0, 255}, {100, 200, 255, 255}, 0.18, {18, 36, 46, 255}},
      {{0, 0, 0, 255}, {100, 200, 255, 255}, 0.45, {45, 90, 115, 255}},
      {{200, 10, 50, 0}, {100, 20, 50, 255}, 0.45, {155, 15, 50, 115}},  // 14.5 rounds away from zero
      {{10, 10, 10, 10}, {250, 250, 250, 250}, 2.0, {255, 255, 255, 255}},
      {{10, 10, 10, 10}, {250, 250, 250, 250}, -1.0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(blend(c.a, c.b, c.t), c.want);
  }
}

TEST(ThemeFile, PrettyTextRoundTrips) {
  Theme t = default_theme();
  t.name = "night";
  t[AppColor::buy] = {1, 2, 3, 4};
  t.chart[11] = {250, 251, 252, 253};
  const std::string text = theme_json_text(t);
  EXPECT_THAT(text, StartsWith("{\n  \"app\": {\n    \"accent\": \"#4678dcff\",\n"));
  EXPECT_THAT(text, HasSubstr("\n    \"buy\": \"#01020304\",\n"));
  EXPECT_THAT(text, HasSubstr("\n  \"name\": \"night\",\n"));
  EXPECT_THAT(text, HasSubstr("\"note\": \"Свечных графиков в терминале пока нет: эти цвета сохраняются на будущее\""));
  EXPECT_EQ(boost::json::parse(text).at("app").as_object().size(), 25u);
  EXPECT_EQ(boost::json::parse(text).at("chart").as_object().size(), 12u);
  Result<Theme> back = theme_from_json(boost::json::parse(text));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, t);
  EXPECT_EQ(theme_json_text(*back), text);
}

TEST(ThemeFile, BadMembersKeepTheirDefaults) {
  const Theme d = default_theme();
  Result<Theme> t = theme_from_json(boost::json::parse(R"({
    "name": 5,
    "app": {"buy": "#102030", "sell": "#zzzzzz", "text": [1, 2, 3, 300], "bg": [9, 8, 7], "mystery": "#000000"},
    "chart": ["#000000"]
  })"));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->name, d.name);
  EXPECT_EQ((*t)[AppColor::buy], (Rgba{16, 32, 48, 255}));
  EXPECT_EQ((*t)[AppColor::bg], (Rgba{9, 8, 7, 255}));
  EXPECT_EQ((*t)[AppColor::sell], d[AppColor::sell]);
  EXPECT_EQ((*t)[AppColor::text], d[AppColor::text]);
  EXPECT_EQ(t->chart, d.chart);
  Result<Theme> none = theme_from_json(boost::json::parse("[1, 2]"));
  ASSERT_FALSE(none.ok());
  EXPECT_THAT(none.error(), HasSubstr("theme.json"));
}

TEST(ThemeFile, WrittenOnlyWhenChangedAndNeverOverADamagedFile) {
  TempDir dir;
  const fs::path file = dir / "theme.json";

  // No file: the first frame writes the defaults out.
  ThemeLoad load = load_theme(file);
  EXPECT_FALSE(load.saved);
  ThemeSave s = save_theme_if_changed(load.theme, load.saved, file);
  EXPECT_TRUE(s.written);
  EXPECT_TRUE(s.result.ok()) << s.result.error();
  EXPECT_EQ(slurp(file), theme_json_text(default_theme()));
  EXPECT_FALSE(save_theme_if_changed(load.theme, load.saved, file).written);

  // A change is written; reading it back gives the same theme, already saved.
  load.theme[AppColor::accent] = {9, 9, 9, 255};
  EXPECT_TRUE(save_theme_if_changed(load.theme, load.saved, file).written);
  ThemeLoad again = load_theme(file);
  EXPECT_EQ(again.theme, load.theme);
  ASSERT_TRUE(again.saved);
  EXPECT_FALSE(save_theme_if_changed(again.theme, again.saved, file).written);

  // A damaged file gives the defaults and stays as it is until a colour changes.
  for (const char* damaged : {"{\"app\": {\"buy\": ", "[]", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(write_file_whole(file, damaged).ok());
    ThemeLoad bad = load_theme(file);
    EXPECT_EQ(bad.theme, default_theme());
    EXPECT_FALSE(save_theme_if_changed(bad.theme, bad.saved, file).written);
    EXPECT_EQ(slurp(file), damaged);
    bad.theme[AppColor::buy] = {1, 1, 1, 255};
    EXPECT_TRUE(save_theme_if_changed(bad.theme, bad.saved, file).written);
    EXPECT_EQ(slurp(file), theme_json_text(bad.theme));
  }

  // A failed write is reported once, not every frame.
  std::optional<Theme> saved;
  ThemeSave fail = save_theme_if_changed(default_theme(), saved, dir / "missing/theme.json");
  EXPECT_TRUE(fail.written);
  EXPECT_FALSE(fail.result.ok());
  EXPECT_FALSE(save_theme_if_changed(default_theme(), saved, dir / "missing/theme.json").written);
}

TEST(ThemeFonts, CarryCyrillicAndTheScreensSymbols) {
  HeadlessGui gui;
  const UiFonts& f = gui.fonts();
  ASSERT_TRUE(f.body && f.heading && f.small && f.mono);
  EXPECT_FLOAT_EQ(f.body->FontSize, 13);
  EXPECT_FLOAT_EQ(f.heading->FontSize, 17);
  EXPECT_FLOAT_EQ(f.small->FontSize, 11);
  // Ж ё ▶ → − … « » · — “ ”
  for (unsigned cp : {0x416u, 0x451u, 0x25B6u, 0x2192u, 0x2212u, 0x2026u, 0xABu, 0xBBu, 0xB7u, 0x2014u, 0x201Cu,
                      0x201Du}) {
    SCOPED_TRACE(cp);
    for (ImFont* font : {f.body, f.heading, f.small})
      EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(style.ItemSpacing.x, 6);
  EXPECT_FLOAT_EQ(style.ItemSpacing.y, 4);
  EXPECT_FLOAT_EQ(style.FramePadding.x, 6);
  EXPECT_FLOAT_EQ(style.FramePadding.y, 2);
}

TEST(SettingsSections, OpenStateFollowsTheKeyNotTheTitle) {
  HeadlessGui gui(600, 400);
  int bodies = 0;
  const char* title = "Стакан и лента";
  auto frame = [&] {
    gui.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(10, 10));
      collapsible_section("ladder_view", title, [&] { ++bodies; });
    });
  };
  frame();
  EXPECT_EQ(bodies, 0);  // closed at first
  EXPECT_TRUE(gui.shows(title));
  gui.mouse(40, 18);
  frame();
  gui.button(0, true);
  frame();
  gui.button(0, false);
  frame();
  EXPECT_GE(bodies, 1);
  // The language changes the title; the section stays open.
  title = "Order book and tape";
  bodies = 0;
  frame();
  EXPECT_EQ(bodies, 1);
  EXPECT_TRUE(gui.shows("Order book and tape"));
}

}  // namespace
