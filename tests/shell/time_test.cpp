#include "shell/time.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ParseTimeMs, ScalesNumbersBySize) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* json;
    std::int64_t want;
  };
  const Case kCases[] = {
      {"1700000000", 1700000000000},                // seconds
      {"\"1700000000\"", 1700000000000},
      {"1700000000.5", 1700000000500},
      {"100000000000", 100000000000000},           // exactly 1e11: still seconds
      {"100000000001", 100000000001},              // just above: milliseconds
      {"1700000000123", 1700000000123},            // milliseconds
      {"1700000000123456", 1700000000123},         // microseconds
      {"\"1700000000123456\"", 1700000000123},
      {"1700000000123456789", 1700000000123},      // nanoseconds, exact digits
      {"\"1700000000123456789\"", 1700000000123},
      {"18446744073709551615", 18446744073709},    // u64 nanoseconds
      {"1e40", kMax},                              // saturates
      {"-5", -5000},
      {"0", 0},
      {"\"2024-03-05 09:07:11\"", 1709629631000},
      {"\"2024-03-05T09:07:11\"", 1709629631000},
      {"\"2024-03-05T09:07:11.25Z\"", 1709629631250},
      {"\"2024-03-05T12:07:11.250+03:00\"", 1709629631250},
      {"\"2024-03-05T09:07:11.123456789Z\"", 1709629631123},
      {"\"2024-03-05\"", 0},
      {"\"yesterday\"", 0},
      {"\"NaN\"", 0},
      {"null", 0},
      {"[1]", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parse_time_ms(json::parse(c.json)), c.want);
  }
}

TEST(TimeTexts, CivilDatesAndOffsets) {
  const std::int64_t t = 1709629631250;  // 2024-03-05 09:07:11.250 UTC
  EXPECT_EQ(iso8601_ms(t), "2024-03-05T09:07:11.250Z");
  EXPECT_EQ(iso8601_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso8601_ms(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(iso8601_ms(253402300799999), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(iso8601_ms(253402300800000), "10000-01-01T00:00:00.000Z");  // past the four digits
  EXPECT_EQ(format_local_datetime(t, 0), "05.03 09:07");
  EXPECT_EQ(format_local_datetime(t, 3), "05.03 12:07");
  EXPECT_EQ(format_local_datetime(t, -10), "04.03 23:07");  // crosses midnight back
  EXPECT_EQ(format_ms_local(t, 3, true), "05.03.24 12:07");
  EXPECT_EQ(format_ms_local(t, 3, false), "05.03 12:07");
  EXPECT_EQ(format_ms_local(946684799000, 0, true), "31.12.1999 23:59");  // year in full
  EXPECT_EQ(format_ms_local(4102444800000, 0, true), "01.01.2100 00:00");
  EXPECT_EQ(format_ms_local(951782400000, 0, true), "29.02.00 00:00");  // leap day of 2000
  char hms[9];
  format_hms(t, 3, hms);
  EXPECT_STREQ(hms, "12:07:11");
  format_hms(t, -10, hms);
  EXPECT_STREQ(hms, "23:07:11");
}

TEST(TzOffset, WholeHoursElseThree) {
  struct Case {
    const char* text;
    std::int64_t want;
  };
  const Case kCases[] = {{"3", 3}, {"0", 0}, {"-5", -5}, {"+2", 2}, {"", 3}, {"2.5", 3}, {"msk", 3}, {" 1", 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_tz_offset(c.text), c.want);
  }
}

}  // namespace
