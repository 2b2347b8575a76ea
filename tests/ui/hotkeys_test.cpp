#include "ui/hotkeys.h"
#include "ui/hotkeys_file.h"

#include "shell/file_write.h"
#include "support/temp_settings.h"

#include <GLFW/glfw3.h>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

TEST(HotkeyRows, ThirtyEightFixedRows) {
  const auto rows = hotkey_actions();
  std::set<std::string_view> ids;
  for (const HotkeyAction& row : rows) ids.insert(row.id);
  EXPECT_EQ(ids.size(), 38u);
  EXPECT_EQ(rows.front().id, "hide_menu");
  EXPECT_EQ(rows.back().id, "size_5");

  HotkeyTable t = default_hotkeys();
  EXPECT_EQ(*t.find("center"), (HotkeyBinding{"Shift", true}));
  EXPECT_EQ(*t.find("hide_menu"), (HotkeyBinding{"", false}));
  EXPECT_EQ(*t.find("close_pos"), (HotkeyBinding{"Space", true}));
  EXPECT_EQ(*t.find("expand_10"), (HotkeyBinding{"-", true}));  // the hyphen
  EXPECT_EQ(*t.find("compress_1000"), (HotkeyBinding{"", false}));
  EXPECT_EQ(t.find("nope"), nullptr);
  EXPECT_EQ(hotkey_action("sell_market")->description,
            "ордер через стакан: по лучшему биду \u22120,2%, исполняется сразу");  // the minus sign
  EXPECT_EQ(hotkey_action("compress_all")->label, "Применить сжатие ко всем стаканам в окне.");
  EXPECT_EQ(hotkey_action("size_3")->description, "$50");
  EXPECT_EQ(hotkey_action("win_finrez")->section, "Общие");
  EXPECT_EQ(hotkey_action("buy_market")->section, "Стакан");

  // A lone Shift on an order action would trade on every typed capital.
  for (const char* id : {"buy_market", "reverse", "close_pos", "cancel_all", "col_cancel"}) {
    EXPECT_TRUE(hotkey_action(id)->trades) << id;
  }
  for (const char* id : {"center", "win_settings", "copy_ticker", "size_1", "compress_10"}) {
    EXPECT_FALSE(hotkey_action(id)->trades) << id;
  }
}

TEST(HotkeyRows, DefaultKeysAreNamesOfOurKeyTable) {
  std::set<std::string> names;
  for (int code = 0; code <= GLFW_KEY_LAST; ++code) {
    std::string_view name = glfw_key_name(code);
    if (name.empty()) continue;
    EXPECT_TRUE(names.insert(std::string(name)).second) << "two codes named " << name;
    EXPECT_EQ(name.find('+'), std::string_view::npos) << name;  // "+" joins a combination
  }
  for (const HotkeyAction& row : hotkey_actions()) {
    std::string_view key = row.default_key;
    if (key.empty() || key == "Shift") continue;
    if (key.starts_with("Ctrl+")) key.remove_prefix(5);
    EXPECT_TRUE(names.count(std::string(key))) << row.id << " " << row.default_key;
  }
  EXPECT_EQ(glfw_key_name(GLFW_KEY_ESCAPE), "Escape");
  EXPECT_EQ(glfw_key_name(GLFW_KEY_EQUAL), "=");
  EXPECT_EQ(glfw_key_name(GLFW_KEY_KP_1), "Num1");
  for (int modifier : {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_LEFT_ALT, GLFW_KEY_LEFT_SUPER}) {
    EXPECT_EQ(glfw_key_name(modifier), "");
  }
}

TEST(HotkeyText, KeyTextsAndTheirDisplayForm) {
  EXPECT_EQ(key_text({.ctrl = true, .shift = true}, "F5"), "Ctrl+Shift+F5");
  EXPECT_EQ(key_text({.ctrl = true, .alt = true, .shift = true}, "Q"), "Ctrl+Alt+Shift+Q");
  EXPECT_EQ(key_text({.super = true}, "C"), "Ctrl+C");  // the command key is Ctrl
  EXPECT_EQ(key_text({}, "Space"), "Space");

  EXPECT_EQ(key_combo_text("Ctrl+Shift+F5"), "Ctrl + Shift + F5");
  EXPECT_EQ(key_combo_text("Ctrl+C"), "Ctrl + C");
  EXPECT_EQ(key_combo_text("Shift"), "Shift");
  EXPECT_EQ(key_combo_text(""), "");

  using Mods = std::vector<std::string_view>;
  EXPECT_EQ(newly_pressed_modifiers({.shift = true}, {.ctrl = true, .shift = true}), Mods{"Ctrl"});
  EXPECT_EQ(newly_pressed_modifiers({}, {.ctrl = true, .alt = true, .shift = true}),
            (Mods{"Shift", "Alt", "Ctrl"}));
  EXPECT_EQ(newly_pressed_modifiers({.ctrl = true}, {.super = true}), Mods{});  // still Ctrl
  EXPECT_EQ(newly_pressed_modifiers({.shift = true}, {}), Mods{});
}

