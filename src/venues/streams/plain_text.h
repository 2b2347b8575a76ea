// How the simdjson book walks read a price or size text: in place, without
// the copy get_string makes of every text. Only for builds with simdjson.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string_view>

// The characters between an element's quotes, when they hold no escape and no
// control byte and so are the text itself (the usual price and size); false
// for anything else, which sends the frame to the reader that words errors.
inline bool plain_text(simdjson::ondemand::value element, std::string_view& out) {
  const std::string_view token = element.raw_json_token();
  if (token.empty() || token[0] != '"') return false;
  const char* const begin = token.data() + 1;
  const char* const end = token.data() + token.size();
  for (const char* p = begin; p != end; ++p) {
    if (*p == '"') {
      out = std::string_view(begin, static_cast<std::size_t>(p - begin));
      return true;
    }
    if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return false;
}
