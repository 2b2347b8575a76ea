// The process environment and facts about the operating system.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The variable's value; none when it is unset. An empty value counts as set.
std::optional<std::string> env(const char* name);

// Short name of the operating system as the crash report writes it ("linux").
const char* os_name();

// Names the calling thread (at most 15 bytes are kept by Linux).
void set_thread_name(const char* name);

// The calling thread's name into `out` (NUL-terminated, at most `size` bytes);
// async-signal-safe, so the crash hook can call it.
void thread_name(char* out, std::size_t size);

// Gives the calling thread an alternate signal stack of its own, kept until
// the thread ends (a second call keeps the first). The crash hook's handler
// runs there, so a thread that overflows its own stack is still reported: the
// alternate stack is per thread, and a thread without one dies silently.
// Called first thing by every thread the program starts.
void install_thread_crash_stack();

}  // namespace platform
