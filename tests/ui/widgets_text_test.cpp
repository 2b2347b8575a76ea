#include "ui/widgets_text.h"

#include "shell/lang.h"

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

namespace {

// The word after a coin amount agrees with the number, as drawn.
TEST(CoinWord, RussianPluralsAndEnglish) {
  struct Case {
    const char* amount;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {"1", "монета", "coin"},      {"21", "монета", "coins"},   {"2", "монеты", "coins"},   {"4", "монеты", "coins"},
      {"5", "монет", "coins"},      {"11", "монет", "coins"},    {"12", "монет", "coins"},   {"111", "монет", "coins"},
      {"0.025", "монеты", "coins"}, {"2.500", "монеты", "coins"}, {"1.000", "монета", "coin"}, {"3,5", "монеты", "coins"},
      {"0", "монет", "coins"},      {"****", "монет", "coins"},  {"", "монет", "coins"},
  };
  const bool was = is_english();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    set_english(false);
    EXPECT_EQ(coin_word(c.amount), c.ru);
    set_english(true);
    EXPECT_EQ(coin_word(c.amount), c.en);
  }
  set_english(was);
}

}  // namespace
