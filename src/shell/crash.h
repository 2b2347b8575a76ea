// The crash hook: a fatal signal or an uncaught exception appends one line to
// crash.log ("HH:MM:SS Vantrel Terminal 0.8.22 (linux), thread main: ..."),
// and the next start reports it in the terminal log.
#pragma once

#include <filesystem>
#include <string_view>

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and for
// std::terminate, writing to "<dir>/crash.log". After writing, the signal is
// raised again with the default action, so the process still dies of it.
// The calling thread gets its alternate signal stack here; every thread the
// program starts calls platform::install_thread_crash_stack() first, or a
// stack overflow on it goes unreported.
void install_crash_handler(const std::filesystem::path& dir);

// One line in the hook's form in crash.log for a failure that was caught and
// did not end the process (an exception that escaped a background task);
// nothing before install_crash_handler. Thread-safe.
void write_crash_line(std::string_view message);

// When "<dir>/crash.log" exists: logs its text after "прошлый запуск
// завершился аварийно: " and renames it to crash.prev.log (replacing one).
void report_previous_crash(const std::filesystem::path& dir);

// Ignores SIGXFSZ for the process: past a file-size limit (ulimit -f) a write
// then fails with EFBIG and its caller reports "File too large" with the old
// file kept, as on a full disk, instead of the process ending with no line.
void ignore_file_size_signal();
