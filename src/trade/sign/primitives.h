// The small pieces the signing rules share: splitting a query or form text
// into items, the two orders venues sort them in, the parameter texts made of
// a JSON body, and the error text of a body that is not JSON.
//
// These run between the click and the signature, so they work on views of the
// caller's texts: the vectors they fill are the caller's (cleared, capacity
// kept), the texts they return are the request's own. Views stay valid only
// while the text they view does.
#pragma once

#include "shell/result.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json = boost::json;

class TextSink;  // request_text.h

using KeyValue = std::pair<std::string_view, std::string_view>;

// The item split at its first "=": the value may hold further "=". None for
// an item without "=".
std::optional<KeyValue> split_key_value(std::string_view item);

// The pieces of a query or form text between "&"; the empty pieces of a
// leading, trailing or doubled "&" are left out. Items stay whole ("k=v").
void query_items(std::string_view query, std::vector<std::string_view>& out);
std::vector<std::string_view> query_items(std::string_view query);

// CoinW spot puts its "command=" item first: the items without any that
// begins with "command=", and the first one that does ("" when none).
void query_items_without_command(std::string_view query, std::vector<std::string_view>& out);
std::vector<std::string_view> query_items_without_command(std::string_view query);
std::string_view command_item(std::string_view query);

// The items split by split_key_value; an item without "=" is left out.
void query_pairs(std::string_view query, std::vector<KeyValue>& out);
std::vector<KeyValue> query_pairs(std::string_view query);

// Byte order of the whole item text, so "a=10" sorts before "a=2". Pass the
// vector in by move to sort without allocating.
std::vector<std::string_view> sorted_items(std::vector<std::string_view> items);
// query_items then sorted_items into `out` (room for `cap`, at most 32),
// without a list: each item put in its place as the query is read. The
// number of items, or more than `cap` when the query holds more.
std::size_t sorted_query_items(std::string_view query, std::string_view* out, std::size_t cap);
// A stable sort by the text before the first "=" (the whole item when it has
// none); items with equal keys keep their order, and a key that is a prefix
// of another ("a" of "ab") sorts first.
std::vector<std::string_view> sorted_by_key(std::vector<std::string_view> items);
// Pairs by key, equal keys by value (LBank spot, Bitunix).
std::vector<KeyValue> sorted_pairs(std::vector<KeyValue> pairs);

// Byte order (unsigned bytes, a prefix first), as std::string_view's
// compare, done inline: the keys and items of a request are short.
inline int bytes_compare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
inline bool bytes_less(std::string_view a, std::string_view b) { return bytes_compare(a, b) < 0; }
// Pairs by key, equal keys by value: std::pair's "<" in that byte order.
inline bool pair_less(const KeyValue& a, const KeyValue& b) {
  const int by_key = bytes_compare(a.first, b.first);
  return by_key != 0 ? by_key < 0 : bytes_less(a.second, b.second);
}

// The items joined by `sep`, appended to `out`.
void join_items(std::span<const std::string_view> items, char sep, std::string& out);

// One "key=value" text per member, keys in ascending byte order whatever the
// order the object was built in, the value by json_text (a string unquoted,
// a number's text, anything else empty) (Upbit's query hash).
std::vector<std::string> json_body_pairs(const json::object& body);
// The same items joined by "&", appended to `out`: no allocation beyond the
// room `out` needs.
void json_body_pairs_to(std::string& out, const json::object& body);

// edgeX's parameter text of a JSON body: null -> "", booleans "true"/"false",
// a number its decimal text, a string itself, an array its elements' texts
// joined by "&", an object "key=" + text of each member in ascending key
// order joined by "&"; nested values by the same rule.
std::string edgex_param_text(const json::value& v);
void edgex_param_text_to(std::string& out, const json::value& v);

