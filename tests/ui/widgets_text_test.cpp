#include "ui/widgets_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MaskedText, ExactColumnNameOrStar) {
  const std::vector<std::string> all = {"*"};
  const std::vector<std::string> volume = {"Объём"};
  const std::vector<std::string> none;
  EXPECT_EQ(masked_text(all, "Объём в $", "12.5"), "****");
  EXPECT_EQ(masked_text(all, "PnL", "-3"), "****");
  EXPECT_EQ(masked_text(volume, "Объём", "12.5"), "****");
  EXPECT_EQ(masked_text(volume, "Объём в $", "12.5"), "12.5");
  EXPECT_EQ(masked_text(none, "Объём", "12.5"), "12.5");

  EXPECT_EQ(hide_toggle_texts(all, "PnL").caption, "показать");
  EXPECT_EQ(hide_toggle_texts(all, "PnL").hover, "показать значения");
  EXPECT_EQ(hide_toggle_texts(volume, "Объём в $").caption, "***");
  EXPECT_EQ(hide_toggle_texts(volume, "Объём в $").hover, "скрыть значения под звёздочки");
}

TEST(ClockText, UtcShiftedIntoTheDay) {
  struct Case {
    std::int64_t ms;
    std::int64_t offset;
    const char* text;
  };
  const Case kCases[] = {
      {(22 * 3600 + 30 * 60 + 5) * 1000LL + 999, 3, "01:30:05"},
      {0, -5, "19:00:00"},
      {-1, 0, "23:59:59"},  // before 1970: still a time of day
      {1'700'000'000'000, 0, "22:13:20"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(clock_text(c.ms, c.offset), c.text);
  }
  EXPECT_EQ(utc_offset_label(3), "(UTC+3)");
  EXPECT_EQ(utc_offset_label(-5), "(UTC-5)");
  EXPECT_EQ(utc_offset_label(0), "(UTC+0)");
}

}  // namespace
