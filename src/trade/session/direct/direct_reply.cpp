#include "trade/session/direct/direct_reply.h"

#include "shell/json_parse.h"
#include "shell/text.h"
#include "trade/session/reply.h"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace json = boost::json;

std::string reply_status_error(int status, std::string_view body, std::size_t chars) {
  return fmt::format("HTTP {}: {}", http_status_text(status), truncate_chars(utf8_lossy(body), chars));
}

std::optional<std::int64_t> positive_time_member(std::string_view body, std::string_view key) {
  Result<json::value> parsed = parse_json_text(body);
  if (!parsed) return std::nullopt;
  const json::object* o = parsed->if_object();
  const json::value* v = o ? o->if_contains(key) : nullptr;
  if (!v || !v->is_int64() || v->get_int64() <= 0) return std::nullopt;
  return v->get_int64();
}

std::int64_t offset_from_midpoint(std::int64_t server, std::int64_t before, std::int64_t after) {
  const __int128 mid = (static_cast<__int128>(before) + after) / 2;
  const __int128 offset = static_cast<__int128>(server) - mid;
  return static_cast<std::int64_t>(std::clamp<__int128>(offset, std::numeric_limits<std::int64_t>::min(),
                                                        std::numeric_limits<std::int64_t>::max()));
}

bool contains_ascii_lowered(std::string_view text, std::string_view lower_needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t at = 0; at + lower_needle.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < lower_needle.size() && lower(text[at + i]) == lower_needle[i]) ++i;
    if (i == lower_needle.size()) return true;
  }
  return false;
}
