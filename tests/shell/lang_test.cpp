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
  // Texts of the screen and the vault, a line break and typographic quotes
  // among them: the table is searched by bytes, so each must be in order.
  EXPECT_EQ(english_text("файл ключей повреждён"), "the key file is damaged");
  EXPECT_EQ(english_text("{} {} {}, вход {}, плечо {}x, ликвидация {}\nSpace (мышь над колонкой) — закрыть по рынку"),
            "{} {} {}, entry {}, leverage {}x, liquidation {}\nSpace (cursor over column) — close at market");
  EXPECT_EQ(english_text("выключить «Шабат режим»"), "turn off \"Shabbat mode\"");
  EXPECT_EQ(english_text(" (просмотр)"), " (view)");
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
