// The thread a started script runs on: detached, named after the script so
// a thread list shows which script it is.
#pragma once

#include "shell/result.h"

#include <functional>
#include <string>
#include <string_view>

// Linux keeps 15 bytes of a thread's name.
inline constexpr std::size_t kThreadNameBytes = 15;

// "script {name}" cut to kThreadNameBytes at a whole UTF-8 character.
std::string script_thread_name(std::string_view script_name);

// Starts `body` on a detached thread named `name` (cut as above). A thread
// the system refuses gives its error text; nothing runs then.
Result<> start_named_thread(std::string_view name, std::function<void()> body);
