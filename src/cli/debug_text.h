// The debug forms the console modes print: quoted texts and optional numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// In double quotes; read as UTF-8 first: backslash before '"' and '\\';
// \n \r \t; NUL as \0; every other C0 or C1 control and DEL as \u{hex}
// (lower case); a byte that starts no well-formed sequence as U+FFFD; all
// other characters, Cyrillic included, as they are.
std::string debug_quoted(std::string_view text);

// "Some(63250.1)" or "None"; the number in the shortest form that reads back,
// with a point on whole values and an exponent below 1e-4 or from 1e16.
std::string debug_optional(std::optional<double> v);
