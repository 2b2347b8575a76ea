#include "book/frame_parser.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// A frame of n levels, each naming its index, so a value that kept bytes of
// an earlier frame shows up.
std::string frame(int n, int tag) {
  std::string s = "{\"tag\":" + std::to_string(tag) + ",\"b\":[";
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + ("[\"" + std::to_string(tag) + "." + std::to_string(i) + "\",\"1\"]");
  return s + "]}";
}

TEST(FrameParser, EachFrameReadsWholeWhateverCameBefore) {
  FrameParser parser;
  // Small, larger than the first arena chunk, small again, huge, small.
  for (int n : {3, 20000, 1, 300000, 2, 20000}) {
    SCOPED_TRACE(n);
    const std::string text = frame(n, n);
    Result<const json::value*> v = parser.parse(text);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(**v, boost::json::parse(text));
  }
}

TEST(FrameParser, BadTextIsAnErrorAndTheNextFrameStillReads) {
  FrameParser parser;
  for (const char* bad : {"", "{", "{\"a\":1}x", "[1,2", "nul", "{\"a\":\"\\x\"}"}) {
    SCOPED_TRACE(bad);
    Result<const json::value*> v = parser.parse(bad);
    ASSERT_FALSE(v.ok());
    EXPECT_THAT(v.error(), testing::StartsWith("invalid JSON: "));
    Result<const json::value*> good = parser.parse(R"({"ok":[1,"2"]})");
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(**good, boost::json::parse(R"({"ok":[1,"2"]})"));
  }
}

}  // namespace
