#include "shell/crash.h"

#include "platform/env.h"
#include "shell/file_write.h"
#include "shell/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

using testing::MatchesRegex;

volatile int g_never = 0;

// Runs off the end of any thread stack; the work after the call keeps the
// compiler from turning the recursion into a loop.
[[gnu::noinline]] int overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_never) return frame[0];
  return overflow(depth + 1) + frame[0];
}

// Runs `body` in a child that installed the crash hook; returns its wait status.
template <class F>
int crash_child(const fs::path& dir, F body) {
  std::fflush(nullptr);  // or the child repeats the runner's buffered output
  pid_t pid = fork();
  if (pid == 0) {
    install_crash_handler(dir);
    platform::set_thread_name("crasher");
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(CrashHook, FatalSignalAndUncaughtExceptionLeaveOneLineEach) {
  struct Case {
    const char* name;
    void (*body)();
    int signal;
    const char* message;
  };
  const Case kCases[] = {
      {"segfault", [] { raise(SIGSEGV); }, SIGSEGV, R"(fatal signal SIGSEGV \(invalid memory access\))"},
      // On a thread of its own, where nothing catches it (the test runner would).
      {"exception",
       [] {
         std::thread([] {
           platform::set_thread_name("crasher");
           throw std::runtime_error("boom");
         }).join();
       },
       SIGABRT, "uncaught exception: boom"},
      {"abort", [] { abort(); }, SIGABRT, R"(fatal signal SIGABRT \(aborted\))"},
      // The handler needs a stack of the thread's own: the installing thread
      // has one, and so has every thread started the program's way.
      {"stack overflow", [] { (void)overflow(0); }, SIGSEGV, R"(fatal signal SIGSEGV \(invalid memory access\))"},
      {"stack overflow on a started thread",
       [] {
         std::thread([] {
           platform::set_thread_name("crasher");
           platform::install_thread_crash_stack();
           (void)overflow(0);
         }).join();
       },
       SIGSEGV, R"(fatal signal SIGSEGV \(invalid memory access\))"},
      // An exception's text may carry a venue's words: they stay on one line.
      {"exception with a forged line",
       [] {
         std::thread([] {
           platform::set_thread_name("crasher");
           throw std::runtime_error("bad reply\n09:00:00 forged\x1b[31m");
         }).join();
       },
       SIGABRT, R"(uncaught exception: bad reply\\n09:00:00 forged\\x1b\[31m)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path dir = fs::path(testing::TempDir()) / (std::string("crash_") + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    int status = crash_child(dir, c.body);
    ASSERT_TRUE(WIFSIGNALED(status));  // the process still dies of its signal
    EXPECT_EQ(WTERMSIG(status), c.signal);
    Result<std::string> text = read_file(dir / "crash.log");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_THAT(*text, MatchesRegex(std::string(R"([0-9]{2}:[0-9]{2}:[0-9]{2} Vantrel Terminal 0\.8\.22 )"
                                                R"(\(linux\), thread crasher: )") +
                                    c.message + "\n"));
  }
}

TEST(CrashHook, TheNextStartLogsTheReportAndKeepsItAsPrev) {
  fs::path dir = fs::path(testing::TempDir()) / "crash_next";
  fs::remove_all(dir);
  fs::create_directories(dir);
  crash_child(dir, [] { raise(SIGSEGV); });
  ASSERT_TRUE(fs::exists(dir / "crash.log"));

  report_previous_crash(dir);
  std::vector<std::string> lines = app_log().lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), MatchesRegex(R"(\[[0-9:]{8}\] прошлый запуск завершился аварийно: )"
                                         R"([0-9:]{8} Vantrel Terminal .*SIGSEGV.*)"));
  EXPECT_FALSE(fs::exists(dir / "crash.log"));
  EXPECT_TRUE(fs::exists(dir / "crash.prev.log"));

  std::size_t n = app_log().lines().size();
  report_previous_crash(dir);  // nothing new: nothing logged
  EXPECT_EQ(app_log().lines().size(), n);
}

// A planted crash.log link is not written through, and the log is the
// owner's only whoever made it.
TEST(CrashHook, TheReportNeverFollowsALinkAndIsOwnerOnly) {
  fs::path dir = fs::path(testing::TempDir()) / "crash_link";
  fs::path outside = fs::path(testing::TempDir()) / "crash_link_outside.txt";
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream(outside) << "outside\n";
  }
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, dir / "crash.log");
  crash_child(dir, [] { raise(SIGSEGV); });
  EXPECT_EQ(*read_file(outside), "outside\n");
  EXPECT_EQ(static_cast<int>(fs::status(outside).permissions()), 0644);

  fs::remove(dir / "crash.log");
  {
    std::ofstream(dir / "crash.log") << "";
  }
  fs::permissions(dir / "crash.log", fs::perms(0644));
  crash_child(dir, [] { raise(SIGSEGV); });
  EXPECT_THAT(*read_file(dir / "crash.log"), testing::HasSubstr("SIGSEGV"));
  EXPECT_EQ(static_cast<int>(fs::status(dir / "crash.log").permissions()), 0600);
}

// Past a file-size limit a write fails with a clear text and the old file
// stays, as on a full disk; the signal that would end the process silently is
// ignored.
TEST(CrashHook, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  fs::path dir = fs::path(testing::TempDir()) / "crash_fsize";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_file_whole(dir / "layout.json", "old").ok());
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ignore_file_size_signal();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &limit);
    Result<> r = write_file_whole(dir / "layout.json", std::string(64, 'n'));
    _exit(!r.ok() && r.error() == "layout.json: File too large" ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(*read_file(dir / "layout.json"), "old");
}

}  // namespace
