// Text helpers: numbers for the screen, URL encoding, whole-character cuts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

// Six decimals, then trailing zeros and a trailing point removed: 2.0 → "2",
// 0.10 → "0.1", 0.0000004 → "0", −0.5 → "-0.5". A value that rounds to zero
// is "0", never "-0".
std::string fmt_num(double v);

// Writes fmt_num's text into `out` (at least 32 bytes; more for huge values is
// cut) and returns its length: the ladder formats without allocating.
std::size_t fmt_num_to(double v, char* out, std::size_t size);

// A decimal text without its trailing zeros, then its trailing points:
// "0.0100" → "0.01", "5.000" → "5", ".000" → "". A text without a point keeps
// its zeros ("100").
std::string trim_decimal_zeros(std::string_view text);

// A-Z a-z 0-9 - . _ ~ stay; every other byte, each byte of a multi-byte
// character too, becomes "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);

// The first n characters (whole UTF-8 characters, never a cut inside one), the
// whole text when it is shorter; nothing is appended where it cuts.
std::string truncate_chars(std::string_view text, std::size_t n);

// Each key followed by its value, all concatenated without separators.
std::string concat_pairs(std::span<const std::pair<std::string, std::string>> pairs);

// The twin for arrays: the items concatenated without separators.
std::string concat_values(std::span<const std::string> values);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Invalid UTF-8 sequences replaced by U+FFFD, one per maximal bad subpart.
std::string utf8_lossy(std::string_view bytes);

// Without leading and trailing ASCII white space.
std::string_view trim(std::string_view text);

// Without leading and trailing Unicode White_Space: U+0009-000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F and
// U+3000 (pasted keys carry no-break spaces as well as line breaks). Bytes
// that are not well-formed UTF-8 are never trimmed.
std::string_view trim_unicode_space(std::string_view text);

// Every occurrence of `from` in `text` replaced by `to`, left to right; the
// search goes on after the replacement, so `to` is never searched again. An
// empty `from` changes nothing.
void replace_every(std::string& text, std::string_view from, std::string_view to);

// A message template of the screen with every "{:.N}" (N decimals, as the
// texts are written) turned into {fmt}'s fixed "{:.Nf}": {fmt} alone reads
// "{:.2}" as two significant digits. Other fields pass unchanged.
std::string fixed_decimals(std::string_view tmpl);
