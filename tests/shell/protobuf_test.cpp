#include "shell/protobuf.h"

#include <gtest/gtest.h>

namespace {

// Field 1 varint 150, field 2 "hi", a fixed64 (skipped), field 3 varint 1.
const std::string kMessage("\x08\x96\x01" "\x12\x02hi" "\x19\x01\x02\x03\x04\x05\x06\x07\x08" "\x18\x01", 18);

TEST(ProtobufFields, DecodesVarintsAndBytesSkipsFixedWidth) {
  std::vector<ProtoField> f = decode_protobuf_fields(kMessage);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].number, 1u);
  EXPECT_EQ(f[0].varint, 150u);
  EXPECT_EQ(f[1].number, 2u);
  EXPECT_EQ(f[1].bytes, "hi");
  EXPECT_EQ(f[1].varint, 0u);
  EXPECT_EQ(f[2].number, 3u);
  EXPECT_EQ(protobuf_string_field(f, 2), "hi");
  EXPECT_EQ(protobuf_string_field(f, 9), "");
  EXPECT_EQ(protobuf_varint_field(f, 3), 1u);
}

TEST(ProtobufFields, DamageEndsTheListKeepingWhatCameBefore) {
  struct Case {
    const char* name;
    std::string frame;
    std::size_t fields;
  };
  const Case kCases[] = {
      {"length past the end", std::string("\x08\x01\x12\x05" "ab", 6), 1},
      {"varint cut", std::string("\x08\x01\x10\x80", 4), 1},
      {"eleven-byte varint", std::string("\x08") + std::string(10, '\x80') + "\x01", 0},
      {"group start", std::string("\x08\x01\x0b", 3), 1},
      {"fixed32 cut", std::string("\x08\x01\x0d\x01\x02", 5), 1},
      {"empty", std::string(), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_protobuf_fields(c.frame).size(), c.fields);
  }
}

TEST(ProtobufFields, InvalidUtf8IsReplaced) {
  std::string msg("\x0a\x03" "a\xff" "b", 5);
  EXPECT_EQ(protobuf_string_field(decode_protobuf_fields(msg), 1), "a\xEF\xBF\xBD" "b");
}

}  // namespace
