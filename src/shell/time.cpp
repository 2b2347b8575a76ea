/*
 * Turns clock readings, venue time values and calendar fields into Unix milliseconds, and
 * milliseconds back into text. Incoming values go either through the size-based scaling or through
 * the date reader, which builds on days_from_civil. Outgoing texts take their fields from
 * civil_from_ms, except format_hms, which needs only the second of the day. The formatters take
 * the hour offset as an argument, so the cached BV_TZ value is the only state kept here.
 */
#include "shell/time.h"

#include "platform/env.h"
#include "shell/json.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t parse_tz_offset(std::string_view t) {
  // from_chars reads a leading minus but refuses a plus, so "+5" has to lose its sign first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed: "5.5" stops at the point and gives 3, not 5.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return 3;
  return v;
}

std::int64_t tz_offset_hours() {
  // The static is initialised once, even with several threads calling, so a later change of BV_TZ
  // has no effect until restart.
  static const std::int64_t offset = [] {
    auto v = platform::env("BV_TZ");
    return v ? parse_tz_offset(*v) : 3;
  }();
  return offset;
}

namespace {

std::int64_t saturate(double d) {
  // NaN fails both range tests below, and casting it to an integer would be undefined behaviour.
  if (std::isnan(d)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::int64_t scale_number(double d) {
  if (d > 1e17) return saturate(d / 1e6);
  if (d > 1e14) return saturate(d / 1e3);
  if (d <= 1e11) return saturate(d * 1e3);
  return saturate(d);
}

// Whole numbers keep their exact digits: a nanosecond stamp as a double would
// lose its last bits before the division.
std::int64_t scale_integer(std::int64_t v) {
  // 1700000000123456789 gives 1700000000123. Doubles of that size are 256 apart.
  if (v > 100000000000000000) return v / 1000000;
  if (v > 100000000000000) return v / 1000;
  if (v <= 100000000000) {
    if (v > std::numeric_limits<std::int64_t>::max() / 1000) return std::numeric_limits<std::int64_t>::max();
    // Large negative values also land in the seconds branch, where the multiplication would
    // overflow without this check.
    if (v < std::numeric_limits<std::int64_t>::min() / 1000) return std::numeric_limits<std::int64_t>::min();
    return v * 1000;
  }
  return v;
}

// Reads exactly n digits at pos, refusing signs and spaces. `out` is written only on success.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// "YYYY-MM-DD[ T]HH:MM:SS[.fff][Z|±HH:MM|±HHMM]"; 0 when it is not that.
std::int64_t parse_date_text(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test must stay ahead of the direct indexing: it guarantees that s[4] to s[16]
  // exist.
  if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != ' ' && s[10] != 'T') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return 0;
  // Second 60 is let through for leap seconds and rolls into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 60) return 0;
  std::size_t i = 19;
  std::int64_t millis = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the third are consumed but dropped: ".123456" gives 123 ms. The padding below
      // turns ".5" into 500.
      if (n < 3) millis = millis * 10 + (s[i] - '0');
      ++n;
      ++i;
    }
    if (n == 0) return 0;
    for (int k = n; k < 3; ++k) millis *= 10;
  }
  std::int64_t zone_s = 0;
  if (i < s.size()) {
    if (s[i] == 'Z' || s[i] == 'z') {
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int sign = s[i] == '-' ? -1 : 1;
      int zh, zm = 0;
      if (!digits(s, i + 1, 2, zh)) return 0;
      i += 3;
      if (i < s.size() && s[i] == ':') ++i;
      if (i < s.size()) {
        if (!digits(s, i, 2, zm)) return 0;
        i += 2;
      }
      // The offset is subtracted later, so 12:00 at "+03:00" becomes 09:00 UTC. The minutes may be
      // absent, as in "+03".
      zone_s = sign * (zh * 3600 + zm * 60);
    }
    // Leftover characters make the whole text unreadable instead of being ignored.
    if (i != s.size()) return 0;
  }
  std::int64_t secs = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se - zone_s;
  // The fraction always adds forward, before 1970 too: 1969-12-31 23:59:59.250 is -1 * 1000 + 250
  // = -750.
  return secs * 1000 + millis;
}

}  // namespace

std::int64_t parse_time_ms(std::string_view text) {
  double d = 0;
  // The number reading comes first; only a text that parse_decimal refuses is tried as a date.
  if (parse_decimal(text, d)) return scale_number(d);
  return parse_date_text(text);
}

