// What the three direct clients (Binance family, Bybit, LBank) share in
// reading a reply: the text of a reply they cannot use, and the server-time
// arithmetic of the two that keep an offset. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "HTTP {status} {reason}: " and the first `chars` whole characters of the
// body read as UTF-8 with bad bytes replaced by U+FFFD; a status without a
// standard phrase shows "<unknown status code>".
std::string reply_status_error(int status, std::string_view body, std::size_t chars);

// The member `key` of the top-level JSON object of `body` when it is a
// positive integer of the signed 64-bit range. None for a body that is not
// JSON, a missing member, a text, a fraction, 0 or below, and integers
// above the range (which the parser keeps as unsigned).
std::optional<std::int64_t> positive_time_member(std::string_view body, std::string_view key);

// server − (before + after) / 2, the division truncating toward zero,
// worked in 128 bits and saturated to the signed 64-bit range.
std::int64_t offset_from_midpoint(std::int64_t server, std::int64_t before, std::int64_t after);

// Whether `text` holds `lower_needle` (written in lower case) with the ASCII
// capitals of `text` made small.
bool contains_ascii_lowered(std::string_view text, std::string_view lower_needle);
