// prefs.json: the written form, what a damaged or hand-edited file gives,
// and that the screen writes it only when the user changes something.
#include "ui/prefs_file.h"

#include "screen_fixture.h"
#include "shell/file_write.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "ui/screen_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace {

using testing::HasSubstr;
namespace fs = std::filesystem;
using test_support::file_text;

// Follows the screen's preferences from text to struct, to the screen and back to disk.
// read_prefs_text keeps two kinds of trouble apart: members dropped one by one, and a problem that
// refuses the whole text. load_prefs_from turns either into a log line and still returns usable
// preferences. After that, save_prefs_if_changed compares the screen with the last saved copy and
// leaves the file alone while they are equal.
TEST(PrefsFile, WritesSortedKeysAndReadsThemBack) {
  const ScreenPrefs defaults;
  EXPECT_EQ(prefs_json_text(defaults),
            R"({"bv_ioc":false,"one_way":false,"shabbat":true,)"
            R"("view":{"cluster_minutes":5,"row_h":16.0,"volume_in_money":false}})");

  // Every member is moved off its default, so one forgotten by the writer or the reader makes a
  // comparison below fail.
  ScreenPrefs changed;
  changed.shabbat = false;
  changed.one_way = true;
  changed.bv_ioc = true;
  // 12.5 has an exact float value, so both the text and the value read back can be compared for
  // equality.
  changed.view.row_h = 12.5f;
  changed.view.volume_in_money = true;
  changed.view.cluster_minutes = 15;
  const std::string text = prefs_json_text(changed);
  EXPECT_EQ(text, R"({"bv_ioc":true,"one_way":true,"shabbat":false,)"
                  R"("view":{"cluster_minutes":15,"row_h":12.5,"volume_in_money":true}})");
  const LoadedPrefs back = read_prefs_text(text);
  EXPECT_FALSE(back.problem);
  EXPECT_TRUE(back.dropped.empty());
  EXPECT_EQ(back.prefs, changed);
}

TEST(PrefsFile, ABadMemberIsDroppedAloneAndADamagedFileGivesTheDefaults) {
  struct Case {
    const char* name;
    const char* text;
    ScreenPrefs want;
    std::vector<std::string> dropped;
    const char* problem;  // null: the text was an object
  };
  ScreenPrefs off;
  off.shabbat = false;
  ScreenPrefs one_way;
  one_way.one_way = true;
  ScreenPrefs off_cluster_7 = off;
  off_cluster_7.view.cluster_minutes = 7;
  ScreenPrefs ioc_rows;
  ioc_rows.bv_ioc = true;
  ioc_rows.view.row_h = 20;
  // A member of the wrong type or out of range falls back to its default and is not adjusted: 2.5
  // minutes is not rounded and 61 is not cut to 60. The last three texts are refused as a whole,
  // so they set a problem and drop nothing.
  const Case kCases[] = {
      {"a text where a switch belongs", R"({"shabbat":"false","one_way":true})",
       one_way, {"shabbat"}, nullptr},
      {"the rest of the view survives a bad row height",
       R"({"shabbat":false,"view":{"row_h":99,"cluster_minutes":7}})",
       off_cluster_7, {"view.row_h"}, nullptr},
      {"whole integers are numbers; half a minute is not", R"({"bv_ioc":true,"view":{"row_h":20,"cluster_minutes":2.5}})",
       ioc_rows, {"view.cluster_minutes"}, nullptr},
      {"a cluster time past the hour", R"({"view":{"cluster_minutes":61,"volume_in_money":1}})", ScreenPrefs{},
       {"view.volume_in_money", "view.cluster_minutes"}, nullptr},
      {"a view that is no object", R"({"shabbat":false,"view":[16]})", off, {"view"}, nullptr},
      {"unknown members and missing ones", R"({"theme":"dark"})", ScreenPrefs{}, {}, nullptr},
      {"cut short", R"({"shabbat":fal)", ScreenPrefs{}, {}, "не JSON"},
      {"an array", R"([false])", ScreenPrefs{}, {}, "не объект JSON"},
      {"empty", "", ScreenPrefs{}, {}, "не JSON"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LoadedPrefs got = read_prefs_text(c.text);
    EXPECT_EQ(got.prefs, c.want);
    // Compared in order: for the case with two bad view members the volume switch comes first,
    // although the text has the cluster time first.
    EXPECT_EQ(got.dropped, c.dropped);
    if (c.problem) {
      ASSERT_TRUE(got.problem);
      EXPECT_THAT(*got.problem, HasSubstr(c.problem));
    } else {
      // The message is evaluated only when the check fails, so the optional is read only when it
      // holds a value.
      EXPECT_FALSE(got.problem) << *got.problem;
    }
  }
}

// A damaged file gives one line and stays byte for byte until the user
// changes a switch; then the whole object is written.
TEST(PrefsFile, ADamagedFileStaysUntilTheUserChangesSomething) {
  screentest::ScreenFixture f;
  test_support::TempDir dir("vantrel-prefs");
  f.s.settings_dir = dir.path();
  const fs::path file = dir.path() / "prefs.json";
  // The shabbat switch is complete before the cut, so a reader that kept what it had seen would
  // turn the mode off.
  const std::string damaged = R"({"shabbat":false,"view":{"row_h":)";
  ASSERT_TRUE(write_file_whole(file, damaged).ok());

  apply_screen_prefs(f.s, load_prefs_from(prefs_path(f.s.settings_dir), f.log));
  EXPECT_TRUE(f.s.shabbat_mode) << "a damaged file gives the defaults, not half of it";
  ASSERT_EQ(f.log_count(), 1u) << f.log_text();
  EXPECT_THAT(f.log_text(), HasSubstr("prefs.json: не JSON"));

  // Taken from the screen after the defaults were applied, so the three saves below find no
  // difference and must not touch the file.
  ScreenPrefs saved = screen_prefs(f.s);
  for (int i = 0; i < 3; ++i) save_prefs_if_changed(f.s, saved);
  EXPECT_EQ(file_text(file), damaged);

  f.s.one_way_mode = true;
  save_prefs_if_changed(f.s, saved);
  ScreenPrefs want;
  want.one_way = true;
  EXPECT_EQ(file_text(file), prefs_json_text(want));
  // The saved copy follows the write, otherwise the next call would see the same change again and
  // write once more.
  EXPECT_EQ(saved, want);

  // A file with one bad member: one line naming it, the others taken.
  AppLog log;
  ASSERT_TRUE(write_file_whole(file, R"({"one_way":true,"bv_ioc":"yes"})").ok());
  const ScreenPrefs loaded = load_prefs_from(file, log);
  EXPECT_TRUE(loaded.one_way);
  EXPECT_FALSE(loaded.bv_ioc);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("bv_ioc"));

  // No file, no folder: defaults, silently.
  AppLog quiet;
  EXPECT_EQ(load_prefs_from(dir.path() / "none.json", quiet), ScreenPrefs{});
  // No path at all, as when there is no settings folder, is treated like a file that does not
  // exist.
  EXPECT_EQ(load_prefs_from(std::nullopt, quiet), ScreenPrefs{});
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
