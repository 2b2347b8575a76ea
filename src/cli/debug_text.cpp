#include "cli/debug_text.h"

#include "shell/json.h"

#include <fmt/format.h>

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string debug_optional(std::optional<double> v) {
  if (!v) return "None";
  return "Some(" + format_double_debug(*v) + ")";
}
