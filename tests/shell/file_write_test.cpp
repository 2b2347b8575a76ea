#include "shell/file_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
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

TEST(WholeFileWrite, ReplacesTheFileAndLeavesNoTemporary) {
  fs::path dir = fresh_dir("fw_replace");
  fs::path target = dir / "prefs.json";
  ASSERT_TRUE(write_file_whole(target, "old").ok());
  ASSERT_TRUE(write_file_whole(target, "new").ok());
  EXPECT_EQ(slurp(target), "new");
  EXPECT_FALSE(fs::exists(dir / "prefs.json.tmp"));
}

TEST(WholeFileWrite, AFailureNamesTheFileAndKeepsTheOldContent) {
  fs::path dir = fresh_dir("fw_fail");
  fs::path target = dir / "layout.json";
  ASSERT_TRUE(write_file_whole(target, "old").ok());
  // A folder where the temporary file goes: root ignores chmod, this it cannot.
  fs::create_directory(dir / "layout.json.tmp");
  Result<> r = write_file_whole(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), testing::StartsWith("layout.json: "));
  EXPECT_EQ(slurp(target), "old");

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
}

}  // namespace
