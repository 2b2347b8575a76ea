// The notice row and the community message row as they are drawn: the date
// shifted by the display offset, the sizes, and the badge only when a
// message has one.
#include "services/community.h"
#include "services/notices.h"
#include "ui/headless_gui.h"
#include "ui/maker_windows.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Joins all drawn texts into one string. It explains a failure, and a search in it also finds a
// fragment inside a longer text.
std::string dump(const HeadlessGui& gui) {
  std::string out;
  for (const DrawnText& t : gui.texts()) out += "[" + t.text + "] ";
  return out;
}

// 2024-01-05 23:59:59.999 UTC.
constexpr std::int64_t kJustBeforeMidnight = 1704499199999;
// Expected whatever the theme says, unlike the accent and text colours, which the tests read from
// it.
constexpr Rgba kNewsBlue{60, 90, 200, 255};
constexpr Rgba kBadgeFill{240, 185, 70, 255};
constexpr Rgba kBadgeText{20, 16, 6, 255};

// The offset is added before the time is split into date and clock. Five January 23:59 less 23
// hours is 00:59, and an offset of -1 takes that back to 23:59 on the fourth. A time of -60000 ms
// lies in day -1 with 86,340,000 ms left over, hence 31.12 23:59; division towards zero would give
// day 0 and a negative clock.
TEST(NoticeRow, TheDateIsTheShiftedCivilTimeAndTheBadgeTellsTheKind) {
  struct Case {
    std::int64_t created;
    std::int64_t offset_hours;
    bool is_update;
    const char* date;
  };
  const Case cases[] = {
      {kJustBeforeMidnight, 0, false, "05.01 23:59"},
      {kJustBeforeMidnight, 1, false, "06.01 00:59"},  // the offset moves it past midnight
      {kJustBeforeMidnight, 3, true, "06.01 02:59"},
      {kJustBeforeMidnight - 23 * 3'600'000, -1, true, "04.01 23:59"},
      {-60'000, 0, false, "31.12 23:59"},  // before 1970: days by floor division
      {-60'000, 3, false, "01.01 02:59"},
      {1709251199000, 0, false, "29.02 23:59"},  // 2024 is a leap year
      {1709251199000, 1, false, "01.03 00:59"},
  };
  HeadlessGui gui(800, 200);
  const Theme theme = default_theme();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    Notice n;
    n.created = c.created;
    n.is_update = c.is_update;
    gui.frame([&] { notice_row(n, c.offset_hours, theme, &gui.fonts()); });
    const std::vector<DrawnText> date = gui.find(c.date);
    ASSERT_EQ(date.size(), 1u) << dump(gui);
    EXPECT_NEAR(date[0].size, 11.f, 0.01f);
    // drew_color is not told which gui to look at, so ask it right after the frame it is about.
    EXPECT_TRUE(drew_color(theme[AppColor::text_weak]));
    if (c.is_update) {
      EXPECT_TRUE(gui.shows("Обновление"));
      EXPECT_TRUE(drew_color(theme[AppColor::accent]));
    } else {
      EXPECT_TRUE(gui.shows("Новость"));
      EXPECT_TRUE(drew_color(kNewsBlue));
    }
  }
}

TEST(CommunityMessageRow, TimeAfterTheFirstBlankAndABadgeOnlyWhenThereIsOne) {
  HeadlessGui gui(800, 200);
  const Theme theme = default_theme();
  // Passed in by the caller rather than taken from the theme; finding it among the drawn colours
  // shows that the row uses its argument.
  const Rgba nick{11, 22, 33, 255};
  CommunityMessage m;
  m.nick = "ann";
  m.text = "привет всем";
  m.at = kJustBeforeMidnight;

  // An offset of 3 hours turns 23:59 into 02:59 of the next day, so a leftover date would read
  // 06.01.
  gui.frame([&] { community_message_row(m, nick, 3, theme, &gui.fonts()); });
  const std::vector<DrawnText> time = gui.find("02:59");
  ASSERT_EQ(time.size(), 1u) << dump(gui);
  EXPECT_NEAR(time[0].size, 10.f, 0.01f);
  EXPECT_EQ(dump(gui).find("06.01"), std::string::npos) << "only the part after the first blank";
  EXPECT_TRUE(gui.shows("ann"));
  EXPECT_TRUE(drew_color(nick));
  EXPECT_TRUE(gui.shows("привет всем"));
  EXPECT_FALSE(drew_color(kBadgeFill)) << "no badge without a title";
  EXPECT_FALSE(drew_color(kBadgeText));

  // The same message again with nothing but a title added, so the badge and its two colours can
  // come only from that.
  m.title = "команда";
  gui.frame([&] { community_message_row(m, nick, 3, theme, &gui.fonts()); });
  const std::vector<DrawnText> badge = gui.find("команда");
  ASSERT_EQ(badge.size(), 1u) << dump(gui);
  EXPECT_NEAR(badge[0].size, 10.f, 0.01f);
  EXPECT_TRUE(drew_color(kBadgeFill));
  EXPECT_TRUE(drew_color(kBadgeText));
  // Left to right: time, nick, badge, text.
  EXPECT_LT(gui.find("02:59")[0].x, gui.find("ann")[0].x);
  // Compares left edges only: this pins the order of the pieces, not the gaps between them.
  EXPECT_LT(gui.find("ann")[0].x, badge[0].x);
  EXPECT_LT(badge[0].x, gui.find("привет всем")[0].x);
}

TEST(UpdateNoticeText, OneLabelAtThirteenInTheTextColour) {
  HeadlessGui gui(800, 200);
  const Theme theme = default_theme();
  gui.frame([&] { update_notice_text("Версия 2.0 готова", theme, &gui.fonts()); });
  const std::vector<DrawnText> t = gui.find("Версия 2.0 готова");
  ASSERT_EQ(t.size(), 1u) << dump(gui);
  EXPECT_NEAR(t[0].size, 13.f, 0.01f);
  EXPECT_TRUE(drew_color(theme[AppColor::text]));
}

}  // namespace