std::int64_t parse_time_ms(const json::value& v) {
  switch (v.kind()) {
    case json::kind::int64: return scale_integer(v.get_int64());
    case json::kind::uint64: {
      std::uint64_t u = v.get_uint64();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return scale_number(static_cast<double>(u));
      return scale_integer(static_cast<std::int64_t>(u));
    }
    case json::kind::double_: return scale_number(v.get_double());
    case json::kind::string: {
      const json::string& s = v.get_string();
      return parse_time_ms(std::string_view(s.data(), s.size()));
    }
    default: return 0;
  }
}

// Counts years from March, so a leap day falls at the end of its year. For 2000-03-01, era is 5
// and doe is 0, giving 5 * 146097 - 719468 = 11017.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0 to
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilTime civil_from_ms(std::int64_t ms) {
  // Floor division, so times before 1970 land on the right day.
  std::int64_t days = ms / 86400000;
  std::int64_t rem = ms % 86400000;
  if (rem < 0) {
    // For -1 ms this gives day -1 and remainder 86399999, which is 1969-12-31 23:59:59.999.
    rem += 86400000;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  CivilTime t{};
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so their calendar year is one higher.
  t.year = yoe + era * 400 + (t.month <= 2);
  t.hour = static_cast<int>(rem / 3600000);
  t.minute = static_cast<int>(rem / 60000 % 60);
  t.second = static_cast<int>(rem / 1000 % 60);
  t.millis = static_cast<int>(rem % 1000);
  return t;
}

std::string iso8601_ms(std::int64_t ms) {
  char buf[32];
  // iso8601_ms_to writes no terminating NUL, so the string is built from the returned length.
  return std::string(buf, iso8601_ms_to(ms, buf));
}

std::size_t iso8601_ms_to(std::int64_t ms, char (&out)[32]) {
  CivilTime t = civil_from_ms(ms);
  if (t.year >= 0 && t.year <= 9999) {
    // The signing path formats one per request: digits by hand.
    auto put = [&out](std::size_t at, int v, std::size_t width) {
      // Fills from the last digit back, which pads with zeros: 7 in width 3 becomes "007".
      for (std::size_t i = width; i-- > 0; v /= 10) out[at + i] = static_cast<char>('0' + v % 10);
    };
    put(0, t.year, 4);
    out[4] = '-';
    put(5, t.month, 2);
    out[7] = '-';
    put(8, t.day, 2);
    out[10] = 'T';
    put(11, t.hour, 2);
    out[13] = ':';
    put(14, t.minute, 2);
    out[16] = ':';
    put(17, t.second, 2);
    out[19] = '.';
    put(20, t.millis, 3);
    out[23] = 'Z';
    return 24;
  }
  const std::size_t n = fmt::format_to_n(out, sizeof out, "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", t.year,
                                         t.month, t.day, t.hour, t.minute, t.second, t.millis)
                            .size;
  // format_to_n reports the untruncated length, so it is capped to what the buffer really holds.
  return n < sizeof out ? n : sizeof out;
}

std::string format_local_datetime(std::int64_t ms, std::int64_t offset_hours) {
  // Shifting before the split lets the date move as well: 31.12 22:30 UTC with offset 3 prints
  // "01.01 01:30".
  CivilTime t = civil_from_ms(ms + offset_hours * 3600000);
  return fmt::format("{:02}.{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
}

std::string format_ms_local(std::int64_t ms, std::int64_t offset_hours, bool with_date) {
  CivilTime t = civil_from_ms(ms + offset_hours * 3600000);
  if (!with_date) return fmt::format("{:02}.{:02} {:02}:{:02}", t.day, t.month, t.hour, t.minute);
  if (t.year >= 2000 && t.year <= 2099)
    return fmt::format("{:02}.{:02}.{:02} {:02}:{:02}", t.day, t.month, t.year - 2000, t.hour, t.minute);
  return fmt::format("{:02}.{:02}.{} {:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute);
}

void format_hms(std::int64_t ms, std::int64_t offset_hours, char* out) {
  // Plain integer arithmetic, with no allocation and no formatting library, keeps this usable in a
  // signal handler. Time 0 with offset -5 gives -18000, which the next line wraps to 68400, or
  // 19:00:00.
  std::int64_t s = (ms / 1000 + offset_hours * 3600) % 86400;
  if (s < 0) s += 86400;
  int v[3] = {static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
  for (int i = 0; i < 3; ++i) {
    out[i * 3] = static_cast<char>('0' + v[i] / 10);
    out[i * 3 + 1] = static_cast<char>('0' + v[i] % 10);
    if (i < 2) out[i * 3 + 2] = ':';
  }
  out[8] = '\0';
}
