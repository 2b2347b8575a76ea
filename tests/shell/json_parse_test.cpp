#include "shell/json_parse.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseJsonBody, NamesTheFaultAndWhereItIs) {
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0: "},
      {"<html>502 Bad Gateway</html>", "expected value at line 1 column 1: <html>502 Bad Gateway</html>"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4: [1 2]"},
      {R"({"a":1 "b":2})", R"(expected `,` or `}` at line 1 column 8: {"a":1 "b":2})"},
      {R"({"a":1,})", R"(trailing comma at line 1 column 8: {"a":1,})"},
      {"[1,]", "trailing comma at line 1 column 4: [1,]"},
      {R"({"a" 1})", R"(expected `:` at line 1 column 6: {"a" 1})"},
      {"{1:2}", "key must be a string at line 1 column 2: {1:2}"},
      {"{\"a\":1}\n x", "trailing characters at line 2 column 2: {\"a\":1}\n x"},
      {"{\"a\":\n  [1,\n", "EOF while parsing a value at line 3 column 0: {\"a\":\n  [1,\n"},
      {"[1", "EOF while parsing a list at line 1 column 2: [1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4: {\"a\""},
      {"nul", "EOF while parsing a value at line 1 column 3: nul"},
      {"tru e", "expected ident at line 1 column 4: tru e"},
      {"01", "invalid number at line 1 column 2: 01"},
      {"-", "EOF while parsing a value at line 1 column 1: -"},
      {"1.", "EOF while parsing a value at line 1 column 2: 1."},
      {"\"ab", "EOF while parsing a string at line 1 column 3: \"ab"},
      {R"("\x")", R"(invalid escape at line 1 column 3: "\x")"},
      {R"(["\udc00"])", R"(lone leading surrogate in hex escape at line 1 column 8: ["\udc00"])"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3: \"a\tb\""},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3: \"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Result<json::value> r = parse_json_body(c.body);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ParseJsonBody, CutsTheBodyAt120WholeCharacters) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "ж";  // two bytes each
  Result<json::value> r = parse_json_body(body);
  ASSERT_FALSE(r.ok());
  std::string expected = "expected value at line 1 column 1: ";
  for (int i = 0; i < 120; ++i) expected += "ж";
  EXPECT_EQ(r.error(), expected);
}

TEST(ParseJsonBody, AcceptsDeepValidDocumentsAndRefusesRunawayNesting) {
  // Boost.JSON's own default depth (32) is far below what venues send.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  Result<json::value> ok = parse_json_body(deep);
  ASSERT_TRUE(ok.ok()) << ok.error().substr(0, 80);

  std::string runaway(200, '[');
  Result<json::value> bad = parse_json_body(runaway);
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.error(), ::testing::StartsWith("recursion limit exceeded at line 1 column 128: "));

  Result<json::value> v = parse_json_body(" {\"a\":[1,2.5,\"x\\u00e9\\ud83d\\ude00\",null,true]} \n");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(json::serialize(v.value()), "{\"a\":[1,2.5E0,\"x\xC3\xA9\xF0\x9F\x98\x80\",null,true]}");
}

}  // namespace