// The flattening Crypto.com and OrangeX sign: null "null", booleans and
// numbers as the body writer writes them (whole doubles keep ".0"), a string
// without quotes, an array its items' texts, an object each key (ascending
// byte order) followed by its value's text. No separators: {"b":[1,"x"],
// "a":null} gives "anullb1x".
std::string signing_text_of_json(const json::value& v);
void signing_text_of_json_to(std::string& out, const json::value& v);
// Both texts of one value in one walk, its members sorted once: the
// flattening into `text`, write_sorted_json's text into `json_text`
// (Crypto.com signs the one and sends the other).
void put_signing_text_and_json(TextSink& text, TextSink& json_text, const json::value& v);

// A request body read as JSON, or error_text of why it is not. The error
// never quotes the body: the OrangeX login body holds the api-secret.
Result<json::value> parse_json_request(std::string_view body);

// Room on the caller's stack for a parsed request body: a typical order's
// value lives in it whole; a larger one continues on the heap.
struct JsonArena {
  alignas(16) unsigned char bytes[4096];
  json::monotonic_resource resource{bytes, sizeof bytes};
  json::storage_ptr storage() { return json::storage_ptr(&resource); }
};
// The same verdict and text, the value kept in `arena`: it lives while the
// arena does, so it is read within the rule that made it.
Result<json::value> parse_json_request(std::string_view body, JsonArena& arena);

// A request body that is one flat JSON object, read without a tree: each
// member a string that needs no escape (no '"', '\\', control byte or byte
// from 0x80), an integer of at most 18 digits without a sign of zero, or
// true, false or null; no key twice. That is an order's body. For such a
// text the members' texts are what the parser's value would be written as;
// read_flat_object refuses any other text and the rule then reads it with
// the parser (whose verdict and texts it keeps).
struct FlatMember {
  // A string as read needs no escape (plain); one the rule adds may (string).
  enum Kind : unsigned char { literal, plain, string };
  // Raw pointers and sizes, so that an object of 32 members costs nothing
  // until it is filled.
  const char* key_data;
  const char* value_data;
  std::uint32_t key_size;
  std::uint32_t value_size;
  std::uint64_t prefix;  // the key's first eight bytes, big-endian, zero-padded
  Kind kind;
  std::string_view key() const { return {key_data, key_size}; }      // needs no escape
  std::string_view value() const { return {value_data, value_size}; }  // a literal as written; a string unquoted
};
struct FlatObject {
  static constexpr std::size_t kMax = 32;
  FlatMember members[kMax];
  std::size_t size = 0;
  std::span<const FlatMember> all() const { return {members, size}; }
  // Adds a member; false when the object is full.
  bool add(std::string_view key, std::string_view value, FlatMember::Kind kind);
  // Drops the member of `key`, if any.
  void drop(std::string_view key);
  // Sorts the members by key in byte order; false when a key is there twice.
  bool sort();
};
// The members of `text` in the object's order of the text, sorted; false for
// a text that is not such an object.
bool read_flat_object(std::string_view text, FlatObject& out);
// write_sorted_json's text of the sorted object (a "string" member's value
// through put_json_string, so a value added with escapes is written right).
void write_flat_json(TextSink& out, const FlatObject& o);

// write_json_string's literal of `s` (quotes, its escapes, UTF-8 as it is)
// appended, the runs that need no escape copied whole.
void append_json_string(std::string& out, std::string_view s);
void put_json_string(TextSink& out, std::string_view s);
// True when no byte of `s` is one a JSON string escapes (below 0x20, '"',
// '\\'): the text goes between quotes as it is. Eight bytes a step.
bool is_plain_json_text(std::string_view s);

// write_json_to's compact text of `v` (keys in ascending byte order, its
// number texts and escapes) appended, without a heap list of the members to
// sort.
void write_sorted_json_to(std::string& out, const json::value& v);
void write_sorted_json(TextSink& out, const json::value& v);

// The parser's complaint about a text that is not JSON: its message, then
// " at line L column C" ("expected value at line 1 column 1"); "" for JSON.
std::string error_text(std::string_view text);

// Two upper-case hex digits a byte (LBank's and CoinW's MD5 digests).
std::string upper_hex(std::string_view bytes);
void upper_hex_to(std::string& out, std::string_view bytes);
