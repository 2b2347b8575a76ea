#include "ui/ticker_search.h"

#include <gtest/gtest.h>

namespace {

TEST(TickerSearch, RussianLayoutGivesTheLatinKeys) {
  struct Case {
    const char* typed;
    const char* query;
  };
  const Case kCases[] = {
      {"  иес ", "BTC"},
      {"Иес", "BTC"},  // lower-cased before the mapping
      {"ИЕС", "BTC"},
      {"эth", "'TH"},  // э is the apostrophe key
      {"1000pepe", "1000PEPE"},
      {"btc-usdt_1", "BTC-USDT_1"},
      {"йцукенгшщзхъфывапролджэячсмитьбюё", "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.`"},
      {"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ", "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.`"},
      {"\xC2\xA0\xD0\xB5\xD1\x82\xD1\x80\t", "TNH"},  // no-break space trimmed too
      {"", ""},
      {"  \t\n", ""},
      {"ÉTH", "éTH"},      // other letters are lower-cased, not mapped
      {"\xFF" "eth", "\xFF" "ETH"},  // a stray byte passes
      {"日本", "日本"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(normalize_ticker_query(c.typed), c.query);
  }
}

TEST(TickerSearch, LayoutStepAloneKeepsCapitals) {
  // Without lower-casing a Cyrillic capital is not on the row.
  EXPECT_EQ(latin_layout_text("Иес"), "ИTC");
  EXPECT_EQ(latin_layout_text(" иес "), " BTC ");
  EXPECT_EQ(latin_layout_text("BTC"), "BTC");
}

}  // namespace
