// What the hosted windows (results, trades, logs) keep between frames
// (hosted_windows.h draws them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the windows keep between frames.
struct HostedWindowsState {
  bool logs_open = false;
  // The results table's hidden columns: read from finrez_mask.json once,
  // before the results window is first drawn (only the five money columns
  // kept), and written whenever a header toggle changes them.
  std::vector<std::string> finrez_mask;
  bool finrez_mask_loaded = false;
  std::vector<std::uint32_t> collapsed;  // the results cards folded away
};
