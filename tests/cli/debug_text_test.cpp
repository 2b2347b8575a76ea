#include "cli/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugQuoted, EscapesControlsAfterReadingUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"", R"("")"},
      {"plain text 1.5", R"("plain text 1.5")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b\x1f", R"("\u{1}\u{1b}\u{1f}")"},
      {"del\x7f", R"("del\u{7f}")"},
      // C1 controls arrive as two UTF-8 bytes and are escaped as one.
      {"\xc2\x85\xc2\x9f", R"("\u{85}\u{9f}")"},
      // The first characters after the C1 range and other scripts pass.
      {"\xc2\xa0\xc2\xa9", "\"\xc2\xa0\xc2\xa9\""},
      {"вы вошли как ник", "\"вы вошли как ник\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      // Bytes that start no well-formed sequence: one U+FFFD each, never
      // passed on raw, so the line stays valid UTF-8.
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\xc0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},            // an overlong NUL is no NUL
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"cut \xd0", "\"cut \xef\xbf\xbd\""},
      {"\xd0\"", "\"\xef\xbf\xbd\\\"\""},  // a lead byte does not swallow the quote after it
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(debug_quoted(c.in), c.out) << c.in;
  }
}

}  // namespace
