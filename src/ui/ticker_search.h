// Ticker search text. Coin names are often typed with the keyboard still in
// the Russian layout; the search text is turned into what the same keys give
// in the Latin layout, upper case, so that "иес" finds BTC as "btc" does.
#pragma once

#include <string>
#include <string_view>

// Trims white space at both ends, lower-cases (Cyrillic capitals too, so
// "Иес" is "иес"), then applies latin_layout_text.
std::string normalize_ticker_query(std::string_view text);

// Character by character: each of the 33 letters "йцукенгшщзхъфывапролджэячсмитьбюё"
// becomes the character of the same key of "qwertyuiop[]asdfghjkl;'zxcvbnm,.`",
// letters upper-cased (х, ъ, ж, э, б, ю, ё give their key's punctuation);
// a Latin a-z becomes its capital; everything else is kept as it is.
std::string latin_layout_text(std::string_view text);
