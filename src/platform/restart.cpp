#include "platform/restart.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace platform {

namespace {

// "$1" is the process to outlive, "$2" the program. kill -0 fails once the
// process is gone (and reaped by its parent); exec replaces the shell, so the
// program is started exactly once and with no arguments.
constexpr const char* kWaiterScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";

std::string system_text(int err) { return std::system_category().message(err); }

}  // namespace

std::vector<std::string> restart_waiter_argv(long pid, const std::filesystem::path& program) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(program, ec);
  if (ec) absolute = program;
  return {"/bin/sh", "-c", kWaiterScript, "vantrel-restart", std::to_string(pid), absolute.string()};
}

std::string spawn_restart_waiter(long pid, const std::filesystem::path& program) {
  const std::vector<std::string> args = restart_waiter_argv(pid, program);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string folder = std::filesystem::path(args.back()).parent_path().string();

  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (int e = posix_spawn_file_actions_init(&files)) return system_text(e);
  if (int e = posix_spawnattr_init(&attr)) {
    posix_spawn_file_actions_destroy(&files);
    return system_text(e);
  }
  int err = 0;
  for (int fd = 0; fd <= 2 && !err; ++fd)
    err = posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Sockets, logs and locks of ours stay ours: the waiter outlives us.
  if (!err) err = posix_spawn_file_actions_addclosefrom_np(&files, 3);
  if (!err && !folder.empty()) err = posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (!err) err = posix_spawnattr_setsigdefault(&attr, &all);
  if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
  // Its own session: closing the terminal that started us does not end it.
  if (!err)
    err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  if (!err) err = posix_spawn(&child, argv[0], &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return err ? system_text(err) : std::string();
}

}  // namespace platform
