#include "shell/settings.h"

#include "shell/log.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name) {
  fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SettingsDir, MovesTheOldFolderWhenOnlyItExists) {
  fs::path parent = fresh_dir("sd_move");
  fs::create_directories(parent / "Borvex Terminal");
  std::ofstream(parent / "Borvex Terminal" / "layout.json") << "[]";
  std::optional<fs::path> dir = prepare_settings_dir(parent);
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, parent / "Vantrel Terminal");
  EXPECT_TRUE(fs::exists(*dir / "layout.json"));
  EXPECT_FALSE(fs::exists(parent / "Borvex Terminal"));
}

TEST(SettingsDir, KeepsBothWhenTheNewOneExistsAndCreatesWhenNone) {
  fs::path parent = fresh_dir("sd_both");
  fs::create_directories(parent / "Borvex Terminal");
  fs::create_directories(parent / "Vantrel Terminal");
  ASSERT_TRUE(prepare_settings_dir(parent));
  EXPECT_TRUE(fs::exists(parent / "Borvex Terminal"));  // never merged or overwritten

  fs::path empty = fresh_dir("sd_new");
  std::optional<fs::path> dir = prepare_settings_dir(empty);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(fs::is_directory(*dir));

  // A file where the folder should be: no settings folder at all.
  fs::path blocked = fresh_dir("sd_blocked");
  std::ofstream(blocked / "Vantrel Terminal") << "x";
  EXPECT_FALSE(prepare_settings_dir(blocked));
}

TEST(SettingsFiles, BadFilesGiveNoneAndALogLineAndStayUntouched) {
  fs::path dir = fresh_dir("sf_bad");
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool value;
    bool logs;
  };
  const Case kCases[] = {
      {"good.json", R"({"a":1})", true, false},
      {"missing.json", nullptr, false, true},
      {"empty.json", "", false, true},
      {"truncated.json", R"({"a":[1,2)", false, true},
      {"notjson.json", "hello", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.content) std::ofstream(dir / c.name) << c.content;
    std::size_t before = app_log().lines().size();
    std::optional<json::value> v = read_json_file(dir / c.name);
    EXPECT_EQ(v.has_value(), c.value);
    std::vector<std::string> lines = app_log().lines();
    if (c.logs) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_THAT(lines.back(), testing::HasSubstr(c.name));
      // The file stays as it was; a missing one is not created.
      EXPECT_EQ(fs::exists(dir / c.name), c.content != nullptr);
      if (c.content) {
        std::ifstream in(dir / c.name);
        std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, c.content);
      }
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
}

}  // namespace
