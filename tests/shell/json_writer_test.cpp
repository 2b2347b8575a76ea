#include "shell/json_writer.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(JsonWriter, SortsKeysAtEveryDepthAndKeepsPointOnWholeDoubles) {
  json::value v = json::parse(R"({"b":1,"a":{"d":[1.5,2.0,null],"c":"x"}})");
  EXPECT_EQ(write_json(v), R"({"a":{"c":"x","d":[1.5,2.0,null]},"b":1})");
}

TEST(JsonWriter, PrettyFormIndentsTwoSpaces) {
  json::value v = json::parse(R"({"b":[1,{}],"a":{"z":[],"y":true}})");
  EXPECT_EQ(write_json(v, JsonStyle::pretty),
            "{\n"
            "  \"a\": {\n"
            "    \"y\": true,\n"
            "    \"z\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {}\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, KeysSortByBytesNotByLocale) {
  // Upper case sorts before lower case, and UTF-8 after ASCII.
  json::value v = json::parse(R"({"b":1,"B":2,"я":3,"a":4,"_":5})");
  EXPECT_EQ(write_json(v), R"({"B":2,"_":5,"a":4,"b":1,"я":3})");
}

TEST(JsonWriter, NonFiniteBecomesNullAndStringsEscape) {
  json::object o;
  o["nan"] = std::nan("");
  o["inf"] = -HUGE_VAL;
  o["s"] = "quote \" back \\ nl \n tab \t ctl \x01 утф";
  EXPECT_EQ(write_json(o),
            "{\"inf\":null,\"nan\":null,\"s\":\"quote \\\" back \\\\ nl \\n tab \\t ctl \\u0001 утф\"}");
}

TEST(JsonWriter, InOrderFormKeepsInsertionOrder) {
  json::object o;
  o["type"] = "order";
  o["orders"] = json::array{1};
  o["grouping"] = "na";
  EXPECT_EQ(write_json_in_order(o), R"({"type":"order","orders":[1],"grouping":"na"})");
  EXPECT_EQ(write_json(o), R"({"grouping":"na","orders":[1],"type":"order"})");
}

TEST(JsonWriter, IntegersKeepAllDigits) {
  json::value v = json::parse(R"([18446744073709551615,-9223372036854775808,0])");
  EXPECT_EQ(write_json(v), "[18446744073709551615,-9223372036854775808,0]");
}

}  // namespace
