// The one JSON writer of the system. Every object is written with its keys in
// ascending byte order, so files and signed bodies come out the same whatever
// order the code built them in; doubles are written shortest with ".0" kept
// on whole numbers; non-finite numbers become null.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace json = boost::json;

enum class JsonStyle { compact, pretty };  // pretty: 2-space indent, one member a line

std::string write_json(const json::value& v, JsonStyle style = JsonStyle::compact);

// Appends to `out`, which keeps its capacity between calls.
void write_json_to(std::string& out, const json::value& v, JsonStyle style = JsonStyle::compact);

// Keeps each object's insertion order: only for peers that sign a byte string
// built in a fixed member order of their own.
std::string write_json_in_order(const json::value& v, JsonStyle style = JsonStyle::compact);

// Appends `s` as a JSON string literal (quotes included).
void write_json_string(std::string& out, std::string_view s);

// `s` as a JSON string literal of its own, for texts built around it: a
// quote or a backslash in it cannot break the text.
std::string json_quoted(std::string_view s);
