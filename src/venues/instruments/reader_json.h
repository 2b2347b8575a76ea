// Small JSON look-ups every instrument reader shares. A member of the wrong
// type counts as absent: venues change types between list versions.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace json = boost::json;

// The member as a text when it is one; the empty text otherwise.
inline std::string_view text_of(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  const json::string* s = v ? v->if_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// The value as an array when it is one; nullptr otherwise.
inline const json::array* array_of(const json::value* v) { return v ? v->if_array() : nullptr; }

// The member `key` of `v` as an array when `v` is an object that has one.
inline const json::array* array_member(const json::value* v, std::string_view key) {
  const json::object* o = v ? v->if_object() : nullptr;
  return o ? array_of(o->if_contains(key)) : nullptr;
}

// True only for the JSON value true: "true", 1 and a missing member are not.
inline bool is_true(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v && v->is_bool() && v->get_bool();
}

// ASCII letters upper-cased, every other byte kept.
inline std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
