// Runs one window test again under xvfb-run in a process of its own (GLFW,
// the GL context and the settings folder are process-wide) and reports the
// child's output. The child finds `child_env` set and runs the test body.
#pragma once

#include "support/find_program.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// The display number xvfb-run -a starts its search at. Alone it starts every
// search at 99: window tests that start together can pick one display, and a
// child then talks to another test's server, which goes away with that test.
// Each search starts at a number of this process's own.
inline std::string xvfb_first_display() { return std::to_string(100 + getpid() % 30000); }

inline void rerun_under_xvfb(const std::string& test_name, const std::string& child_env) {
  namespace fs = std::filesystem;
  std::optional<std::string> xvfb_run = find_in_path("xvfb-run");
  if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir tmp("vantrel-xvfb");
  const fs::path out = tmp.path() / "out.txt";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(child_env + "=1");
  // Named now: inside xvfb-run, /proc/self/exe would be its shell.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> argv = {*xvfb_run, "-a", "-n", xvfb_first_display(), "-s", "-screen 0 1280x800x24",
                                         self, "--gtest_filter=" + test_name};
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f) _exit(126);
    dup2(fileno(stdout), 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out, std::ios::binary);
  const std::string output((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("[  PASSED  ] 1 test")) << output;
}

}  // namespace test_support
