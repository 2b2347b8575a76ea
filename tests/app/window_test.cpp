// The real program, started the way a user or a service manager starts it: it
// opens its window on a virtual X server and, told to stop by a signal, closes
// the window cleanly (exit status 0, its files written); with no display at all
// it says so and exits 1 instead of crashing in GLFW.
#include "support/find_program.h"
#include "support/temp_dir.h"
#include "support/xvfb_rerun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Software OpenGL under Xvfb on a loaded build machine takes a few seconds to
// show its first window; 20 s leaves room without hiding a hang.
constexpr auto kWindowUpDeadline = 20s;
// A clean close writes a few small files; anything slower is a fault.
constexpr auto kExitDeadline = 10s;

const char* vantrel_bin() { return std::getenv("VANTREL_BIN"); }

using test_support::find_in_path;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("vantrel-window") {}
};

// The parent's environment with some names removed and some set.
std::vector<std::string> environment(const std::vector<std::string>& unset,
                                     const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& u : unset) dropped = dropped || name == u;
    for (const auto& s : set) dropped = dropped || name == s.first;
    if (!dropped) env.push_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

// A child in a process group of its own: when a test fails half-way, the whole
// group (xvfb-run, Xvfb and the terminal) goes with it instead of lingering.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const fs::path& stdout_file, const fs::path& stderr_file) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      setpgid(0, 0);
      int in = open("/dev/null", O_RDONLY);
      int out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0) _exit(126);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // also here, so a kill right after fork reaches the group
  }

  ~Child() {
    if (pid_ <= 0 || status_) return;
    kill(-pid_, SIGTERM);  // lets xvfb-run remove its lock and auth files
    if (!wait_for(3s)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // The wait status once the child has ended, or none if it is still running.
  std::optional<int> poll() {
    if (status_) return status_;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_;
  }

  std::optional<int> wait_for(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!poll() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct SignalCase {
  const char* name;
  int sig;
};

// kill from a service manager and Ctrl+C in a terminal.
const SignalCase kSignalCases[] = {
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
};

TEST(WindowShell, ClosesCleanlyOnTerminatingSignals) {
  ASSERT_NE(vantrel_bin(), nullptr) << "VANTREL_BIN is not set (CTest sets it to build/vantrel)";
  std::optional<std::string> xvfb_run = find_in_path("xvfb-run");
  if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";

  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path appdata = tmp.path() / "appdata";
    const fs::path log = appdata / "Vantrel Terminal" / "terminal.log";
    const fs::path pid_file = tmp.path() / "vantrel.pid";
    const fs::path out_file = tmp.path() / "stdout.txt";
    const fs::path err_file = tmp.path() / "stderr.txt";
    fs::create_directories(appdata);

    // The signal must reach the terminal itself, not xvfb-run: the shell writes
    // its own pid, then becomes the terminal with exec, so that pid is the
    // terminal's. xvfb-run passes the terminal's exit status on as its own.
    Child child({*xvfb_run, "-a", "-n", test_support::xvfb_first_display(), "-s", "-screen 0 1280x800x24", "/bin/sh", "-c",
                 "echo $$ > \"$1\"; exec \"$2\"", "sh", pid_file.string(), vantrel_bin()},
                environment({}, {{"APPDATA", appdata.string()}}), out_file, err_file);
    ASSERT_TRUE(child.started());
    auto output = [&] {
      return "\n--- stdout ---\n" + read_text(out_file) + "\n--- stderr ---\n" + read_text(err_file) +
             "\n--- terminal.log ---\n" + read_text(log);
    };

    const auto deadline = std::chrono::steady_clock::now() + kWindowUpDeadline;
    bool window_up = false;
    while (!window_up && std::chrono::steady_clock::now() < deadline) {
      if (std::optional<int> status = child.poll())
        FAIL() << "ended before its window was up: " << describe_status(*status) << output();
      window_up = read_text(log).find("окно открыто") != std::string::npos;
      if (!window_up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(window_up) << "no \"окно открыто\" in terminal.log within 20 s" << output();

    const pid_t terminal = static_cast<pid_t>(std::atol(read_text(pid_file).c_str()));
    ASSERT_GT(terminal, 0) << "no pid in " << pid_file;
    ASSERT_EQ(kill(terminal, c.sig), 0) << std::strerror(errno);

    std::optional<int> status = child.wait_for(kExitDeadline);
    ASSERT_TRUE(status) << "still running 10 s after " << c.name << output();
    EXPECT_EQ(describe_status(*status), "exit 0") << output();
  }
}

TEST(WindowShell, RefusesToStartWithoutDisplay) {
  ASSERT_NE(vantrel_bin(), nullptr) << "VANTREL_BIN is not set (CTest sets it to build/vantrel)";
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path out_file = tmp.path() / "stdout.txt";
  const fs::path err_file = tmp.path() / "stderr.txt";

  Child child({vantrel_bin()},
              environment({"DISPLAY", "WAYLAND_DISPLAY"}, {{"APPDATA", (tmp.path() / "appdata").string()}}),
              out_file, err_file);
  ASSERT_TRUE(child.started());
  std::optional<int> status = child.wait_for(kExitDeadline);
  ASSERT_TRUE(status) << "still running 10 s after start without a display";

  const std::string err = read_text(err_file);
  EXPECT_EQ(describe_status(*status), "exit 1") << "stderr: " << err;
  // The user must learn why nothing opened and what works without a display.
  EXPECT_THAT(err, HasSubstr("DISPLAY"));
}

}  // namespace
