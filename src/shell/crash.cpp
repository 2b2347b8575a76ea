#include "shell/crash.h"

#include "platform/env.h"
#include "platform/files.h"
#include "shell/file_write.h"
#include "shell/log.h"
#include "shell/settings.h"
#include "shell/text.h"
#include "shell/time.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

namespace {

// Everything the signal handler needs is prepared here: it may not allocate.
char g_path[4096];
char g_prefix[128];  // " Vantrel Terminal 0.8.22 (linux), thread "
std::int64_t g_offset_hours = 3;

void append(char* buf, std::size_t& n, std::size_t cap, const char* s, std::size_t len) {
  if (n + len > cap) len = cap - n;
  std::memcpy(buf + n, s, len);
  n += len;
}

// Async-signal-safe: time, fixed texts and write(2) only.
void write_line(const char* message, std::size_t len) {
  if (!g_path[0]) return;
  char buf[2048];
  std::size_t n = 0;
  char hms[9];
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  format_hms(static_cast<std::int64_t>(ts.tv_sec) * 1000, g_offset_hours, hms);
  append(buf, n, sizeof buf, hms, 8);
  append(buf, n, sizeof buf, g_prefix, std::strlen(g_prefix));
  char name[32];
  platform::thread_name(name, sizeof name);
  append(buf, n, sizeof buf, name, std::strlen(name));
  append(buf, n, sizeof buf, ": ", 2);
  // An exception's text may hold a venue's words: escaped as in the terminal
  // log, so the report stays one line and carries no terminal escapes.
  for (std::size_t i = 0; i < len; ++i) {
    char esc[4];
    std::size_t e = log_escape(static_cast<unsigned char>(message[i]), esc);
    if (e == 0) {
      esc[0] = message[i];
      e = 1;
    }
    if (n + e > sizeof buf - 1) break;
    append(buf, n, sizeof buf - 1, esc, e);
  }
  buf[n++] = '\n';
  // Never through a planted link, and owner-only whoever made the file.
  int fd = ::open(g_path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)::fchmod(fd, 0600);
  ssize_t ignored = ::write(fd, buf, n);
  (void)ignored;
  ::close(fd);
}

const char* signal_text(int sig) {
  switch (sig) {
    case SIGSEGV: return "fatal signal SIGSEGV (invalid memory access)";
    case SIGBUS: return "fatal signal SIGBUS (bus error)";
    case SIGFPE: return "fatal signal SIGFPE (arithmetic error)";
    case SIGILL: return "fatal signal SIGILL (illegal instruction)";
    case SIGABRT: return "fatal signal SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

volatile sig_atomic_t g_in_crash = 0;

void on_signal(int sig) {
  // One report per crash: an abort after a terminate line is the same crash.
  if (!g_in_crash) {
    g_in_crash = 1;
    const char* t = signal_text(sig);
    write_line(t, std::strlen(t));
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_terminate() {
  std::string message = "uncaught exception";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      message = std::string("uncaught exception: ") + ex.what();
    } catch (...) {
    }
  }
  if (!g_in_crash) {
    g_in_crash = 1;
    write_line(message.data(), message.size());
  }
  signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

void install_crash_handler(const std::filesystem::path& dir) {
  std::string path = (dir / "crash.log").string();
  if (path.size() >= sizeof g_path) return;
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  std::string prefix = std::string(" ") + std::string(kAppName) + " " + std::string(kVersion) + " (" +
                       platform::os_name() + "), thread ";
  std::memcpy(g_prefix, prefix.c_str(), std::min(prefix.size() + 1, sizeof g_prefix));
  g_prefix[sizeof g_prefix - 1] = '\0';
  g_offset_hours = tz_offset_hours();

  // The handler runs on a stack of its own, so a stack overflow is reported
  // too; every other thread sets up its own when it starts.
  platform::install_thread_crash_stack();

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
  std::set_terminate(on_terminate);
}

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

void write_crash_line(std::string_view message) { write_line(message.data(), message.size()); }

void report_previous_crash(const std::filesystem::path& dir) {
  std::filesystem::path crash = dir / "crash.log";
  std::error_code ec;
  if (!std::filesystem::exists(crash, ec)) return;
  Result<std::string> text = read_file(crash);
  if (text.ok()) log_line(std::string("прошлый запуск завершился аварийно: ") + std::string(trim(*text)));
  (void)platform::replace_file(crash, dir / "crash.prev.log");
}
