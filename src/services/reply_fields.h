// Reading the fields of the maker's replies: a value of another type than
// the field's reads as its default, never as a conversion.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace json = boost::json;

// The member `key` of an object; nullptr when `v` is no object or lacks it.
const json::value* reply_member(const json::value& v, std::string_view key);
// A string member as it is; "" for any other type or none.
std::string reply_text(const json::value& v, std::string_view key);
// A JSON integer that fits a signed 64-bit value; 0 for a fraction, a larger
// integer, any other type or none.
std::int64_t reply_i64(const json::value* v);
std::int64_t reply_i64(const json::value& v, std::string_view key);
// True only for the JSON literal true.
bool reply_true(const json::value& v, std::string_view key);
