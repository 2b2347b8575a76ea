// scripts.json, the script log and the running state, without a screen.
#include "scripts/scripts.h"

#include "shell/file_write.h"
#include "shell/lang.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// 2024-01-05 12:34:56.789 UTC.
constexpr std::int64_t kNoonish = 1704458096789;

// Gives each test its own temporary folder. path_ is built from dir_, so dir_ must stay declared
// above it: members are initialised in the order of declaration.
class ScriptsFile : public testing::Test {
 protected:
  void write(const std::string& text) { ASSERT_TRUE(write_file_whole(path_, text).ok()); }
  // A failed read comes back as "", so a missing file and an empty one look alike to the tests.
  std::string read() const {
    Result<std::string> r = read_file(path_);
    return r.ok() ? r.value() : "";
  }

  test_support::TempDir dir_{"vantrel-scripts"};
  std::filesystem::path path_ = dir_.path() / "scripts.json";
};

TEST_F(ScriptsFile, RoundTripsWithTheKeysSorted) {
  std::vector<ScriptRecord> scripts(2);
  scripts[0] = {.id = 7, .name = "сетка \"BTC\"", .code = "buy(1)\nsell(2)", .conn = 3, .sym = "BTCUSDT",
                .interval_ms = 250, .lev = 10, .ref_sym = "BTCUSDT"};
  // The largest 64-bit id and the largest 32-bit conn. An id that passed through a double would be
  // rounded up to 2^64 and no longer compare equal.
  scripts[1] = {.id = 18446744073709551615ull, .name = "", .code = "", .conn = 4294967295u, .sym = "",
                .interval_ms = 1000, .lev = 1, .ref_sym = ""};
  ASSERT_TRUE(save_scripts(path_, scripts).ok());

  const std::string text = read();
  EXPECT_EQ(text, scripts_to_json(scripts));
  // Every object in byte order of its keys, whatever order it was built in.
  const std::vector<std::string> order = {"\"code\"", "\"conn\"", "\"id\"", "\"interval_ms\"",
                                          "\"lev\"",  "\"name\"", "\"ref_sym\"", "\"sym\""};
  std::size_t at = 0;
  // Each search starts where the last key was found, so a key that stands only before it is not
  // found. The opening quote is part of the key and keeps "sym" from matching inside "ref_sym".
  for (const std::string& key : order) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_THAT(text, HasSubstr("\"id\": 7,"));  // a whole number, no ".0"

  ScriptsLoad loaded = load_scripts(path_);
  EXPECT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.scripts, scripts);
  // Loading and saving again changes no byte.
  ASSERT_TRUE(save_scripts(path_, loaded.scripts).ok());
  EXPECT_EQ(read(), text);
}

TEST_F(ScriptsFile, ADamagedFileGivesNoScriptsOneLineAndStays) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"torn", R"([{"id":1,"name":"a")", "scripts.json: не JSON ("},
      {"an object", R"({"id":1})", "scripts.json: не список скриптов, скриптов нет"},
      {"a number", "17", "scripts.json: не список скриптов, скриптов нет"},
      {"empty", "", "scripts.json: не JSON ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    ScriptsLoad loaded = load_scripts(path_);
    EXPECT_TRUE(loaded.scripts.empty());
    // Two of the expected texts stop at an open bracket, so a substring is matched and the rest of
    // the message is left open.
    EXPECT_THAT(loaded.error, HasSubstr(c.error));
    EXPECT_EQ(loaded.error.find('\n'), std::string::npos);
    EXPECT_EQ(read(), c.text);
  }
}

TEST_F(ScriptsFile, ABadEntryIsDroppedAlone) {
  // The error counts entries from 1. Entry 6 has a conn of 4294967296, one above the 32-bit
  // maximum, entry 7 has a fraction where a whole number is due, and entry 8 repeats the id of
  // entry 1, where the first holder wins.
  write(R"([
    {"id":1,"name":"a","code":"x","conn":2,"sym":"BTCUSDT","interval_ms":500,"lev":3,"ref_sym":""},
    "not a script",
    {"name":"no id"},
    {"id":-4,"name":"negative id"},
    {"id":5,"name":"code of the wrong kind","code":12},
    {"id":6,"conn":4294967296},
    {"id":7,"interval_ms":1.5},
    {"id":1,"name":"the same id again"},
    {"id":9,"extra":true}
  ])");
  ScriptsLoad loaded = load_scripts(path_);
  ASSERT_EQ(loaded.scripts.size(), 2u);
  EXPECT_EQ(loaded.scripts[0], (ScriptRecord{.id = 1, .name = "a", .code = "x", .conn = 2, .sym = "BTCUSDT",
                                             .interval_ms = 500, .lev = 3, .ref_sym = ""}));
  // Missing members keep the record's defaults; an unknown one is ignored.
  EXPECT_EQ(loaded.scripts[1], ScriptRecord{.id = 9});
  EXPECT_EQ(loaded.error, "scripts.json: записи 2, 3, 4, 5, 6, 7, 8 пропущены");
}

