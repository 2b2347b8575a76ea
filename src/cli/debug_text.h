// The debug forms the console modes print: quoted texts and optional numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// In double quotes; backslash before '"' and '\\'; \n \r \t; other control
// characters as \u{hex}.
std::string debug_quoted(std::string_view text);

// "Some(63250.1)" or "None"; the number in the shortest form that reads back,
// with a point on whole values and an exponent below 1e-4 or from 1e16.
std::string debug_optional(std::optional<double> v);
