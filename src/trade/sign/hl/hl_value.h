// A Hyperliquid action as its builder makes it: a tree of maps, arrays,
// texts, unsigned integers and booleans. The venue hashes the MessagePack
// bytes of the tree, where a map's pairs follow the order the builder added
// them in, and reads the same tree as JSON, where our writer sorts the keys:
// the two orders differ, and only the MessagePack one is signed. There is no
// null, no negative number and no float: prices and sizes travel as texts.
//
// A value owns its children; building it allocates, encoding it into a buffer
// with capacity does not. Pure, callable from any thread.
#pragma once

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json = boost::json;

class HlValue {
 public:
  enum class Kind { map, array, str, uint, boolean };

  static HlValue map() { return HlValue(Kind::map); }
  static HlValue map(std::initializer_list<std::pair<std::string_view, HlValue>> pairs);
  static HlValue array() { return HlValue(Kind::array); }
  static HlValue array(std::initializer_list<HlValue> items);
  static HlValue str(std::string text);
  static HlValue uint(std::uint64_t number);
  static HlValue boolean(bool flag);

  // Appends a pair to a map, after those added before; returns the map.
  HlValue& add(std::string key, HlValue value);
  // Appends an item to an array; returns the array.
  HlValue& push(HlValue item);

  Kind kind() const { return kind_; }
  // Pairs of a map, items of an array, bytes of a text; 0 otherwise.
  std::size_t size() const;
  const std::string& key(std::size_t i) const { return keys_[i]; }    // map
  const HlValue& item(std::size_t i) const { return items_[i]; }      // map value or array item
  const std::string& text() const { return text_; }                   // str
  std::uint64_t number() const { return number_; }                    // uint
  bool flag() const { return number_ != 0; }                          // boolean

 private:
  explicit HlValue(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t number_ = 0;
  std::string text_;
  std::vector<std::string> keys_;  // a map's keys, beside their values in items_
  std::vector<HlValue> items_;
};

// Appends the MessagePack encoding of `value` to `out`: the smallest form of
// every unsigned integer, str8 from 32 bytes, and each map's pairs in builder
// order. Texts, arrays and maps of 65536 or more get the 32-bit length forms
// (0xdb, 0xdd, 0xdf) that every reader takes, not a 16-bit length that would
// wrap into another value's bytes. Never fails; allocates only when `out` has
// to grow.
void msgpack_encode(const HlValue& value, std::string& out);

// The tree as JSON for the request body: a map becomes an object (which
// write_json writes with sorted keys), an array an array, a text a string, an
// unsigned integer a uint64 number, a boolean a boolean.
json::value hl_value_to_json(const HlValue& value);
