#include "shell/file_write.h"

#include "platform/files.h"
#include "support/failing_writes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name) {
  fs::path dir = fs::path(testing::TempDir()) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string slurp(const fs::path& p) {
  Result<std::string> r = read_file(p);
  return r.ok() ? *r : "<" + r.error() + ">";
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The permission bits as the octal number people read.
int mode_of(const fs::path& p) { return static_cast<int>(fs::status(p).permissions()); }

TEST(WholeFileWrite, ReplacesTheFileAndLeavesNoTemporary) {
  fs::path dir = fresh_dir("fw_replace");
  fs::path target = dir / "prefs.json";
  ASSERT_TRUE(write_file_whole(target, "old").ok());
  ASSERT_TRUE(write_file_whole(target, "new").ok());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"prefs.json"});
}

// Whatever lies beside the target under the old fixed temporary name (planted
// by someone else or left by a crash) takes no part in the write: the result
// is a fresh file of the owner's only, and nothing outside is touched.
TEST(WholeFileWrite, WhatLiesBesideTheTargetIsNeverFollowedNorKept) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& tmp, const fs::path& outside, const fs::path& target);
  };
  const Case kCases[] = {
      {"symlink to an outside file", [](const fs::path& tmp, const fs::path& outside,
                                        const fs::path&) { fs::create_symlink(outside, tmp); }},
      {"dangling symlink",
       [](const fs::path& tmp, const fs::path& outside, const fs::path&) {
         fs::remove(outside);
         fs::create_symlink(outside, tmp);
       }},
      {"leftover 0644 temporary",
       [](const fs::path& tmp, const fs::path&, const fs::path&) {
         std::ofstream(tmp) << "stale";
         fs::permissions(tmp, fs::perms(0644));
       }},
      {"leftover folder", [](const fs::path& tmp, const fs::path&,
                             const fs::path&) { fs::create_directories(tmp / "inside"); }},
      {"the old file is 0644",
       [](const fs::path&, const fs::path&, const fs::path& target) { fs::permissions(target, fs::perms(0644)); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path dir = fresh_dir("fw_planted");
    fs::path outside_dir = fresh_dir("fw_planted_outside");
    fs::path outside = outside_dir / "victim";
    std::ofstream(outside) << "outside";
    fs::path target = dir / "keys.vault";
    ASSERT_TRUE(write_file_whole(target, "old").ok());
    c.plant(dir / "keys.vault.tmp", outside, target);

    Result<> r = write_file_whole(target, "secret");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(slurp(target), "secret");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(mode_of(target), 0600) << std::oct << mode_of(target);
    // The outside file keeps its text; a dangling link's target is not created.
    bool had_victim = std::string(c.name) != "dangling symlink";
    EXPECT_EQ(names_in(outside_dir), had_victim ? std::set<std::string>{"victim"} : std::set<std::string>{});
    if (had_victim) {
      EXPECT_EQ(slurp(outside), "outside");
    }
  }
}

TEST(WholeFileWrite, AFailureNamesTheFileAndKeepsTheOldContent) {
  fs::path dir = fresh_dir("fw_fail");
  fs::path target = dir / "layout.json";
  ASSERT_TRUE(write_file_whole(target, "old").ok());
  {
    test_support::FailingWrites full;  // the write of the temporary file fails
    Result<> r = write_file_whole(target, "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "layout.json: " + std::string(std::strerror(EFBIG)));
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"layout.json"});  // the temporary file is gone

  // The rename fails: a folder with something in it cannot be replaced.
  fs::create_directories(dir / "folder.json" / "inside");
  Result<> r = write_file_whole(dir / "folder.json", "new");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), testing::StartsWith("folder.json: "));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"folder.json", "layout.json"}));

  Result<> missing = write_file_whole(dir / "no" / "such" / "x.json", "data");
  EXPECT_FALSE(missing.ok());
  EXPECT_THAT(read_file(dir / "absent.json").error(), testing::StartsWith("absent.json: "));
}

TEST(WholeFileWrite, AWriterKilledMidWriteLeavesOldOrNewNeverTorn) {
  fs::path dir = fresh_dir("fw_kill");
  fs::path target = dir / "settings.json";
  const std::string a(3 << 20, 'a');  // large enough that a kill lands mid-write
  const std::string b(2 << 20, 'b');
  ASSERT_TRUE(write_file_whole(target, a).ok());
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    std::fflush(nullptr);  // or the child repeats the runner's buffered output
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)write_file_whole(target, i % 2 ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string got = slurp(target);
    EXPECT_TRUE(got == a || got == b) << "torn file of " << got.size() << " bytes";
  }
  // What the kills left beside the target goes at the next start.
  remove_killed_writes(dir);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
}

// The start sweeps the temporary files of killed writes out of the settings
// folder and its folders, and nothing else: other names, links of the
// temporary shape, and whatever a link leads to all stay.
TEST(WholeFileWrite, TheStartRemovesKilledWritesTemporariesOnly) {
  fs::path dir = fresh_dir("fw_sweep");
  fs::path outside = fresh_dir("fw_sweep_outside");
  std::ofstream(outside / "victim.json") << "outside";
  std::ofstream(outside / "far.json.tmp-bbbbbbbbbbbb") << "outside";
  fs::create_directories(dir / "recordings");
  fs::create_directories(dir / "dir.json.tmp-cccccccccccc");
  fs::create_symlink(outside, dir / "linked");
  fs::create_symlink(outside / "victim.json", dir / "link.json.tmp-aaaaaaaaaaaa");
  const char* kept[] = {"prefs.json", "prefs.json.tmp-", "prefs.json.tmp-AbCdEf01234", "prefs.json.tmp-AbCdEf0123456",
                        "prefs.json.tmp-AbCdEf01234_", "prefs.json.tmp-AbCdEf012345.bak", ".tmp-AbCdEf012345"};
  for (const char* name : kept) std::ofstream(dir / name) << "keep";
  const char* gone[] = {"prefs.json.tmp-AbCdEf012345", "layout.json.tmp-000000000000", "recordings/r.tmp-ZZZZzzzz9999"};
  for (const char* name : gone) std::ofstream(dir / name) << "torn";
  // The real writer's own leftover: its temporary file, never renamed.
  fs::path tmp;
  ASSERT_EQ(platform::write_synced_temp(dir / "connections.json", "torn", tmp), "");

  EXPECT_EQ(remove_killed_writes(dir), std::size(gone) + 1);
  std::set<std::string> want{"recordings", "dir.json.tmp-cccccccccccc", "linked", "link.json.tmp-aaaaaaaaaaaa"};
  want.insert(std::begin(kept), std::end(kept));
  EXPECT_EQ(names_in(dir), want);
  EXPECT_TRUE(names_in(dir / "recordings").empty());
  EXPECT_EQ(names_in(outside), (std::set<std::string>{"victim.json", "far.json.tmp-bbbbbbbbbbbb"}));
  EXPECT_EQ(slurp(outside / "victim.json"), "outside");
}

}  // namespace
