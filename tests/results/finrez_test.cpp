// The results' reference points: finrez.json read and written back, the
// reading rules for damaged members, midnight in the display zone, the
// window's three actions, the write's failure and backup rules, and the
// trades window's reset time.
#include "results/finrez.h"

#include "shell/file_write.h"
#include "shell/json_writer.h"
#include "venues/instrument_cases.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("vantrel_finrez_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kGolden =
    "{\n"
    "  \"10\": {\n"
    "    \"hidden\": [],\n"
    "    \"prev_reset_ms\": 0,\n"
    "    \"reset_ms\": -86400000\n"
    "  },\n"
    "  \"9\": {\n"
    "    \"hidden\": [\n"
    "      \"USDT\",\n"
    "      \"ЁЖИК\"\n"
    "    ],\n"
    "    \"prev_reset_ms\": 1704056400000,\n"
    "    \"reset_ms\": 1704072600000\n"
    "  }\n"
    "}";

TEST(Finrez, FileRoundTripsByteForByte) {
  TempDir dir;
  const fs::path file = dir.path / "finrez.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << kGolden;
  }
  const FinrezState state = load_finrez_state(file);
  const FinrezState want = {{9, {{"USDT", "ЁЖИК"}, 1704072600000, 1704056400000}}, {10, {{}, -86400000, 0}}};
  EXPECT_EQ(state, want);

  AppLog log;
  ASSERT_TRUE(save_finrez_state(state, file, log).ok());
  EXPECT_EQ(slurp(file), kGolden);  // "10" before "9", two spaces, no final line break
  EXPECT_EQ(load_finrez_state(file), want);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(fs::exists(dir.path / "finrez.json.bak"));  // the old file was an object
}

