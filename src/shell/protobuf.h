// The protobuf wire format, read just far enough for the pushes venues send.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ProtoField {
  std::uint64_t number = 0;   // the tag shifted right by 3
  std::uint64_t varint = 0;   // 0 for a length-delimited field
  std::string_view bytes;     // a view into the frame; empty for a varint
};

// The fields of one message in frame order. Never fails: a malformed tail ends
// the list. Fixed-width fields (types 1 and 5) are skipped, groups end it.
std::vector<ProtoField> decode_protobuf_fields(std::string_view bytes);
// Same, into caller-owned scratch (cleared first) for the feed's hot loop.
void decode_protobuf_fields_into(std::string_view bytes, std::vector<ProtoField>& out);

// The first field with that number as text (invalid UTF-8 replaced), "" when absent.
std::string protobuf_string_field(std::span<const ProtoField> fields, std::uint64_t number);

// The varint of the first field with that number, 0 when absent.
std::uint64_t protobuf_varint_field(std::span<const ProtoField> fields, std::uint64_t number);