TEST(HotkeyConflict, FirstOtherRowHoldingTheKey) {
  HotkeyTable t = default_hotkeys();
  EXPECT_EQ(hotkey_conflict(t, "sell_market", "Q"), "Купить по рынку");
  EXPECT_EQ(hotkey_conflict(t, "buy_market", "Q"), std::nullopt);
  EXPECT_EQ(hotkey_conflict(t, "buy_market", ""), std::nullopt);  // many rows have no key
  EXPECT_EQ(hotkey_conflict(t, "buy_market", "F4"), std::nullopt);
  // A switched-off row still holds its key.
  t.find("equal_widths")->key = "E";
  t.find("compress_1000")->key = "E";
  EXPECT_EQ(hotkey_conflict(t, "buy_market", "E"), "Выровнять ширину окон");
  EXPECT_EQ(hotkey_conflict(t, "equal_widths", "E"), "Сжать стакан на 1000x");
}

TEST(HotkeysFile, OneSortedLineOfAllIds) {
  const std::string text = hotkeys_json_text(default_hotkeys());
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"buy_before_bid":{"key":"Z","on":true},"buy_bid":{"key":"","on":true},)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"("win_settings":{"key":"F1","on":true},"win_trades":{"key":"F3","on":true}})")) << text;
  EXPECT_THAT(text, HasSubstr(R"("center":{"key":"Shift","on":true})"));

  const boost::json::object parsed = boost::json::parse(text).as_object();
  EXPECT_EQ(parsed.size(), 38u);
  std::string previous;
  for (const auto& member : parsed) {
    EXPECT_LT(previous, std::string(member.key()));
    previous = member.key();
  }
}

TEST(HotkeysFile, FileOverlaysTheDefaultsMemberByMember) {
  struct Case {
    const char* name;
    const char* file;
    const char* id;
    HotkeyBinding binding;
  };
  const Case kCases[] = {
      {"key only", R"({"center":{"key":"Ctrl+Space"}})", "center", {"Ctrl+Space", true}},
      {"on only", R"({"center":{"on":false}})", "center", {"Shift", false}},
      {"wrong types", R"({"cancel_all":{"key":5,"on":"yes"}})", "cancel_all", {"O", true}},
      {"not an object", R"({"cancel_all":"P"})", "cancel_all", {"O", true}},
      {"empty key", R"({"close_pos":{"key":"","on":true}})", "close_pos", {"", true}},
      {"unknown key text", R"({"close_pos":{"key":"Mouse4"}})", "close_pos", {"Mouse4", true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadedHotkeys loaded = read_hotkeys_text(c.file);
    EXPECT_FALSE(loaded.problem);
    HotkeyTable expected = default_hotkeys();
    *expected.find(c.id) = c.binding;
    EXPECT_EQ(*loaded.table.find(c.id), c.binding);
    EXPECT_EQ(loaded.table, expected);  // nothing else moved
  }

  // An unknown id is ignored, and gone at the next save.
  LoadedHotkeys loaded = read_hotkeys_text(R"({"launch_rocket":{"key":"L","on":true}})");
  EXPECT_EQ(loaded.table, default_hotkeys());
  EXPECT_THAT(hotkeys_json_text(loaded.table), testing::Not(HasSubstr("launch_rocket")));

  for (const char* bad : {"[1,2]", "{\"center\":", "", "null"}) {
    SCOPED_TRACE(bad);
    LoadedHotkeys r = read_hotkeys_text(bad);
    EXPECT_TRUE(r.problem);
    EXPECT_EQ(r.table, default_hotkeys());
  }
}

class HotkeysFileTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::kTempSettingsParent.path /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    path_ = dir_ / "sub" / "hotkeys.json";
  }
  AppLog log_;
  fs::path dir_, path_;
};

TEST_F(HotkeysFileTest, SavedFileRoundTripsByteForByte) {
  HotkeyTable t = default_hotkeys();
  t.find("center")->key = "Ctrl+Space";
  t.find("buy_market")->on = false;
  t.find("size_1")->key = "";
  ASSERT_TRUE(save_hotkeys_to(path_, t).ok());  // the folder is made
  Result<std::string> first = read_file(path_);
  ASSERT_TRUE(first.ok());

  HotkeyTable back = load_hotkeys_from(path_, log_);
  EXPECT_EQ(back, t);
  EXPECT_TRUE(log_.lines().empty());
  ASSERT_TRUE(save_hotkeys_to(path_, back).ok());
  EXPECT_EQ(*read_file(path_), *first);
}

TEST_F(HotkeysFileTest, DamagedFileGivesDefaultsALineAndIsKept) {
  fs::create_directories(path_.parent_path());
  ASSERT_TRUE(write_file_whole(path_, "{\"center\":{\"key\":").ok());
  EXPECT_EQ(load_hotkeys_from(path_, log_), default_hotkeys());
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_THAT(log_.lines()[0], HasSubstr("hotkeys.json"));
  EXPECT_EQ(*read_file(path_), "{\"center\":{\"key\":");

  AppLog quiet;
  EXPECT_EQ(load_hotkeys_from(dir_ / "missing.json", quiet), default_hotkeys());
  EXPECT_EQ(load_hotkeys_from(std::nullopt, quiet), default_hotkeys());
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