TEST(Finrez, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    FinrezState want;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"an array", "[]", {}},
      {"null", "null", {}},
      {"not JSON", "{\"1\": {", {}},
      {"sign and leading zeros", R"({"+12": {"reset_ms": 5}})", {{12, {{}, 5, 0}}}},
      {"names that are no id",
       R"({"abc": {}, "-1": {}, "+": {}, "": {}, "4294967296": {}, "1 ": {}, "4294967295": {"reset_ms": 1}})",
       {{4294967295u, {{}, 1, 0}}}},
      // In byte order "+12" < "012" < "12": the name sorting last wins,
      // wherever it stands in the file.
      {"the name sorting last wins",
       R"({"12": {"reset_ms": 3}, "012": {"reset_ms": 2}, "+12": {"reset_ms": 1}})",
       {{12, {{}, 3, 0}}}},
      {"a member that is no object", R"({"7": 5})", {{7, {}}}},
      {"times take integers only",
       R"({"1": {"reset_ms": 1.5, "prev_reset_ms": "1700000000000"},
           "2": {"reset_ms": true, "prev_reset_ms": 1e3},
           "3": {"reset_ms": 9223372036854775808, "prev_reset_ms": -9223372036854775808}})",
       {{1, {}}, {2, {}}, {3, {{}, 0, std::numeric_limits<std::int64_t>::min()}}}},
      {"hidden keeps its texts",
       R"({"4": {"hidden": ["USDT", 5, null, "BTC", ["x"]]}})",
       {{4, {{"USDT", "BTC"}, 0, 0}}}},
      {"hidden that is no array", R"({"4": {"hidden": "USDT"}})", {{4, {}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(finrez_state_from_text(c.text), c.want) << c.name;
  EXPECT_TRUE(load_finrez_state(std::nullopt).empty());
  EXPECT_TRUE(load_finrez_state(fs::path("/nonexistent/finrez.json")).empty());
}

TEST(Finrez, ReferencePointIsMidnightInTheDisplayZone) {
  constexpr std::int64_t k20240101_0130 = 1704072600000;  // 2024-01-01 01:30 UTC
  constexpr std::int64_t k20231231_2100 = 1704056400000;  // 2023-12-31 21:00 UTC
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t now, tz, want;
  };
  const Case cases[] = {
      {k20240101_0130, 3, k20231231_2100},             // 04:30 at +3: that day's midnight
      {k20240101_0130, 0, 1704067200000},              // 2024-01-01 00:00 UTC
      {k20240101_0130, -5, 1704085200000 - 86400000},  // 20:30 on Dec 31 at -5: Dec 31 05:00 UTC
      {-1, 0, -86'400'000},                            // before 1970 still floors
      {-86'400'000, 0, -86'400'000},
      {0, 0, 0},
      // Extreme clocks and offsets: exact where the midnight fits (values
      // from Python's unbounded integers), saturated where it does not.
      {kMax, 3, 9223372036818000000},
      {0, kMax, -25200000},
      {0, kMin, -57600000},
      {kMin, 0, kMin},
      {kMin, -3, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finrez_since({}, 1, c.tz, c.now), c.want) << c.now << " at " << c.tz;
  }
  // reset_ms counts from 1; 0 and below are "never reset".
  const FinrezState state = {{1, {{}, 5, 0}}, {2, {{}, 0, 0}}, {3, {{}, -7, 0}}};
  EXPECT_EQ(finrez_since(state, 1, 3, k20240101_0130), 5);
  EXPECT_EQ(finrez_since(state, 2, 3, k20240101_0130), k20231231_2100);
  EXPECT_EQ(finrez_since(state, 3, 3, k20240101_0130), k20231231_2100);
}

TEST(Finrez, ResetUndoAndHide) {
  constexpr std::int64_t now = 1704072600000;
  FinrezState state;
  EXPECT_FALSE(finrez_undo(state, 4));  // nothing to go back to
  finrez_reset(state, 4, 3, now);
  EXPECT_EQ(state[4], (FinrezEntry{{}, now, 1704056400000}));  // the midnight in force became the previous point
  finrez_reset(state, 4, 3, now + 1000);
  EXPECT_EQ(state[4], (FinrezEntry{{}, now + 1000, now}));
  EXPECT_TRUE(finrez_undo(state, 4));
  EXPECT_EQ(state[4], (FinrezEntry{{}, now, 0}));
  EXPECT_FALSE(finrez_undo(state, 4));
  EXPECT_EQ(state[4].reset_ms, now);
  finrez_hide_coin(state, 5, "USDT");
  EXPECT_EQ(state[5], (FinrezEntry{{"USDT"}, 0, 0}));
}

TEST(Finrez, FailedWriteKeepsTheOldFileAndLogsOneLine) {
  TempDir dir;
  AppLog log;
  const FinrezState state = {{1, {{}, 5, 0}}};

  // The write never goes through a fixed temporary name: a folder at
  // "finrez.json.tmp" does not stop it.
  fs::create_directories(dir.path / "a" / "finrez.json.tmp");
  EXPECT_TRUE(save_finrez_state(state, dir.path / "a" / "finrez.json", log).ok());
  EXPECT_EQ(load_finrez_state(dir.path / "a" / "finrez.json"), state);

  // A folder where the file belongs: the rename fails, what is there stays.
  fs::create_directories(dir.path / "b" / "finrez.json");
  { std::ofstream(dir.path / "b" / "finrez.json" / "keep") << "x"; }
  const Result<> failed = save_finrez_state(state, dir.path / "b" / "finrez.json", log);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(fs::is_directory(dir.path / "b" / "finrez.json"));
  EXPECT_EQ(slurp(dir.path / "b" / "finrez.json" / "keep"), "x");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("finrez.json"), std::string::npos) << log.lines()[0];

  EXPECT_TRUE(save_finrez_state(state, std::nullopt, log).ok());  // no settings folder: nothing to do
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(Finrez, DamagedFileIsBackedUpBeforeTheFirstWrite) {
  TempDir dir;
  AppLog log;
  const fs::path file = dir.path / "finrez.json";
  const FinrezState state = {{2, {{"USDT"}, 9, 0}}};
  for (const char* damaged : {"[1, 2]", "{\"1\": {", "null"}) {
    { std::ofstream(file, std::ios::binary) << damaged; }
    EXPECT_TRUE(load_finrez_state(file).empty()) << damaged;
    ASSERT_TRUE(save_finrez_state(state, file, log).ok());
    EXPECT_EQ(slurp(dir.path / "finrez.json.bak"), damaged);
    EXPECT_EQ(load_finrez_state(file), state);
  }
  // A readable file is replaced without a backup: the .bak stays as it was.
  ASSERT_TRUE(save_finrez_state({}, file, log).ok());
  EXPECT_EQ(slurp(dir.path / "finrez.json.bak"), "null");
  EXPECT_EQ(slurp(file), "{}");
  EXPECT_TRUE(log.lines().empty());
}

TEST(Finrez, TradesResetReadsOneInteger) {
  TempDir dir;
  const fs::path file = dir.path / "trades_reset";
  EXPECT_EQ(load_trades_reset(file), 0);  // missing
  EXPECT_EQ(load_trades_reset(std::nullopt), 0);
  struct Case {
    const char* text;
    std::int64_t want;
  };
  const Case cases[] = {{"1700000000000", 1700000000000},
                        {" 1700000000000\n", 1700000000000},
                        {"-5", -5},
                        {"+42", 42},
                        {"+", 0},
                        {"-", 0},
                        {"+-5", 0},
                        {"--5", 0},
                        {"", 0},
                        {"abc", 0},
                        {"17x", 0},
                        {"1.5", 0},
                        {"99999999999999999999", 0}};
  for (const Case& c : cases) {
    { std::ofstream(file, std::ios::binary) << c.text; }
    EXPECT_EQ(load_trades_reset(file), c.want) << c.text;
  }
  EXPECT_EQ(trades_reset_path(dir.path), dir.path / "trades_reset");
  EXPECT_EQ(finrez_path(dir.path), dir.path / "finrez.json");
  EXPECT_FALSE(finrez_path(std::nullopt));
}

// Every one-node change of the golden file: read twice the same, and what
// is written of it reads back as the same state.
TEST(Finrez, EveryMutationOfTheGoldenReadsStably) {
  std::size_t seen = 0;
  instrument_cases::for_each_mutation(json::parse(kGolden), [&](const json::value& mutated) {
    const std::string text = write_json(mutated);
    const FinrezState once = finrez_state_from_text(text);
    EXPECT_EQ(once, finrez_state_from_text(text)) << text;
    EXPECT_EQ(finrez_state_from_text(finrez_text(once)), once) << text;
    ++seen;
  });
  EXPECT_GT(seen, 20u);
}

}  // namespace
