#include "venues/streams/protobuf_push.h"

#include <boost/json.hpp>

#include <string>
#include <vector>

namespace {

const ProtoField* first_field(std::span<const ProtoField> fields, std::uint64_t number) {
  for (const ProtoField& f : fields) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

// Varints above the i64 range stay unsigned: "S" and "t" are never negative.
json::value varint_value(std::uint64_t v) { return v; }

}  // namespace

json::array parse_protobuf_record(std::string_view record) {
  std::vector<ProtoField> fields = decode_protobuf_fields(record);
  return json::array{json::string(protobuf_string_field(fields, 1)), json::string(protobuf_string_field(fields, 2))};
}

json::array collect_protobuf_records(std::span<const ProtoField> fields, std::uint64_t number) {
  json::array out;
  for (const ProtoField& f : fields) {
    if (f.number == number) out.push_back(parse_protobuf_record(f.bytes));
  }
  return out;
}

std::optional<json::value> decode_protobuf_message(std::string_view frame) {
  std::vector<ProtoField> top = decode_protobuf_fields(frame);
  if (const ProtoField* depth = first_field(top, 313)) {
    std::vector<ProtoField> inner = decode_protobuf_fields(depth->bytes);
    json::object sides;
    sides["asks"] = collect_protobuf_records(inner, 1);
    sides["bids"] = collect_protobuf_records(inner, 2);
    json::object out;
    out["depth"] = std::move(sides);
    return json::value(std::move(out));
  }
  if (const ProtoField* deals = first_field(top, 314)) {
    std::vector<ProtoField> inner = decode_protobuf_fields(deals->bytes);
    json::array list;
    for (const ProtoField& f : inner) {
      if (f.number != 1) continue;
      std::vector<ProtoField> deal = decode_protobuf_fields(f.bytes);
      json::object d;
      d["p"] = protobuf_string_field(deal, 1);
      d["v"] = protobuf_string_field(deal, 2);
      d["S"] = varint_value(protobuf_varint_field(deal, 3));
      d["t"] = varint_value(protobuf_varint_field(deal, 4));
      list.push_back(std::move(d));
    }
    json::object out;
    out["deals"] = std::move(list);
    return json::value(std::move(out));
  }
  return std::nullopt;
}
