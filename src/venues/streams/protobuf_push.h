// MEXC spot sends its depth and trade pushes as protobuf binary frames. They
// become small JSON values that the MEXC reader takes like text messages:
// {"depth":{"asks":[[p,q],...],"bids":[...]}} or {"deals":[{"S":..,"p":..,"t":..,"v":..},...]}.
#pragma once

#include "shell/protobuf.h"

#include <boost/json/value.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace json = boost::json;

// A depth push (field 313) wins over a deals push (field 314); a frame with
// neither gives none.
std::optional<json::value> decode_protobuf_message(std::string_view frame);

// [price text, quantity text] of one record (fields 1 and 2 of its bytes).
json::array parse_protobuf_record(std::string_view record);
// One such pair per occurrence of field `number` among `fields`.
json::array collect_protobuf_records(std::span<const ProtoField> fields, std::uint64_t number);
