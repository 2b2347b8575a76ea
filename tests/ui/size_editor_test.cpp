#include "ui/size_editor.h"

#include "ui/headless_gui.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(SizePresets, TypedTextBecomesAPresetOnlyWhenItIsAPositiveNumber) {
  struct Case {
    const char* typed;
    const char* preset;  // null: refused
  };
  const Case cases[] = {
      {"0,75", "0.75"},   {" 2.50000 ", "2.5"}, {"1e3", "1000"}, {"100", "100"}, {"0.0000015", "0.000002"},
      {"abc", nullptr},   {"-5", nullptr},      {"0", nullptr},  {"0,0", nullptr}, {"", nullptr},
      {"   ", nullptr},   {"inf", nullptr},     {"nan", nullptr}, {"1e400", nullptr}, {"5 usd", nullptr},
      {"1,5,0", nullptr},
      // Positive but written as "0": a preset nobody could order.
      {"0.0000004", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::optional<std::string> got = read_preset_text(c.typed);
    if (c.preset) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.preset);
    } else {
      EXPECT_FALSE(got) << *got;
    }
  }
  EXPECT_TRUE(preset_is_current("25", " 25 "));
  EXPECT_FALSE(preset_is_current(" 25", "25"));  // the preset itself is not trimmed
}

TEST(SizePresets, EndingAnEditStoresThePresetAndTheSizeFollowsOnlyItsOwnPreset) {
  struct Case {
    const char* name;
    std::size_t index;
    const char* typed;
    bool store;
    const char* qty_after;
    const char* preset_after;
  };
  // USD presets 10 25 50 100 250; the size is " 25 ".
  const Case cases[] = {
      {"the current size's preset", 1, "0,75", true, "0.75", "0.75"},
      {"another preset", 2, "0,75", true, " 25 ", "0.75"},
      {"not a number", 1, "abc", true, " 25 ", "25"},
      {"negative", 1, "-5", true, " 25 ", "25"},
      {"escape", 1, "40", false, " 25 ", "25"},
      {"index past the list", 7, "40", true, " 25 ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LadderColumn column;
    column.qty_usd = true;
    column.qty = " 25 ";
    column.size_edit.emplace(c.index, c.typed);
    end_preset_edit(column, c.store);
    EXPECT_FALSE(column.size_edit);
    EXPECT_EQ(column.qty, c.qty_after);
    if (c.preset_after) {
      EXPECT_EQ(column.usd_presets[c.index], c.preset_after);
    }
    EXPECT_TRUE(column.coin_presets.empty());
  }

  // Coin presets are edited in their own list.
  LadderColumn column;
  column.coin_presets = {"0.01", "0.1"};
  column.qty = "0.1";
  column.size_edit.emplace(1, "0.2");
  EXPECT_TRUE(end_preset_edit(column, true));
  EXPECT_EQ(column.coin_presets[1], "0.2");
  EXPECT_EQ(column.qty, "0.2");
  EXPECT_EQ(column.usd_presets[1], "25");
}

TEST(SizePresets, SwitchingTheUnitTakesTheFirstPresetOfTheNewList) {
  LadderColumn column;
  column.qty_usd = true;
  column.qty = "50";
  column.coin_presets = {"0.5", "1"};
  column.size_edit.emplace(0, "12");
  switch_size_unit(column);
  EXPECT_FALSE(column.qty_usd);
  EXPECT_EQ(column.qty, "0.5");
  EXPECT_FALSE(column.size_edit);  // the edit under way is dropped
  switch_size_unit(column);
  EXPECT_TRUE(column.qty_usd);
  EXPECT_EQ(column.qty, "10");

  column.coin_presets.clear();
  switch_size_unit(column);
  EXPECT_FALSE(column.qty_usd);
  EXPECT_EQ(column.qty, "10");  // an empty list keeps the size
}

TEST(SizeLeverage, TypedLeverageStaysWithinTheInstrumentsBounds) {
  struct Case {
    const char* typed;
    std::uint32_t max;
    std::optional<std::uint32_t> lev;
  };
  const Case cases[] = {
      {"10", 20, 10u},  {" 7 ", 20, 7u},   {"0", 20, 1u},      {"50", 25, 25u},  {"99999999999999", 125, 125u},
      {"3", 0, 1u},     {"abc", 20, {}},   {"-3", 20, {}},     {"", 20, {}},     {"2.5", 20, {}},
      {"+4", 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(read_leverage_text(c.typed, c.max), c.lev);
  }
  EXPECT_EQ(leverage_caption(5), "5X");
}

class SizeEditorTest : public testing::Test {
 protected:
  SizeEditorTest() {
    column_.qty_usd = true;
    column_.qty = "10";
    ui_.frame();
  }

  LadderColumn column_;
  std::optional<std::uint32_t> leverage_;
  std::uint32_t max_leverage_ = 20;
  HeadlessGui gui_;
  WidgetDriver ui_{gui_, [this] {
                     ImGui::SetCursorScreenPos(ImVec2(20, 20));
                     SizeEditorIn in;
                     in.fonts = &gui_.fonts();
                     in.max_leverage = max_leverage_;
                     if (auto lev = draw_size_editor(column_, in)) leverage_ = lev;
                   }};
};

TEST_F(SizeEditorTest, ClickTakesAPresetAndTheSwitchFlipsTheUnit) {
  EXPECT_TRUE(ui_.shows("250"));
  EXPECT_TRUE(ui_.shows("USD"));
  ui_.click("50");
  EXPECT_EQ(column_.qty, "50");
  ui_.hover_text("50");
  EXPECT_TRUE(ui_.shows("двойной клик — изменить"));

  column_.coin_presets = {"0.01", "0.5"};
  ui_.click("USD");
  EXPECT_FALSE(column_.qty_usd);
  EXPECT_EQ(column_.qty, "0.01");
  ui_.frame();  // the buttons are drawn before the switch: the new list shows next frame
  EXPECT_TRUE(ui_.shows("COIN"));
  EXPECT_TRUE(ui_.shows("0.5"));
  EXPECT_FALSE(ui_.shows("250"));
}

TEST_F(SizeEditorTest, DoubleClickEditsThePresetInPlace) {
  ui_.double_click("25");
  ASSERT_TRUE(column_.size_edit);
  EXPECT_EQ(column_.size_edit->first, 1u);
  ui_.frame(2);  // the field takes the keyboard
  ui_.type("0,75");
  ui_.click_at(600, 400);  // elsewhere: the field lets go
  EXPECT_FALSE(column_.size_edit);
  EXPECT_EQ(column_.usd_presets[1], "0.75");
  // The double click's first click took the preset as the size, so the size
  // follows the edited preset.
  EXPECT_EQ(column_.qty, "0.75");
  EXPECT_TRUE(ui_.shows("0.75"));
}

TEST_F(SizeEditorTest, EscapeAndBadTextsLeaveThePresetAlone) {
  ui_.double_click("100");
  ui_.frame(2);
  ui_.type("7");
  ui_.escape();
  EXPECT_FALSE(column_.size_edit);
  EXPECT_EQ(column_.usd_presets[3], "100");
  EXPECT_TRUE(ui_.shows("100"));

  ui_.double_click("100");
  ui_.frame(2);
  ui_.type("abc");
  ui_.enter();
  EXPECT_FALSE(column_.size_edit);
  EXPECT_EQ(column_.usd_presets[3], "100");
}

TEST_F(SizeEditorTest, LeverageButtonTogglesItsPopup) {
  column_.lev = 5;
  ui_.frame();
  ui_.click("5X");
  ui_.frame();
  EXPECT_TRUE(ui_.shows("10X"));
  EXPECT_TRUE(ui_.shows("20X"));
  EXPECT_FALSE(ui_.shows("25X"));  // above this instrument's maximum
  EXPECT_EQ(column_.size_input, "5");

  ui_.click("5X");  // the same button closes it again
  ui_.frame();
  EXPECT_FALSE(ui_.shows("10X"));

  ui_.click("5X");
  ui_.frame();
  ui_.click("10X");
  EXPECT_EQ(column_.lev, 10u);
  EXPECT_EQ(leverage_, 10u);
  ui_.frame();
  EXPECT_TRUE(ui_.shows("10X"));
  EXPECT_FALSE(ui_.shows("20X"));  // closed after the choice

  // A typed value beyond the maximum is capped.
  leverage_.reset();
  ui_.click("10X");
  ui_.frame();
  ui_.key(WidgetDriver::kBackspace);
  ui_.key(WidgetDriver::kBackspace);
  ui_.type("99");
  ui_.enter();
  EXPECT_EQ(column_.lev, 20u);
  EXPECT_EQ(leverage_, 20u);
}

}  // namespace
