#include "ui/script_queue.h"

#include "ui/frame_jobs.h"

// Placeholder bodies; the script queue's own code replaces them.

std::optional<std::string> script_start_gate(const ScreenState&, std::uint32_t) { return std::string("not built"); }

std::optional<Instrument> script_connection_venue(const ScreenState&, std::uint32_t, std::string_view) {
  return std::nullopt;
}

void drain_script_commands(ScreenState&, std::chrono::steady_clock::time_point) {}

void stop_screen_scripts(ScreenState& s) { stop_all_scripts(s.scripts); }
