// What may go into an HTTP/1.1 request head: the WebSocket upgrade and the
// proxy CONNECT that we write, the requests curl writes for us. Hosts,
// targets and header texts can come from a venue's reply; one that held a
// line break would end its line there and add lines of the venue's choosing.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

// A method or header name: one or more RFC 9110 token characters.
inline bool is_http_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
  });
}

// A header value: no CR, LF or NUL.
inline bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A host or request target: not empty, and no space, control byte or DEL.
inline bool fits_request_line(std::string_view s) {
  return !s.empty() && std::none_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 0x20 || c == 0x7f;
  });
}

// The text as an error shows it: CR, LF and tab as \r \n \t, other control
// bytes and DEL as \xNN, so a planted line break stays visible and the error
// stays one line.
inline std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += ch;
  }
  return out;
}
