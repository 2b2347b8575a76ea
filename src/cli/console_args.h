// The numeric arguments of the console modes and the deadlines made of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// An unsigned decimal whole number, one leading "+" allowed; anything else
// ("", "+", "-1", letters, a value past the u64 range) gives `fallback`.
std::uint64_t read_console_seconds(std::string_view text, std::uint64_t fallback);
// The argument at `index`, read so; `fallback` when it is absent.
std::uint64_t console_seconds_arg(std::span<const std::string> args, std::size_t index, std::uint64_t fallback);

// `from` plus `seconds`, or the clock's last point when the sum does not fit:
// a huge SECONDS waits "for ever" rather than wrapping into the past.
std::chrono::steady_clock::time_point saturating_deadline(std::chrono::steady_clock::time_point from,
                                                          std::uint64_t seconds);
