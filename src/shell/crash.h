// The crash hook: a fatal signal or an uncaught exception appends one line to
// crash.log ("HH:MM:SS Vantrel Terminal 0.8.22 (linux), thread main: ..."),
// and the next start reports it in the terminal log.
#pragma once

#include <filesystem>

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and for
// std::terminate, writing to "<dir>/crash.log". After writing, the signal is
// raised again with the default action, so the process still dies of it.
void install_crash_handler(const std::filesystem::path& dir);

// When "<dir>/crash.log" exists: logs its text after "прошлый запуск
// завершился аварийно: " and renames it to crash.prev.log (replacing one).
void report_previous_crash(const std::filesystem::path& dir);
