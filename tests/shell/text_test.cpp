#include "shell/text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FmtNum, SixDecimalsTrimmed) {
  struct Case {
    double v;
    const char* want;
  };
  const Case kCases[] = {
      {2.0, "2"},          {0.10, "0.1"},      {0.0000004, "0"},   {-0.5, "-0.5"},
      {0.0, "0"},          {12.5, "12.5"},     {0.05, "0.05"},     {1.0 / 3, "0.333333"},
      {0.1234567, "0.123457"},                 {-0.0000004, "0"},  {100.0, "100"},
      {63250.12345678, "63250.123457"},        {1e20, "100000000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(fmt_num(c.v), c.want);
  }
}

TEST(PercentEncode, UnreservedKeptEveryOtherByteEscaped) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case kCases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d/e+f", "a%20b%26c%3Dd%2Fe%2Bf"},
      {"BTC/USDT:USDT", "BTC%2FUSDT%3AUSDT"},
      {"ключ", "%D0%BA%D0%BB%D1%8E%D1%87"},  // one triple per byte
      {"€", "%E2%82%AC"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percent_encode(c.in), c.want);
  }
}

TEST(TruncateChars, CutsWholeCharactersOnly) {
  struct Case {
    const char* in;
    std::size_t n;
    const char* want;
  };
  const Case kCases[] = {
      {"Привет, мир", 6, "Привет"},
      {"Привет", 6, "Привет"},
      {"Привет", 60, "Привет"},
      {"abc", 0, ""},
      {"a€b", 2, "a€"},
      {"😀x", 1, "😀"},
      {"", 3, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(truncate_chars(c.in, c.n), c.want);
  }
}

TEST(ConcatPairs, KeysAndValuesWithoutSeparators) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"a", "1"}, {"b", "2"}, {"c", ""}};
  EXPECT_EQ(concat_pairs(pairs), "a1b2c");
  std::vector<std::string> values = {"x", "", "yz"};
  EXPECT_EQ(concat_values(values), "xyz");
}

TEST(Utf8Lossy, ReplacesEachBadSequence) {
  EXPECT_EQ(utf8_lossy("ok тест"), "ok тест");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xD0"), "\xEF\xBF\xBD");              // cut multi-byte
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");  // one U+FFFD for the maximal subpart
}

TEST(TrimUnicodeSpace, StripsEveryWhiteSpaceCharacterAtBothEnds) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case kCases[] = {
      {"ASCII blanks and a line break", " \t key\r\n", "key"},
      {"no-break space U+00A0", "\xC2\xA0key\xC2\xA0", "key"},
      {"next line U+0085", "key\xC2\x85", "key"},
      {"ogham U+1680, en quad U+2000, hair U+200A", "\xE1\x9A\x80\xE2\x80\x80key\xE2\x80\x8A", "key"},
      {"line and paragraph separators", "\xE2\x80\xA8key\xE2\x80\xA9", "key"},
      {"narrow, math and ideographic spaces", "\xE2\x80\xAF\xE2\x81\x9Fkey\xE3\x80\x80", "key"},
      {"inner spaces kept", "\xC2\xA0" "a b\xC2\xA0" "c\n", "a b\xC2\xA0" "c"},
      {"only spaces", "\xC2\xA0 \xE3\x80\x80\n", ""},
      {"zero width space U+200B is not White_Space", "\xE2\x80\x8Bkey", "\xE2\x80\x8Bkey"},
      {"U+180E is no longer White_Space", "key\xE1\xA0\x8E", "key\xE1\xA0\x8E"},
      {"a lone continuation byte stays", "\xA0key\xA0", "\xA0key\xA0"},
      {"a cut no-break space stays", "key\xC2", "key\xC2"},
      {"overlong space stays", "\xC0\xA0key", "\xC0\xA0key"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_unicode_space(c.text), c.want);
  }
}

TEST(FixedDecimals, PrecisionFieldsBecomeFixedOthersPass) {
  struct Case {
    const char* tmpl;
    const char* want;
  };
  const Case kCases[] = {
      {"PnL {:.4} fee {:.2}", "PnL {:.4f} fee {:.2f}"},
      {"{} {:>5} {:.}", "{} {:>5} {:.}"},  // no digits: not a precision
      {"{:.12}%", "{:.12f}%"},
      {"{:.2f}", "{:.2f}"},  // already fixed: the field is not one "{:.N}"
      {"{:.2", "{:.2"},
  };
  for (const Case& c : kCases) EXPECT_EQ(fixed_decimals(c.tmpl), c.want) << c.tmpl;
  // What the screen relies on: {fmt} alone gives significant digits.
  EXPECT_EQ(fmt::format(fmt::runtime(fixed_decimals("{:.2}")), 12.3456), "12.35");
}

TEST(ReplaceEvery, EveryOccurrenceOnceReplacementNotSearchedAgain) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* want;
  };
  const Case kCases[] = {
      {"tok=abc&x=abc", "abc", "***", "tok=***&x=***"},
      {"aaaa", "aa", "a", "aa"},         // each pair once, not the new text again
      {"abab", "ab", "abab", "abababab"},  // a replacement that holds `from` ends
      {"abc", "", "***", "abc"},
      {"", "a", "b", ""},
  };
  for (const Case& c : kCases) {
    std::string text = c.text;
    replace_every(text, c.from, c.to);
    EXPECT_EQ(text, c.want) << c.text << " / " << c.from;
  }
}

}  // namespace
