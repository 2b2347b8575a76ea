// The restart after an update: the program's path travels as an argument of
// a constant script, so no folder name, however it is spelt, becomes a
// command; the program starts once, and only after the waited process ended.
#include "platform/restart.h"

#include "support/temp_dir.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every character a shell or a quoting rule could trip on, in one name.
const std::string kHostileFolder = "O'Brien’s $(touch x); a\nb `touch y` \"z\"";

TEST(RestartWaiter, ThePathIsOneArgumentOfAConstantScript) {
  const std::vector<std::string> names = {"'", "’", "$(touch x)", ";", " ", "\n", kHostileFolder, "-n"};
  std::string script;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path program = fs::path("/opt") / name / "vantrel-terminal";
    const std::vector<std::string> argv = platform::restart_waiter_argv(4242, program);
    ASSERT_EQ(argv.size(), 6u);
    EXPECT_EQ(argv[0], "/bin/sh");
    EXPECT_EQ(argv[1], "-c");
    if (script.empty()) script = argv[2];
    EXPECT_EQ(argv[2], script);  // the same text whatever the path
    EXPECT_EQ(argv[2].find("vantrel-terminal"), std::string::npos);
    EXPECT_EQ(argv[4], "4242");
    EXPECT_EQ(argv[5], program.string());  // byte for byte
  }
  // A relative path is made absolute: "exec" would look a bare name up in PATH.
  EXPECT_EQ(platform::restart_waiter_argv(1, "vantrel-terminal")[5], (fs::current_path() / "vantrel-terminal").string());
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool wait_for_file(const fs::path& p, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(p) && !slurp(p).empty()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(RestartWaiter, StartsTheProgramOnceAfterTheProcessEnded) {
  test_support::TempDir top("vantrel-waiter");
  test_support::TempDir log_dir("vantrel-waiter-log");
  ASSERT_FALSE(top.path().empty());
  const fs::path folder = top.path() / kHostileFolder;
  fs::create_directories(folder);
  const fs::path program = folder / "vantrel-terminal";
  const fs::path ran = log_dir.path() / "ran";
  {
    std::ofstream out(program);
    out << "#!/bin/sh\necho \"started with $# arguments in $(pwd)\" >> '" << ran.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace);

  // The process the waiter outlives: a sleeper of ours.
  pid_t sleeper = 0;
  char sleep_bin[] = "/bin/sleep", seconds[] = "30";
  char* sleep_argv[] = {sleep_bin, seconds, nullptr};
  ASSERT_EQ(posix_spawn(&sleeper, sleep_bin, nullptr, nullptr, sleep_argv, environ), 0);

  ASSERT_EQ(platform::spawn_restart_waiter(sleeper, program), "");
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(fs::exists(ran)) << "started while the process still ran";

  ::kill(sleeper, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(sleeper, &status, 0), sleeper);
  ASSERT_TRUE(wait_for_file(ran, 5s)) << "never started";
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(slurp(ran), "started with 0 arguments in " + folder.string() + "\n");

  for (const fs::path& where : {folder, top.path(), fs::current_path()}) {
    EXPECT_FALSE(fs::exists(where / "x")) << where;
    EXPECT_FALSE(fs::exists(where / "y")) << where;
  }
}

TEST(RestartWaiter, AFolderThatIsGoneStartsNothing) {
  EXPECT_EQ(platform::spawn_restart_waiter(999999999, "/nonexistent/vantrel-terminal"), "No such file or directory");
}

}  // namespace
