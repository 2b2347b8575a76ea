// Wall-clock time, the display hour offset and the time texts of the screen.
#pragma once

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace json = boost::json;

// Milliseconds since the Unix epoch from the local clock, no server offset.
std::int64_t now_ms();

// The display hour offset: BV_TZ as a signed whole number of hours, read once;
// 3 (Moscow) when it is missing or not a number.
std::int64_t tz_offset_hours();

// Reads the offset text as BV_TZ holds it; 3 when it is not a whole number.
std::int64_t parse_tz_offset(std::string_view text);

// Unix milliseconds from a venue's time value. Numbers (or numeric texts) are
// scaled by size: above 1e17 nanoseconds, above 1e14 microseconds, at most
// 1e11 seconds, else milliseconds; truncated toward zero, NaN gives 0, values
// beyond the i64 range saturate. Other texts are read as "YYYY-MM-DD HH:MM:SS"
// (or with "T"), an optional fraction and zone ("Z", "+03:00"); no zone is UTC.
// Anything unreadable gives 0.
std::int64_t parse_time_ms(const json::value& v);
std::int64_t parse_time_ms(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string iso8601_ms(std::int64_t ms);
// The same 24 characters written to `out` without allocating (signing path);
// returns how many were written (more than 24 only for years beyond 9999).
std::size_t iso8601_ms_to(std::int64_t ms, char (&out)[32]);

// "DD.MM HH:MM" of the time shifted by `offset_hours`.
std::string format_local_datetime(std::int64_t ms, std::int64_t offset_hours);

// With the date: "DD.MM.YY HH:MM" (the year in full outside 2000-2099);
// without: "DD.MM HH:MM". The time is shifted by `offset_hours`.
std::string format_ms_local(std::int64_t ms, std::int64_t offset_hours, bool with_date = true);

// "HH:MM:SS" of the time shifted by `offset_hours`, into `out` (9 bytes, NUL
// included). Async-signal-safe: the crash hook uses it.
void format_hms(std::int64_t ms, std::int64_t offset_hours, char* out);

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second, millis;
};
CivilTime civil_from_ms(std::int64_t ms);
// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d);
