/*
 * Builds action trees and turns them into JSON. The factories set the kind and fill the matching
 * field, add and push grow a map or an array in place, and hl_value_to_json walks the finished
 * tree recursively, choosing by kind which accessor to read.
 */
#include "trade/sign/hl/hl_value.h"

#include <boost/json.hpp>

#include <cassert>

HlValue HlValue::map(std::initializer_list<std::pair<std::string_view, HlValue>> pairs) {
  HlValue v(Kind::map);
  v.keys_.reserve(pairs.size());
  v.items_.reserve(pairs.size());
  for (const auto& [key, value] : pairs) v.add(std::string(key), value);
  return v;
}

HlValue HlValue::array(std::initializer_list<HlValue> items) {
  HlValue v(Kind::array);
  v.items_.assign(items.begin(), items.end());
  return v;
}

HlValue HlValue::str(std::string text) {
  HlValue v(Kind::str);
  v.text_ = std::move(text);
  return v;
}

HlValue HlValue::uint(std::uint64_t number) {
  HlValue v(Kind::uint);
  v.number_ = number;
  return v;
}

HlValue HlValue::boolean(bool flag) {
  HlValue v(Kind::boolean);
  // Booleans share number_ with the integers; flag() reads it back as non-zero.
  v.number_ = flag ? 1 : 0;
  return v;
}

HlValue& HlValue::add(std::string key, HlValue value) {
  assert(kind_ == Kind::map);
  // Key and value are pushed together so that keys_[i] belongs to items_[i]; the readers pair them
  // by index alone.
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
  return *this;
}

HlValue& HlValue::push(HlValue item) {
  assert(kind_ == Kind::array);
  items_.push_back(std::move(item));
  return *this;
}

std::size_t HlValue::size() const {
  switch (kind_) {
    case Kind::map:
    case Kind::array: return items_.size();
    case Kind::str: return text_.size();
    case Kind::uint:
    case Kind::boolean: return 0;
  }
  return 0;
}

json::value hl_value_to_json(const HlValue& value) {
  switch (value.kind()) {
    case HlValue::Kind::map: {
      json::object o;
      o.reserve(value.size());
      // Assigning by key means that a key added twice ends up once, with its last value, although
      // size() counts both pairs.
      for (std::size_t i = 0; i < value.size(); ++i) o[value.key(i)] = hl_value_to_json(value.item(i));
      return o;
    }
    case HlValue::Kind::array: {
      json::array a;
      a.reserve(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) a.push_back(hl_value_to_json(value.item(i)));
      return a;
    }
    case HlValue::Kind::str: return json::string(value.text());
    case HlValue::Kind::uint: return json::value(value.number());
    case HlValue::Kind::boolean: return json::value(value.flag());
  }
  return nullptr;
}
