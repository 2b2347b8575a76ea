/*
 * Looks up one key in a parsed JSON value and checks its type before reading; the keyed readers
 * all go through reply_member and accept its null, so a reply of any shape can be read without a
 * prior check.
 */
#include "services/reply_fields.h"

#include <limits>

const json::value* reply_member(const json::value& v, std::string_view key) {
  const json::object* o = v.if_object();
  return o ? o->if_contains(key) : nullptr;
}

std::string reply_text(const json::value& v, std::string_view key) {
  const json::value* m = reply_member(v, key);
  if (!m || !m->is_string()) return {};
  return std::string(m->get_string());
}

std::int64_t reply_i64(const json::value* v) {
  if (!v) return 0;
  if (v->is_int64()) return v->get_int64();
  // Boost.JSON keeps integers above the i64 range as u64.
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    // The bound tested above keeps the cast exact: 9223372036854775807 passes, 9223372036854775808
    // falls through to 0.
    return static_cast<std::int64_t>(v->get_uint64());
  }
  return 0;
}

std::int64_t reply_i64(const json::value& v, std::string_view key) { return reply_i64(reply_member(v, key)); }

bool reply_true(const json::value& v, std::string_view key) {
  const json::value* m = reply_member(v, key);
  return m && m->is_bool() && m->get_bool();
}