TEST_F(ScriptsFile, NoFileOrNoPathIsQuiet) {
  for (const std::optional<std::filesystem::path>& p :
       {std::optional<std::filesystem::path>{}, std::optional<std::filesystem::path>{dir_.path() / "none.json"}}) {
    ScriptsLoad loaded = load_scripts(p);
    EXPECT_TRUE(loaded.scripts.empty());
    EXPECT_EQ(loaded.error, "");
  }
  // Loading must not create the file it was asked for.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.json"));
}

TEST(ScriptLogLines, KeepTheNewest300WithTheDisplayTime) {
  struct Case {
    const char* name;
    std::int64_t wall_ms, tz_hours;
    const char* prefix;
  };
  // Hours wrap around the day: 12 + 12 = 24 shows as 00, and 12 - 13 = -1 shows as 23. The time
  // -1000 ms lies before the epoch, where % in C++ gives a negative remainder that has to be
  // brought back into the day to show 23:59:59.
  const Case cases[] = {
      {"UTC", kNoonish, 0, "[12:34:56] "},
      {"Moscow", kNoonish, 3, "[15:34:56] "},
      {"past midnight", kNoonish, 12, "[00:34:56] "},
      {"west of UTC", kNoonish, -13, "[23:34:56] "},
      {"before 1970", -1000, 0, "[23:59:59] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptLog log;
    log.append("сигнал: x", c.wall_ms, c.tz_hours);
    EXPECT_THAT(log.lines(), ElementsAre(std::string(c.prefix) + "сигнал: x"));
  }

  ScriptLog log;
  for (int i = 0; i < 305; ++i) log.append(fmt::format("line {}", i), kNoonish, 0);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), kScriptLogLines);
  EXPECT_EQ(lines.front(), "[12:34:56] line 5");
  EXPECT_EQ(lines.back(), "[12:34:56] line 304");
}

TEST(ScriptLogLines, TheScriptsThreadAndTheScreenWriteAtOnce) {
  ScriptLog log;
  // Neither thread takes a lock here, so ScriptLog has to guard its lines itself. The 2000 appends
  // together go far past the limit, which is why the log must be exactly full at the end.
  std::thread writer([&log] {
    for (int i = 0; i < 1000; ++i) log.append("w", kNoonish, 0);
  });
  std::size_t seen = 0;
  for (int i = 0; i < 1000; ++i) {
    log.append("s", kNoonish, 0);
    seen = log.lines().size();
  }
  // The final size may be checked only after the writer has ended, and a thread destroyed while
  // still joinable would terminate the program.
  writer.join();
  EXPECT_LE(seen, kScriptLogLines);
  EXPECT_EQ(log.lines().size(), kScriptLogLines);
}

TEST(ScriptRunning, TheStopFlagEndsTheRunningCount) {
  ScriptsState scripts;
  for (std::uint64_t id : {1u, 2u, 3u}) {
    auto r = std::make_shared<ScriptRuntime>();
    r->id = id;
    scripts.running[id] = r;
  }
  // The stopped script stays in the map, so the count of 2 comes from the flags and not from the
  // size of running, which is still 3.
  scripts.running[2]->stop->store(true);
  EXPECT_EQ(count_running_scripts(scripts), 2u);
  EXPECT_TRUE(script_running(scripts, 1));
  EXPECT_FALSE(script_running(scripts, 2));
  EXPECT_FALSE(script_running(scripts, 99));

  stop_all_scripts(scripts);
  EXPECT_EQ(count_running_scripts(scripts), 0u);
  EXPECT_FALSE(script_running(scripts, 1));
}

}  // namespace
