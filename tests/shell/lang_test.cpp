#include "shell/lang.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(TextTable, ExactBytesOnly) {
  EXPECT_GT(text_table_size(), 300u);
  EXPECT_EQ(english_text("ордер отклонён: {}"), "order rejected: {}");
  EXPECT_EQ(english_text("Сохранить"), "Save");
  EXPECT_EQ(english_text("сохранить"), "сохранить");    // case differs: no match
  EXPECT_EQ(english_text("Сохранить "), "Сохранить ");  // a trailing blank: no match
  EXPECT_EQ(english_text("нет USDT в балансе"), "нет USDT в балансе");
  EXPECT_EQ(english_text(""), "");
}

TEST(TextTable, TrFollowsTheLanguageFlag) {
  set_english(false);
  EXPECT_EQ(tr("Сохранить"), "Сохранить");
  set_english(true);
  EXPECT_EQ(tr("Сохранить"), "Save");
  EXPECT_EQ(tr("неизвестный текст"), "неизвестный текст");
  set_english(false);
}

TEST(LanguageFile, OnlyTrimmedEnTurnsEnglishOn) {
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "lang_test";
  std::filesystem::create_directories(dir);
  struct Case {
    const char* text;  // nullptr: no file
    bool english;
  };
  const Case kCases[] = {{"en", true}, {" en\n", true}, {"EN", false}, {"ru", false}, {"", false}, {nullptr, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text ? c.text : "(no file)");
    std::filesystem::remove(dir / "language.txt");
    if (c.text) std::ofstream(dir / "language.txt") << c.text;
    set_english(!c.english);  // must be overwritten, or stay Russian
    if (!c.text) set_english(false);
    read_language(dir);
    EXPECT_EQ(is_english(), c.english);
  }
  set_english(false);
}

}  // namespace
