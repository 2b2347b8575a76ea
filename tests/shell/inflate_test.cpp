#include "shell/inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// window_bits as deflateInit2 takes them: 15 zlib, 15 + 16 gzip, -15 raw.
std::string deflate_with(std::string_view text, int window_bits) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(InflateFrame, ReadsEveryDeflateVariantVenuesSend) {
  const std::string text = R"({"ch":"market.btcusdt.depth.step0","tick":{"bids":[[63250.1,0.5]]},"note":"ё"})";
  for (int bits : {15, 15 + 16, -15}) {
    SCOPED_TRACE(bits);
    std::optional<std::string> out = inflate_frame(deflate_with(text, bits));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, text);
  }
}

TEST(InflateFrame, PlainOrDamagedBytesGiveNoText) {
  std::string gz = deflate_with("hello hello hello", 15 + 16);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"plain text", "{\"ping\":1}"},
      {"empty", ""},
      {"cut short", gz.substr(0, gz.size() / 2)},
      {"not UTF-8 inside", deflate_with("\xff\xfe", 15)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(inflate_frame(c.bytes));
  }
}

TEST(InflateFrame, RefusesABombPast64MiB) {
  std::string big((64u << 20) + 1, 'a');
  const std::string bomb = deflate_with(big, 15);
  EXPECT_FALSE(inflate_frame(bomb));
  // A bomb is told apart from plain text, raw deflate too.
  std::string out;
  EXPECT_EQ(inflate_frame_checked(bomb, out), InflateResult::too_big);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(inflate_frame_checked(deflate_with(big, -15), out), InflateResult::too_big);
  EXPECT_EQ(inflate_frame_checked("{\"ping\":1}", out), InflateResult::not_compressed);
  std::string fits(1u << 20, 'a');
  EXPECT_EQ(inflate_frame(deflate_with(fits, 15))->size(), fits.size());
}

}  // namespace
