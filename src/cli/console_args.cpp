#include "cli/console_args.h"

#include <limits>

std::uint64_t read_console_seconds(std::string_view text, std::uint64_t fallback) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return fallback;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return fallback;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t console_seconds_arg(std::span<const std::string> args, std::size_t index, std::uint64_t fallback) {
  return index < args.size() ? read_console_seconds(args[index], fallback) : fallback;
}

std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point from,
                                                          std::uint64_t seconds) {
  using clock = std::chrono::steady_clock;
  using rep = clock::duration::rep;
  constexpr rep kTicksPerSecond = std::chrono::duration_cast<clock::duration>(std::chrono::seconds(1)).count();
  const rep room = (clock::time_point::max() - from).count();  // ticks left before the end of the clock
  if (seconds > static_cast<std::uint64_t>(room / kTicksPerSecond)) return clock::time_point::max();
  return from + clock::duration(static_cast<rep>(seconds) * kTicksPerSecond);
}
