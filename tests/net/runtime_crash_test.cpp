// A task that overflows a runtime worker's stack must still leave its line in
// crash.log: the handler can only run on a stack of the thread's own.
#include "net/runtime.h"

#include "shell/crash.h"
#include "shell/file_write.h"

#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

volatile int g_never = 0;

// Deep enough to run off any thread stack; the work after the call keeps the
// compiler from turning the recursion into a loop.
[[gnu::noinline]] int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_never) return frame[0];
  return overflow(depth + 1) + frame[0];
}

TEST(RuntimeCrash, AStackOverflowOnAWorkerIsReported) {
  fs::path dir = fs::path(testing::TempDir()) / ("runtime_crash_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::fflush(nullptr);  // or the child repeats the runner's buffered output
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    install_crash_handler(dir);
    Runtime runtime(2);
    net::post(runtime.executor(), [] { (void)overflow(0); });
    ::sleep(20);  // the worker's crash ends the process long before this
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  Result<std::string> text = read_file(dir / "crash.log");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_THAT(*text, testing::MatchesRegex(R"([0-9:]{8} Vantrel Terminal .*, thread runtime: )"
                                           R"(fatal signal SIGSEGV \(invalid memory access\))"
                                           "\n"));
  fs::remove_all(dir);
}

}  // namespace
