#include "shell/protobuf.h"

#include "shell/text.h"

namespace {

// At most 10 bytes, all within the input; false when the input ends first or
// all ten carry the continuation bit.
bool read_varint(std::string_view in, std::size_t& pos, std::uint64_t& out) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= in.size()) return false;
    auto b = static_cast<unsigned char>(in[pos++]);
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      out = v;
      return true;
    }
  }
  return false;
}

}  // namespace

void decode_protobuf_fields_into(std::string_view in, std::vector<ProtoField>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < in.size()) {
    std::uint64_t tag = 0;
    if (!read_varint(in, pos, tag)) return;
    ProtoField f;
    f.number = tag >> 3;
    switch (tag & 7) {
      case 0:
        if (!read_varint(in, pos, f.varint)) return;
        out.push_back(f);
        break;
      case 2: {
        std::uint64_t len = 0;
        if (!read_varint(in, pos, len)) return;
        if (len > in.size() - pos) return;
        f.bytes = in.substr(pos, static_cast<std::size_t>(len));
        pos += static_cast<std::size_t>(len);
        out.push_back(f);
        break;
      }
      case 1:
        if (in.size() - pos < 8) return;
        pos += 8;
        break;
      case 5:
        if (in.size() - pos < 4) return;
        pos += 4;
        break;
      default: return;
    }
  }
}

std::vector<ProtoField> decode_protobuf_fields(std::string_view bytes) {
  std::vector<ProtoField> out;
  decode_protobuf_fields_into(bytes, out);
  return out;
}

std::string protobuf_string_field(std::span<const ProtoField> fields, std::uint64_t number) {
  for (const ProtoField& f : fields) {
    if (f.number == number) return utf8_lossy(f.bytes);
  }
  return {};
}

std::uint64_t protobuf_varint_field(std::span<const ProtoField> fields, std::uint64_t number) {
  for (const ProtoField& f : fields) {
    if (f.number == number) return f.varint;
  }
  return 0;
}
