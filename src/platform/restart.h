// Starting the program again once this process has gone: the restart after a
// self-update. The program's path never enters a command text (a folder named
// "O’Brien" or "$(touch x)" is data, not shell): a constant script waits for
// the process id it is given and then runs the path it is given, both as its
// own arguments.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The waiter's whole argument list: "/bin/sh", "-c", a constant script, the
// script's own name, the process id to wait for (decimal) and the program's
// path (made absolute). Pure.
std::vector<std::string> restart_waiter_argv(long pid, const std::filesystem::path& program);

// Starts the waiter detached (its own session, every signal at its default,
// no descriptor of ours but the null device on its standard streams, its
// folder the program's): it polls until `pid` has ended, then runs
// `program` with no arguments. Returns at once; "" when it started, else the
// system's text.
std::string spawn_restart_waiter(long pid, const std::filesystem::path& program);

}  // namespace platform
