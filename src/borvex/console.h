// The console mode that shows what the Borvex private stream delivers: one
// connection for a fixed time, every event printed as a short summary.
#pragma once

#include "borvex/session.h"
#include "borvex/user_stream.h"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class Runtime;

// "+{ms} ms {json}": the event with its "data" replaced by
// {"fields":[keys of the sample],"items":count or null,"sample":first row or
// the data itself}, redacted, written with sorted keys and cut to 1200
// characters. `start` is when the console began.
std::string bvuser_event_line(std::chrono::steady_clock::time_point start, const json::value& message);
// The line and a line break on `out`.
void print_bvuser_event(std::ostream& out, std::chrono::steady_clock::time_point start, const json::value& message);

// The session body on `runtime` until it ends or `seconds` have passed,
// blocking the calling thread. None when the time ran out, else why it
// ended.
std::optional<std::string> run_bvuser_session_blocking(Runtime& runtime, BorvexSessionPtr session,
                                                       BvUserHandler handler, std::uint64_t seconds,
                                                       BvUserOptions options = {});

// --bvuser: "session: {desc}", the events, then "done after {N} s" or
// "ERROR {why}" ("ERROR no session" without a c_token). Never reconnects.
// The session is the process's own (new_borvex_session) unless one is
// given. 0 after the full time, 1 after an error.
int run_bvuser_console(Runtime& runtime, std::uint64_t seconds, std::ostream& out,
                       BorvexSessionPtr session = nullptr, BvUserOptions options = {});
