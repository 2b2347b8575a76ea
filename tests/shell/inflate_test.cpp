#include "shell/inflate.h"

#include "support/deflate.h"

#include <gtest/gtest.h>

namespace {

using test_support::deflate_with;
using test_support::kGzipBits;
using test_support::kRawDeflateBits;
using test_support::kZlibBits;

TEST(InflateFrame, ReadsEveryDeflateVariantVenuesSend) {
  const std::string text = R"({"ch":"market.btcusdt.depth.step0","tick":{"bids":[[63250.1,0.5]]},"note":"ё"})";
  for (int bits : {kZlibBits, kGzipBits, kRawDeflateBits}) {
    SCOPED_TRACE(bits);
    std::optional<std::string> out = inflate_frame(deflate_with(text, bits));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, text);
  }
}

TEST(InflateFrame, PlainOrDamagedBytesGiveNoText) {
  std::string gz = deflate_with("hello hello hello", kGzipBits);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"plain text", "{\"ping\":1}"},
      {"empty", ""},
      {"cut short", gz.substr(0, gz.size() / 2)},
      {"not UTF-8 inside", deflate_with("\xff\xfe", kZlibBits)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(inflate_frame(c.bytes));
  }
}

TEST(InflateFrame, RefusesABombPast64MiB) {
  std::string big((64u << 20) + 1, 'a');
  const std::string bomb = deflate_with(big, kZlibBits);
  EXPECT_FALSE(inflate_frame(bomb));
  // A bomb is told apart from plain text, raw deflate too.
  std::string out;
  EXPECT_EQ(inflate_frame_checked(bomb, out), InflateResult::too_big);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(inflate_frame_checked(deflate_with(big, kRawDeflateBits), out), InflateResult::too_big);
  EXPECT_EQ(inflate_frame_checked("{\"ping\":1}", out), InflateResult::not_compressed);
  std::string fits(1u << 20, 'a');
  EXPECT_EQ(inflate_frame(deflate_with(fits, kZlibBits))->size(), fits.size());
}

}  // namespace
