#include "platform/browser.h"

#include "platform/env.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool allowed_scheme(const std::string& url) {
  for (const char* scheme : {"http://", "https://", "file://"}) {
    if (url.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

}  // namespace

std::string open_in_browser(const std::string& url) {
  if (!allowed_scheme(url)) return "not a web or file link";
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::string("xdg-open: ") + std::strerror(rc);
  // The opener exits quickly once it has handed the link over; reap it off the
  // frame loop so no zombie is left.
  std::thread([pid] {
    install_thread_crash_stack();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace platform
