#include "platform/env.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// One thread's alternate signal stack, with a guard page below it so a handler
// that overruns it faults instead of writing over other memory.
class CrashStack {
 public:
  bool installed() const { return base_ != nullptr; }

  void install() {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // 64 KiB holds the crash handler many times over; SIGSTKSZ is the
    // machine's own minimum (larger with wide vector registers).
    std::size_t size = std::max<std::size_t>(64 * 1024, 4 * static_cast<std::size_t>(SIGSTKSZ));
    size = (size + page - 1) / page * page;
    void* base = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;  // no report on overflow, as before; the thread still runs
    ::mprotect(base, page, PROT_NONE);
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(base) + page;
    ss.ss_size = size;
    if (::sigaltstack(&ss, nullptr) != 0) {
      ::munmap(base, size + page);
      return;
    }
    base_ = base;
    bytes_ = size + page;
  }

  // The kernel must stop using the stack before its memory goes.
  ~CrashStack() {
    if (!base_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(base_, bytes_);
  }

 private:
  void* base_ = nullptr;
  std::size_t bytes_ = 0;
};

thread_local CrashStack t_crash_stack;

}  // namespace

void install_thread_crash_stack() {
  if (t_crash_stack.installed()) return;
  stack_t current{};
  // A stack someone else set up for this thread (a sanitizer's) is left alone.
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  t_crash_stack.install();
}

}  // namespace platform
