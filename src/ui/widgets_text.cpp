#include "ui/widgets_text.h"

#include "shell/time.h"

#include <fmt/format.h>

#include <algorithm>

bool is_hidden(std::span<const std::string> hidden, std::string_view column) {
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const std::string& entry) { return entry == kHideAll || entry == column; });
}

std::string masked_text(std::span<const std::string> hidden, std::string_view column, std::string_view value) {
  return std::string(is_hidden(hidden, column) ? std::string_view("****") : value);
}

ToggleTexts hide_toggle_texts(std::span<const std::string> hidden, std::string_view column) {
  if (is_hidden(hidden, column)) return {"показать", "показать значения"};
  return {"***", "скрыть значения под звёздочки"};
}

std::string clock_text(std::int64_t unix_ms, std::int64_t offset_hours) {
  // Whole seconds first, floored, so 1 ms before midnight is 23:59:59.
  std::int64_t seconds = unix_ms / 1000;
  if (unix_ms % 1000 < 0) --seconds;
  char out[9];
  format_hms(seconds * 1000, offset_hours, out);
  return out;
}

std::string utc_offset_label(std::int64_t offset_hours) {
  return offset_hours >= 0 ? fmt::format("(UTC+{})", offset_hours) : fmt::format("(UTC{})", offset_hours);
}
