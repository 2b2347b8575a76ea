// Running build/vantrel as a user does: a temporary settings folder whose
// endpoints.json points venue hosts at loopback mocks, the output captured.
#pragma once

#include "support/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace console_run {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir : public test_support::TempDir {
 public:
  TempDir() : test_support::TempDir("vantrel-cli") {}
  fs::path settings() const { return path() / "Vantrel Terminal"; }
};

struct RunResult {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;
  std::string err;
};

// Runs build/vantrel with `args`, APPDATA at `appdata`, and `extra` variables
// set (an empty value removes one). Killed after `limit`.
inline RunResult run_vantrel(const std::vector<std::string>& args, const fs::path& appdata,
                const std::map<std::string, std::string>& extra = {},
                std::chrono::milliseconds limit = 30s) {
  RunResult run;
  const char* bin = std::getenv("VANTREL_BIN");
  if (!bin) return run;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["APPDATA"] = appdata.string();
  env.erase("WSDUMP");
  env.erase("DISPLAY");
  for (const auto& [k, v] : extra) {
    if (v.empty()) env.erase(k);
    else env[k] = v;
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = {bin};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    execve(bin, argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline std::string endpoints_json(const std::map<std::string, std::string>& map) {
  boost::json::object o;
  for (const auto& [k, v] : map) o[k] = v;
  return boost::json::serialize(o);
}

class ConsoleRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VANTREL_BIN")) GTEST_SKIP() << "VANTREL_BIN is not set";
  }
  void point(const std::map<std::string, std::string>& map) {
    write_file(dir_.settings() / "endpoints.json", endpoints_json(map));
  }
  void english() { write_file(dir_.settings() / "language.txt", "en\n"); }
  RunResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {},
          std::chrono::milliseconds limit = 30s) {
    return run_vantrel(args, dir_.path(), extra, limit);
  }

  TempDir dir_;
};

}  // namespace console_run
