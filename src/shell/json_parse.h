// Parsing a whole JSON text with an error that says what was wrong and where.
// Boost.JSON alone says "syntax error"; these name the fault and its line and
// column in the words the rest of the venue tooling uses, so a venue's broken
// reply reads the same in every module that parses one.
#pragma once

#include "shell/result.h"

#include <boost/json/value.hpp>

#include <string_view>

namespace json = boost::json;

// The parse step of get_json on its own: the JSON value of a whole body, or
// the parser's text in the usual form ("expected value at line 1 column 1",
// "EOF while parsing an object at line 3 column 0"), ": " and the first 120
// characters of the body (invalid UTF-8 shown as U+FFFD).
Result<json::value> parse_json_body(std::string_view body);
// The same parse with the parser's text alone, never a byte of the input: for
// texts that may hold a secret (signed request bodies).
Result<json::value> parse_json_text(std::string_view text);
