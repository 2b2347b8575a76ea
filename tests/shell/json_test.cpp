#include "shell/json.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(JsonF64, ReadsWhateverTheVenueSent) {
  struct Case {
    const char* json;
    double want;
  };
  const Case kCases[] = {
      {"63250.1", 63250.1},       {"\"63250.1\"", 63250.1}, {"-7", -7},
      {"18446744073709551615", 18446744073709551615.0},
      {"\"1e-8\"", 1e-8},         {"\"+0.5\"", 0.5},        {"\" 1.5\"", 0},  // no trimming
      {"\"1.5 \"", 0},            {"\"abc\"", 0},           {"\"\"", 0},
      {"null", 0},                {"true", 0},              {"[1]", 0},
      {"{\"a\":1}", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_f64(json::parse(c.json)), c.want);
  }
  EXPECT_EQ(json_f64(nullptr), 0);
}

// Only a sign, digits, one point and an exponent make a figure, and only a
// finite one: "NaN" and "1e400" in a row must not become a price or a sum.
TEST(ParseDecimal, TakesOnlyFiniteDecimalTexts) {
  struct Case {
    const char* text;
    bool reads;
    double want;
  };
  const Case kCases[] = {
      {"63250.1", true, 63250.1}, {"-0.5", true, -0.5},   {"+0.5", true, 0.5},  {"5.", true, 5},
      {".5", true, 0.5},          {"1e-8", true, 1e-8},   {"2E+3", true, 2000}, {"1e-400", true, 0},
      {"NaN", false, 0},          {"nan", false, 0},      {"-nan", false, 0},   {"inf", false, 0},
      {"-Infinity", false, 0},    {"infinity", false, 0}, {"1e400", false, 0},  {"-1e400", false, 0},
      {"0x10", false, 0},         {"1e", false, 0},       {"1e+", false, 0},    {".", false, 0},
      {"+-1", false, 0},          {"1.2.3", false, 0},    {" 1", false, 0},     {"", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    double out = -1;
    EXPECT_EQ(parse_decimal(c.text, out), c.reads);
    if (c.reads) EXPECT_EQ(out, c.want);
    EXPECT_EQ(json_f64(json::value(c.text)), c.reads ? c.want : 0.0);
  }
}

TEST(JsonText, StringsAsTheyStandNumbersAsDecimalText) {
  struct Case {
    const char* json;
    const char* want;
  };
  const Case kCases[] = {
      {"\"BTC-USDT\"", "BTC-USDT"}, {"42", "42"},       {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},               {"2.0", "2.0"},     {"0.0001", "0.0001"},
      {"1e-7", "1e-7"},             {"1e21", "1e21"},   {"null", ""},
      {"false", ""},                {"[\"a\"]", ""},    {"{}", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(json_text(json::parse(c.json)), c.want);
  }
  EXPECT_EQ(json_text(nullptr), "");
}

TEST(JsonRows, FindsTheRowArrayUnderItsUsualNames) {
  struct Case {
    const char* json;
    std::size_t rows;
  };
  const Case kCases[] = {
      {"[1,2,3]", 3},
      {R"({"data":[1,2]})", 2},
      {R"({"data":{"x":1},"list":[1]})", 1},  // "data" not an array: the next name
      {R"({"rows":[1],"records":[1,2]})", 2},  // "records" comes before "rows"
      {R"({"result":[1]})", 0},
      {"\"x\"", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    json::value v = json::parse(c.json);
    EXPECT_EQ(json_rows(v).size(), c.rows);
  }
}

TEST(JsonFirst, TakesTheFirstPresentName) {
  json::value v = json::parse(R"({"px":"1.5","price":2,"qty":{"a":1},"n":null})");
  ASSERT_NE(json_first(v, {"p", "price", "px"}), nullptr);
  EXPECT_EQ(json_first(v, {"p", "price", "px"})->as_int64(), 2);
  EXPECT_EQ(json_first(v, {"nope"}), nullptr);
  EXPECT_EQ(json_first(json::parse("[1]"), {"a"}), nullptr);

  EXPECT_EQ(json_first_text(v, {"px", "price"}), "1.5");
  EXPECT_EQ(json_first_text(v, {"price"}), "2");
  EXPECT_EQ(json_first_text(v, {"qty"}), R"({"a":1})");
  EXPECT_EQ(json_first_text(v, {"n"}), "null");  // present, so its JSON text
  EXPECT_EQ(json_first_text(v, {"missing"}), "");
}

TEST(FormatDouble, ShortestRoundTripWithPointKept) {
  struct Case {
    double v;
    const char* want;
  };
  const Case kCases[] = {
      {1.5, "1.5"},          {2.0, "2.0"},         {0.1, "0.1"},
      {-0.5, "-0.5"},        {0.0, "0.0"},         {100.0, "100.0"},
      {1e15, "1000000000000000.0"},                {1e16, "1e16"},
      {1.25e17, "1.25e17"},  {0.00001, "0.00001"}, {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},    {63250.1, "63250.1"}, {0.29, "0.29"},
      {123456.789, "123456.789"},
      {std::nan(""), "null"}, {HUGE_VAL, "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(format_double(c.v), c.want);
  }
}

}  // namespace

namespace {

TEST(FormatDouble, DebugAndPlainForms) {
  struct Case {
    double v;
    const char* debug;
    const char* plain;
  };
  const Case kCases[] = {
      {63250.1, "63250.1", "63250.1"}, {2.0, "2.0", "2"},         {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-5", "0.00001"},    {1e16, "1e16", "10000000000000000"},
      {1.5e16, "1.5e16", "15000000000000000"},                    {0.0, "0.0", "0"},
      {-0.5, "-0.5", "-0.5"},          {1e-8, "1e-8", "0.00000001"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(format_double_debug(c.v), c.debug);
    EXPECT_EQ(format_double_plain(c.v), c.plain);
  }
}

}  // namespace
