/*
 * Wording for small widgets, worked out from the arguments and the interface language, with
 * nothing kept between calls. One lookup in the hidden list decides both the masked value and the
 * caption of its button, so the two agree as long as callers pass the same list and column.
 */
#include "ui/widgets_text.h"

#include "shell/lang.h"
#include "shell/time.h"

#include <fmt/format.h>

#include <algorithm>

bool is_hidden(std::span<const std::string> hidden, std::string_view column) {
  return std::any_of(hidden.begin(), hidden.end(),
                     [&](const std::string& entry) { return entry == kHideAll || entry == column; });
}

std::string_view coin_word(std::string_view amount) {
  std::string_view whole = amount, fraction;
  if (const std::size_t dot = amount.find_first_of(".,"); dot != std::string_view::npos) {
    whole = amount.substr(0, dot);
    fraction = amount.substr(dot + 1);
  }
  // An empty whole part, as in ".5", counts as no number, so whole.back() below always has a
  // character to read.
  const bool digits = !whole.empty() && std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                      std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return is_english() ? "coins" : "монет";
  const bool fractional = std::any_of(fraction.begin(), fraction.end(), [](char c) { return c != '0'; });
  // The last two digits decide the Russian form: "111" gives 11 and "монет", while "21" gives 21
  // and "монета".
  const int last2 = (whole.size() >= 2 ? (whole[whole.size() - 2] - '0') * 10 : 0) + (whole.back() - '0');
  // Leading zeros and a zero fraction still count as one: "01" and "1.0" give "coin", "0" gives
  // "coins".
  if (is_english()) return !fractional && whole.find_first_not_of('0') == whole.size() - 1 && whole.back() == '1' ? "coin" : "coins";
  if (fractional) return "монеты";
  if (last2 >= 11 && last2 <= 14) return "монет";
  if (last2 % 10 == 1) return "монета";
  if (last2 % 10 >= 2 && last2 % 10 <= 4) return "монеты";
  return "монет";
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
  // Division truncates toward zero: -1 ms gives 0 with remainder -1, so it steps back to -1, while
  // -1000 stays at -1.
  if (unix_ms % 1000 < 0) --seconds;
  char out[9];
  format_hms(seconds * 1000, offset_hours, out);
  return out;
}

std::string utc_offset_label(std::int64_t offset_hours) {
  return offset_hours >= 0 ? fmt::format("(UTC+{})", offset_hours) : fmt::format("(UTC{})", offset_hours);
}
