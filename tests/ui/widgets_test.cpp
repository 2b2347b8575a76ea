#include "ui/widgets.h"

#include "ui/headless_gui.h"
#include "ui/widget_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextSize, ScopesNestAndMenusReturnToTheScreensSize) {
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] {
    {
      TextSize outer(&gui.fonts(), 12);
      ImGui::TextUnformatted("twelve");
      {
        TextSize inner(&gui.fonts(), 10);
        ImGui::TextUnformatted("ten");
      }
      ImGui::TextUnformatted("twelve again");
    }
    ImGui::TextUnformatted("body");
    if (ImGui::BeginMainMenuBar()) {
      bool open = false;
      {
        TextSize size(&gui.fonts(), 12);
        open = ImGui::BeginMenu("menu");
      }
      if (open) {
        ImGui::MenuItem("item");
        ImGui::EndMenu();
      }
      ImGui::TextUnformatted("after");
      ImGui::EndMainMenuBar();
    }
  });
  ui.click("menu");
  ui.frame();
  struct Case {
    const char* text;
    float px;
  };
  for (const Case& c : {Case{"twelve", 12}, Case{"ten", 10}, Case{"twelve again", 12}, Case{"body", 13},
                        Case{"menu", 12}, Case{"item", 13}, Case{"after", 13}}) {
    SCOPED_TRACE(c.text);
    std::vector<DrawnText> hits = gui.find(c.text);
    ASSERT_EQ(hits.size(), 1u) << ui.dump();
    EXPECT_NEAR(hits[0].size, c.px, 0.3);
  }
}

TEST(HideValuesToggle, CaptionFollowsTheHiddenList) {
  std::vector<std::string> hidden;
  int clicks = 0;
  HeadlessGui gui;
  WidgetDriver ui(gui, [&] {
    if (hide_values_toggle(hidden, "Объём в $")) ++clicks;
  });
  EXPECT_TRUE(ui.shows("***"));
  ui.hover_text("***");
  EXPECT_TRUE(ui.shows("скрыть значения под звёздочки"));
  ui.click("***");
  EXPECT_EQ(clicks, 1);

  hidden = {"Объём"};  // another column's name: exact match only
  ui.frame();
  EXPECT_TRUE(ui.shows("***"));
  hidden = {"*"};
  ui.frame();
  EXPECT_TRUE(ui.shows("показать"));
  ui.hover_text("показать");
  EXPECT_TRUE(ui.shows("показать значения"));
}

TEST(ConnectionLabel, NameThenVenueThenDash) {
  Connection named;
  named.id = 1;
  named.exchange = "okx_swap";
  named.name = "OKX main";
  Connection unnamed;
  unnamed.id = 2;
  unnamed.exchange = "binance_usdm";
  Connection stray;
  stray.id = 3;
  stray.exchange = "nowhere";
  const Connection list[] = {named, unnamed, stray};
  EXPECT_EQ(connection_label(list, 1), "OKX main");
  EXPECT_EQ(connection_label(list, 2), "Binance USDT Futures");
  EXPECT_EQ(connection_label(list, 3), "nowhere");
  EXPECT_EQ(connection_label(list, 4), "—");
}

TEST(WidgetColors, FadedKeepsTheHueAndScalesTheAlpha) {
  EXPECT_EQ(faded(Rgba{70, 120, 220, 255}, 0.6), (Rgba{70, 120, 220, 153}));
  EXPECT_EQ(faded(Rgba{70, 120, 220, 255}, 0.75), (Rgba{70, 120, 220, 191}));
  EXPECT_EQ(faded(Rgba{1, 2, 3, 200}, 2), (Rgba{1, 2, 3, 255}));
}

}  // namespace
