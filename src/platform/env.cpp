#include "platform/env.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace platform {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

const char* os_name() { return "linux"; }

void set_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

void thread_name(char* out, std::size_t size) {
  if (size == 0) return;
  char buf[17] = {};
  // prctl is a plain system call, unlike pthread_getname_np, which may open /proc.
  if (prctl(PR_GET_NAME, buf, 0, 0, 0) != 0) buf[0] = '\0';
  std::size_t n = std::strlen(buf);
  if (n >= size) n = size - 1;
  std::memcpy(out, buf, n);
  out[n] = '\0';
}

}  // namespace platform
