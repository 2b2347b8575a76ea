// The MessagePack writer of Hyperliquid actions. Only the forms the five
// kinds need: fixmap/map16/map32, fixarray/array16/array32,
// fixstr/str8/str16/str32, positive fixint/uint8..uint64, true/false.
#include "trade/sign/hl/hl_value.h"

#include <cassert>
#include <cstdint>

namespace {

// `n` as `width` bytes, most significant first.
void put_be(std::string& out, std::uint64_t n, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
}

// A header of the fix form (fix_base + n, for n <= fix_max) or of the 16- or
// 32-bit form. A length of 65536 or more once went out as 16 bits and wrapped:
// the reader then took the rest of the action for other values.
void put_length(std::string& out, std::size_t n, unsigned fix_base, std::size_t fix_max, unsigned tag16,
                unsigned tag32) {
  if (n <= fix_max) {
    out.push_back(static_cast<char>(fix_base + n));
  } else if (n <= 0xffff) {
    out.push_back(static_cast<char>(tag16));
    put_be(out, n, 2);
  } else {
    assert(n <= 0xffffffffu);  // MessagePack has no longer form; no action comes near it
    out.push_back(static_cast<char>(tag32));
    put_be(out, n, 4);
  }
}

void put_str(std::string& out, std::string_view s) {
  if (s.size() >= 32 && s.size() <= 0xff) {
    out.push_back(static_cast<char>(0xd9));  // str8: between fixstr and str16
    out.push_back(static_cast<char>(s.size()));
  } else {
    put_length(out, s.size(), 0xa0, 31, 0xda, 0xdb);
  }
  out.append(s);
}

void put_uint(std::string& out, std::uint64_t v) {
  if (v <= 0x7f) {
    out.push_back(static_cast<char>(v));
  } else if (v <= 0xff) {
    out.push_back(static_cast<char>(0xcc));
    put_be(out, v, 1);
  } else if (v <= 0xffff) {
    out.push_back(static_cast<char>(0xcd));
    put_be(out, v, 2);
  } else if (v <= 0xffffffffu) {
    out.push_back(static_cast<char>(0xce));
    put_be(out, v, 4);
  } else {
    out.push_back(static_cast<char>(0xcf));
    put_be(out, v, 8);
  }
}

}  // namespace

void msgpack_encode(const HlValue& value, std::string& out) {
  switch (value.kind()) {
    case HlValue::Kind::map:
      put_length(out, value.size(), 0x80, 15, 0xde, 0xdf);
      for (std::size_t i = 0; i < value.size(); ++i) {
        put_str(out, value.key(i));
        msgpack_encode(value.item(i), out);
      }
      return;
    case HlValue::Kind::array:
      put_length(out, value.size(), 0x90, 15, 0xdc, 0xdd);
      for (std::size_t i = 0; i < value.size(); ++i) msgpack_encode(value.item(i), out);
      return;
    case HlValue::Kind::str: put_str(out, value.text()); return;
    case HlValue::Kind::uint: put_uint(out, value.number()); return;
    case HlValue::Kind::boolean: out.push_back(static_cast<char>(value.flag() ? 0xc3 : 0xc2)); return;
  }
}
