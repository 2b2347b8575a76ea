// The texts of the small widgets every panel shares: values masked behind
// asterisks, the show/hide button of a column, and the menu bar's clock.
// Pure; the drawing lives with the panels. Date-time labels are
// format_local_datetime of shell/time.h ("05.03 09:07").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The entry of the hidden list that masks every column.
inline constexpr std::string_view kHideAll = "*";

// True when `hidden` holds `column` (exact text) or "*".
bool is_hidden(std::span<const std::string> hidden, std::string_view column);

// "****" when the column is hidden, else `value` unchanged.
std::string masked_text(std::span<const std::string> hidden, std::string_view column, std::string_view value);

// The word for `amount` coins in the interface language, `amount` as drawn:
// "монета", "монеты" or "монет" by the Russian rule (a fraction takes
// "монеты"; 11 to 14 "монет"), "coin" or "coins" in English. A text that is
// no number (a masked value) takes "монет" / "coins".
std::string_view coin_word(std::string_view amount);

// The show/hide button of a column: its caption and hover text, Russian (the
// caller passes them through tr). Hidden: "показать" / "показать значения";
// shown: "***" / "скрыть значения под звёздочки".
struct ToggleTexts {
  std::string_view caption;
  std::string_view hover;
};
ToggleTexts hide_toggle_texts(std::span<const std::string> hidden, std::string_view column);

// The clock of the menu bar: the UTC time in whole seconds shifted by
// `offset_hours`, as "HH:MM:SS" of the day (times before 1970 too).
std::string clock_text(std::int64_t unix_ms, std::int64_t offset_hours);

// The offset label beside it: "(UTC+3)", "(UTC-5)", "(UTC+0)".
std::string utc_offset_label(std::int64_t offset_hours);
