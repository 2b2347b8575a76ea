// Reading venue and settings JSON whatever shape the sender chose: numbers as
// texts, texts as numbers, rows under one of several names. None of these fail;
// the readers built on them decide what a missing value means.
#pragma once

#include <boost/json/value.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace json = boost::json;

// A number as it is (integers converted to the nearest double); a string parsed
// whole as a decimal number, without trimming (0 when it does not parse); 0 for
// null, booleans, arrays, objects and a missing value (nullptr).
double json_f64(const json::value& v);
double json_f64(const json::value* v);

// A string as it is; a number as its decimal text (whole numbers without a
// point, doubles in shortest round-trip form); anything else the empty text.
std::string json_text(const json::value& v);
std::string json_text(const json::value* v);

// The member `key` of an object, or nullptr (also when `v` is no object).
const json::value* json_member(const json::value& v, std::string_view key);

// The rows of a reply: the value itself when it is an array, else the first
// array among its members "data", "list", "records", "rows"; else empty.
std::span<const json::value> json_rows(const json::value& v);

// The first of `names` present in the object `v`, or nullptr.
const json::value* json_first(const json::value& v, std::initializer_list<std::string_view> names);

// The text of the first present member: a string as it is, any other value by
// its JSON text; empty when none is present.
std::string json_first_text(const json::value& v, std::initializer_list<std::string_view> names);

// A decimal text read whole as a double, as venues write them ("63250.1",
// "1e-8", "-0.5", "+0.5"): a sign, digits with at most one point, an
// exponent; false for any other text ("nan", "inf", "0x10", " 1") and for a
// value past the double range ("1e400"), so what reads is always finite.
bool parse_decimal(std::string_view text, double& out);

// The shortest text that reads back as `d`, with ".0" on whole numbers and an
// exponent only for very large or small magnitudes ("1.5", "2.0", "1e-7",
// "1e16"). Non-finite values give "null". Writes at most 32 bytes to `out`.
std::size_t format_double(double d, char* out);
std::string format_double(double d);

// The debug form of the console modes: like format_double, but with an
// exponent below 1e-4 as well ("1e-5"); NaN and inf by name.
std::string format_double_debug(double d);

// The shortest text that reads back as `d`, never with an exponent, no point
// on whole numbers ("1", "0.001", "100000000000000000000").
std::string format_double_plain(double d);
